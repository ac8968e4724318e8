// Animation console commands: they act on the first picked scene node, which
// must be an animated object: stop, ramp, speed up, list and query its
// channels, count its frames, hang objects on its bones, switch its
// high-resolution model, and record a few IK requests.
#include "rdanimcommands.h"

#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchannelmanager.h"
#include "rdnametable.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkref.h"
#include "bkvector.h"
#include "w3dpicker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(rdanimcommands)

namespace {

const char* const kWrongCount = "Nb arguments incorrects :-(";

// The flag of rd_switch_hires, kept for the whole program.
bool g_hiRes = false;

}  // namespace

// Widening to double keeps precision in the product, and a result too large for 64 bits is held at
// the limit. With 1000 ticks per second, 2.5 seconds give 2500.
BkInt64 RdSecondsToTicks(float seconds) { return BkSaturateToInt64(double(seconds) * double(RdTicksPerSecond())); }

// Finds the first picked node if it is an animated object. The answer is written only when null is
// returned, so callers initialise it and use it only then. An empty pick answers 1 with a hint
// when reportEmpty is set, and 0 in silence otherwise; a stale handle or a node of another class
// answers 0 in silence.
W3dAnimObject* RdFindPickedAnimObject(bool reportEmpty, BkInt32* answer)
{
    W3dPicker::PickedNodes& nodes = W3dPicker::Instance()->GetPickedNodes();
    if (nodes.empty()) {
        if (reportEmpty)
            std::printf("RDINFO : (File : %s at line %d)\nPick an anim object first !\n", __FILE__, __LINE__);
        *answer = reportEmpty ? 1 : 0;
        return nullptr;
    }
    const BkRef ref = nodes.front();
    // The handle is checked before the object behind it is cast, because the pick list may still
    // hold a reference that is no longer valid.
    auto* object = BkHandleIsValid(ref) ? BkCast<W3dAnimObject>(ref.Object()) : nullptr;
    if (!object)
        *answer = 0;
    return object;
}

namespace {

// The count of a command that reads no words and takes any number.
constexpr size_t kAnyCount = 0;

// The numbers of a command with `count` words, read before anything else:
// false (with the reader's line) when one is refused. A channel ID or a frame
// number is any whole number; a time is seconds from 0, a speed a factor,
// both within the world's range. Another count reads nothing (the command's
// own count check says so).
bool ReadWhole(const BkCommandArgs& args, size_t count, size_t index, BkInt32* out)
{
    // The count includes the command name, so "rd_stop 7" has count 2 and its number at index 1.
    // With another count this returns true and leaves the output as it was; the caller must still
    // run the count check of PickedObject before using the number.
    return args.Count() != count || BkReadInt32Argument(args, index, INT32_MIN, INT32_MAX, out);
}

bool ReadReal(const BkCommandArgs& args, size_t count, size_t index, float low, float* out)
{
    // The lower limit is the caller's: 0 for a time, the negative world range for a speed, which
    // may therefore be below zero.
    return args.Count() != count || BkReadFloatArgument(args, index, low, kBkWorldRange, out);
}

// The picked animated object once the command has `count` words (its name
// included), else null with the command's answer: the pick is checked first,
// then the count, whose failure prints `usage` and answers 0.
W3dAnimObject* PickedObject(const BkCommandArgs& args, size_t count, BkInt32* answer, bool reportEmpty = true,
                            const char* usage = kWrongCount)
{
    W3dAnimObject* object = RdFindPickedAnimObject(reportEmpty, answer);
    // A real count includes the command name and so is at least 1, which lets 0 stand for any
    // count.
    if (!object || count == kAnyCount || args.Count() == count)
        return object;
    std::printf("%s", usage);
    *answer = 0;
    return nullptr;
}

// The same for the picked object's channel manager.
RdChannelManager* PickedManager(const BkCommandArgs& args, size_t count, BkInt32* answer)
{
    // An empty pick prints the hint here and answers 1, which the commands below pass on as their
    // own result.
    W3dAnimObject* object = PickedObject(args, count, answer);
    return object ? object->GetAnimController()->GetManager() : nullptr;
}

}  // namespace

BK_COMMAND(CmdRdStopAll, "rd_stopall", "Stop all actives anims :-(")
{
    BkInt32 answer = 0;
    // Words after the command name are ignored, since any count is accepted.
    RdChannelManager* manager = PickedManager(args, kAnyCount, &answer);
    if (!manager)
        return answer;
    manager->StopAll();
    std::printf("You killed all anims :-(");
    return 1;
}

BK_COMMAND(CmdRdStop, "rd_stop", "Stop the specified anim : rd_stop <ChannelID>")
{
    BkInt32 number = 0;
    // Numbers are read before the pick is looked at, so a refused number answers 0 whether or not
    // something is picked.
    if (!ReadWhole(args, 2, 1, &number))
        return 0;
    BkInt32 answer = 0;
    RdChannelManager* manager = PickedManager(args, 2, &answer);
    if (!manager)
        return answer;
    const RdChannelId id = RdChannelId(number);
    // An unknown channel still answers 1; only the printed line tells the two cases apart. The
    // same holds for the ramp and activity commands below.
    if (manager->StopChannel(id))
        std::printf("OK : ChannelID = %d stop !\n", id);
    else
        std::printf("channel %d non trouvé PB :-( !", id);
    return 1;
}

BK_COMMAND(CmdRdRampDown, "rd_ramp_down",
           "Lance une rampe descendante sur un channel : rd_ramp_down <ChannelID> <durability in sec>")
{
    BkInt32 number = 0;
    float seconds = 0.0f;
    if (!ReadWhole(args, 3, 1, &number) || !ReadReal(args, 3, 2, 0.0f, &seconds))
        return 0;
    BkInt32 answer = 0;
    RdChannelManager* manager = PickedManager(args, 3, &answer);
    if (!manager)
        return answer;
    const RdChannelId id = RdChannelId(number);
    // The ramp is asked to run from 1 to 0, whatever value the channel has at that moment. With
    // 1000 ticks per second, "rd_ramp_down 3 0.5" passes 500 ticks; a time of 0 is accepted and
    // passes 0 ticks.
    if (manager->StartRamp(id, 1.0f, 0.0f, RdSecondsToTicks(seconds)))
        std::printf("Rampe Down lancée sur le Channel %d (sur %g sec.)!", id, double(seconds));
    else
        std::printf("Rampe Down a ACHOUE sur le Channel %d !", id);
    return 1;
}

BK_COMMAND(CmdRdSetSpeed, "rd_setspeed", "Change la vitesse d'une animation : rd_setspeed <ChannelID> <speed m/s>")
{
    BkInt32 number = 0;
    float speed = 0.0f;
    if (!ReadWhole(args, 3, 1, &number) || !ReadReal(args, 3, 2, -kBkWorldRange, &speed))
        return 0;
    BkInt32 answer = 0;
    RdChannelManager* manager = PickedManager(args, 3, &answer);
    if (!manager)
        return answer;
    const RdChannelId id = RdChannelId(number);
    RdChannelData* data = manager->GetChannelData(id);
    // Two failures are kept apart: a channel without data answers 0 in silence, while a channel
    // whose data is not that of an animation gets a message and answers 1.
    if (!data)
        return 0;
    auto* anim = BkCast<RdAnimChannelData>(data);
    if (!anim) {
        std::printf("Channel %d non trouve !", id);
        return 1;
    }
    // The number is handed on as read and printed as a factor, so 2 shows as x2.
    if (anim->SetSpeed(speed))
        std::printf("Vitesse d'anim sur Channel %d = x%g\n", id, double(speed));
    else
        std::printf("Changement de vitesse d'anim sur le Channel %d a echoue !", id);
    return 1;
}

BK_COMMAND(CmdRdPrintChannel, "rd_print_channel", "Print all the channels")
{
    BkInt32 answer = 0;
    RdChannelManager* manager = PickedManager(args, kAnyCount, &answer);
    if (!manager)
        return answer;
    manager->DumpChannels();
    return 1;
}

BK_COMMAND(CmdRdChannelIsActive, "rd_channel_isactive",
           "Test si le channel specifie est actif : rd_channel_isactive <ChannelID>")
{
    BkInt32 number = 0;
    if (!ReadWhole(args, 2, 1, &number))
        return 0;
    BkInt32 answer = 0;
    RdChannelManager* manager = PickedManager(args, 2, &answer);
    if (!manager)
        return answer;
    const RdChannelId id = RdChannelId(number);
    std::printf(" Channel %d %s\n", id, manager->IsChannelActive(id) ? "ACTIF" : "INACTIF");
    return 1;
}

BK_COMMAND(CmdRdNbFr, "rd_nbfr", "Nombre de rwframes")
{
    BkInt32 answer = 0;
    W3dAnimObject* object = RdFindPickedAnimObject(true, &answer);
    if (!object)
        return answer;
    // Only the current clump is counted, and an object without a skeleton instance reports 0
    // frames.
    RdSkeletonInstance* instance = object->GetSkeletonInstance();
    std::printf("le clump picke a %d rwframes.\n",
                instance ? RdCountDescendantFrames(instance->GetCurrentClump()) : 0);
    return 1;
}

BK_COMMAND(CmdRdSubAdd, "rd_sub_add", "Add a sub-object : rd_sub_add <NomObjet> <NomBone>")
{
    BkInt32 answer = 0;
    W3dAnimObject* object = PickedObject(args, 3, &answer);
    if (!object)
        return answer;
    // The first word names the object and the second the bone. The lookup gives 0 for an unknown
    // name, which is refused before anything is attached.
    const BkInt32 bone = RdLookUpName(RdGetBoneNameTable, args[2]);
    if (bone == 0) {
        std::printf("Nom de bone inconnu ! :-(");
        return 0;
    }
    object->AttachObjectToBone(args[1].c_str(), bone);
    return 1;
}

BK_COMMAND(CmdRdSubDel, "rd_sub_del", "Delete a sub-object : rd_sub_del <NomBone>")
{
    BkInt32 answer = 0;
    W3dAnimObject* object = PickedObject(args, 2, &answer);
    if (!object)
        return answer;
    // The bone name leads to the node hanging there, and that node is what gets detached. Nothing
    // found, a failed detachment and a success all answer 1 and differ only in the message.
    W3dNode* node = object->GetObjectAtBone(RdLookUpName(RdGetBoneNameTable, args[1]));
    if (!node)
        std::printf("RDINFO : No Sub object found at bone <%s> !\n", args[1].c_str());
    else if (!object->DetachObject(node))
        std::printf("RDINFO : Sub-Object Detachment Failed !\n");
    else
        std::printf("RDINFO : Sub-Object Detached.\n");
    return 1;
}

namespace {

// Shared by the two test commands below: the caller fixes the resource and this function fixes the
// bone, so words typed after either command have no effect.
BkInt32 AttachTestObject(const char* resourceId)
{
    BkInt32 answer = 0;
    W3dAnimObject* object = RdFindPickedAnimObject(true, &answer);
    if (!object)
        return answer;
    object->AttachObjectToBone(resourceId, RD_BONE_Right_Upfinger);
    return 1;
}

}  // namespace

BK_COMMAND(CmdRdSubExplosif, "rd_sub_explosif", "Add a sub-object : rd_sub_add <NomObjet> <NomBone>")
{
    return AttachTestObject("EXPLOSIF_W3DOBJECT");
}

BK_COMMAND(CmdRdSubBrouilleur, "rd_sub_brouilleur", "Add a sub-object : rd_sub_add <NomObjet> <NomBone>")
{
    return AttachTestObject("BROUILLEUR_W3DOBJECT");
}

BK_COMMAND(CmdRdSwitchHiRes, "rd_switch_hires", "Switch hi-res/auto for picked w3dao")
{
    BkInt32 answer = 0;
    W3dAnimObject* object = RdFindPickedAnimObject(true, &answer);
    if (!object)
        return answer;
    // There is one flag for the program, not one per object: after one object has been switched to
    // high resolution, the next call asks for 0 even if another object is picked by then.
    g_hiRes = !g_hiRes;
    if (object->SetHiRes(g_hiRes ? 1 : 0)) {
        std::printf("command suceed\n");
        return 1;
    }
    std::printf("command failed (may be no hi-res in this w3dao)\n");
    return 0;
}

// The IK experiments: they record requests on the controller, which keeps
// them; an empty pick list fails them without a word.

namespace {

RdAnimController* PickedControllerForIK(BkInt32* answer)
{
    // Passing false makes an empty pick answer 0 without the hint, unlike the channel commands
    // above.
    W3dAnimObject* object = RdFindPickedAnimObject(false, answer);
    return object ? object->GetAnimController() : nullptr;
}

// The frame of the atomic of that number (from 1) in the current clump.
kit::Frame* AtomicFrameOfPicked(W3dAnimObject* object, BkInt32 number)
{
    // The number is resolved in the clump that is current at the time of the call. Null comes back
    // when the object has no skeleton instance.
    RdSkeletonInstance* instance = object->GetSkeletonInstance();
    return instance ? RdGetAtomicFrameByNumber(instance->GetCurrentClump(), number) : nullptr;
}

}  // namespace

BK_COMMAND(CmdRdIKTakingOff, "rd_ik_taking_off", "decolle le pied proprement")
{
    BkInt32 answer = 0;
    RdAnimController* controller = PickedControllerForIK(&answer);
    if (!controller)
        return answer;
    // The request is fixed: one event, 0.05 seconds turned into clock ticks (50 at 1000 ticks per
    // second) and the left leg without its foot.
    controller->AddIKRequest({RD_EV_LEFT_FOOT_OFF_GROUND}, RdSecondsToTicks(0.05f), RD_BODY_PART_LEFT_LEG_WITHOUT_FOOT);
    return 1;
}

BK_COMMAND(CmdRdIKAntiMoonwalk, "rd_ik_anti_moonwalk", "empeche le moonwalking")
{
    BkInt32 answer = 0;
    RdAnimController* controller = PickedControllerForIK(&answer);
    if (!controller)
        return answer;
    // The right leg is set up with events of the left foot: contact in the first list, lift-off in
    // the second. Both arguments are lists, each with one event here.
    controller->SetupIKChain(RD_BODY_PART_RIGHT_LEG_WITHOUT_FOOT, {RD_EV_LEFT_FOOT_ON_GROUND},
                             {RD_EV_LEFT_FOOT_OFF_GROUND});
    return 1;
}

BK_COMMAND(CmdRdIKRaise, "rd_ik_raise", "raise feet on ground")
{
    BkInt32 answer = 0;
    RdAnimController* controller = PickedControllerForIK(&answer);
    if (!controller)
        return answer;
    // The four events follow one step of the right foot in order: approaching, on the ground,
    // taking off, off the ground. They must stay in that order, as the call tells them apart by
    // position.
    controller->AddLegIKRequest(RD_BODY_PART_LEFT_LEG_WITHOUT_FOOT, RD_EV_RIGHT_FOOT_APPROACHING,
                                RD_EV_RIGHT_FOOT_ON_GROUND, RD_EV_RIGHT_FOOT_TAKING_OFF, RD_EV_RIGHT_FOOT_OFF_GROUND);
    // The left foot gets a second request with RD_EV_NOW in all four places, so it names no foot
    // event.
    controller->AddLegIKRequest(RD_BODY_PART_LEFT_FOOT, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW);
    return 1;
}

BK_COMMAND(CmdRdIKStick, "rd_ik_stick", "colle une frame au sol")
{
    BkInt32 frame = 0, base = 0;
    // Both numbers must be readable before the pick is looked at, so a bad second number fails the
    // command even when the first is good.
    if (!ReadWhole(args, 3, 1, &frame) || !ReadWhole(args, 3, 2, &base))
        return 0;
    BkInt32 answer = 0;
    W3dAnimObject* object = PickedObject(args, 3, &answer, false, "rd_ik_stick NUM_FRAME NUM_BASEFRAME\n");
    if (!object)
        return answer;
    // The frames are found; nothing is stuck to them yet.
    AtomicFrameOfPicked(object, frame);
    AtomicFrameOfPicked(object, base);
    return 1;
}

BK_COMMAND(CmdRdIKUnstick, "rd_ik_unstick", "decolle une frame au sol")
{
    BkInt32 frame = 0;
    if (!ReadWhole(args, 2, 1, &frame))
        return 0;
    BkInt32 answer = 0;
    // A wrong count gets through ReadWhole and is caught here, but the usage line appears only
    // when an animated object is picked; without one the command answers 0 in silence.
    W3dAnimObject* object = PickedObject(args, 2, &answer, false, "rd_ik_unstick NUM_FRAME\n");
    if (!object)
        return answer;
    AtomicFrameOfPicked(object, frame);
    return 1;
}

BK_COMMAND(CmdRdStartIK, "rd_startik", "Demarre une action IK") { return 1; }

BK_COMMAND(CmdRdIKPoseSituation, "rd_ik_pose_situation", "attache un perso et un point a atteindre") { return 1; }

BK_COMMAND(CmdRdIKGrab, "rd_ik_grab", "Attrape comme un vrai!") { return 0; }

BK_COMMAND(CmdRdIKGotoBrutal, "rd_ik_goto_brutal",
           "Affiche la position finale d'un W3dObject pour qu'il atteigne un point : rd_ik_goto_brutal [x y z] n")
{
    return 0;
}

BK_COMMAND(CmdRdAnimPlayerGrab, "rd_anim_player_grab", "Grab test of the animation player (not available)")
{
    return 0;
}
