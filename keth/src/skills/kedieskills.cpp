// The die and hit skills: the death animation played through the character's
// own MS_PLAYANIM after everything else fades out, and a hit reaction
// overlaid on the upper body that outlives its skill.
#include "kedie.h"
#include "kehit.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "grskillset.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdvocabulary.h"
#include "skills/keskillanims.h"
#include "w3danimobject.h"

#include "kit/skinanim.h"

#include <algorithm>

BK_LINK_HOOK(kedieskills)

namespace {

// Over this much game time after the death animation ended, MS_DIE succeeds.
constexpr float kDieAfterSeconds = 1.0f;
// The fade of every other animation when dying.
constexpr float kDieRampDownSeconds = 0.5f;
// The hit's blend-in without marker 3, and the time taken for marker 8
// without it.
constexpr float kHitDefaultBlendIn = 0.25f;
constexpr float kHitDefaultMarker8 = 1.0f;
constexpr BkInt32 kHitBodyPart = 2;  // the upper body

}  // namespace

// ---- MS_DIE

void DieSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void DieSkill::Enter()
{
    GrActor* actor = GetActor();
    m_waited = 0.0f;
    GrSkillSet* set = GetSkillSet();
    m_playAnim = set ? set->FindSkill("MS_PLAYANIM") : nullptr;
    auto* body = BkCast<W3dAnimObject>(KeNodeOf(actor));
    // Without its MS_PLAYANIM or an animated body the character cannot die
    // here: nothing is touched and Update fails.
    if (!m_playAnim || !body) {
        m_playAnim = nullptr;
        return;
    }
    body->SetForcedBoundingRadius(kBoundingRadius);
    if (RdAnimController* controller = KeController(actor))
        controller->RampDownAll(kDieRampDownSeconds);
    SetSkillString0(actor, m_animName);
    m_playAnim->Start();
    m_playAnim->Enter();
}

BkInt32 DieSkill::Update()
{
    if (!m_playAnim)
        return Failed(0);
    if (m_playAnim->Update())
        return Running();
    // The animation has ended (the body lies where it fell): wait a second
    // of game time.
    const BkGameTimer* clock = BkGameTimer::Instance();
    m_waited += clock ? KeSeconds(clock->m_lastDelay) : 0.0f;
    return m_waited <= kDieAfterSeconds ? Running() : Succeeded();
}

// ---- MS_HIT

void HitSkill::Blends(float duration, BkInt64 marker3, BkInt64 marker8, BkInt64* in, BkInt64* out)
{
    *in = marker3 == RdAnim::kNoEventTime ? KeTicks(kHitDefaultBlendIn) : marker3;
    const BkInt64 t8 = marker8 == RdAnim::kNoEventTime ? KeTicks(kHitDefaultMarker8) : marker8;
    // An animation shorter than its marker 8 has no time left to blend out:
    // the reaction goes at once.
    *out = std::max<BkInt64>(0, KeTicks(duration) - t8);
}

void HitSkill::PostCreate()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_animName = p->strings[0];
    // An animation the library cannot give keeps the blends at 0; Enter then
    // starts nothing.
    if (RdAnim* anim = KeLibraryAnimation(m_animName))
        Blends(anim->GetAnimation()->Duration(), anim->FindEventTime(RD_EV_LEFT_FOOT_APPROACHING),
               anim->FindEventTime(RD_EV_RIGHT_FOOT_APPROACHING), &m_blendIn, &m_blendOut);
}

void HitSkill::Enter()
{
    m_channelId = 0;
    RdAnimController* controller = KeController(GetActor());
    if (!controller)
        return;
    if (RdAnimChannelData* data = controller->StartAnim(m_animName, kHitBodyPart, 0.0f)) {
        m_channelId = data->GetId();
        controller->StartRamp(m_channelId, 0.0f, kWeight, m_blendIn);
    }
}

void HitSkill::Leave()
{
    RdAnimController* controller = KeController(GetActor());
    if (!controller || !m_channelId)
        return;
    // The ramp-out waits for the reaction's marker 8; a ramp whose channel is
    // already gone gives no channel and nothing waits.
    const RdChannelId ramp = controller->StartRamp(m_channelId, kWeight, 0.0f, m_blendOut);
    if (RdAnimChannelData* data = KeChannelData(GetActor(), ramp))
        data->AwaitEvent(RD_EV_RIGHT_FOOT_APPROACHING);
    m_channelId = 0;
}
