// The play-animation skills: play an animation with its root motion on the
// ground, in place, or with chosen blends and a final snap to the computed
// end placement.
#include "kemoverotateplayanim.h"
#include "keplayanim.h"
#include "keplayanimunmove.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "grdof.h"
#include "grskillanim.h"
#include "rdanim.h"
#include "rdchanneldata.h"
#include "skills/keskillanims.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(keplayanimskills)

namespace {

float DurationOf(const RdAnim* anim) { return anim->GetAnimation()->Duration(); }

// The animation's root motion per second turned into the world by the
// actor's node (a direction: no translation).
kit::V3d WorldMotion(GrActor* actor, RdAnim* anim)
{
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (!frame)
        return anim->GetVelocity();
    return kit::V3dTransformVector(anim->GetVelocity(), *frame->GetLTM());
}

// v turned about the world vertical by `degrees`, the way a frame turns
// about +y.
kit::V3d TurnedAboutVertical(const kit::V3d& v, float degrees)
{
    const double a = double(degrees) * 3.14159265358979323846 / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

}  // namespace

// ---- MS_PLAYANIM

RdAnim* PlayAnimSkill::ReadAnimation()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return nullptr;
    m_animName = p->strings[0];
    RdAnim* anim = KeLibraryAnimation(m_animName);
    m_missingAnimation = anim ? 0 : 1;
    if (anim)
        m_end = KeTimeAfter(DurationOf(anim));
    return anim;
}

void PlayAnimSkill::Start()
{
    RdAnim* anim = ReadAnimation();
    if (!anim)
        return;
    m_velocity = WorldMotion(GetActor(), anim);
    m_rootTaken = 0.0f;
    m_offTheGround = anim->HasVerticalRootMotion();
    // An animation of that name already playing restarts from its beginning.
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 0, 1.0f))
        data->SetCurrentTime(0.0f);
}

BkInt32 PlayAnimSkill::Update()
{
    m_clock.Update();
    if (m_missingAnimation)
        return Failed(MS_ERROR_PLAYANIM_INVALID_ANIM_NAME);
    if (!m_channelId)
        return Succeeded();
    GrActor* actor = GetActor();
    const RdAnim* anim = KeLibraryAnimation(m_animName);
    const float duration = anim ? DurationOf(anim) : 0.0f;
    const bool over = KeNow() >= m_end;
    // Where the animation stands in its play (it began `duration` before the
    // end): the motion of its root since the last frame is this frame's
    // step, and the last frame takes what is left of it, so the node ends
    // where the whole motion brings it.
    const float played = over ? duration : std::clamp(duration - KeSeconds(m_end - KeNow()), 0.0f, duration);
    kit::V3d step = KeRootMotionBetween(actor, anim, m_rootTaken, played);
    m_rootTaken = played;
    if (!over)
        step = step + m_velocity * m_clock.m_delta;
    // The motion carries the body as a step of its own: up to what it meets
    // and along it, onto the ground; a climb's height as it rises or falls.
    if (m_offTheGround)
        KeStepOffTheGround(actor, step);
    else if (!over || step.x != 0.0f || step.z != 0.0f)
        KeStepAsABody(actor, step, m_clock.m_delta);
    return over ? Succeeded() : Running();
}

// ---- MS_PLAYANIM_UNMOVE

void PlayAnimUnMoveSkill::Start()
{
    // No rewind: an animation of that name already playing goes on from
    // where it is.
    if (ReadAnimation())
        GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 0, 1.0f);
}

BkInt32 PlayAnimUnMoveSkill::Update()
{
    if (m_missingAnimation)
        return Failed(MS_ERROR_PLAYANIM_INVALID_ANIM_NAME);
    return KeNow() <= m_end ? Running() : Succeeded();
}

// ---- MS_MOVE_ROTATE_PLAYANIM

float MoveRotatePlayAnimSkill::RelativeSpeed(float speed)
{
    // A speed near 0 would give an endless run (a division by 0).
    if (!(speed >= -0.01f) || std::fabs(speed) <= 0.01f || !std::isfinite(speed))
        return 1.0f;
    return speed;
}

void MoveRotatePlayAnimSkill::SplitBlends(BkInt64 run, float blendIn, float blendOut, BkInt64* in, BkInt64* out)
{
    const float runSeconds = KeSeconds(run);
    // Blends from a script within [0, run]: a negative one would lengthen
    // the run, a huge one overflow the end time.
    blendIn = std::min(KeBlendSeconds(blendIn), runSeconds);
    blendOut = std::min(KeBlendSeconds(blendOut), runSeconds);
    if (blendIn + blendOut <= runSeconds + 0.01f) {
        *in = KeTicks(blendIn);
        *out = KeTicks(blendOut);
    } else if (blendIn < runSeconds / 2.0f - 0.01f) {
        *in = KeTicks(blendIn);
        *out = run - *in;
    } else if (blendOut < runSeconds / 2.0f - 0.01f) {
        *out = KeTicks(blendOut);
        *in = run - *out;
    } else {
        *in = *out = run / 2;
    }
}

void MoveRotatePlayAnimSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    GrActor* actor = GetActor();
    m_animName = p->strings[0];
    m_groundCorrection = BkInt32(p->values[0].word);
    const float r = m_relativeSpeed = RelativeSpeed(p->numbers[0].real);
    RdAnim* anim = KeLibraryAnimation(m_animName);
    m_missingAnimation = anim ? 0 : 1;
    if (!anim)
        return;
    const double tps = double(BkCounterFrequency);
    const BkInt64 length = KeTicks(DurationOf(anim));
    const BkInt64 run = KeTicks((double(length) / tps) / double(r));
    const float runSeconds = float(double(run) / tps);
    SplitBlends(run, p->numbers[1].real, p->numbers[2].real, &m_blendIn, &m_blendOut);
    OnMixStart();
    m_start = KeNow();
    m_end = m_start - m_blendOut + run;
    m_rootTaken = 0.0f;
    m_velocity = WorldMotion(actor, anim);
    m_angularSpeed = float(anim->GetAngularSpeed());
    m_finalPosition = KeWorldPosition(actor) + m_velocity * runSeconds +
                      KeRootMotionBetween(actor, anim, 0.0f, DurationOf(anim));
    float height = 0.0f;
    if (m_groundCorrection && actor && actor->GetGroundHeight(m_finalPosition, &height, 500.0f))
        m_finalPosition.y = height;
    m_finalForward = TurnedAboutVertical(KeForward(actor), m_angularSpeed * runSeconds);
    if (RdAnimChannelData* data = GrPlaySkillAnim(actor, m_channelId, m_animName, m_blendIn, 1, 0, 1.0f))
        data->SetCurrentTime(0.0f);
}

BkInt32 MoveRotatePlayAnimSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    if (m_missingAnimation)
        return Failed(MS_ERROR_PLAYANIM_INVALID_ANIM_NAME);
    W3dNode* node = KeNodeOf(actor);
    const float dt = m_clock.m_delta;
    if (KeNow() < m_end) {
        // The animation's time at the relative speed: the motion of its root
        // since the last frame joins the frame's step.
        const RdAnim* anim = KeLibraryAnimation(m_animName);
        const float played =
            anim ? std::min(KeSeconds(KeNow() - m_start) * m_relativeSpeed, DurationOf(anim)) : 0.0f;
        const kit::V3d step = m_velocity * dt + KeRootMotionBetween(actor, anim, m_rootTaken, played);
        m_rootTaken = played;
        // On the ground the body moves as it walks: along what it runs into,
        // never into it; off the ground (no ground correction) it keeps the
        // height the motion gives it, swept up to what it meets all the same.
        if (m_groundCorrection)
            KeStepAsABody(actor, step, dt);
        else
            KeStepOffTheGround(actor, step);
        if (kit::Frame* frame = node ? node->GetFrame() : nullptr)
            frame->Rotate(kit::V3d{0.0f, 1.0f, 0.0f}, m_angularSpeed * dt, kit::Combine::Precombine);
        return Running();
    }
    if (node) {
        // The end placement: the way left to it is a step of the body's like
        // the others (none through what stopped it).
        const kit::V3d left = m_finalPosition - KeWorldPosition(actor);
        if (m_groundCorrection)
            KeStepAsABody(actor, {left.x, 0.0f, left.z}, dt);
        else
            KeStepOffTheGround(actor, left);
        node->TurnTowards(KeWorldPosition(actor) + m_finalForward);
    }
    return Succeeded();
}

void MoveRotatePlayAnimSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, m_blendOut); }
