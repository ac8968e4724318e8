// The lock skills around MS_TARGET_WEAPON: the locked aggregates (a leg skill
// and the target skill stepped side by side), the legs of the locked wait,
// the turns to the target, and the generic and wall lock waits.
//
// The halves are the actor's own skills, found by name at every call. A
// missing leg skill fails the step (status 0x8); a missing target skill lets
// the legs run alone.
#include "kegenericlockwait.h"
#include "kelockadjusttargetweapon.h"
#include "kelockbackpedalweapon.h"
#include "kelockchangetargetweapon.h"
#include "kelockmoveweapon.h"
#include "kelockrotateweapon.h"
#include "kelockstrafeleftweapon.h"
#include "kelockstraferightweapon.h"
#include "kelockwaitadjustweapon.h"
#include "kelockwaitweapon.h"
#include "ketargetweapon.h"
#include "kewaitagregatelockweapon.h"
#include "kewalllockwaitweapon.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkvector.h"
#include "grdof.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(kelockskills)

namespace {

// Whole-body animations of the lock skills.
constexpr BkInt32 kWholeBody = 1;
// The turns: degrees a second, the angle under which a turn is done, and the
// drift the locked wait tolerates.
constexpr float kTurnRate = 360.0f;
constexpr float kTurnDone = 0.1f;
constexpr float kDriftTolerated = 30.0f;
constexpr float kFastTurnSpeed = 300.0f;

GrMSState* SkillOf(GrMSState* skill, const char* name)
{
    GrSkillSet* set = skill->GetSkillSet();
    return set ? set->FindSkill(name) : nullptr;
}

GrMSState* TargetOf(GrMSState* skill) { return SkillOf(skill, TargetWeaponSkill::kName); }

void PlayWhole(GrMSState* skill, BkUInt16& channel, const BkString& name)
{
    GrPlaySkillAnim(skill->GetActor(), channel, name, KeTicks(kKeSkillBlendSeconds), kWholeBody, 1, 1.0f);
}

void StopWhole(GrMSState* skill, BkUInt16& channel)
{
    GrStopSkillAnim(skill->GetActor(), channel, KeTicks(kKeSkillBlendSeconds));
}

void RaiseStatus(GrMSState* skill, BkUInt32 bits)
{
    if (GrSkillSet* set = skill->GetSkillSet())
        set->m_status |= bits;
}

// A slot written again with its own value: only bit 0x20 changes.
void Rewrite(GrMSState* skill) { RaiseStatus(skill, MS_PARAMETERS_CHANGED); }

void CopyVector(GrMSState* skill, BkInt32 from, BkInt32 to)
{
    if (GrSkillParameters* p = KeParameters(skill)) {
        std::copy(p->vectors[from], p->vectors[from] + 3, p->vectors[to]);
        RaiseStatus(skill, MS_PARAMETERS_CHANGED);
    }
}

// The direction from the actor to the target of vector slot 2, normalised
// unless it is within 0.01 of zero.
kit::V3d DirectionToTarget(GrMSState* skill)
{
    const GrSkillParameters* p = KeParameters(skill);
    if (!p)
        return {0.0f, 0.0f, 0.0f};
    const kit::V3d d = KeVectorSlot(*p, 2) - KeWorldPosition(skill->GetActor());
    if (std::fabs(d.x) <= 0.01f && std::fabs(d.y) <= 0.01f && std::fabs(d.z) <= 0.01f)
        return d;
    const kit::V3d unit = KeScaledTo(d, 1.0f);
    return BkIsFinite(unit) ? unit : kit::V3d{0.0f, 0.0f, 0.0f};
}

// The signed flat angle from the actor's facing to the direction (0 for a
// direction with no horizontal part, or not a number).
float AngleTo(GrMSState* skill, const kit::V3d& direction)
{
    const float a = BkAngleBetweenFlat(KeForward(skill->GetActor()), direction, nullptr);
    return std::isfinite(a) ? a : 0.0f;
}

// The turn of one step: the angle clamped to 360 degrees a second of `dt`.
float TurnStep(float angle, float dt)
{
    const float limit = kTurnRate * std::max(dt, 0.0f);
    return std::clamp(angle, -limit, limit);
}

void Turn(GrMSState* skill, float degrees)
{
    W3dNode* node = KeNodeOf(skill->GetActor());
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (frame && degrees != 0.0f)
        frame->Rotate({0.0f, 1.0f, 0.0f}, degrees, kit::Combine::Precombine);
}

enum class Op { kStart, kEnter, kLeave };

void Forward(GrMSState* skill, GrMSState* part, Op op)
{
    if (!part || part == skill)
        return;
    switch (op) {
    case Op::kStart: part->Start(); break;
    case Op::kEnter: part->Enter(); break;
    case Op::kLeave: part->Leave(); break;
    }
}

// Start, Enter or Leave of the legs, then of the target skill.
void ForwardPair(GrMSState* skill, const char* legs, Op op)
{
    Forward(skill, SkillOf(skill, legs), op);
    Forward(skill, TargetOf(skill), op);
}

// The strafes' Start: the look-at point written again, the legs' Start, the
// look-at point becomes the target, the target's Start.
void StartStrafePair(GrMSState* skill, const char* legs)
{
    Rewrite(skill);
    Forward(skill, SkillOf(skill, legs), Op::kStart);
    CopyVector(skill, 3, 2);
    Forward(skill, TargetOf(skill), Op::kStart);
}

// The legs' step, then the target's whatever the legs answered. `mark`:
// the legs' outcome also shows as 0x1 or 0x2.
BkInt32 UpdatePair(GrMSState* skill, const char* legs, bool mark)
{
    GrMSState* leg = SkillOf(skill, legs);
    if (!leg) {
        if (GrSkillSet* set = skill->GetSkillSet()) {
            set->m_error = 0;
            set->m_status |= MS_FAILED;
        }
        return 0;
    }
    const BkInt32 r = leg->Update();
    if (GrMSState* target = TargetOf(skill))
        target->Update();
    if (mark)
        RaiseStatus(skill, r ? MS_RUNNING : MS_SUCCEEDED);
    return r;
}

}  // namespace

// ---- the aggregates

#define KE_LOCK_PAIR(Class, Legs, StartBody, Mark)                              \
    void Class::Start() { StartBody; }                                         \
    void Class::Enter() { ForwardPair(this, Legs, Op::kEnter); }                \
    void Class::Leave() { ForwardPair(this, Legs, Op::kLeave); }                \
    BkInt32 Class::Update() { return UpdatePair(this, Legs, Mark); }

KE_LOCK_PAIR(LockWaitWeaponSkill, WaitAgregateLockWeaponSkill::kName,
             ForwardPair(this, WaitAgregateLockWeaponSkill::kName, Op::kStart), false)
KE_LOCK_PAIR(LockMoveWeaponSkill, "MS_MOVE_AGREGATE_LOCK_WEAPON",
             ForwardPair(this, "MS_MOVE_AGREGATE_LOCK_WEAPON", Op::kStart), true)
KE_LOCK_PAIR(LockBackPedalWeaponSkill, "MS_BACK_PEDAL_WEAPON", ForwardPair(this, "MS_BACK_PEDAL_WEAPON", Op::kStart),
             true)
KE_LOCK_PAIR(LockStrafeLeftWeaponSkill, "MS_STRAFE_LEFT_WEAPON", StartStrafePair(this, "MS_STRAFE_LEFT_WEAPON"), true)
KE_LOCK_PAIR(LockStrafeRightWeaponSkill, "MS_STRAFE_RIGHT_WEAPON", StartStrafePair(this, "MS_STRAFE_RIGHT_WEAPON"),
             true)

// ---- MS_WAIT_AGREGATE_LOCK_WEAPON

void WaitAgregateLockWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
    m_channelId = 0;
}

void WaitAgregateLockWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_end = KeTimeAfter(p->numbers[0].real);
}

void WaitAgregateLockWeaponSkill::Enter()
{
    PlayWhole(this, m_channelId, m_animName);
    GrDofSurfaceProbeHere(GetActor());
}

BkInt32 WaitAgregateLockWeaponSkill::Update() { return KeNow() > m_end ? Succeeded() : Running(); }

void WaitAgregateLockWeaponSkill::Leave() { StopWhole(this, m_channelId); }

// ---- MS_GENERIC_LOCK_WAIT_WEAPON and the wall lock waits

void GenericLockWaitSkill::Start()
{
    WaitAgregateLockWeaponSkill::Start();
    Forward(this, TargetOf(this), Op::kStart);
}

void GenericLockWaitSkill::Enter()
{
    WaitAgregateLockWeaponSkill::Enter();
    Forward(this, TargetOf(this), Op::kEnter);
}

BkInt32 GenericLockWaitSkill::Update()
{
    const BkInt32 r = WaitAgregateLockWeaponSkill::Update();
    if (GrMSState* target = TargetOf(this))
        target->Update();
    return r;
}

void GenericLockWaitSkill::Leave()
{
    WaitAgregateLockWeaponSkill::Leave();
    Forward(this, TargetOf(this), Op::kLeave);
}

// ---- MS_LOCK_ADJUST_TARGET_WEAPON

void LockAdjustTargetWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_turnPositive = p->strings[0];
        m_turnOther = p->strings[3];
    }
    NameAnimations(1, 2, 4, 5);
}

void LockAdjustTargetWeaponSkill::Start()
{
    TargetWeaponSkill::Start();
    m_direction = DirectionToTarget(this);
}

void LockAdjustTargetWeaponSkill::Enter()
{
    PlayWhole(this, m_turnChannelId, AngleTo(this, m_direction) > 0.0f ? m_turnPositive : m_turnOther);
    m_clock.Reset();
    TargetWeaponSkill::Enter();
}

BkInt32 LockAdjustTargetWeaponSkill::Update()
{
    m_clock.Update();
    Turn(this, TurnStep(AngleTo(this, m_direction), m_clock.m_delta));
    TargetWeaponSkill::Update();
    return Running();
}

void LockAdjustTargetWeaponSkill::Leave()
{
    StopWhole(this, m_turnChannelId);
    TargetWeaponSkill::Leave();
}

// ---- MS_LOCK_CHANGE_TARGET_WEAPON

void LockChangeTargetWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_slowPositive = p->strings[0];
        m_fastPositive = p->strings[3];
        m_slowOther = p->strings[4];
        m_fastOther = p->strings[5];
    }
    m_channelId = 0;
}

void LockChangeTargetWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_speed = p->numbers[0].real;
    Rewrite(this);
    Forward(this, TargetOf(this), Op::kStart);
    m_direction = DirectionToTarget(this);
}

void LockChangeTargetWeaponSkill::Enter()
{
    const bool fast = m_speed >= kFastTurnSpeed;
    const bool positive = AngleTo(this, m_direction) > 0.0f;
    PlayWhole(this, m_channelId,
              fast ? (positive ? m_fastPositive : m_fastOther) : (positive ? m_slowPositive : m_slowOther));
    m_clock.Reset();
    Forward(this, TargetOf(this), Op::kEnter);
}

BkInt32 LockChangeTargetWeaponSkill::Update()
{
    m_clock.Update();
    // Done on the angle still to go, whatever share of it this step may turn.
    const float angle = AngleTo(this, m_direction);
    const float step = TurnStep(angle, m_clock.m_delta);
    const bool turning = std::fabs(angle) >= kTurnDone;
    if (turning) {
        Turn(this, step);
        if (W3dNode* node = KeNodeOf(GetActor()))
            node->SetWorldPosition(KeWorldPosition(GetActor()));
    }
    if (GrMSState* target = TargetOf(this))
        target->Update();
    return turning ? Running() : Succeeded();
}

void LockChangeTargetWeaponSkill::Leave()
{
    StopWhole(this, m_channelId);
    Forward(this, TargetOf(this), Op::kLeave);
}

// ---- MS_LOCK_BASIC_ROTATE_WEAPON

void LockBasicRotateWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_turnPositive = p->strings[0];
        m_turnOther = p->strings[3];
    }
    m_channelId = 0;
}

void LockBasicRotateWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_wanted = KeVectorSlot(*p, 1);
}

// The target skill is neither entered nor left here: it is stepped as its
// last use left it.
void LockBasicRotateWeaponSkill::Enter()
{
    PlayWhole(this, m_channelId, AngleTo(this, m_wanted) > 0.0f ? m_turnPositive : m_turnOther);
    m_clock.Reset();
}

BkInt32 LockBasicRotateWeaponSkill::Update()
{
    m_clock.Update();
    // The game clock's last frame, not the skill clock.
    BkGameTimer* clock = BkGameTimer::Get();
    const float dt = clock ? KeSeconds(clock->m_lastDelay) : 0.0f;
    const float angle = AngleTo(this, m_wanted);
    Turn(this, TurnStep(angle, dt));
    GrDofSurfaceProbeHere(GetActor());
    const bool done = std::fabs(angle) < kTurnDone;
    RaiseStatus(this, done ? MS_SUCCEEDED : MS_RUNNING);
    if (GrMSState* target = TargetOf(this))
        target->Update();
    return done ? 0 : 1;
}

void LockBasicRotateWeaponSkill::Leave() { StopWhole(this, m_channelId); }

// ---- MS_LOCK_WAIT_ADJUST_WEAPON

void LockWaitAdjustWeaponSkill::PostCreate()
{
    m_end = 0;
    m_turning = 0;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_waitAnim = p->strings[4];
        m_turnPositive = p->strings[0];
        m_turnOther = p->strings[3];
    }
    m_channelId = 0;
}

void LockWaitAdjustWeaponSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (m_end == 0 && p)
        m_end = KeTimeAfter(p->numbers[0].real);
    Rewrite(this);
    Forward(this, TargetOf(this), Op::kStart);
    m_direction = DirectionToTarget(this);
}

void LockWaitAdjustWeaponSkill::Enter()
{
    PlayWhole(this, m_channelId, m_waitAnim);
    GrDofSurfaceProbeHere(GetActor());
    Forward(this, TargetOf(this), Op::kEnter);
    m_clock.Reset();
}

BkInt32 LockWaitAdjustWeaponSkill::Update()
{
    m_clock.Update();
    if (KeNow() > m_end) {
        m_end = 0;
        return Succeeded();
    }
    const float a = AngleTo(this, m_direction);
    const BkString* next = nullptr;
    if (std::fabs(a) > kDriftTolerated) {
        if (!m_turning) {
            m_turning = 1;
            next = a > 0.0f ? &m_turnPositive : &m_turnOther;
        }
    } else if (m_turning && std::fabs(a) < kTurnDone) {
        m_turning = 0;
        next = &m_waitAnim;
    }
    if (next) {
        StopWhole(this, m_channelId);
        PlayWhole(this, m_channelId, *next);
    }
    if (m_turning)
        Turn(this, TurnStep(a, m_clock.m_delta));
    if (GrMSState* target = TargetOf(this))
        target->Update();
    return Running();
}

void LockWaitAdjustWeaponSkill::Leave()
{
    m_end = 0;
    StopWhole(this, m_channelId);
    Forward(this, TargetOf(this), Op::kLeave);
}
