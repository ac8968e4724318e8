// Alpha-faded levels of detail: a node of one clump whose drawn atomics are
// the levels (most triangles first), of which the camera's distance chooses
// one, cross-fading to the next over a span of distances by the alpha of
// their materials. Collision-only atomics move into a collision clump of
// their own that gives the node's collision set. A resource of type
// "W3DALPHALOD"; its file holds the clump (engine chunk 0x1000, minor 0) and
// optionally the levels' distances (minor 1: a u8 count N, then N records of
// start, fade start, fade end and end as f32).
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <vector>

class W3dAlphaLod : public W3dNode {
    BK_DECLARE_CLASS(W3dAlphaLod)
public:
    // A level: its distances (already multiplied by the node's scale) and
    // its atomic.
    struct Level {
        float start = 0.0f;
        float end = 0.0f;
        float fadeStart = 0.0f;
        float fadeEnd = 0.0f;
        kit::Atomic* atomic = nullptr;
    };
    // A level's distances as the file stores them (before scaling).
    struct Border {
        float start = 0.0f;
        float fadeStart = 0.0f;
        float fadeEnd = 0.0f;
        float end = 0.0f;
    };

    static W3dAlphaLod* Create();
    W3dAlphaLod() = default;
    // Removes the children, clears the collision set, detaches and destroys
    // the collision clump and the clump.
    ~W3dAlphaLod() override;

    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the placement into the node's frame, and the levels' distances
    // again at the placement's scale.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // Writes the clump (with a copy of the collision atomic) and the levels'
    // distances before the frame's scale; 0 (and an error box) when the
    // distances cannot be written, 0 with nothing written when the clump
    // cannot be.
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override { return "W3DALPHALOD"; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data) override;
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    void Update() override {}
    // Chooses the level of the current camera's distance.
    void PreRender() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // Chooses the level of a camera distance, sets the alpha of the atomics
    // drawn and which they are.
    void ChooseLevel(float distance);
    // The levels' distances from the borders and the frame's mean scale.
    void ComputeDistances();

    kit::Clump* m_clump = nullptr;           // owned
    kit::Clump* m_collisionClump = nullptr;  // owned; null when none
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    float m_cameraDistance = 0.0f;
    std::vector<Level> m_levels;
    size_t m_currentLevel = 0;
    kit::Atomic* m_drawn[2] = {nullptr, nullptr};
    std::vector<Border> m_borders;
    bool m_hasBorders = false;

private:
    // Sorts an atomic of the clump: a level when drawn, the collision set
    // (and the collision clump when collision-only) when it collides.
    void Classify(kit::Atomic* atomic);
    void SortLevels();
    // The levels' distances at scale s: from the borders where they exist,
    // chained 2000 / 2200 scaled units after the previous end otherwise.
    std::vector<Border> LevelBorders(float s) const;
};

// The engine chunk of the alpha LOD's file.
constexpr BkInt32 kW3dAlphaLodChunk = 0x1000;
