#include "keheropredicates.h"

#include "kearrowframe.h"
#include "kewallstrafeweapon.h"

#include "actors/kesmallactors.h"
#include "hero/states/keherostate.h"
#include "vareksolvane.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkcontrolermanager.h"
#include "bkconvert.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "grheroactor.h"
#include "grinventoryitem.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grspy.h"
#include "grwallplane.h"
#include "grweapon.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

BK_LINK_HOOK(keheropredicates)

namespace {

// Process-wide state (see the header).
struct DirectionCache {
    BkInt64 time = 0;
    kit::V3d direction{0.0f, 0.0f, 0.0f};
    float magnitude = 0.0f;
};
struct ControlState {
    DirectionCache wanted;
    BkInt64 latchTime = 0;
    BkInt32 latch = 0;
    BkInt64 unlockTime = 0;
    BkInt32 unlock = 0;
    BkInt32 windowArmed = 0;
    BkInt64 windowDeadline = 0;
    // UNLOCK was held at the last evaluation: a press that follows a release
    // opens a window of its own.
    BkInt32 unlockHeld = 0;
    float changeTargetDelay = 0.2f;
    kit::V3d wallPoint{0.0f, 0.0f, 0.0f};
    kit::V3d wallNormal{0.0f, 0.0f, 0.0f};
    BkInt16 weaponIndex = 0;
};
ControlState g_state;

const char* const kWeaponNames[2] = {"Skarn", "Vexel"};

BkInt64 Now()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

BkInt64 FrameDelta()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_lastDelay : 0;
}

BkInt32 Command(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager ? manager->GetCommand(name) : 0;
}

GrHeroActor* Hero(GrActor* actor) { return actor ? BkCast<GrHeroActor>(actor) : nullptr; }

bool IsZero(const kit::V3d& v) { return std::fabs(v.x) <= 0.01f && std::fabs(v.y) <= 0.01f && std::fabs(v.z) <= 0.01f; }

bool Locked(GrActor* actor)
{
    GrHeroActor* hero = Hero(actor);
    return hero && hero->m_gameWord1 == KE_HERO_POSTURE_AIMING;
}

float FlatAngle(const kit::V3d& a, const kit::V3d& b)
{
    kit::V3d axis;
    return BkAngleBetweenFlat(a, b, &axis);
}

// The first row of the hero node frame's world matrix.
kit::V3d RightAxis(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? frame->GetLTM()->right : kit::V3d{1.0f, 0.0f, 0.0f};
}

kit::V3d FramePosition(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? frame->GetLTM()->pos : kit::V3d{0.0f, 0.0f, 0.0f};
}

WScene* SceneOf(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? node->GetScene() : nullptr;
}

// 1 when the line meets anything in the actor's scene.
bool LineHits(GrActor* actor, const kit::V3d& from, const kit::V3d& to)
{
    WScene* scene = SceneOf(actor);
    if (!scene)
        return false;
    WLineQuery query;
    kit::Line line{from, to};
    return !query.SetLine(line, scene)->Run().empty();
}

// A class record of that name among the object's classes: the game classes
// that later parts of the program add are recognised by name.
bool IsKindOfName(BkRoot* object, const char* name)
{
    for (const BkClassRecord* record = object ? object->GetClassRecord() : nullptr; record;
         record = record->Parent())
        if (std::strcmp(record->Name(), name) == 0)
            return true;
    return false;
}

GrActor* WeaponInHand(GrActor* actor)
{
    GrHeroActor* hero = Hero(actor);
    if (!hero || !hero->GetCurrentItem())
        return nullptr;
    return hero->GetObjectInHand();
}

// The latch shared by the lock and relock requests, once per game time.
BkInt32 Latch()
{
    const BkInt64 now = Now();
    if (g_state.latchTime == now)
        return g_state.latch;
    g_state.latchTime = now;
    g_state.latch = Command("LOCK") && g_state.windowArmed && now <= g_state.windowDeadline ? 1 : 0;
    if (g_state.latch)
        g_state.windowArmed = 0;
    return g_state.latch;
}

}  // namespace

BkInt32 KeHeroAnyDirectionPressed(GrActor* hero)
{
    GrHeroActor* h = Hero(hero);
    if (!h || h->m_inventoryScreenFlag == 0)
        return 0;
    return Command("WIN_LEFT_ARROW") | Command("WIN_RIGHT_ARROW") | Command("WIN_DOWN_ARROW") | Command("WIN_UP_ARROW");
}

BkInt32 KeHeroUpPressed(GrActor*) { return Command("WIN_UP_ARROW") ? 1 : 0; }
BkInt32 KeHeroDownPressed(GrActor*) { return Command("WIN_DOWN_ARROW") ? 1 : 0; }
BkInt32 KeHeroRightPressed(GrActor*) { return Command("WIN_RIGHT_ARROW") ? 1 : 0; }
BkInt32 KeHeroLeftPressed(GrActor*) { return Command("WIN_LEFT_ARROW") ? 1 : 0; }
BkInt32 KeHeroRollPressed(GrActor*) { return Command("ROLL"); }
BkInt32 KeHeroChangeWeaponPressed(GrActor*) { return Command("CHANGE_WEAPON") ? 1 : 0; }
BkInt32 KeHeroLookAroundPressed(GrActor*) { return Command("LOOK_AROUND") ? 1 : 0; }
BkInt32 KeHeroContextualActionPressed(GrActor*) { return Command("CMD_CONTEXTUAL_ACTION") ? 1 : 0; }

BkInt32 KeHeroSkarnStrikeRequested(GrActor* hero)
{
    GrHeroActor* h = Hero(hero);
    if (!h || Locked(hero) || h->IsLowLifeCallPending() || !h->GetCurrentItem())
        return 0;
    GrActor* weapon = h->GetObjectInHand();
    if (!weapon || !BkCast<GrWeaponContact>(weapon))
        return 0;
    const BkInt32 action = GrSpy::GetInstance()->GetContextAction();
    if (action == 515 || action == 516 || action == 512 || action == 513)
        return 0;
    return Command("SKARN_STRIKE");
}

BkInt32 KeHeroUnlockRequested(GrActor* hero)
{
    const BkInt64 now = Now();
    if (g_state.unlockTime == now)
        return g_state.unlock;
    g_state.unlockTime = now;
    g_state.unlock = 0;
    if (!Locked(hero) || Command("UNLOCK") != 1) {
        g_state.unlockHeld = 0;
        return 0;
    }
    // Only a press held for the whole delay lets go: a new press starts the
    // delay afresh, so the deadline of an earlier short tap (left armed for
    // a lock request within it) never drops the target at once.
    if (!g_state.windowArmed || !g_state.unlockHeld) {
        // Saturating: a delay typed far beyond any game keeps the deadline at
        // the end of the clock instead of wrapping it into the past.
        g_state.windowDeadline = BkSaturatingAdd(
            now, BkSaturateToInt64(double(g_state.changeTargetDelay) * double(BkCounterFrequency)));
        g_state.windowArmed = 1;
    }
    g_state.unlockHeld = 1;
    if (now >= g_state.windowDeadline) {
        g_state.windowArmed = 0;
        g_state.unlock = 1;
    }
    return g_state.unlock;
}

BkInt32 KeHeroRelockRequested(GrActor*) { return Latch(); }

BkInt32 KeHeroLockRequested(GrActor* hero)
{
    if (Latch())
        return 0;
    if (g_state.windowArmed && g_state.windowDeadline < Now())
        g_state.windowArmed = 0;
    GrActor* weapon = WeaponInHand(hero);
    if (Locked(hero) || !weapon || !BkCast<GrWeaponShoot>(weapon))
        return 0;
    return Command("LOCK");
}

float KeHeroGetWantedDirection(GrActor* hero, kit::V3d* out)
{
    const BkInt64 now = Now();
    DirectionCache& cache = g_state.wanted;
    if (cache.time != now) {
        cache.time = now;
        cache.direction = kit::V3d{0.0f, 0.0f, 0.0f};
        cache.magnitude = 0.0f;
        GrHeroActor* h = Hero(hero);
        const bool left = Command("WIN_LEFT_ARROW"), right = Command("WIN_RIGHT_ARROW");
        const bool up = Command("WIN_UP_ARROW"), down = Command("WIN_DOWN_ARROW");
        // Read in the frame kept since the arrows went down (kearrowframe.h).
        KeArrowFrame frame;
        const bool framed = KeArrowFrameRead(h,
                                             (left ? KE_ARROW_LEFT : 0u) | (right ? KE_ARROW_RIGHT : 0u) |
                                                 (up ? KE_ARROW_UP : 0u) | (down ? KE_ARROW_DOWN : 0u),
                                             &frame);
        if (framed && h->m_inventoryScreenFlag != 0) {
            kit::V3d w{0.0f, 0.0f, 0.0f};
            if (left)
                w = w + frame.right;
            if (right)
                w = w - frame.right;
            if (up)
                w = w + frame.forward;
            if (down)
                w = w - frame.forward;
            if (!IsZero(w)) {
                kit::V3dNormalize(&cache.direction, w);
                cache.magnitude = Command("RUN") ? 1.0f : 0.35f;
            }
        }
    }
    if (out)
        *out = cache.direction;
    return cache.magnitude;
}

BkInt32 KeHeroPushes(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return KeHeroAnyDirectionPressed(hero) && !IsZero(w) ? 1 : 0;
}

BkInt32 KeHeroWantsToTurn(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    if (!KeHeroPushes(hero))
        return 0;
    return std::fabs(FlatAngle(kehero::WorldAt(hero), w)) > 480.0f * kehero::FrameTime() ? 1 : 0;
}

BkInt32 KeHeroWalksTheWayHeFaces(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return KeHeroPushes(hero) && std::fabs(FlatAngle(kehero::WorldAt(hero), w)) <= kKeHeadingTolerance ? 1 : 0;
}

BkInt32 KeHeroWantsForward(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return KeHeroAnyDirectionPressed(hero) && !IsZero(w) && kit::V3dDot(w, kehero::WorldAt(hero)) > 0.0f ? 1 : 0;
}

BkInt32 KeHeroWantsBackward(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return KeHeroAnyDirectionPressed(hero) && !IsZero(w) && kit::V3dDot(w, kehero::WorldAt(hero)) < 0.0f ? 1 : 0;
}

BkInt32 KeHeroWantsAlongFacing(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return kit::V3dDot(w, kehero::WorldAt(hero)) > 0.5f ? 1 : 0;
}

BkInt32 KeHeroWantsLeft(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return kit::V3dDot(w, RightAxis(hero)) < -0.1f ? 1 : 0;
}

BkInt32 KeHeroWantsRight(GrActor* hero)
{
    kit::V3d w;
    KeHeroGetWantedDirection(hero, &w);
    return kit::V3dDot(w, RightAxis(hero)) > 0.1f ? 1 : 0;
}

BkInt32 KeHeroFacesPoint(GrActor* hero, const kit::V3d& point)
{
    return std::fabs(FlatAngle(kehero::WorldAt(hero), point - kehero::WorldPosition(hero))) < 5.0f ? 1 : 0;
}

BkInt32 KeHeroFacesNode(GrActor* hero, GrActor* target)
{
    if (!target || !target->GetNode())
        return 0;
    return KeHeroFacesPoint(hero, FramePosition(target));
}

BkInt32 KeHeroDoesNotFaceNode(GrActor* hero, GrActor* target) { return KeHeroFacesNode(hero, target) ? 0 : 1; }

float KeHeroWantedDirectionToTarget(GrActor* hero, kit::V3d* out)
{
    GrHeroActor* h = Hero(hero);
    kit::V3d target;
    if (!h || !kehero::TargetPosition(h, &target))
        return 0.0f;
    kit::V3d toward = target - kehero::WorldPosition(hero);
    toward.y = 0.0f;
    if (IsZero(toward))
        return 0.0f;
    kit::V3d f;
    kit::V3dNormalize(&f, toward);
    const kit::V3d s{f.z, 0.0f, -f.x};
    kit::V3d w;
    const float m = KeHeroGetWantedDirection(hero, &w);
    if (m > 0.01f) {
        if (out)
            *out = kit::V3d{kit::V3dDot(w, s), 0.0f, kit::V3dDot(w, f)};
        return m;
    }
    if (out)
        *out = kit::V3d{0.0f, 0.0f, 0.0f};
    return 0.0f;
}

namespace {

// The lock-frame direction when there is one: (side, 0, toward).
bool LockFrame(GrActor* hero, kit::V3d* v)
{
    return KeHeroWantedDirectionToTarget(hero, v) > 0.0f && !IsZero(*v);
}

}  // namespace

BkInt32 KeHeroLockWantsSidePositive(GrActor* hero)
{
    kit::V3d v;
    return LockFrame(hero, &v) && v.x > 0.7071f ? 1 : 0;
}

BkInt32 KeHeroLockWantsSideNegative(GrActor* hero)
{
    kit::V3d v;
    return LockFrame(hero, &v) && v.x < -0.7071f ? 1 : 0;
}

BkInt32 KeHeroLockWantsAway(GrActor* hero)
{
    kit::V3d v;
    return LockFrame(hero, &v) && v.z < -0.7071f ? 1 : 0;
}

BkInt32 KeHeroLockWantsToward(GrActor* hero)
{
    kit::V3d v;
    return LockFrame(hero, &v) && v.z > 0.7071f ? 1 : 0;
}

BkInt32 KeHeroHasTarget(GrActor* actor)
{
    VarekSolvane* varek = kehero::AsVarek(actor);
    return varek ? varek->HasTarget() : 0;
}

BkInt32 KeHeroCollectTargets(GrActor* hero, std::vector<BkRef>* out)
{
    if (!out || !hero)
        return 0;
    const kit::V3d position = kehero::WorldPosition(hero);
    const kit::V3d facing = kehero::WorldAt(hero);
    GrSpy::GetInstance()->SortActorsForTargeting(*out, &position, &facing);
    return 1;
}

BkInt32 KeHeroAnyTargetAvailable(GrActor* hero)
{
    std::vector<BkRef> targets;
    KeHeroCollectTargets(hero, &targets);
    return targets.empty() ? 0 : 1;
}

// Whether the hero, standing at `from` and facing `facing`, could take a
// step 90 forward: ground under the spot, and nothing there that his body
// would touch (tried by the offset from where he stands now).
static bool StepFreeFrom(GrActor* hero, WScene* scene, const kit::V3d& from, const kit::V3d& facing)
{
    const kit::V3d a = from + 90.0f * facing;
    WLineQuery query;
    const kit::Line line{a + kit::V3d{0.0f, 30.0f, 0.0f}, a - kit::V3d{0.0f, 30.0f, 0.0f}};
    const WCollisionHit* hit = W3dFindNearestHit(query.SetLine(line, scene)->Run());
    if (!hit)
        return false;
    const kit::V3d offset = (a + kit::V3d{0.0f, 30.0f - 50.0f * hit->GetDistance(), 0.0f}) - kehero::WorldPosition(hero);
    return !GrIsMoveBlocked(hero, offset, kehero::FrameTime());
}

// Whether anything stands beside the hero put at `point` against a wall
// whose face looks along `out`: lines along the wall either way, as far as
// his body reaches from its axis, at the height of his knees, middle and
// chest (the wall behind him is parallel to them).
static bool StandsBeside(GrActor* hero, const kit::V3d& point, const kit::V3d& out)
{
    GrCapsule body;
    const float reach = hero->GetNode() && GrGetBody(hero->GetNode(), &body) ? body.radius : 0.0f;
    const kit::V3d along{out.z, 0.0f, -out.x};
    for (float height : {50.0f, 100.0f, 150.0f})
        for (float side : {1.0f, -1.0f}) {
            const kit::V3d from = point + kit::V3d{0.0f, height, 0.0f};
            if (reach > 0.0f && LineHits(hero, from, from + along * (side * reach)))
                return true;
        }
    return false;
}

// Whether anything rises above the hero's feet on his way to the spot 100
// ahead where a drop is looked for (a step up, a ledge's lip): he jumps down
// only from the edge he stands at. One step short of the top of the steps,
// the drop beyond their north end lay past the top step; the jump's way ran
// into that step's riser, and down through the steps.
static bool RisesBefore(WScene* scene, const kit::V3d& feet, const kit::V3d& facing)
{
    WLineQuery query;
    for (float ahead : {30.0f, 60.0f, 90.0f}) {
        const kit::V3d a = feet + ahead * facing;
        const kit::Line line{a + kit::V3d{0.0f, 60.0f, 0.0f}, a + kit::V3d{0.0f, 5.0f, 0.0f}};
        query.Clear();
        if (W3dFindNearestHit(query.SetLine(line, scene)->Run()))
            return true;
    }
    return false;
}

BkInt32 KeHeroDetectWall(GrActor* hero)
{
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    WScene* scene = node ? node->GetScene() : nullptr;
    const kit::Sphere* bounds = node ? node->GetBoundingSphere() : nullptr;
    if (!scene || !bounds || !node->GetFrame())
        return 0;
    const kit::V3d p = kehero::WorldPosition(hero);

    // The hero's bounding sphere, 30 units larger, against the world.
    kit::Sphere probe = *bounds;
    probe.radius += 30.0f;
    WCollisionSet set(node);
    set.SetRootVolume(new WCollisionVolume(node->GetFrame(), probe));
    WSceneContacts contacts;
    W3dCollideSetWithScene(&contacts, &set, scene, 0);

    GrWallPlaneList planes;
    for (const WCollisionHit& hit : contacts.GetHits()) {
        const BkUInt32* data = WCollisionHit::GetTriangleData(&hit);
        if (!data || (*data & 0xFF) != 8)
            continue;
        auto triangle = std::make_unique<GrWallTriangle>();
        if (!hit.GetTriangle(triangle->vertices))
            continue;
        hit.GetNormal(&triangle->normal);
        kit::V3dNormalize(&triangle->normal, triangle->normal);
        if (!(kit::V3dDot(triangle->vertices[1] - p, triangle->normal) < 0.0f) || !GrIsWallNormal(triangle->normal))
            continue;
        triangle->ComputeCentre();
        GrWallPlane* home = nullptr;
        for (const auto& plane : planes.GetPlanes())
            if (plane->Accepts(*triangle)) {
                home = plane.get();
                break;
            }
        if (home)
            home->AddTriangle(std::move(triangle));
        else
            planes.Add(std::make_unique<GrWallPlane>(std::move(triangle)));
    }
    contacts.Clear();

    std::vector<GrWall> walls;
    GrGroupWallPlanes(walls, planes);
    bool found = false;
    float best = 0.0f;
    kit::V3d bestNormal{0.0f, 0.0f, 0.0f};
    kit::V3d wallNormal{0.0f, 0.0f, 0.0f};
    for (const GrWall& wall : walls) {
        if (!(wall.GetArea() > 17500.0f))
            continue;
        const kit::V3d n = wall.GetNormal();
        float t = 2.0f;
        const kit::V3d* hitNormal = nullptr;
        bool both = true;
        for (float height : {75.0f, 150.0f}) {
            const kit::V3d start = p + kit::V3d{0.0f, height, 0.0f};
            const kit::Line ray{start, start - 130.0f * n};
            const kit::V3d* normal = nullptr;
            const float u = planes.IntersectRay(ray, &normal);
            if (u < 0.0f) {
                both = false;
                break;
            }
            if (u < t) {
                t = u;
                hitNormal = normal;
            }
        }
        if (!both)
            continue;
        if (!found || t < best) {
            found = true;
            best = t;
            wallNormal = n;
            bestNormal = hitNormal ? *hitNormal : n;
        }
    }
    if (!found)
        return 0;
    // A wall is one to hug only where the hero, put against it, stands
    // clear of what stands beside him there and could step off it again: in
    // a nook narrower than his body (a pillar close before a wall) the wall
    // start would slide him in, and no move of his would ever take him out;
    // beside the rock pillar in front of the wall to hug's north face it slid
    // his body a third into the pillar, whose face then hid that side of him
    // from every camera.
    const kit::V3d point = p + (30.0f - 130.0f * best) * wallNormal;
    kit::V3d out{bestNormal.x, 0.0f, bestNormal.z};
    if (!(kit::V3dNormalize(&out, out) > 0.0f) || StandsBeside(hero, point, out) ||
        !StepFreeFrom(hero, scene, point, out))
        return 0;
    g_state.wallPoint = point;
    g_state.wallNormal = bestNormal;
    return 1;
}

void KeHeroForgetWall()
{
    g_state.wallPoint = {0.0f, 0.0f, 0.0f};
    g_state.wallNormal = {0.0f, 0.0f, 0.0f};
}

void KeHeroGetDetectedWall(kit::V3d* point, kit::V3d* normal)
{
    if (point)
        *point = g_state.wallPoint;
    if (normal)
        *normal = g_state.wallNormal;
}

BkInt32 KeHeroMoveBlocked(GrActor* hero)
{
    VarekSolvane* varek = kehero::AsVarek(hero);
    GrSkillSet* set = kehero::Skills(hero);
    if (!varek || !set || !set->FindSkill("MS_COLLISION_NORMAL_MOVE_WEAPON"))
        return 0;
    // The collision move stamped a block within the last two frames.
    return varek->GetLastTimeStamp() != 0 && Now() < varek->GetLastTimeStamp() + 2 * FrameDelta() ? 1 : 0;
}

BkInt32 KeHeroSideLineFree(GrActor* hero, float distance)
{
    const kit::V3d position = FramePosition(hero);
    const kit::V3d right = RightAxis(hero);
    return LineHits(hero, position + 50.0f * right, position + distance * right) ? 0 : 1;
}

BkInt32 KeHeroFreeAlongRight(GrActor* hero) { return KeHeroSideLineFree(hero, 450.0f); }
BkInt32 KeHeroFreeAlongLeft(GrActor* hero) { return KeHeroSideLineFree(hero, -450.0f); }

BkInt32 KeHeroCanStepForward(GrActor* hero)
{
    WScene* scene = SceneOf(hero);
    return scene && StepFreeFrom(hero, scene, kehero::WorldPosition(hero), kehero::WorldAt(hero)) ? 1 : 0;
}

// The wall tests are the hero's wall-strafe skill's, asked whether or not it
// is the current skill; a hero without it has no wall to follow (0).
static WallStrafeSkill* WallStrafeOf(GrActor* hero)
{
    GrSkillSet* set = hero ? hero->GetSkillSet() : nullptr;
    GrMSState* skill = set ? set->FindSkill(WallStrafeSkill::kName) : nullptr;
    return dynamic_cast<WallStrafeSkill*>(skill);
}

BkInt32 KeHeroWallEndTest(GrActor* hero, BkInt32 side)
{
    WallStrafeSkill* strafe = WallStrafeOf(hero);
    return strafe ? strafe->TestWallEnd(side) : 0;
}

BkInt32 KeHeroWallSideTest(GrActor* hero, BkInt32 side)
{
    WallStrafeSkill* strafe = WallStrafeOf(hero);
    return strafe ? strafe->TestWallOnSide(side) : 0;
}

BkInt32 KeStateCodeIs4(BkInt32 code) { return code == 4 ? 1 : 0; }
BkInt32 KeStateCodeNot2Or3(BkInt32 code) { return code == 2 || code == 3 ? 0 : 1; }

BkInt32 KeHeroCanPullCrate(GrActor* hero)
{
    VarekSolvane* varek = kehero::AsVarek(hero);
    if (!varek)
        return 0;
    auto* crate = BkCast<GrCrateActor>(varek->m_crate.Get());
    if (!crate) {
        varek->m_crate.Release();
        return 0;
    }
    auto* gameCrate = BkCast<KeCrateActor>(crate);
    if (gameCrate && gameCrate->IsTopBlocked())
        return 0;
    // A step behind the hero: tried as the step it is from where the hero stands.
    const kit::V3d back = -100.0f * kehero::WorldAt(hero);
    const kit::V3d b = kehero::WorldPosition(hero) + back;
    float ground = b.y;
    hero->GetGroundHeight(b, &ground, 100.0f);
    if (std::fabs(ground - b.y) > 0.01f && GrIsMoveBlocked(hero, back, 1.0f))
        return 0;
    return 1;
}

BkInt32 KeGetGroundMaterial(GrActor* actor)
{
    if (!actor || !actor->GetNode())
        return 0;
    float height = 0.0f;
    BkUInt32* data = nullptr;
    if (!actor->GetGroundHeight(kehero::WorldPosition(actor), &height, 1.0f, &data) || !data)
        return 0;
    const BkUInt32 material = *data & 0xFF;
    return material >= 1 && material <= 4 ? BkInt32(material) : 0;
}

BkInt32 KeHeroGetSituation(GrActor* actor)
{
    VarekSolvane* varek = kehero::AsVarek(actor);
    if (!varek)
        return 0;
    const BkInt32 c = varek->m_situation;
    if (c == varek->m_lastSituation)
        varek->m_situationAge += FrameDelta();
    else
        varek->m_situationAge = 0;
    varek->m_lastSituation = c;
    return double(varek->m_situationAge) > double(BkCounterFrequency) * 0.5 ? c : 0;
}

BkInt32 KeHeroAtLadderTop(GrActor* actor)
{
    VarekSolvane* varek = kehero::AsVarek(actor);
    return varek && KeHeroGetSituation(actor) == KE_SITUATION_LADDER && varek->m_ladderAtTop == 1 ? 1 : 0;
}

BkInt32 KeHeroAtLadderBottom(GrActor* actor)
{
    VarekSolvane* varek = kehero::AsVarek(actor);
    return varek && KeHeroGetSituation(actor) == KE_SITUATION_LADDER && varek->m_ladderAtTop == 0 ? 1 : 0;
}

namespace {

// A crate face within the hero's reach: the face of the crate he stands
// before (the one its push face test gives for where he stands) is met by a
// line from his knees straight into it, this long, and he faces into it
// within 60 degrees. It reaches a face his collision volume (86 about his
// centre) keeps him from, and one his body touches as drawn. The crates are
// looked for this far about him.
constexpr float kCrateReach = 130.0f;
constexpr float kCrateReachHeight = 50.0f;
constexpr float kCrateFacing = 0.5f;
constexpr float kCrateSearch = 300.0f;

// The crate actor whose atomic the hit lies on, or null.
GrCrateActor* CrateOf(const WCollisionHit* hit)
{
    W3dNode* owner = hit && hit->m_onAtomic && hit->m_atomic ? BkCast<W3dNode>(W3dGetAtomicOwner(hit->m_atomic))
                                                             : nullptr;
    GrActor* actor = owner ? GrActorOfNode(owner) : nullptr;
    return actor ? BkCast<GrCrateActor>(actor) : nullptr;
}

// The crate on the hero's floor whose face he stands before within reach,
// facing it; null when there is none.
GrCrateActor* CrateInReach(VarekSolvane* hero, WScene* scene, WLineQuery* query)
{
    // Kept from one frame to the next: the query runs every frame.
    static std::vector<GrActor*> near;
    near.clear();
    GrSpy::GetInstance()->GetActorsInRadius(&near, hero, kCrateSearch * kCrateSearch, 0);
    const kit::V3d position = kehero::WorldPosition(hero);
    const kit::V3d at = kehero::WorldAt(hero);
    const kit::V3d knees = position + kit::V3d{0.0f, kCrateReachHeight, 0.0f};
    for (GrActor* actor : near) {
        auto* crate = BkCast<GrCrateActor>(actor);
        kit::V3d grab, normal;
        if (!crate || std::fabs(kehero::WorldPosition(crate).y - position.y) > 0.01f ||
            !crate->GetPushFace(position, &grab, &normal) || -kit::V3dDot(at, normal) < kCrateFacing)
            continue;
        query->Clear();
        const kit::Line reach{knees, knees - kCrateReach * normal};
        const bool met = CrateOf(W3dFindNearestHit(query->SetLine(reach, scene)->Run())) == crate;
        query->Clear();
        if (met)
            return crate;
    }
    return nullptr;
}

// A ladder's end is within this reach of the hero for the ladder to be his.
constexpr float kLadderReach = 100.0f;

// The ladders about the hero (1500 about him), each with its top and foot.
template <class Visit>
void ForEachLadderNear(GrActor* hero, Visit visit)
{
    // Kept from one frame to the next: the query runs every frame.
    static std::vector<GrActor*> near;
    near.clear();
    GrSpy::GetInstance()->GetActorsInRadius(&near, hero, 1500.0f * 1500.0f, 0);
    for (GrActor* actor : near) {
        auto* ladder = BkCast<GrLadderActor>(actor);
        if (!ladder)
            continue;
        kit::Frame* top = ladder->GetTopFrame();
        kit::Frame* base = ladder->GetNode() ? ladder->GetNode()->GetFrame() : nullptr;
        visit(ladder, top, base);
    }
}

// A drop this close to a ladder's end, along the hero's way to the spot
// ahead, is beside the ladder's top: the ladder is his there, and he never
// jumps off the edge beside it (the ladder 60 wide, and his body beside
// it). A ledge is the ladder's within its reach only: a step further along
// the strip, the face is a ledge to climb.
constexpr float kBesideLadderTop = 150.0f;

// The ladder whose end lies within `reach` of the way from `from` to `to`
// (the nearest end), assigned to the hero with the end it is; false when
// there is none.
bool LadderEndAlong(VarekSolvane* hero, const kit::V3d& from, const kit::V3d& to, float reach)
{
    const kit::V3d way = to - from;
    const float length2 = kit::V3dDot(way, way);
    float best = reach;
    GrLadderActor* found = nullptr;
    bool atTop = false;
    auto consider = [&](GrLadderActor* ladder, kit::Frame* end, bool top) {
        if (!end)
            return;
        const kit::V3d p = end->GetLTM()->pos;
        const float t = length2 > 0.0f ? std::clamp(kit::V3dDot(p - from, way) / length2, 0.0f, 1.0f) : 0.0f;
        const float d = kit::V3dLength(p - (from + way * t));
        if (d < best) {
            best = d;
            found = ladder;
            atTop = top;
        }
    };
    ForEachLadderNear(hero, [&](GrLadderActor* ladder, kit::Frame* top, kit::Frame* base) {
        consider(ladder, top, true);
        consider(ladder, base, false);
    });
    if (!found)
        return false;
    hero->m_ladder.Assign(found);
    hero->m_ladderAtTop = atTop ? 1 : 0;
    return true;
}

}  // namespace

BkInt32 KeHeroClassifyFront(GrActor* hero)
{
    VarekSolvane* varek = kehero::AsVarek(hero);
    WScene* scene = SceneOf(hero);
    WLineQuery* query = varek ? varek->GetLineQuery() : nullptr;
    if (!varek || !scene || !query)
        return 0;
    const kit::V3d position = kehero::WorldPosition(hero);
    const kit::V3d at = kehero::WorldAt(hero);
    GrState* current = varek->GetStateMachine() ? varek->GetStateMachine()->GetCurrentState() : nullptr;
    const bool waiting = current && current->GetId() == HEROSTATE_NORMAL_WAIT_WEAPON;

    // Standing before a crate within reach, facing it, the crate is his to
    // take. Walking or turning it is no situation: the walk stops him
    // against its face (the move states keep their line before it).
    if (waiting) {
        if (GrCrateActor* crate = CrateInReach(varek, scene, query)) {
            if (IsKindOfName(crate, "KeCrateActor"))
                varek->m_crate.Assign(crate);
            else
                varek->m_crate.Release();
            return KE_SITUATION_CRATE;
        }
    }

    const kit::V3d s = position + 100.0f * at;
    const kit::Line line{s + kit::V3d{0.0f, 300.0f, 0.0f}, s + kit::V3d{0.0f, -350.0f, 0.0f}};
    query->Clear();
    const WCollisionHit* hit = W3dFindNearestHit(query->SetLine(line, scene)->Run());
    BkInt32 result = 0;
    // Standing too: the wait state climbs a ledge and jumps down a drop with
    // the contextual action, walking or turning by the arrows alone. A
    // crate's top is no ledge: walking into a crate, he stops against it.
    const BkUInt32* data = hit && !CrateOf(hit) ? WCollisionHit::GetTriangleData(hit) : nullptr;
    if (data && (*data & 0xFF) != 4) {
        const float d = hit->GetDistance() * 650.0f;
        kit::V3d n;
        hit->GetNormal(&n);
        kit::V3dNormalize(&n, n);
        auto reachable = [&](const kit::V3d& target) {
            varek->m_contextTarget = target;
            return !GrIsMoveBlocked(hero, target - position, 1.0e12f);
        };
        if (n.y > 0.99f && std::fabs(d - 100.0f) <= 10.0f) {
            if (reachable(s + kit::V3d{0.0f, 200.0f, 0.0f}))
                result = KE_SITUATION_LEDGE_TWO;
        } else if (n.y > 0.99f && std::fabs(d - 200.0f) <= 10.0f) {
            if (reachable(s + kit::V3d{0.0f, 100.0f, 0.0f}))
                result = KE_SITUATION_LEDGE_ONE;
        } else {
            const BkInt32 drop = std::fabs(d - 400.0f) <= 20.0f   ? KE_SITUATION_DROP_ONE
                                 : std::fabs(d - 500.0f) <= 20.0f ? KE_SITUATION_DROP_TWO
                                 : std::fabs(d - 600.0f) <= 20.0f ? KE_SITUATION_DROP_THREE
                                                                  : KE_SITUATION_NONE;
            if (drop != KE_SITUATION_NONE && !RisesBefore(scene, position, at) &&
                reachable(s + kit::V3d{0.0f, 300.0f - d, 0.0f}))
                result = drop;
        }
    }
    query->Clear();
    // At a ladder's foot or top the ladder is the situation, not the face it
    // leans on or the drop beside it: standing, the contextual action takes
    // the ladder; walking, the hero stops against the face or at the edge
    // (the prompt up) instead of climbing the face or jumping off beside the
    // ladder he walked to. A ladder's end within reach of where he stands
    // is the ladder classifier's; one within reach of his way to the spot
    // ahead (beside the top, up to 150 from it for a drop) is the ladder's
    // here: walked along the platform at the ladder's top, the edge beside
    // it comes before the top is within reach of him.
    if (result != KE_SITUATION_NONE) {
        if (KeHeroClassifyLadder(hero) == KE_SITUATION_LADDER)
            return KE_SITUATION_NONE;
        const bool drop = result == KE_SITUATION_DROP_ONE || result == KE_SITUATION_DROP_TWO ||
                          result == KE_SITUATION_DROP_THREE;
        if (LadderEndAlong(varek, position, s, drop ? kBesideLadderTop : kLadderReach))
            return KE_SITUATION_LADDER;
    }
    return result;
}

BkInt32 KeHeroFacesCrateInReach(GrActor* hero)
{
    VarekSolvane* varek = kehero::AsVarek(hero);
    WScene* scene = SceneOf(hero);
    WLineQuery* query = varek ? varek->GetLineQuery() : nullptr;
    return varek && scene && query && CrateInReach(varek, scene, query) ? 1 : 0;
}

BkInt32 KeHeroClassifyLadder(GrActor* hero)
{
    VarekSolvane* varek = kehero::AsVarek(hero);
    if (!varek)
        return 0;
    const kit::V3d position = kehero::WorldPosition(hero);
    varek->m_ladder.Release();
    varek->m_ladderAtTop = 0;
    ForEachLadderNear(hero, [&](GrLadderActor* ladder, kit::Frame* top, kit::Frame* base) {
        if (top && kit::V3dLength(top->GetLTM()->pos - position) < kLadderReach) {
            varek->m_ladder.Assign(ladder);
            varek->m_ladderAtTop = 1;
        }
        if (base && kit::V3dLength(base->GetLTM()->pos - position) < kLadderReach) {
            varek->m_ladder.Assign(ladder);
            varek->m_ladderAtTop = 0;
        }
    });
    if (varek->m_ladder.Get())
        return KE_SITUATION_LADDER;
    varek->m_ladder.Release();
    return 0;
}

void KeHeroNextWeaponName(BkString* out)
{
    if (!out || !Command("CHANGE_WEAPON"))
        return;
    *out = kWeaponNames[g_state.weaponIndex];
    g_state.weaponIndex = BkInt16(g_state.weaponIndex + 1 > 1 ? 0 : g_state.weaponIndex + 1);
}

float KeHeroGetChangeTargetDelay() { return g_state.changeTargetDelay; }

void KeHeroResetControlState()
{
    g_state = ControlState();
    KeArrowFrameForget();
    kehero::ForgetMissingSkillReports();
}

namespace {

const bool g_classifiers = [] {
    VarekSolvane::SetSituationClassifiers(
        [](VarekSolvane* hero) { return KeHeroClassifyFront(hero); },
        [](VarekSolvane* hero) { return KeHeroClassifyLadder(hero); });
    VarekSolvane::SetArrowReader([](VarekSolvane* hero) { KeHeroGetWantedDirection(hero, nullptr); });
    return true;
}();

}  // namespace

BK_COMMAND(CmdSetChangeTargetDelay, "set_change_target_delay",
           "set the delay in sec, of the change target command, delay must be positive")
{
    if (args.Count() != 2) {
        std::printf("setting failed\n");
        return 0;
    }
    float delay = 0.0f;
    if (!BkReadFloatArgument(args, 1, &delay)) {
        std::printf("setting failed\n");
        return 0;
    }
    if (!(delay > 0.0f)) {
        std::printf("delay negative\n");
        std::printf("setting failed\n");
        return 0;
    }
    g_state.changeTargetDelay = delay;
    std::printf("setting successful\n");
    return 1;
}
