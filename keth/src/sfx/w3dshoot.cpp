/*
 * Turns a shot request into a node that times itself and, when something was hit, a separate
 * impact node. CreateShot checks its input, Build makes the shot and runs its Setup, and only then
 * is the node hung in the scene. Each Setup goes through SetupCommon for the geometry and
 * SetupImpact for the lifetime and impact, in that order, since the second reads the length, hit
 * kind, normal and end point stored by the first. Entering the world starts the clock, and
 * UpdateElapsed takes the shot out when it has run down. The console commands fire test shots from
 * the hero through the same path.
 */
#include "sfx/w3dshoot.h"

#include "sfx/kefxtime.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dimpact.h"
#include "sfx/w3dshootbeams.h"
#include "sfx/w3dshootparticles.h"

#include "weapons/keeffecthooks.h"

#include "bkcommand.h"
#include "bkframe.h"
#include "bklink.h"
#include "bkref.h"
#include "bkvector.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dobject.h"
#include "w3dtimedquad.h"
#include "w3dvisibilityclump.h"
#include "wscene.h"

#include "kit/clump.h"

#include <cstdio>

BK_LINK_HOOK(w3dshoot)

BK_IMPLEMENT_CLASS(W3dShoot, W3dNode)

namespace {

// The root of the scene the game's impacts go to, or null.
W3dNode* ImpactRoot()
{
    // The root comes from GrSpy's scene, not from the scene given to CreateShot, so a shot and its
    // impact can hang under different roots.
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    return scene ? scene->GetRootNode() : nullptr;
}

// A new shot of the kind, set up; null for an unknown kind or when it
// cannot be made.
W3dShoot* Build(BkInt32 kind, BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
{
    // The shot returned has no parent yet, but its Setup may already have hung an impact in the
    // stage's scene.
    switch (kind) {
    case kShotPerforatingGun:
        if (W3dShootPerforatingGun* shot = W3dShootPerforatingGun::Create()) {
            shot->Setup(hitKind, start, end, normal);
            return shot;
        }
        return nullptr;
    case kShotProjectileRifle:
    case kShotProjectileRifleToo:
        if (W3dShootProjectileRifle* shot = W3dShootProjectileRifle::Create()) {
            shot->Setup(hitKind, start, end, normal);
            return shot;
        }
        return nullptr;
    case kShotProjectileGun:
        if (W3dShootProjectileGun* shot = W3dShootProjectileGun::Create()) {
            shot->Setup(hitKind, start, end, normal);
            return shot;
        }
        return nullptr;
    case kShotLaser:
        if (W3dLaserShoot* shot = W3dLaserShoot::Create()) {
            shot->Setup(hitKind, start, end, normal);
            return shot;
        }
        return nullptr;
    case kShotVexel:
        if (W3dShootVexel* shot = W3dShootVexel::Create()) {
            shot->Setup(hitKind, start, end, normal);
            return shot;
        }
        return nullptr;
    default: return nullptr;
    }
}

}  // namespace

BkInt32 CreateShot(BkInt32 kind, WScene* scene, const kit::V3d& start, BkInt32 hitKind, const kit::V3d& end,
                   const kit::V3d& normal)
{
    // The scene and the numbers are checked before Build, because Build can already add an impact
    // to the world.
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return 0;
    // A line or normal that is no number would put the shot and its impact
    // nowhere (positions and spheres that are no numbers in the world).
    if (!BkIsFinite(start) || !BkIsFinite(end) || !BkIsFinite(normal))
        return 0;
    const kit::V3d middle = (start + end) * 0.5f;
    W3dShoot* shot = Build(kind, hitKind, start, end, normal);
    if (!shot)
        return 0;
    // Setup has run by now, which entering the world relies on: it registers the clump and copies
    // the start and end points.
    root->AddChild(shot, root->GetFrame());
    // The bounding sphere has half the shot's length as radius, so it spans the line only when
    // centred on its middle. A shot from (0, 0, 0) to (1000, 0, 0) sits at (500, 0, 0) with radius
    // 500.
    shot->SetWorldPosition(middle);
    return 1;
}

void KeInstallShotHooks() { KeGetEffectHooks().createShot = &CreateShot; }

// --- the base --------------------------------------------------------------------

W3dShoot::W3dShoot(double defaultSeconds) : m_lifetime(KeFxTicks(defaultSeconds)) {}

W3dShoot::~W3dShoot()
{
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

// Null until SetupCommon has made the clump, so the frame can't be used before Setup.
kit::Frame* W3dShoot::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dShoot::SetupCommon(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal)
{
    m_hitKind = hitKind;
    m_normal = normal;
    m_vector = end - start;
    m_length = kit::V3dLength(m_vector);
    // The radius is set before the clump is created from this sphere.
    m_sphere.radius = m_length * 0.5f;
    if (!m_clump)
        m_clump = W3dCreateVisibilityClump(this, m_sphere);
    m_startPoint = start;
    m_endPoint = end;
}

// Works from the row and from what SetupCommon stored. With speed 20000 and a length of 5000 the
// travel time is 0.25 s: a wall shot lives 0.25 s and its impact waits as long, while an actor
// shot keeps its default lifetime and uses actorDelay.
void W3dShoot::SetupImpact(const ImpactRow& row)
{
    // Speed 0 is tested first to avoid a division by zero.
    const double travel = row.speed > 0.0f ? double(m_length / row.speed) : 0.0;
    if (row.speed > 0.0f &&
        (m_hitKind == kShotHitWall || (m_hitKind == kShotHitNothing && row.travelWhenNothing)))
        m_lifetime = KeFxTicks(travel);
    // This return comes after the lifetime is set, so a shot that hits nothing can still take its
    // travel time.
    if (m_hitKind == kShotHitNothing)
        return;
    // Without the stage's scene there is nowhere to put an impact.
    W3dNode* root = ImpactRoot();
    if (!root)
        return;
    W3dImpact* impact = nullptr;
    if (m_hitKind == kShotHitWall) {
        ImpactOnWallParams params;
        params.position = m_endPoint;
        params.direction = m_normal;
        params.delay = float(travel);
        params.life = row.life;
        params.scale = row.scale;
        // The row's function runs after the common fields are filled, so it can change any of them
        // as well as the switches of its own kind of impact.
        if (row.wall)
            row.wall(params);
        auto* wall = new (std::nothrow) W3dImpactOnWall();
        if (wall)
            wall->Setup(&params);
        impact = wall;
    } else {
        ImpactOnActorParams params;
        params.position = m_endPoint;
        params.direction = m_normal;
        params.delay = row.actorDelay;
        params.life = row.life;
        params.scale = row.scale;
        if (row.actor)
            row.actor(params);
        auto* actor = new (std::nothrow) W3dImpactOnActor();
        if (actor)
            actor->Setup(&params);
        impact = actor;
    }
    // If the allocation failed the shot simply runs without an impact.
    if (impact)
        root->AddChild(impact, root->GetFrame());  // the root's from here on
}

void W3dShoot::EnterWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    // The clock starts here and not in Setup, so time between building and entering the world does
    // not count. The drawn points are also taken here, so drawing code may rely on them only from
    // this call on.
    m_start = W3dGameNow();
    m_elapsed = 0;
    m_drawnStart = m_startPoint;
    m_drawnEnd = m_endPoint;
}

void W3dShoot::LeaveWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}

BkInt32 W3dShoot::UpdateElapsed()
{
    m_elapsed = W3dGameNow() - m_start;
    // The lifetime is inclusive: a shot whose elapsed time equals it stays for one more update.
    if (m_elapsed <= m_lifetime)
        return 0;
    if (W3dNode* parent = GetParent())
        parent->RemoveChild(this);  // may delete the shot: nothing after this
    return 1;
}

void W3dShoot::TurnAlongShot()
{
    kit::Frame* frame = GetFrame();
    // A zero vector has no direction to turn to.
    if (frame && m_length != 0.0f)
        BkFrameTurnAtToward(frame, m_vector);
}

float W3dShoot::Fraction() const { return W3dLifeFraction(m_elapsed, m_lifetime); }

// --- the console's shots ---------------------------------------------------------

namespace {

// From 250 above the hero towards (+500, 0, -500), in the current camera's
// scene; 0 (the help) without a hero or a camera in a scene.
BkInt32 FireFromHero(BkInt32 kind, BkInt32 hitKind)
{
    WScene* scene = KeCurrentCameraScene();
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!scene || !heroNode)
        return 0;
    const kit::V3d direction{500.0f, 0.0f, -500.0f};
    kit::V3d normal;
    // The normal points back along the shot: (500, 0, -500) is about 707.1 long, so it becomes
    // about (-0.707, 0, 0.707).
    kit::V3dNormalize(&normal, direction);
    normal = -normal;
    kit::V3d start;
    heroNode->GetWorldPosition(&start);
    start.y += 250.0f;
    CreateShot(kind, scene, start, hitKind, start + direction, normal);
    return 1;
}

}  // namespace

BK_COMMAND(CmdTirLaser, "tirlaser", "laser shoot on actor") { return FireFromHero(kShotLaser, kShotHitWall); }
// At about 707.1 units and speed 20000 this shot lives only about 0.035 s, and its wall impact
// waits the same time.
BK_COMMAND(CmdTirVexel, "tirvexel", "vexel shoot") { return FireFromHero(kShotVexel, kShotHitWall); }
// Against an actor the same line keeps the Vexel's default 0.3 s, and the impact comes after the
// row's fixed 0.3 s.
BK_COMMAND(CmdTirVexelActor, "tirvexelactor", "vexel shoot on actor") { return FireFromHero(kShotVexel, kShotHitActor); }
BK_COMMAND(CmdTirPerf, "tirperf", "perforating shoot") { return FireFromHero(kShotPerforatingGun, kShotHitWall); }
BK_COMMAND(CmdTirPerfActor, "tirperfactor", "perforating shoot on actor")
{
    return FireFromHero(kShotPerforatingGun, kShotHitActor);
}
BK_COMMAND(CmdTirProj, "tirproj", "projectile shoot") { return FireFromHero(kShotProjectileGun, kShotHitWall); }
BK_COMMAND(CmdTirProjActor, "tirprojactor", "projectile shoot on actor")
{
    return FireFromHero(kShotProjectileGun, kShotHitActor);
}
