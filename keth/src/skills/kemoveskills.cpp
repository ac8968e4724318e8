// The ground moves: the generic move, the collision move with its contact
// correction, and the character's collision walk and run with its gaits.
#include "kecollisionnormalmoveweapon.h"
#include "kegenericcollisionmove.h"
#include "kegenericmove.h"

#include "bklink.h"
#include "bkvector.h"
#include "grdof.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "hero/vareksolvane.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "w3dnode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

BK_LINK_HOOK(kemoveskills)

// ---- MS_GENERIC_MOVE

void GenericMoveSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_remaining = p->numbers[1].real;
    // A negative distance (or none at all) ends the move at its first step.
    if (!(m_remaining >= -0.01f))
        m_remaining = FLT_MIN;
    const kit::V3d direction = KeFlatDirection(KeVectorSlot(*p, 0));
    m_previousSpeed = m_speed;
    const float speed = p->numbers[0].real;
    m_speed = speed >= 0.0f && std::isfinite(speed) ? speed : 1.0f;
    const kit::V3d facing = KeFlatDirection(KeVectorSlot(*p, 1));
    if (std::fabs(m_remaining) > 0.01f) {
        m_velocity = {direction.x * m_speed, 0.0f, direction.z * m_speed};
        if (W3dNode* node = KeNodeOf(GetActor()))
            node->TurnTowards(KeWorldPosition(GetActor()) + facing);
    }
    m_animSpeed = m_speed;
}

void GenericMoveSkill::Enter()
{
    BkUInt16 id = 0;
    GrPlaySkillAnim(GetActor(), id, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    AddAnimationId(id);
    m_clock.Reset();
}

void GenericMoveSkill::Leave()
{
    for (BkUInt16 id : m_animIds)
        GrStopSkillAnim(GetActor(), id, KeTicks(kKeSkillBlendSeconds));
    m_animIds.clear();
}

BkInt32 GenericMoveSkill::Update()
{
    m_clock.Update();
    return MoveStep();
}

BkInt32 GenericMoveSkill::MoveStep()
{
    GrActor* actor = GetActor();
    const float t = m_clock.m_delta;
    // The animations that still play take the move's speed; the others leave
    // the list.
    for (auto it = m_animIds.begin(); it != m_animIds.end();) {
        if (RdAnimChannelData* data = KeChannelData(actor, *it)) {
            data->SetSpeed(m_animSpeed);
            ++it;
        } else {
            it = m_animIds.erase(it);
        }
    }
    if (m_remaining < 5.0f)
        return Succeeded();
    const float travel = m_speed * t;
    kit::V3d step{m_velocity.x * t, 0.0f, m_velocity.z * t};
    if (travel >= m_remaining) {
        // The last step lands exactly at the end; a velocity of length 0
        // stays where it is.
        m_velocity = KeScaledTo({m_velocity.x, 0.0f, m_velocity.z}, m_remaining);
        step = {m_velocity.x, 0.0f, m_velocity.z};
    }
    if (const BkInt32 error = CheckStep(&step))
        return Failed(error);
    kit::V3d target = KeWorldPosition(actor);
    const kit::V3d from = target;
    target.x += step.x;
    target.z += step.z;
    // The ground at the step's end as the body walks there (up a slope a
    // long frame's step rises further than the feet reach: never the floor
    // under it).
    float height = 0.0f;
    if (!actor || !GrGroundHeightAlong(actor, from, {step.x, 0.0f, step.z}, m_speed, &height))
        return Failed(MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED);
    target.y = height;
    if (W3dNode* node = KeNodeOf(actor))
        node->SetWorldPosition(target);
    const float travelled = Travelled(travel, step);
    m_remaining = travelled >= m_remaining ? 0.0f : m_remaining - travelled;
    return Running();
}

BkUInt16 GenericMoveSkill::PlayMoveAnimation(BkInt32 profile, BkInt64 startTime)
{
    if (RdAnimController* controller = KeController(GetActor())) {
        BkUInt16 id = controller->GetChannelIdByName(m_animName, 0);
        if (!id) {
            RdAnimChannelData* data = controller->StartAnim(m_animName, profile, KeSeconds(startTime));
            id = data ? data->GetId() : 0;
        }
        AddAnimationId(id);
    }
    return m_animIds.empty() ? 0 : m_animIds.back();
}

BkInt32 GenericMoveSkill::AddAnimationId(BkUInt16 id)
{
    if (!id || std::find(m_animIds.begin(), m_animIds.end(), id) != m_animIds.end())
        return 0;
    m_animIds.push_back(id);
    return 1;
}

// ---- MS_GENERIC_COLLISION_MOVE

void CollisionMoveSkill::Enter()
{
    GenericMoveSkill::Enter();
    m_touching = m_moving = 0;
}

void CollisionMoveSkill::Leave()
{
    GenericMoveSkill::Leave();
    m_touching = m_moving = 0;
}

// The correction bends the very step the move takes, over the delta it is
// taken in (the last step too, cut to the distance left), so that no step
// goes further than the contact move let it.
BkInt32 CollisionMoveSkill::Update() { return GenericMoveSkill::Update(); }

BkInt32 CollisionMoveSkill::CheckStep(kit::V3d* step)
{
    CorrectForContacts(step);
    return 0;
}

void CollisionMoveSkill::CorrectForContacts(kit::V3d* step)
{
    GrActor* actor = GetActor();
    const float t = m_clock.m_delta;
    const kit::V3d planned = *step;
    // The corrected move back to a velocity over the same delta; a step
    // without game time corrects nothing and keeps the velocity.
    const kit::V3d move = KeBendStep(actor, step, &m_velocity, t);
    auto beyond = [](const kit::V3d& v) {
        return std::fabs(v.x) > 0.01f || std::fabs(v.y) > 0.01f || std::fabs(v.z) > 0.01f;
    };
    // Held: the body got less far along the step's way than planned (stopped,
    // or slid along what it met). A body pushed out of what it stood in
    // sideways to the step, or ahead along it, went as far as planned: that
    // is its way out, nothing held it.
    const float length = std::hypot(planned.x, planned.z);
    const float along = length > 0.0f ? (move.x * planned.x + move.z * planned.z) / length : 0.0f;
    if (along < length - 0.01f) {
        m_touching = 1;
        m_moving = beyond(move) ? 1 : 0;
    } else {
        m_touching = 0;
        m_moving = 1;
    }
    // A step held by what it met marks the hero blocked, whether it slides
    // on along it or stops against it head on (the swept move leaves no step
    // back out of a wall walked straight into): both put him against a wall.
    if (m_touching) {
        GrSkillSet* set = GetSkillSet();
        auto* walk = dynamic_cast<CollisionMoveSkill*>(set ? set->FindSkill(CollisionNormalMoveWeaponSkill::kName)
                                                           : nullptr);
        if (walk && walk->IsTouching())
            if (VarekSolvane* hero = BkCast<VarekSolvane>(actor))
                hero->PushTimeStamp();
    }
}

// ---- MS_COLLISION_NORMAL_MOVE_WEAPON

void CollisionNormalMoveWeaponSkill::PostCreate()
{
    const GrSkillParameters* p = KeParameters(this);
    if (p) {
        const BkInt32 slots[3] = {0, 4, 5};
        for (int i = 0; i < 3; ++i) {
            m_gaitNames[i] = p->strings[slots[i]];
            KeFootMarkerTimes(m_gaitNames[i], &m_gaitMarkers[i][0], &m_gaitMarkers[i][1]);
        }
    }
    m_channelId = 0;
}

void CollisionNormalMoveWeaponSkill::Start()
{
    // The character faces where it goes.
    if (GrSkillParameters* p = KeParameters(this))
        std::copy(p->vectors[0], p->vectors[0] + 3, p->vectors[1]);
    GenericMoveSkill::Start();
}

void CollisionNormalMoveWeaponSkill::Enter()
{
    m_animName.clear();
    m_clock.Reset();
    m_touching = m_moving = 0;
}

BkInt32 CollisionNormalMoveWeaponSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    if (KeEventPosted(actor, kKeRightFootMarker))
        m_lastFootKey = kKeRightFootMarker;
    else if (KeEventPosted(actor, kKeLeftFootMarker))
        m_lastFootKey = kKeLeftFootMarker;
    if (ChooseMoveAnimation()) {
        // The new gait goes on with the other foot.
        GrStopSkillAnim(actor, m_channelId, KeTicks(kKeSkillBlendSeconds));
        const BkInt64 start = m_lastFootKey == kKeLeftFootMarker ? m_chosenMarkers[0] : m_chosenMarkers[1];
        GrPlayAnimByName(actor, m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, KeSeconds(start), 1,
                         1.0f);
        AddAnimationId(m_channelId);
    }
    return MoveStep();
}

void CollisionNormalMoveWeaponSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
    m_touching = m_moving = 0;
}

void CollisionNormalMoveWeaponSkill::OnAnimEvent(BkInt32 event) { KeFootstepTest(this, event, m_speed); }

BkInt32 CollisionNormalMoveWeaponSkill::ChooseMoveAnimation()
{
    const int gait = m_speed <= 200.0f ? 0 : m_speed >= 385.0f ? 2 : 1;
    const bool changed = m_gaitNames[gait] != m_animName;
    m_animName = m_gaitNames[gait];
    m_chosenMarkers[0] = m_gaitMarkers[gait][0];
    m_chosenMarkers[1] = m_gaitMarkers[gait][1];
    return changed ? 1 : 0;
}
