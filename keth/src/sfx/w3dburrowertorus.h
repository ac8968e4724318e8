// The ring of the burrowing creature's body rolling through the sand as it
// dives back in: a ring object that spins about its axis, waits below the
// ground, comes up, holds, sinks back and switches itself off on a fixed
// 4.25-second timeline from Start. The ring is hidden while it does not run.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}

class W3dBurrowerTorus : public W3dNode {
    BK_DECLARE_CLASS(W3dBurrowerTorus)
public:
    static constexpr const char* kRingObject = "WO_TORUS_W3DOBJECT";
    static constexpr float kRadius = 2000.0f;
    // Height of the ring below the node while it waits and after it sank.
    static constexpr float kLowest = -5000.0f;
    // The ring stands this far along the node's z.
    static constexpr float kAhead = 1500.0f;
    // Degrees of spin about x per second.
    static constexpr float kSpin = 40.0f;

    // Constructed and initialised; null when that fails.
    static W3dBurrowerTorus* Create();
    // The children removed, the ring released, the clump destroyed.
    ~W3dBurrowerTorus() override;

    // Position = (x, y + 500, z).
    void SetPosition(const kit::V3d& point);
    // Shows the ring and starts its timeline now.
    void Start();
    // Hides the ring; the timeline ends.
    void Stop();
    BkInt32 IsRunning() const { return m_active; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // The ring's height and turn at the time since Start.
    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // The ring's height at `seconds` after Start (the lowest before the
    // rise and once the timeline is over).
    float HeightAt(float seconds) const;

    W3dNode* GetRing() const { return m_ring; }
    const kit::V3d& GetPosition() const { return m_position; }
    float GetElapsed() const { return m_elapsed; }

    // The end of the timeline, in seconds after Start: the sink is over when
    // the rise, hold and sink times together have passed (the wait before
    // the rise counts in the sink's time), at 4.25 s.
    float End() const { return m_riseTime + m_holdTime + m_sinkTime; }

    // The timeline: the ring waits 1 s, rises, holds, sinks.
    float m_riseTime = 0.55f;
    float m_holdTime = 1.2f;
    float m_sinkTime = 2.5f;

protected:
    W3dBurrowerTorus();

private:
    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    W3dNode* m_ring = nullptr;  // one reference; null when the resource is missing
    BkInt32 m_active = 0;
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    BkInt64 m_startTime = 0;
    float m_elapsed = 0.0f;
};
