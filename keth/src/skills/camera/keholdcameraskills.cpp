// The hold cameras: while the hero stays in one situation (at a wall, on a
// ladder, in a jump, climbing, locked on a target) the camera keeps a
// configured place around the point the state refreshes each frame. The lock
// camera also takes the side from which the locked target shows, eases its
// distance and keeps the target in view; the lock transition takes its side
// the same way.
#include "kecameraclimb.h"
#include "kecamerainitwall.h"
#include "kecamerainterpolatelock.h"
#include "kecamerajump.h"
#include "kecameraladder.h"
#include "kecameralock.h"
#include "kecamerawall.h"

#include "camera/kecameracommands.h"
#include "camera/kecamerastates.h"
#include "hero/keheropredicates.h"
#include "skills/camera/kecameraskillmodel.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wcollisionset.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(keholdcameraskills)

namespace {

// The lock camera's distance eases towards its hold distance at most this
// fast (units per second): slowly outward, quickly inward.
constexpr float kLockBackOff = 200.0f;
constexpr float kLockCloseIn = 450.0f;
constexpr float kDegrees = 3.14159265f / 180.0f;

// A hold's Start: the point and orientation of the parameters, given to the
// camera as they are; the skill keeps the orientation flattened.
void HoldStart(CameraInitSkill* skill, const kit::V3d& shift = {0.0f, 0.0f, 0.0f})
{
    const GrSkillParameters* p = KeParameters(skill);
    if (!p)
        return;
    skill->m_point = KeVectorSlot(*p, 0) + shift;
    skill->m_orientation = KeVectorSlot(*p, 1);
    if (GrCamera* camera = skill->Camera()) {
        camera->SetTargetPoint(skill->m_point);
        camera->SetReferenceDirection(skill->m_orientation);
    }
    skill->m_orientation = KeCameraFlattened(skill->m_orientation);
}

// Theta1, theta2 and D from numeric slots 0, 1 and 2.
void ReadPlace(CameraInitSkill* skill)
{
    if (const GrSkillParameters* p = KeParameters(skill)) {
        skill->m_theta1 = p->numbers[0].real;
        skill->m_theta2 = p->numbers[1].real;
        skill->m_distance = p->numbers[2].real;
    }
}

float NotAbove(float theta1) { return theta1 > 0.01f ? -theta1 : theta1; }
float NotBelow(float theta1) { return theta1 < -0.01f ? -theta1 : theta1; }

// When the camera follows a hero who holds a target with a node: the
// target's node position and the side test's cross product, positive when
// the target shows on the side that puts the camera at theta1 <= 0. Without
// a followed hero, his node, a target or its node: false.
bool LockedTargetSeen(GrCamera* camera, kit::V3d* target, float* cross)
{
    BkRef followed = camera->GetTarget();
    auto* hero = BkCast<GrHeroActor>(followed.Get());
    kit::V3d e{};
    if (!hero || !KeCameraReferencePosition(hero, &e) || !KeHeroHasTarget(hero))
        return false;
    BkRef locked = hero->GetLockedTarget();
    auto* actor = BkCast<GrActor>(locked.Get());
    W3dNode* targetNode = actor ? actor->GetNode() : nullptr;
    if (!targetNode)
        return false;
    kit::V3d t{};
    targetNode->GetWorldPosition(&t);
    kit::V3d c{};
    if (W3dNode* node = camera->GetNode())
        node->GetWorldPosition(&c);
    else
        camera->GetFramePosition(&c);
    *target = t;
    *cross = (t.z - c.z) * (e.x - c.x) - (t.x - c.x) * (e.z - c.z);
    return true;
}

// Theta1 with the sign of the side from which the target shows.
float SideOfTarget(float cross, float theta1) { return cross > 0.01f ? NotAbove(theta1) : NotBelow(theta1); }

// How far beside the hero, at his depth, the locked target's reference point
// shows at least: his shoulders, the target's and a little between; and how
// fast (degrees a second) the lock camera turns to show it so.
constexpr float kLockClearance = 60.0f;
constexpr float kLockTurn = 180.0f;

// The lock camera's angle `theta1` round the hero's point `h` (degrees from
// the flat orientation `o`, at `distance` and the polar angle `theta2`),
// turned towards the side he stands on (never past a side view) as far as
// it takes for the target `t` to show at least kLockClearance beside him:
// from nearly right behind him his back hides it, and the lock's bracket is
// drawn on his shirt. The angle as it is when the target shows there, or
// when the hero does not stand between the camera and the target.
float ClearOfHero(float theta1, float theta2, float distance, const kit::V3d& h, kit::V3d o, const kit::V3d& t)
{
    const float flat = std::hypot(o.x, o.z);
    if (!(flat > 0.01f) || !std::isfinite(theta1) || !std::isfinite(theta2) || !std::isfinite(distance) ||
        !BkIsFinite(h) || !BkIsFinite(t))
        return theta1;
    o = {o.x / flat, 0.0f, o.z / flat};
    const kit::V3d side{o.z, 0.0f, -o.x};
    const float reach = distance * std::sin(theta2 * kDegrees);
    // Whether the hero hides the target from the camera at `angle` degrees.
    auto hidden = [&](float angle) {
        const float a = angle * kDegrees;
        const kit::V3d c = h + (o * std::cos(a) + side * std::sin(a)) * reach;
        const float ux = t.x - c.x, uz = t.z - c.z, wx = h.x - c.x, wz = h.z - c.z;
        const float length = std::hypot(ux, uz);
        if (!(length > 1.0f))
            return false;
        const float along = (wx * ux + wz * uz) / length;
        if (along <= 0.0f || along >= length)
            return false;
        return std::fabs(wx * uz - wz * ux) / length < kLockClearance;
    };
    const float sign = theta1 < 0.0f ? -1.0f : 1.0f;
    float hides = std::fabs(theta1);
    if (!hidden(hides))
        return theta1;
    constexpr float kSideView = 90.0f, kStep = 2.0f;
    for (float shows = hides - kStep; shows > kSideView - kStep; shows -= kStep) {
        shows = std::max(shows, kSideView);
        if (!hidden(shows)) {
            // The least turn that shows it, within a few hundredths of a degree.
            for (int halving = 0; halving < 6; ++halving) {
                const float mid = 0.5f * (hides + shows);
                (hidden(mid) ? hides : shows) = mid;
            }
            return sign * shows;
        }
        hides = shows;
    }
    return sign * kSideView;
}

// The share of the view window (each way from its middle) inside which the
// lock camera keeps the hero and his target: the rest is room for their
// steps before the next frame.
constexpr float kLockKeptShare = 0.9f;
// The share within which the hero's middle and the target's are kept when
// nothing more of him fits with the target's: the target's middle may reach
// the picture's edge, his as far in as that leaves.
constexpr float kLockEdgeShare = 0.98f;
// The hero's core, in shares of his root sphere's radius about his middle:
// from his knees to his chest.
constexpr float kLockHeroCore = 0.6f;

// The root collision sphere of an actor (about a character from his feet to
// the top of his head); false without one.
bool RootSphereOf(GrActor* actor, kit::Sphere* body)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    WCollisionVolume* root = node ? node->GetCollisionSet().GetRootVolume() : nullptr;
    if (!root)
        return false;
    *body = root->GetWorldSphere();
    return BkIsFinite(body->center) && std::isfinite(body->radius);
}

// Where the lock camera looks from where its eye stands: towards `aim` (the
// locked target's point), turned across and up as little as keeps in the
// picture the first of these that fits: the hero's whole body and the
// target's; his whole body and the target's middle; his core (knees to
// chest) and the target's middle; his whole body alone; in the steady hold
// (`hold`) his middle and the target's, the view as near his as keeps the
// target's at the picture's edge; else his core. The hero comes first:
// looking at a target far to his side, or close ahead from an eye the
// clear-eye pass brought in, the view left half of him out of the picture;
// from an eye brought in close, looking at his point left the target out.
// False (nothing written) without a followed hero's body or a view.
bool KeepingTheHero(GrCamera* camera, const kit::V3d& aim, bool hold, kit::V3d* look)
{
    BkRef followed = camera->GetTarget();
    auto* hero = BkCast<GrHeroActor>(followed.Get());
    auto* view = BkCast<W3dCamera>(camera->GetNode());
    kit::Sphere body{};
    if (!view || !RootSphereOf(hero, &body))
        return false;
    BkRef locked = hero->GetLockedTarget();
    kit::Sphere target{aim, 0.0f};
    if (!RootSphereOf(BkCast<GrActor>(locked.Get()), &target))
        target = {aim, 0.0f};
    const kit::Sphere targetMiddle{target.center, 0.0f};
    const kit::Sphere core{body.center, body.radius * kLockHeroCore};
    const kit::Sphere middle{body.center, 0.0f};
    const kit::Sphere withTarget[] = {body, target}, withMiddle[] = {body, targetMiddle},
                      coreWithMiddle[] = {core, targetMiddle}, middles[] = {middle, targetMiddle};
    const struct {
        std::span<const kit::Sphere> kept;
        kit::V3d toward;
        float share;
        bool held;  // tried in the steady hold only
    } tries[] = {
        {withTarget, aim, kLockKeptShare, false},
        {withMiddle, aim, kLockKeptShare, false},
        {coreWithMiddle, aim, kLockKeptShare, false},
        {{&body, 1}, aim, kLockKeptShare, false},
        {middles, body.center, kLockEdgeShare, true},
        {{&core, 1}, aim, kLockKeptShare, false},
    };
    float width = 0.0f, height = 0.0f;
    view->GetViewWindow(&width, &height);
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    kit::V3d framed{};
    for (const auto& t : tries)
        if ((hold || !t.held) &&
            KeCameraKeepingPoint(eye, t.kept, t.toward, width * W3dCamera::kAspect, height, t.share, &framed))
            break;
    if (!BkIsFinite(framed) || !(kit::V3dLength(framed - eye) > 1.0f))
        return false;
    *look = framed;
    return true;
}

// What the lock state reads to know on which side the camera stands.
float LockSide(GrMSState* skill)
{
    auto* lock = dynamic_cast<LockCameraSkill*>(skill);
    return lock ? lock->m_theta1 : 0.0f;
}

}  // namespace

// ---- MS_CAMERA_LADDER, MS_CAMERA_JUMP, MS_CAMERA_CLIMB, MS_CAMERA_WALL

#define KE_HOLD_CAMERA(Class)                                   \
    void Class::PostCreate()                                    \
    {                                                           \
        CameraInitRayCastSkill::PostCreate();                   \
        ReadPlace(this);                                        \
    }                                                           \
    BkInt32 Class::Update()                                     \
    {                                                           \
        if (!PlaceWithCollision())                              \
            return Failed(kKeCameraNoCode);                     \
        return Running();                                       \
    }

KE_HOLD_CAMERA(LadderCameraSkill)
KE_HOLD_CAMERA(JumpCameraSkill)
KE_HOLD_CAMERA(ClimbCameraSkill)
KE_HOLD_CAMERA(WallCameraSkill)
#undef KE_HOLD_CAMERA

void LadderCameraSkill::Start() { HoldStart(this); }
void JumpCameraSkill::Start() { HoldStart(this); }
void ClimbCameraSkill::Start() { HoldStart(this); }
void WallCameraSkill::Start() { HoldStart(this, KeCameraWallShift); }

// ---- MS_CAMERA_INIT_WALL

void CameraInitWallSkill::PostCreate()
{
    CameraInitRayCastSkill::PostCreate();
    ReadPlace(this);
}

void CameraInitWallSkill::Start()
{
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    HoldStart(this);
    // The configured place goes back into the block for the skills that read
    // it there, without asking for another Start.
    p->numbers[0].real = m_theta1;
    p->numbers[1].real = m_theta2;
    p->numbers[2].real = m_distance;
}

// ---- MS_CAMERA_LOCK

void LockCameraSkill::PostCreate()
{
    CameraInitRayCastSkill::PostCreate();
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_theta1 = KeCameraWrap(p->numbers[0].real);
        m_theta2 = p->numbers[1].real;
        if (m_theta2 > 179.01f)
            m_theta2 = 179.0f;
        else if (m_theta2 < 0.99f)
            m_theta2 = 1.0f;
        m_holdDistance = p->numbers[2].real;
    }
    m_shownTheta1 = m_theta1;
    KeCameraSetSideAngleReader(LockSide);
}

void LockCameraSkill::Start() { HoldStart(this); }

void LockCameraSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    kit::V3d target{};
    float cross = 0.0f;
    m_theta1 = LockedTargetSeen(camera, &target, &cross) ? SideOfTarget(cross, m_theta1) : NotAbove(m_theta1);
    m_shownTheta1 = m_theta1;
}

BkInt32 LockCameraSkill::Update()
{
    GrCamera* camera = Camera();
    if (!camera || !camera->GetWorkingFrame())
        return Failed(kKeCameraNoCode);
    const float dt = KeCameraFrameTime();
    camera->LookAt(&m_point);
    camera->SetTargetPoint(m_point);
    const float d = camera->GetDistanceToTarget();
    float step = 0.0f;
    if (d < m_holdDistance)
        step = std::max(d - m_holdDistance, -kLockBackOff * dt);
    else if (d > m_holdDistance)
        step = std::min(d - m_holdDistance, kLockCloseIn * dt);
    m_distance = d - step;
    // The view on the locked target (the point without one); the camera's
    // target point stays there until the next update.
    kit::V3d aim = m_point;
    const bool locked = camera->GetLockedTargetPosition(&aim);
    // The side angle stays the skill's (the lock state reads it); the camera
    // turns from there (at most kLockTurn a second) as much nearer the side
    // as the target needs to show beside the hero, and back as it needs
    // less.
    const float wanted = locked ? ClearOfHero(m_theta1, m_theta2, m_distance, m_point, m_orientation, aim) : m_theta1;
    const float turn = kLockTurn * dt;
    if (!std::isfinite(m_shownTheta1) || m_shownTheta1 * m_theta1 < 0.0f)
        m_shownTheta1 = m_theta1;
    m_shownTheta1 += std::clamp(wanted - m_shownTheta1, -turn, turn);
    const float sideAngle = m_theta1;
    m_theta1 = m_shownTheta1;
    PlaceWithCollision();
    m_theta1 = sideAngle;
    CopyTarget();
    Succeeded();
    // It looks at the target as far as the hero stays in the picture, from
    // wherever the eye stands. Without a target, an eye the clear-eye pass
    // moved off its place (over a sign's panel, round a wall) keeps looking
    // at the hero's point, as the pass left it.
    kit::V3d look = aim;
    if (locked && KeepingTheHero(camera, aim, true, &look))
        camera->LookAt(&look);
    else if (!m_collisionAdjusted)
        camera->LookAt(&aim);
    camera->PublishFrame();
    return 1;
}

// ---- MS_CAMERA_INTERPOLATE_LOCK

void InterpolateLockSkill::PostCreate()
{
    ReadConfiguration();
    if (const GrSkillParameters* p = KeParameters(this))
        m_configuredRotationSpeed = p->numbers[6].real;
}

void InterpolateLockSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    GrCamera* camera = Camera();
    if (!p || !camera)
        return;
    m_point = KeVectorSlot(*p, 0);
    m_orientation = KeVectorSlot(*p, 1);
    m_orientation.y = 0.0f;
    m_sideMode = BkInt32(p->values[1].word);
    m_rotationSpeed = m_configuredRotationSpeed;
    kit::V3d target{};
    float cross = 0.0f;
    if (LockedTargetSeen(camera, &target, &cross)) {
        m_aimTarget = target;
        if (m_sideMode == 0) {
            m_finalTheta1 = SideOfTarget(cross, m_finalTheta1);
        } else {
            m_forcedSide = BkInt32(p->values[0].word);
            m_finalTheta1 = m_forcedSide == 0 ? NotAbove(m_finalTheta1) : NotBelow(m_finalTheta1);
        }
    } else {
        m_aimTarget = m_point;
        m_finalTheta1 = NotAbove(m_finalTheta1);
    }
}

void InterpolateLockSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    camera->SetTargetPoint(m_point);
    camera->SetReferenceDirection(m_orientation);
    camera->GetTargetAngles(&m_theta1, &m_theta2, &m_distance);
    EnterFromView();
}

BkInt32 InterpolateLockSkill::Update()
{
    if (!PlaceWithCollision())
        return Failed(kKeCameraNoCode);
    const BkInt32 stepped = StepInterpolation();
    if (stepped < 0)
        return Failed(kKeCameraNoCode);
    // The view slides to the target as far as the hero stays in the picture
    // (as the lock's hold looks, but never giving up his body for the
    // target's middle while it slides); without a target, an eye the
    // clear-eye pass moved off its place (brought in by a wall behind the
    // hero) slides its view to his point.
    m_aimTarget = m_point;
    kit::V3d aim{};
    if (Camera()->GetLockedTargetPosition(&aim) && !KeepingTheHero(Camera(), aim, false, &m_aimTarget) &&
        !m_collisionAdjusted)
        m_aimTarget = aim;
    return SmoothAim(stepped);
}
