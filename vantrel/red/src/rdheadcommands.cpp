// Head and body animation test commands: fixed test animations played on the
// picked animated object or on the head hung on it, to try expressions,
// mouth shapes, eye movements and blinking by hand. A new mouth shape or
// expression fades in while the one its group started before fades out;
// blinking toggles. The remembered channels are kept for the whole program,
// whatever object is picked.
#include "rdanimcommands.h"
#include "rdanimcontroller.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "bkcommand.h"
#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(rdheadcommands)

namespace {

// What Execute does with a channel once it has started: Plain prints its id, Silent prints
// nothing, Speaking and Expression cross-fade it with the last one of their group, and Blink ramps
// it up and remembers it for the next toggle.
enum class Group { Plain, Silent, Speaking, Expression, Blink };

// One row of the command table. Speaking, Expression and Blink rows must use SUBPART_HEAD as
// subPart, since their ramps, loops and stops are issued on the head whatever the row says. A
// subPart of 0 plays on the body.
struct HeadTest {
    const char* name;
    const char* help;
    BkInt32 subPart;
    const char* animation;
    BkInt32 bodyPart;
    Group group;
};

// The remembered channels (state for the whole program).
RdChannelId g_speaking = 0;
float g_speakingWeight = 0.0f;
RdChannelId g_expression = 0;
// Kept apart from g_blink because stopping the blink leaves the old id there, so a nonzero id does
// not tell whether blinking is on.
BkInt32 g_blinking = 0;
RdChannelId g_blink = 0;

void PrintChannel(RdChannelId id) { std::printf("OK : ChannelID = %d\n", id); }

// The new channel fades in on the head while the remembered one fades out.
BkInt32 CrossFade(RdAnimController* controller, RdChannelId& remembered, RdChannelId id, float outSeconds,
                  float inSeconds)
{
    // When the started channel is the remembered one, fading it out and in at once would set two
    // opposing ramps on it, so it is left as it is.
    if (id == remembered)
        return 1;
    // An id of 0 means nothing was started in this group yet. If the first expression gets channel
    // 7, only 7 ramps up; if the next gets 9, then 7 ramps from 1 to 0 while 9 ramps from 0 to 1.
    // The outgoing ramp starts at 1 whatever weight the channel has reached.
    if (remembered != 0)
        controller->StartSubPartRamp(SUBPART_HEAD, remembered, 1.0f, 0.0f, RdSecondsToTicks(outSeconds));
    controller->StartSubPartRamp(SUBPART_HEAD, id, 0.0f, 1.0f, RdSecondsToTicks(inSeconds));
    // Looping keeps the shape on the face until a later command of the same group fades it out.
    controller->SetSubPartLoop(SUBPART_HEAD, id, 1);
    PrintChannel(id);
    remembered = id;
    return 1;
}

class HeadTestCommand final : public BkCommand {
public:
    explicit HeadTestCommand(const HeadTest& test) : BkCommand(test.name, test.help), m_test(test) {}

    BkInt32 Execute(BkCommandArgs&) override
    {
        BkInt32 answer = 0;
        // On failure the lookup supplies the command's result through answer, so the null case
        // returns that value and not a fixed 0.
        W3dAnimObject* object = RdFindPickedAnimObject(true, &answer);
        if (!object)
            return answer;
        RdAnimController* controller = object->GetAnimController();
        // The second run of a blink command ends here: it stops the remembered channel and starts
        // nothing. The flag is shared, so another Blink row in the table would stop the first
        // one's channel instead of starting its own.
        if (m_test.group == Group::Blink && g_blinking) {
            controller->StopSubPartChannel(SUBPART_HEAD, g_blink);
            g_blinking = 0;
            PrintChannel(g_blink);
            return 1;
        }
        RdChannelId started = 0;
        // For Blink the reference lets StartSubPartAnim work directly on the remembered id. The
        // other groups use a local, because CrossFade still needs the old remembered id to compare
        // it and fade it out.
        RdChannelId& id = m_test.group == Group::Blink ? g_blink : started;
        // A failed start returns before any ramp, so the group's previous channel keeps playing
        // and g_blinking stays 0.
        if (!controller->StartSubPartAnim(m_test.subPart, id, m_test.animation, m_test.bodyPart, 0.0f)) {
            std::printf(m_test.subPart == 0 ? "command failed (may be anim do not exists)\n"
                                            : "command failed (may be no head attached, or anim do not exist)\n");
            return 0;
        }
        switch (m_test.group) {
        case Group::Plain:
            PrintChannel(id);
            return 1;
        case Group::Silent:
            return 1;
        case Group::Speaking:
            // The old mouth shape is gone after 0.1 s, when the new one is halfway through its 0.2
            // s ramp; expressions use 0.3 s both ways.
            CrossFade(controller, g_speaking, id, 0.1f, 0.2f);
            g_speakingWeight = 1.0f;
            return 1;
        case Group::Expression:
            return CrossFade(controller, g_expression, id, 0.3f, 0.3f);
        case Group::Blink:
            // Past 1.0: the blink outweighs the other channels of the lids.
            controller->StartSubPartRamp(SUBPART_HEAD, g_blink, 0.0f, 5.0f, RdSecondsToTicks(0.3f));
            controller->SetSubPartLoop(SUBPART_HEAD, g_blink, 1);
            g_blinking = 1;
            PrintChannel(g_blink);
            return 1;
        }
        return 1;
    }

private:
    HeadTest m_test;
};

// The body part and the group are independent columns: the first is passed on when the animation
// starts, the second picks the handling afterwards. The same animation can therefore serve several
// commands, as US_VU_HEAD_SKL_DEFAULT_ANM does for speaking, expression and eyes.
HeadTestCommand g_commands[] = {
    HeadTestCommand({"rd_anim_facial_1", "Play facial anim", SUBPART_HEAD, "CO_HEAD_ANIM1_ANM", RD_BODY_PART_ALL,
                     Group::Plain}),
    HeadTestCommand({"rd_anim_body_1", "Play body anim", 0, "CO_BODY_ANIM1_ANM", RD_BODY_PART_ALL, Group::Plain}),
    HeadTestCommand({"rd_anim_facial_neutral", "Play neutral facial anim ", SUBPART_HEAD, "CO_HEAD_DEFAULT_ANM",
                     RD_BODY_PART_ALL, Group::Silent}),
    HeadTestCommand({"rd_anim_facial_say_neutral", "Play neutral speaking facial anim ", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_DEFAULT_ANM", RD_BODY_PART_SPEAKING_EXPRESSION, Group::Speaking}),
    HeadTestCommand({"rd_anim_facial_say_o", "Play facial anim 'O'", SUBPART_HEAD, "US_VU_HEAD_SKL_PHONEM_O_ANM",
                     RD_BODY_PART_SPEAKING_EXPRESSION, Group::Speaking}),
    HeadTestCommand({"rd_anim_facial_say_mbp", "Play facial anim 'MBP'", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_PHONEM_MBP_ANM", RD_BODY_PART_SPEAKING_EXPRESSION, Group::Speaking}),
    HeadTestCommand({"rd_anim_facial_say_word01", "Play facial anim 'labial01'", SUBPART_HEAD, "CO_HEAD_WORD01_ANM",
                     RD_BODY_PART_SPEAKING_EXPRESSION, Group::Speaking}),
    HeadTestCommand({"rd_anim_facial_say_word02", "Play facial anim 'labial02'", SUBPART_HEAD, "CO_HEAD_WORD02_ANM",
                     RD_BODY_PART_SPEAKING_EXPRESSION, Group::Speaking}),
    HeadTestCommand({"rd_anim_facial_exp_neutral", "Play facial anim 'neutral'", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_DEFAULT_ANM", RD_BODY_PART_EMOTIONAL_EXPRESSION, Group::Expression}),
    HeadTestCommand({"rd_anim_facial_exp_angry", "Play facial anim 'angry'", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_SERIOUS_ANM", RD_BODY_PART_EMOTIONAL_EXPRESSION, Group::Expression}),
    HeadTestCommand({"rd_anim_facial_exp_suspicious", "Play facial anim 'suspicious'", SUBPART_HEAD,
                     "CO_HEAD_SUSPICIOUS_ANM", RD_BODY_PART_EMOTIONAL_EXPRESSION, Group::Expression}),
    HeadTestCommand({"rd_anim_facial_exp_smile", "Play facial anim 'smile'", SUBPART_HEAD, "US_VU_HEAD_SKL_SMILE_ANM",
                     RD_BODY_PART_EMOTIONAL_EXPRESSION, Group::Expression}),
    HeadTestCommand({"rd_anim_facial_look_lookaround", "Play facial anim 'lookaround'", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_DEFAULT_ANM", RD_BODY_PART_EYES_EXPRESSION, Group::Plain}),
    HeadTestCommand({"rd_anim_facial_eyelids_blinks", "Play facial anim 'blinks'", SUBPART_HEAD,
                     "US_VU_HEAD_SKL_EYEBLINK_ANM", RD_BODY_PART_EYELIDS_EXPRESSION, Group::Blink}),
};

}  // namespace
