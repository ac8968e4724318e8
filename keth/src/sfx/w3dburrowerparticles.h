// The sand the burrowing creature throws up: two side sprays, a front spray
// and a top spray set around the set's centre, a falling-dust emitter, and
// two emerge sprays hung on the creature's body while it breaks out. Six
// modes (0 to 5) put the four sprays at other distances, gliding there over
// the mode's transition; modes 1 and 5 also drop a cloud of deep-sand dust
// half a second after they are set. A particle resource that is missing
// leaves its spray out; the rest works as usual.
#pragma once

#include "bkref.h"
#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}
class GrActor;
class W3dSmokeGravityParticlesEmitterAutoStop;

class W3dBurrowerParticlesSet : public W3dNode {
    BK_DECLARE_CLASS(W3dBurrowerParticlesSet)
public:
    static constexpr float kRadius = 4000.0f;
    static constexpr BkUInt8 kModeCount = 6;

    // The sprays' distances of a mode: each side spray `lateral` to its side
    // and `sideZ` along z, the front and top sprays along z; the glide time.
    struct Offsets {
        float lateral = 0.0f;
        float sideZ = 0.0f;
        float frontZ = 0.0f;
        float topZ = 0.0f;
    };
    struct Mode {
        Offsets offsets;
        float transition = 0.0f;  // seconds
        bool dust = false;
        kit::V3d dustPlace{0.0f, 0.0f, 0.0f};
    };
    static const Mode& ModeTable(BkUInt8 mode);

    enum Spray { kSide1, kSide2, kFront, kTop, kEmerge1, kEmerge2, kSprayCount };

    // Constructed and initialised; null when that fails.
    static W3dBurrowerParticlesSet* Create();
    // The children removed, the sprays and the emitter released.
    ~W3dBurrowerParticlesSet() override;

    // Attaches and places the four sprays at the current mode's distances;
    // the set becomes active. The sprays' frames are not reset first: a
    // second Start turns them again.
    void Start();
    // Modes above 5 are ignored. The sprays glide from where they are to the
    // mode's distances; modes 1 and 5 re-arm the falling dust.
    void SetMode(BkUInt8 mode);
    // Hangs the emerge sprays under two frames of the actor's node; nothing
    // while they hang, for a null frame or an actor without a node.
    void StartEmerge(GrActor* actor, kit::Frame* frame1, kit::Frame* frame2);
    // Takes the emerge sprays off the creature's body (also once it is gone).
    void StopEmerge();
    // Position = (x, y - 100, z).
    void SetPosition(const kit::V3d& point);
    void GetPosition(kit::V3d* out) const { *out = m_position; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    BkInt32 IsActive() const { return m_active; }
    BkInt32 IsEmerging() const { return m_emerge; }
    BkInt32 HasDropped() const { return m_fall; }
    BkUInt8 GetMode() const { return m_mode; }
    const Offsets& GetOffsets() const { return m_current; }
    W3dNode* GetSpray(Spray which) const { return m_sprays[which]; }
    W3dSmokeGravityParticlesEmitterAutoStop* GetDust() const { return m_dust; }
    // The actor the emerge sprays hang on, while it lives.
    GrActor* GetEmergeActor();

    BkInt32 m_active = 0;

protected:
    W3dBurrowerParticlesSet();

private:
    // Attaches a spray under this node, turns it (degrees about x, y, z,
    // each combined after) and moves it to `place` + its own position.
    void PlaceSpray(Spray which, const kit::V3d& turn, const kit::V3d& offset, kit::V3d* placed);

    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    BkInt32 m_emerge = 0;
    BkInt32 m_fall = 0;
    BkUInt8 m_mode = 0;
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    BkInt64 m_startTime = 0;
    BkInt64 m_elapsed = 0;
    BkInt64 m_previousElapsed = 0;
    BkInt64 m_modeChange = 0;
    float m_transition = 0.0f;
    Offsets m_current;
    Offsets m_previous;
    BkRef m_emergeActor;  // checked: the creature may go first
    W3dSmokeGravityParticlesEmitterAutoStop* m_dust = nullptr;  // one reference
    W3dNode* m_sprays[kSprayCount] = {};                       // one reference each; null when missing
};
