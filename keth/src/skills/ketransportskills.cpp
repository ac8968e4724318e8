// The transport skills: carry an actor to an exact placement before or while
// it animates. MS_TRANSPORTANDPLAYANIM glides it there in a fixed time and
// then plays an animation through its MS_PLAYANIM; MS_TRANSPORT walks it
// there on the ground at a speed; MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM
// works the target out from an object and a reference animation and lets the
// actor's MS_TRANSPORT walk it.
#include "ketransport.h"
#include "ketransportandplayanim.h"
#include "ketransportcomparedtoobjectandanim.h"

#include "bkframe.h"
#include "bklink.h"
#include "gractor.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "rdanim.h"
#include "skills/keskillanims.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

BK_LINK_HOOK(ketransportskills)

namespace {

// MS_TRANSPORT's duration at a speed that is no speed at all: the largest
// tick count, which no game clock reaches, whatever its frequency.
constexpr BkInt64 kEndlessTicks = std::numeric_limits<BkInt64>::max();
// MS_TRANSPORT's walk fades in over this and out over the other.
constexpr float kWalkBlendIn = 0.05f;
constexpr float kWalkBlendOut = 0.001f;

kit::Frame* FrameOf(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    return node ? node->GetFrame() : nullptr;
}

// The actor's world matrix (the identity without a frame).
kit::Matrix WorldMatrixOf(GrActor* actor)
{
    kit::Frame* frame = FrameOf(actor);
    return frame ? *frame->GetLTM() : kit::MatrixIdentityValue();
}

void PlaceAt(GrActor* actor, const kit::Matrix& m)
{
    if (kit::Frame* frame = FrameOf(actor))
        BkFrameSetWorldMatrix(frame, m);
}

// elapsed / duration in [0, 1]; 1 for a duration of 0 (or less).
float Progress(BkInt64 elapsed, BkInt64 duration)
{
    if (duration <= 0)
        return 1.0f;
    const double t = double(elapsed) / double(duration);
    return float(std::fmin(1.0, std::fmax(0.0, t)));
}

}  // namespace

// ---- MS_TRANSPORTANDPLAYANIM

TransportAndPlayAnimSkill::~TransportAndPlayAnimSkill() { DropInterpolator(); }

void TransportAndPlayAnimSkill::DropInterpolator()
{
    if (m_interpolator)
        kit::MatrixInterpolatorDestroy(m_interpolator);
    m_interpolator = nullptr;
}

void TransportAndPlayAnimSkill::SetTarget(const kit::Matrix& target)
{
    m_target = target;
    m_hasTarget = 1;
}

void TransportAndPlayAnimSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_animName = p->strings[0];
    // A negative or non-numeric duration is no glide at all.
    const float seconds = p->numbers[0].real;
    m_duration = std::isfinite(seconds) && seconds > 0.0f ? KeTicks(seconds) : 0;
}

void TransportAndPlayAnimSkill::Enter()
{
    GrActor* actor = GetActor();
    m_startTime = KeNow();
    m_start = WorldMatrixOf(actor);
    // Switched to without a target: the actor glides nowhere and plays where
    // it stands.
    if (!m_hasTarget)
        m_target = m_start;
    DropInterpolator();
    m_interpolator = kit::MatrixInterpolatorCreate();
    if (m_interpolator)
        kit::MatrixInterpolatorInit(m_interpolator, m_start, m_target);
    GrSkillSet* set = GetSkillSet();
    m_playAnim = set ? set->FindSkill("MS_PLAYANIM") : nullptr;
    m_phase = 0;
    m_entered = 1;
}

BkInt32 TransportAndPlayAnimSkill::Update()
{
    // Stepped without having been entered, or without its MS_PLAYANIM to
    // play the animation: nothing to do.
    if (!m_entered || !m_playAnim)
        return Failed(0);
    GrActor* actor = GetActor();
    if (m_phase == 1)
        return m_playAnim->Update();
    const BkInt64 now = KeNow();
    if (now - m_startTime >= m_duration) {
        PlaceAt(actor, m_target);
        SetSkillString0(actor, m_animName);
        m_playAnim->Start();
        m_playAnim->Enter();
        m_phase = 1;
        return Running();
    }
    const float t = Progress(now - m_startTime, m_duration);
    kit::Matrix m = m_target;
    if (m_interpolator)
        kit::MatrixInterpolatorAt(*m_interpolator, t, &m);
    // Straight on the line, no ground test: the target is exact.
    m.pos = m_start.pos + (m_target.pos - m_start.pos) * t;
    PlaceAt(actor, m);
    return Running();
}

void TransportAndPlayAnimSkill::Leave()
{
    DropInterpolator();
    if (m_entered)
        PlaceAt(GetActor(), m_start);
    m_entered = 0;
    m_hasTarget = 0;
    m_playAnim = nullptr;
}

// ---- MS_TRANSPORT

TransportSkill::~TransportSkill() { Reset(); }

void TransportSkill::PostCreate() { Reset(); }

void TransportSkill::Reset()
{
    if (m_interpolator)
        kit::MatrixInterpolatorDestroy(m_interpolator);
    if (m_target)
        kit::MatrixDestroy(m_target);
    if (m_start)
        kit::MatrixDestroy(m_start);
    m_interpolator = nullptr;
    m_target = m_start = nullptr;
    m_channelId = 0;
}

void TransportSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    GrActor* actor = GetActor();
    // A second Start (new parameters while walking) frees the first run's
    // matrices before making new ones; the walk's channel is kept and
    // re-ramped.
    const BkUInt16 channel = m_channelId;
    Reset();
    m_channelId = channel;
    m_startTime = KeNow();
    m_start = kit::MatrixCreate();
    m_target = kit::MatrixCreate();
    m_interpolator = kit::MatrixInterpolatorCreate();
    if (!m_start || !m_target || !m_interpolator) {
        Reset();
        return;
    }
    *m_start = WorldMatrixOf(actor);
    m_animName = p->strings[0];
    m_speed = p->numbers[0].real;
    m_target->pos = KeVectorSlot(*p, 0);
    m_target->at = KeVectorSlot(*p, 1);
    m_target->up = KeVectorSlot(*p, 2);
    m_target->right = KeVectorSlot(*p, 3);
    kit::MatrixUpdate(m_target);
    const float d = kit::V3dLength(m_target->pos - m_start->pos);
    // Distance over speed, saturated (a negative speed gives no walk);
    // no speed at all walks for ever.
    m_duration = std::fabs(m_speed) > 0.01f ? std::max<BkInt64>(0, KeTicks(double(d) / double(m_speed))) : kEndlessTicks;
    GrPlaySkillAnim(actor, m_channelId, m_animName, KeTicks(kWalkBlendIn), 1, 1, 1.0f);
    kit::MatrixInterpolatorInit(m_interpolator, *m_start, *m_target);
}

BkInt32 TransportSkill::Update()
{
    // Nothing to walk to before a Start (or after a Leave).
    if (!m_start || !m_target || !m_interpolator)
        return Failed(0);
    GrActor* actor = GetActor();
    const BkInt64 elapsed = KeNow() - m_startTime;
    const float t = Progress(elapsed, m_duration);
    if (m_duration == 0)
        m_speed = 0.0f;
    kit::V3d position = m_start->pos + (m_target->pos - m_start->pos) * t;
    position.y = KeWorldPosition(actor).y;
    float ground = 0.0f;
    if (actor && actor->GetGroundHeight(position, &ground, m_speed))
        position.y = ground;
    kit::Matrix m;
    kit::MatrixInterpolatorAt(*m_interpolator, t, &m);
    m.pos = position;
    PlaceAt(actor, m);
    return elapsed < m_duration ? Running() : Succeeded();
}

void TransportSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kWalkBlendOut));
    Reset();
}

// ---- MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM

BkInt32 TransportComparedSkill::Target(const BkString& reference, GrActor* object, kit::Matrix* out)
{
    RdAnim* anim = KeLibraryAnimation(reference);
    kit::Frame* frame = FrameOf(object);
    if (!anim || !frame)
        return 0;
    // The placement, taken back from the inverse kept with the animation.
    kit::Matrix placement;
    if (!kit::MatrixInvert(&placement, anim->GetInverseRootTransform()))
        return 0;
    kit::MatrixMultiply(out, placement, *frame->GetLTM());
    return 1;
}

void TransportComparedSkill::PostCreate()
{
    m_walkAnim = BkString();
    m_referenceAnim = BkString();
    m_object.Release();
    m_delegate = nullptr;
    m_delegateRunning = 0;
    m_arrived = 0;
}

void TransportComparedSkill::Leave()
{
    // Left before the walk ended: the delegate stops its walk and frees its
    // matrices too.
    if (m_delegate && m_delegateRunning)
        m_delegate->Leave();
    PostCreate();
}

void TransportComparedSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    GrActor* actor = GetActor();
    m_speed = p->numbers[0].real;
    m_walkAnim = p->strings[0];
    m_referenceAnim = p->strings[1];
    m_object = p->values[3].object;
    // A delegate started by an earlier Start is left first.
    if (m_delegate && m_delegateRunning)
        m_delegate->Leave();
    m_delegate = nullptr;
    m_delegateRunning = 0;
    m_arrived = 0;
    GrActor* object = BkCast<GrActor>(m_object.Get());
    kit::Matrix h;
    // Without the object (gone or never given) or the reference animation
    // there is no placement to walk to: Update fails.
    if (!object || !Target(m_referenceAnim, object, &h))
        return;
    SetSkillFloat0(actor, m_speed);
    SetSkillString0(actor, m_walkAnim);
    const float position[3] = {h.pos.x, h.pos.y, h.pos.z};
    const float at[3] = {h.at.x, h.at.y, h.at.z};
    const float right[3] = {h.right.x, h.right.y, h.right.z};
    const float up[3] = {h.up.x, h.up.y, h.up.z};
    SetSkillVector0(actor, position);
    SetSkillVector1(actor, at);
    SetSkillVector3(actor, right);
    SetSkillVector2(actor, up);
    GrSkillSet* set = GetSkillSet();
    m_delegate = set ? set->FindSkill("MS_TRANSPORT") : nullptr;
    if (!m_delegate)
        return;
    m_delegate->Start();
    m_delegate->Enter();
    m_delegateRunning = 1;
}

BkInt32 TransportComparedSkill::Update()
{
    // Arrived: the actor stays where the walk ended.
    if (m_arrived)
        return Succeeded();
    if (!m_delegate || !m_delegateRunning)
        return Failed(0);
    GrSkillSet* set = GetSkillSet();
    if (m_delegate->Update())
        return Running();
    m_delegate->Leave();
    m_delegateRunning = 0;
    if (set && (set->m_status & MS_FAILED))
        return Failed(0);
    m_arrived = 1;
    return Succeeded();
}
