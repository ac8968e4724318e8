// Shots: the visible trace of one weapon discharge from the muzzle to what
// it reached, and the impact it leaves there. `CreateShot` builds the shot of
// a kind, hangs it under the scene's root at the midpoint of the shot line
// and lets it run: it starts its clock when it enters the world, animates
// every frame and takes itself out of its parent when its lifetime is over.
// The impact it made is the scene root's (the shot never touches it again)
// and outlives it.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}
class WScene;
struct ImpactOnActorParams;
struct ImpactOnWallParams;

// The kinds of shot; 1 and 3 are the same shot.
enum ShotKind : BkInt32 {
    kShotPerforatingGun = 0,
    kShotProjectileRifle = 1,
    kShotProjectileGun = 2,
    kShotProjectileRifleToo = 3,
    kShotLaser = 4,
    kShotVexel = 5,
};

// What the shot reached: a wall (a wall impact), nothing (no impact), any
// other value an actor (an actor impact).
enum ShotHitKind : BkInt32 {
    kShotHitWall = 0,
    kShotHitNothing = 1,
    kShotHitActor = 2,
};

// The shot of `kind` in the scene from `start` to `end`; `normal` is the
// surface normal at the end. 1 when made; 0 for an unknown kind, without a
// scene, for a point or normal that is no number (nothing made) or when the
// node cannot be made.
BkInt32 CreateShot(BkInt32 kind, WScene* scene, const kit::V3d& start, BkInt32 hitKind, const kit::V3d& end,
                   const kit::V3d& normal);

// Puts CreateShot into the weapons' effect table (front end start-up).
void KeInstallShotHooks();

class W3dShoot : public W3dNode {
    BK_DECLARE_CLASS(W3dShoot)
public:
    // Children removed, the bounding clump destroyed.
    ~W3dShoot() override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;

    BkInt64 GetLifetime() const { return m_lifetime; }
    BkInt64 GetElapsed() const { return m_elapsed; }
    const kit::V3d& GetShotVector() const { return m_vector; }
    float GetLength() const { return m_length; }

protected:
    // How a family of shots places its impact and sets its lifetime: the
    // wall delay is the travel time L / speed; an actor's impact comes after
    // actorDelay; a shot that hits a wall lives its travel time, and so does
    // one that hits nothing when `travelWhenNothing`; otherwise it keeps its
    // default lifetime. Speed 0: no travel time (delay 0, default lifetime).
    struct ImpactRow {
        float speed;
        float actorDelay;
        float life;
        float scale;
        BkInt32 travelWhenNothing;
        void (*wall)(ImpactOnWallParams& params);
        void (*actor)(ImpactOnActorParams& params);
    };

    explicit W3dShoot(double defaultSeconds);
    // The part every Setup starts with: hit kind, normal, the shot vector and
    // length, the bounding clump (radius L / 2), start and end.
    void SetupCommon(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal);
    // The part every Setup ends with: the lifetime and the impact of the row.
    void SetupImpact(const ImpactRow& row);

    // Bounding clump into the world, start = now, the drawn points taken.
    void EnterWorld();
    void LeaveWorld();
    // Elapsed refreshed; past the lifetime the shot leaves its parent and 1
    // is answered (the shot may then be gone: touch nothing).
    BkInt32 UpdateElapsed();
    // Turns the node's frame so that its at axis runs along the shot (not
    // for a shot of length 0).
    void TurnAlongShot();
    // elapsed / lifetime, 1 when the lifetime is not positive.
    float Fraction() const;

    BkInt64 m_lifetime = 0;
    BkInt64 m_start = 0;
    BkInt64 m_elapsed = 0;
    BkInt32 m_hitKind = kShotHitNothing;
    kit::V3d m_vector;
    kit::V3d m_normal;
    float m_length = 0.0f;
    kit::V3d m_startPoint, m_endPoint;
    kit::V3d m_drawnStart, m_drawnEnd;

private:
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    kit::Clump* m_clump = nullptr;
};

// The end of every shot's Create: the new shot when its Init succeeds, else
// null (the object deleted).
template <class Shot>
Shot* W3dFinishShoot(Shot* shot)
{
    if (shot && !shot->Init()) {
        delete shot;
        return nullptr;
    }
    return shot;
}
