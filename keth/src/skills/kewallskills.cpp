// The hero's skills against a wall: the strafe along it with the wall tests
// the hero's predicates ask every frame, and the start onto it, the wait
// against it and the walk away from it.
#include "kewallendweapon.h"
#include "kewallstartweapon.h"
#include "kewallstrafeweapon.h"
#include "kewallwaitweapon.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkenvironment.h"
#include "bkframe.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "gractor.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "grskillanim.h"
#include "rdchanneldata.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(kewallskills)

float KeDistanceTestLineSide = 50.0f;
float KeHeroDistanceFromWall = 30.0f;
float KeWallUnstickToWallAltitudeTolerance = 30.0f;

namespace {

// The probes start this far above the actor's origin.
constexpr float kProbeHeight = 95.0f;
// The line behind the hero.
constexpr float kBackLineLength = 100.0f;
// The side line reaches this far ahead of and behind the hero.
constexpr float kSideLineHalfLength = 80.0f;
// A stop value below this ends the strafe at once.
constexpr float kStopThreshold = 5.0f;
constexpr float kDistanceTolerance = 0.01f;
// The whole 32-bit triangle word of a wall: logical material 8, no flag.
constexpr BkUInt32 kWallWord = 8;

// The wall face beside the hero must face along his forward vector within
// 45 degrees (with a small margin).
float WallCosine() { return float(std::cos(3.14159265358979323846 / 4.0)) + 0.01f; }

float FrameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

bool IsWall(const WCollisionHit& hit)
{
    const BkUInt32* word = WCollisionHit::GetTriangleData(&hit);
    return word && *word == kWallWord;
}

// The hit on a wall triangle nearest the line's start, or null. Not the
// first in the list's order (sector triangles in the kit's walk order, then
// the atomics'): the line behind the hero reaches the far face of a wall 60
// thick, and taken first it turned him to face into the wall.
const WCollisionHit* NearestWall(const std::vector<WCollisionHit>& hits)
{
    const WCollisionHit* nearest = nullptr;
    for (const WCollisionHit& hit : hits)
        if (IsWall(hit) && (!nearest || hit.GetDistance() < nearest->GetDistance()))
            nearest = &hit;
    return nearest;
}

// The scene of the actor's node, or null (the probes need both).
WScene* SceneOf(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    return node ? node->GetScene() : nullptr;
}

kit::V3d ProbePoint(GrActor* actor) { return KeWorldPosition(actor) + kit::V3d{0.0f, kProbeHeight, 0.0f}; }

kit::V3d RightOf(GrActor* actor)
{
    kit::V3d right{1.0f, 0.0f, 0.0f};
    if (W3dNode* node = KeNodeOf(actor))
        if (kit::Frame* frame = node->GetFrame())
            right = frame->GetLTM()->right;
    return right;
}

// A step on the ground taken in `dt` seconds, as the body takes it: up to
// another character or a wall in its way and along it, onto the ground
// there (the ground looked for as far as the step's speed asks); nothing
// moves without ground.
void StepOnGround(GrActor* actor, const kit::V3d& step, float dt)
{
    KeStepAsABody(actor, {step.x, 0.0f, step.z}, dt);
}

}  // namespace

// ---- MS_WALL_STRAFE_WEAPON

void WallStrafeSkill::PostCreate()
{
    m_started = 0;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_side1Anim = p->strings[0];
        m_side0Anim = p->strings[1];
    }
    m_cacheStamp = 0;
    m_cacheSide = 1;
    m_cacheResult = 0;
    m_hitCursor = nullptr;
    m_backQuery.Clear();
    m_sideQuery.Clear();
    m_obstacleQuery.Clear();
    // A missing variable (or one of another type), or a distance beyond
    // the level's size, keeps the value in force.
    auto distance = [](const char* name, float& tunable) {
        BkReal value = tunable;
        if (BkEnvironment::GetReal(name, value) && std::fabs(value) <= 1000.0f)
            tunable = float(value);
    };
    distance("KeHeroDistanceFromWall", KeHeroDistanceFromWall);
    distance("KeWallUnstickToWallAltitudeTolerance", KeWallUnstickToWallAltitudeTolerance);
}

void WallStrafeSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_stopValue = p->numbers[1].real;
    m_speed = p->numbers[0].real;
    if (m_speed < 0.0f)
        m_speed = 1.0f;
    m_animSpeed = m_speed;
    const BkInt32 side = BkInt32(p->values[0].word);
    if (!m_started) {
        m_sideValue = side;
        m_started = 1;
        PlayStrafeAnim();
    } else if (side != m_sideValue) {
        m_sideValue = side;
        GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
        PlayStrafeAnim();
    }
}

void WallStrafeSkill::PlayStrafeAnim()
{
    const BkString& name = m_sideValue ? m_side1Anim : m_side0Anim;
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(GetActor(), m_channelId, name, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f))
        data->SetSpeed(m_animSpeed);
}

kit::V3d WallStrafeSkill::SideDirection(BkInt32 t)
{
    const kit::V3d right = RightOf(GetActor());
    return t ? right : -right;
}

BkInt32 WallStrafeSkill::Update()
{
    if (m_stopValue < kStopThreshold)
        return Succeeded();
    GrActor* actor = GetActor();
    W3dNode* node = KeNodeOf(actor);
    WScene* scene = SceneOf(actor);
    // Without a node in a scene there is nothing to probe: no wall behind.
    if (!scene)
        return Failed(MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID);
    const kit::V3d position = KeWorldPosition(actor);
    const kit::V3d forward = KeForward(actor);
    const kit::V3d right = RightOf(actor);
    const kit::V3d move = m_sideValue == 0 ? right : -right;

    const kit::V3d probe = ProbePoint(actor);
    m_backQuery.Clear();
    const WCollisionHit* back =
        NearestWall(m_backQuery.SetLine({probe, probe - kBackLineLength * forward}, scene)->Run());
    if (!back)
        return Failed(MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID);
    if (TestObstacle(move))
        return Failed(MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID);
    if (!TestSideWall(m_sideValue == 0 ? 1 : 0))
        return Failed(m_sideQuery.GetHits().empty() ? MS_ERROR_WALL_STRAFE_WEAPON_CORNER_DETECTED
                                                    : MS_ERROR_WALL_STRAFE_WEAPON_WALL_INVALID);

    kit::V3d normal;
    back->GetNormal(&normal);
    normal.y = 0.0f;
    if (std::fabs(normal.x) > 0.01f || std::fabs(normal.z) > 0.01f)
        kit::V3dNormalize(&normal, normal);
    else
        normal = {0.0f, 1.0f, 0.0f};
    node->TurnTowards(position + normal);

    const float distance = back->GetDistance() * kBackLineLength;
    const float dt = FrameTime();
    kit::V3d step = move * (dt * m_speed);
    // The whole distance error goes in this one step.
    if (std::fabs(distance - KeHeroDistanceFromWall) > kDistanceTolerance)
        step = step + (KeHeroDistanceFromWall - distance) * normal;
    // The slide is a step of the body: up to another character's body or a
    // wall in its way, held in line along the wall, onto the ground.
    if (GrTakeContactMove(actor, &step, dt, 1))
        return Running();
    return Failed(MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID);
}

BkInt32 WallStrafeSkill::TestSideWall(BkInt32 t)
{
    const BkInt64 now = KeNow();
    if (m_cacheStamp == now && m_cacheSide == t)
        return m_cacheResult;
    m_cacheStamp = now;
    m_cacheSide = t;
    m_cacheResult = 0;
    m_hitCursor = nullptr;
    m_sideQuery.Clear();
    GrActor* actor = GetActor();
    WScene* scene = SceneOf(actor);
    if (!scene)
        return 0;
    const kit::V3d forward = KeForward(actor);
    const kit::V3d centre = ProbePoint(actor) + KeDistanceTestLineSide * SideDirection(t);
    m_sideLine = {centre + kSideLineHalfLength * forward, centre - kSideLineHalfLength * forward};
    ++m_sideQueries;
    m_hitCursor = NearestWall(m_sideQuery.SetLine(m_sideLine, scene)->Run());
    if (!m_hitCursor)
        return 0;
    kit::V3d normal;
    m_hitCursor->GetNormal(&normal);
    m_cacheResult = kit::V3dDot(normal, forward) > WallCosine() ? 1 : 0;
    return m_cacheResult;
}

BkInt32 WallStrafeSkill::TestObstacle(const kit::V3d& direction)
{
    WScene* scene = SceneOf(GetActor());
    m_obstacleQuery.Clear();
    if (!scene)
        return 0;
    const kit::V3d probe = ProbePoint(GetActor());
    return m_obstacleQuery.SetLine({probe, probe + KeDistanceTestLineSide * direction}, scene)->Run().empty() ? 0 : 1;
}

BkInt32 WallStrafeSkill::TestWallOnSide(BkInt32 t)
{
    if (!SceneOf(GetActor()))
        return 0;
    return TestSideWall(t) && !TestObstacle(SideDirection(t)) ? 1 : 0;
}

BkInt32 WallStrafeSkill::TestWallEnd(BkInt32 t)
{
    if (!SceneOf(GetActor()))
        return 0;
    if (TestSideWall(t))
        return 0;
    const std::vector<WCollisionHit>& hits = m_sideQuery.GetHits();
    if (!hits.empty())
        return NearestWall(hits) ? 1 : 0;
    return TestObstacle(SideDirection(t)) ? 0 : 1;
}

void WallStrafeSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
    m_started = 0;
}

BK_COMMAND(CmdChangeTestLineSide, "changeTestLineSide", "(float) change the distance of the line side test")
{
    // A distance beyond the level's size would keep every wall strafe from
    // finding its side.
    if (args.Count() != 2 || !BkReadFloatArgument(args, 1, -1000.0f, 1000.0f, &KeDistanceTestLineSide))
        return 0;
    std::printf("DistanceTestLineSide = %g \n", double(KeDistanceTestLineSide));
    return 1;
}

// ---- MS_WALL_START_WEAPON

void WallStartSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
    m_rotationSpeed = 480.0f;
}

void WallStartSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_target = KeVectorSlot(*p, 0);
    const kit::V3d wanted = KeVectorSlot(*p, 1);
    m_wanted = {wanted.x, 0.0f, wanted.z};
}

void WallStartSkill::Enter()
{
    GrActor* actor = GetActor();
    W3dNode* node = KeNodeOf(actor);
    const kit::V3d f = KeForward(actor);
    if (node && std::fabs(f.y) <= 0.01f)
        node->TurnTowards(KeWorldPosition(actor) + kit::V3d{f.x, 0.0f, f.z});
    kit::V3d axis{0.0f, 1.0f, 0.0f};
    const float a = BkAngleBetweenFlat(f, m_wanted, &axis);
    float t = m_rotationSpeed != 0.0f ? a / m_rotationSpeed : 0.0f;
    // A half turn has no cross product to turn about: the vertical serves.
    if (std::fabs(t) <= 0.01f || !(kit::V3dLength(axis) > 1e-6f))
        axis = {0.0f, 1.0f, 0.0f};
    m_axis = axis;
    // The turn goes the short way whatever sign the speed kept.
    if (t < 0.0f) {
        m_rotationSpeed = -m_rotationSpeed;
        t = -t;
    }
    m_end = KeTimeAfter(t);
    GrPlaySkillAnim(actor, m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
}

BkInt32 WallStartSkill::Update()
{
    GrActor* actor = GetActor();
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    const float dt = FrameTime();
    const BkInt64 now = KeNow();
    const kit::V3d position = KeWorldPosition(actor);
    if (now < m_end) {
        // The frame's turn and slide, the last one cut to the time left before
        // the end: the hero turns by the wanted angle and reaches the point,
        // neither more nor past it, at any frame rate.
        const float remaining = KeSeconds(m_end - now);
        const float span = std::min(dt, remaining);
        if (frame)
            frame->Rotate(m_axis, span * m_rotationSpeed, kit::Combine::Precombine);
        const kit::V3d d = m_target - position;
        kit::V3d step{0.0f, 0.0f, 0.0f};
        if (std::fabs(d.x) > 0.01f || std::fabs(d.y) > 0.01f || std::fabs(d.z) > 0.01f)
            step = remaining > 0.0f ? d * (span / remaining) : d;
        StepOnGround(actor, step, dt);
        return Running();
    }
    if (frame)
        BkFrameSetAtDirectionFlat(frame, m_wanted);
    // The way left to the point, as the body takes it (none through a
    // character standing by the wall).
    m_target.y = position.y;
    StepOnGround(actor, m_target - position, dt);
    return Succeeded();
}

void WallStartSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }

// ---- MS_WALL_WAIT_WEAPON

void WallWaitSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void WallWaitSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_end = KeTimeAfter(p->numbers[0].real);
}

void WallWaitSkill::Enter()
{
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    GrDofSurfaceProbeHere(GetActor());
}

BkInt32 WallWaitSkill::Update() { return KeNow() <= m_end ? Running() : Succeeded(); }

void WallWaitSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }

// ---- MS_WALL_END_WEAPON

void WallEndSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void WallEndSkill::Enter()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_remaining = p->numbers[0].real;
        m_speed = p->numbers[1].real;
    }
    // A distance that is not finite or a speed that is not a number would
    // never end the walk: the skill ends at its first update, as the
    // straight moves do.
    if (!std::isfinite(m_remaining) || std::isnan(m_speed)) {
        m_remaining = 0.0f;
        m_speed = 0.0f;
    }
    // A negative or infinite speed walks at the straight moves' unit speed:
    // a negative one would walk backwards and never end.
    m_speed = KeMoveSpeed(m_speed);
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
}

BkInt32 WallEndSkill::Update()
{
    if (m_remaining <= 0.0f)
        return Succeeded();
    // The last step covers only what is left: the hero ends on the distance
    // rather than up to a frame's step short of it.
    const float dt = FrameTime();
    const float step = std::min(dt * m_speed, m_remaining);
    m_remaining -= step;
    GrActor* actor = GetActor();
    StepOnGround(actor, KeForward(actor) * step, dt);
    return m_remaining > 0.0f ? Running() : Succeeded();
}

void WallEndSkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }
