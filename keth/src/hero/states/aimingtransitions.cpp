// The aiming steps of the hero states: the change of target, the aim round a
// wall corner, the target-locked wait against a wall, and the change-target
// states' own step, which swings the program-wide aim point toward the
// locked target at no more than 360 degrees a second.
#include "keheroaiming.h"
#include "kelockstates.h"
#include "kewallstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"
#include "ketargetweapon.h"

#include "bkvector.h"
#include "granimactor.h"
#include "grskillset.h"
#include "grheroactor.h"
#include "wcollision.h"
#include "grweapon.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wrenderer.h"

#include "kit/frame.h"
#include "bklink.h"

#include <cmath>
#include <limits>
#include <vector>

BK_LINK_HOOK(aimingtransitions)

using namespace kehero;

kit::V3d KeHeroAimPoint{0.0f, 0.0f, 0.0f};

void KeHeroResetAimPoint() { KeHeroAimPoint = kit::V3d{0.0f, 0.0f, 0.0f}; }

namespace {

bool SameObject(const BkRef& a, const BkRef& b) { return a.Object() == b.Object() && a.Handle() == b.Handle(); }

// The vertical part dropped; normalised when a horizontal part exceeds 0.01.
kit::V3d Flat(kit::V3d v)
{
    v.y = 0.0f;
    if (std::fabs(v.x) > 0.01f || std::fabs(v.z) > 0.01f) {
        const float length = std::sqrt(v.x * v.x + v.z * v.z);
        v.x /= length;
        v.z /= length;
    }
    return v;
}

// The fresh aim of a wall-lock state: along a firearm's reversed right axis
// (flat), straight along +z when that axis is vertical, or along the hero's
// facing without a firearm; the aim point 100 units out.
void ResetAim(GrHeroActor* hero, KeHeroWallLockState& state)
{
    auto* gun = hero->GetCurrentItem() ? BkCast<GrWeaponShoot>(hero->GetObjectInHand()) : nullptr;
    W3dNode* gunNode = gun ? gun->GetNode() : nullptr;
    kit::Frame* frame = gunNode ? gunNode->GetFrame() : nullptr;
    if (frame) {
        const kit::Matrix* world = frame->GetLTM();
        kit::V3d d{-world->right.x, 0.0f, -world->right.z};
        if (std::fabs(d.x) > 0.01f || std::fabs(d.z) > 0.01f)
            state.aimDirection = Flat(d);
        else
            state.aimDirection = kit::V3d{0.0f, 0.0f, 1.0f};
    } else {
        state.aimDirection = WorldAt(hero);
    }
    const kit::V3d position = WorldPosition(hero);
    state.aimPoint = position + state.aimDirection * 100.0f;
}

// The offset turned about the vertical axis by `degrees` (positive turns
// +x toward -z, the sense of BkAngleBetweenFlat).
kit::V3d TurnFlat(const kit::V3d& v, float degrees)
{
    const double r = double(degrees) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    return kit::V3d{float(v.x * c + v.z * s), v.y, float(-v.x * s + v.z * c)};
}

// How far off the player's aim a point lies: its flat angle (degrees) from
// the hero's facing plus its flat angle from the centre of the view (the
// current camera's look); NaN when the point cannot be measured (a place
// that is no finite point).
float OffAim(GrHeroActor* hero, const kit::V3d& point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return std::numeric_limits<float>::quiet_NaN();
    float off = std::fabs(BkAngleBetweenFlat(WorldAt(hero), point - WorldPosition(hero), nullptr));
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    kit::Frame* frame = camera ? camera->GetFrame() : nullptr;
    if (frame) {
        const kit::Matrix* view = frame->GetLTM();
        off += std::fabs(BkAngleBetweenFlat(view->at, point - view->pos, nullptr));
    }
    return off;
}

// Whether the hero has a line of sight to the candidate: a clear line from
// him to it, whichever way he faces (the sight test of the scheduler's
// visibility, without its field of view).
bool InSight(GrHeroActor* hero, GrActor* actor)
{
    W3dNode* eye = hero->GetNode();
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return eye && node && node->GetScene() &&
           W3dIsNodeVisibleFromFrame(node->GetScene(), node, eye->GetFrame(), eye) != 0;
}

// A character fighting the hero: alive, a firearm in hand, and its aim on
// him: the point its aiming skill aims at lies within his body's reach of
// his middle (his bounding sphere's radius twice over: where he stood a
// frame or two before). What the character aims at, not where its hand
// points this frame: the muzzle swung 30 to 120 degrees off him in the
// frame each of the guard's side steps began, and stood 19 to 21 degrees
// off him 2 to 3 m away, while the guard shot at him.
bool FightsHero(GrHeroActor* hero, GrActor* actor)
{
    auto* character = actor ? BkCast<GrAnimActor>(actor) : nullptr;
    if (!character || character->GetHitPoints() <= 0 || !character->GetObjectInHand() ||
        !BkCast<GrWeaponShoot>(character->GetObjectInHand()))
        return false;
    GrSkillSet* skills = character->GetSkillSet();
    auto* aim = skills ? dynamic_cast<TargetWeaponSkill*>(skills->FindSkill(TargetWeaponSkill::kName)) : nullptr;
    W3dNode* body = hero->GetNode();
    kit::V3d point;
    if (!aim || !body || !aim->AimsAt(&point))
        return false;
    const kit::Sphere sphere = body->GetWorldBoundingSphere();
    return BkDistance(point, sphere.center) <= 2.0f * sphere.radius;
}

// The candidates the hero has no line of sight to dropped: they are never
// locked.
void KeepInSight(GrHeroActor* hero, std::vector<BkRef>& candidates)
{
    std::vector<BkRef> seen;
    for (BkRef& candidate : candidates)
        if (InSight(hero, static_cast<GrActor*>(candidate.Get())))
            seen.push_back(candidate);
    candidates.swap(seen);
}

// The candidate the player means when he holds none, among those in sight:
// a character fighting the hero before anything else (a practice target, a
// drum), then one drawn this frame (in view) before one out of view; within
// a rank, the one least off his aim (OffAim). Ties, and candidates that
// cannot be measured, keep the scheduler's order (nearest first); the
// first when none can be measured.
size_t BestAimed(GrHeroActor* hero, std::vector<BkRef>& candidates)
{
    size_t best = candidates.size();
    int bestRank = 0;
    float bestOff = 0.0f;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto* actor = static_cast<GrActor*>(candidates[i].Get());
        W3dNode* node = actor ? actor->GetNode() : nullptr;
        if (!node)
            continue;
        const int rank = (FightsHero(hero, actor) ? 0 : 2) + (node->m_visible ? 0 : 1);
        kit::V3d p;
        node->GetWorldPosition(&p);
        const float off = OffAim(hero, p);
        if (!std::isfinite(off))
            continue;
        if (best == candidates.size() || rank < bestRank || (rank == bestRank && off < bestOff)) {
            best = i;
            bestRank = rank;
            bestOff = off;
        }
    }
    return best < candidates.size() ? best : 0;
}

}  // namespace

void KeHeroReselectTarget(GrHeroActor* hero, KeTargetChoice choice, BkInt32* aimed)
{
    std::vector<BkRef> candidates;
    KeHeroCollectTargets(hero, &candidates);
    KeepInSight(hero, candidates);
    if (candidates.empty())
        return;
    const BkRef current = hero->GetLockedTarget();
    if (!BkHandleIsValid(current)) {
        hero->SetLockedTarget(candidates[BestAimed(hero, candidates)]);
        return;
    }
    size_t held = candidates.size();
    for (size_t i = 0; i < candidates.size() && held == candidates.size(); ++i)
        if (SameObject(candidates[i], current))
            held = i;
    size_t chosen = 0;
    if (held == candidates.size()) {
        // A held target that is no candidate (the aim target, or one gone
        // out of reach) gives way to the one the player aims at.
        chosen = BestAimed(hero, candidates);
    } else if (choice == KeTargetChoice::Wall) {
        // The first that is not held; the held one when it is alone.
        chosen = held == 0 && candidates.size() > 1 ? 1 : 0;
    } else {
        // The one after the held one, round to the first.
        chosen = (held + 1) % candidates.size();
    }
    hero->SetLockedTarget(candidates[chosen]);
    if (choice == KeTargetChoice::ChangeTarget && aimed)
        *aimed = 0;
}

void KeHeroLockAimTargetAlong(GrHeroActor* hero, const kit::V3d& offset)
{
    VarekSolvane* varek = AsVarek(hero);
    if (!varek)
        return;
    KeVirtualTargetActor* aim = varek->GetAimTarget();
    hero->SetLockedTarget(BkRef(aim));
    aim->SetActive(1);
    aim->SetDirection(Flat(offset));
    aim->UpdatePlacement();
}

// Wall lock aim.
BkInt32 KeHeroWallLockState::Step(GrHeroActor* hero)
{
    if (reaim == 1) {
        reaim = 0;
        ResetAim(hero, *this);
    }
    if (KeHeroRelockRequested(hero))
        KeHeroReselectTarget(hero, KeTargetChoice::Wall, nullptr);
    if (!KeHeroHasTarget(hero))
        KeHeroLockAimTargetAlong(hero, aimPoint - WorldPosition(hero));
    kit::V3d target;
    if (!HasLiveTarget(hero) || !TargetPosition(hero, &target)) {
        running = 0;
        return running;
    }
    SetNumber(hero, 0, 2.0f);
    SetSpeedWord(hero, 0.0f);
    SetPosture(hero, KE_HERO_POSTURE_AIMING);
    aimPoint = target;
    SetVector(hero, 2, aimPoint);
    SetValue(hero, 0, 1);
    running = RunSkill(hero, SkillName());
    return running;
}

// Wall target-locked wait: the target kept while it is alive, within 3000
// units and in the current camera's view; else dropped, and 0 so that the
// machine looks again at once.
BkInt32 KeHeroWallTargetLockedWaitState::Step(GrHeroActor* hero)
{
    if (KeHeroRelockRequested(hero))
        KeHeroReselectTarget(hero, KeTargetChoice::Wall, nullptr);
    if (KeHeroUnlockRequested(hero))
        hero->SetLockedTarget(BkRef());
    BkRef locked = hero->GetLockedTarget();
    auto* target = static_cast<GrActor*>(locked.Get());
    WRenderer* renderer = WRenderer::Get();
    const BkRef camera = renderer ? renderer->GetCurrentCamera() : BkRef();
    if (target && target->IsVisibleFrom(camera, 9000000u)) {
        if (VarekSolvane* varek = AsVarek(hero)) {
            varek->m_contextTarget = WorldPosition(hero);
            varek->m_contextDirection = WorldAt(hero);
        }
        SetPosture(hero, KE_HERO_POSTURE_AIMING);
        SetNumber(hero, 0, 2.0f);
        return RunSkill(hero, "MS_WALL_WAIT_WEAPON");
    }
    hero->SetLockedTarget(BkRef());
    return 0;
}

// The change-target states' step: the target refreshed, the aim point swung
// toward it, the state's own skill aimed at the point.
BkInt32 KeHeroLockTargetState::Step(GrHeroActor* hero)
{
    const kit::V3d position = WorldPosition(hero);
    // RefreshTarget.
    if (KeHeroLockRequested(hero) || KeHeroRelockRequested(hero)) {
        kit::V3d target;
        if (HasLiveTarget(hero) && TargetPosition(hero, &target))
            KeHeroAimPoint = target;
        else
            KeHeroAimPoint = position + WorldAt(hero) * 500.0f;
        KeHeroReselectTarget(hero, KeTargetChoice::ChangeTarget, &aimed);
    }
    if (!KeHeroHasTarget(hero))
        KeHeroLockAimTargetAlong(hero, KeHeroAimPoint - position);
    // TurnAimPoint.
    kit::V3d target = KeHeroAimPoint;
    TargetPosition(hero, &target);
    kit::V3d next = target;
    if (std::fabs(target.x - KeHeroAimPoint.x) > 0.01f || std::fabs(target.y - KeHeroAimPoint.y) > 0.01f ||
        std::fabs(target.z - KeHeroAimPoint.z) > 0.01f) {
        const kit::V3d a = KeHeroAimPoint - position;
        const kit::V3d b = target - position;
        const float angle = BkAngleBetweenFlat(a, b, nullptr);
        const float limit = FrameTime() * 360.0f;
        if (limit > std::fabs(angle))
            aimed = 1;
        else
            next = position + TurnFlat(a, angle < 0.0f ? -limit : limit);
    } else {
        // Already on the target: the aim has reached it. (A turn that lands
        // on the target within 0.01, or a change of target that chose the
        // held one again, would otherwise never count as aimed, and the
        // change-target movements would never give way to the plain ones.)
        aimed = 1;
    }
    KeHeroAimPoint = next;
    return ExecuteAt(hero, KeHeroAimPoint);
}
