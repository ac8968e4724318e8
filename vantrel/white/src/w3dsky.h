// The level's sky: one kit clump (a dome or a box) drawn around the camera
// before the world, never collided with and never lit. The level loads it by
// resource ID ("W3DSKY"), attaches it to its world and detaches it when the
// level goes; the renderer's sky step draws it with the current camera.
#pragma once

#include "bkroot.h"

namespace kit {
class Clump;
class WorldSector;
}  // namespace kit

class W3dCamera;
class W3dLevel;

class W3dSky : public BkRoot {
    BK_DECLARE_CLASS(W3dSky)
public:
    // An empty sky allocated in the world pool; null when that fails.
    static W3dSky* Create();
    W3dSky() = default;
    // Under the world-pool selector: detaches the clump's frame from any
    // parent frame and destroys the clump.
    ~W3dSky() override;

    // The target gets a kit clone of the clump (in the world pool), in no
    // world; 1 when the clone exists.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads nothing: 1.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    // Reads the clump (world pool, texture-load bracket), takes its atomics
    // out of collision tests and its geometries out of lighting; 0 without a
    // clump.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override;

    // Remembers the level and adds the clump to the level's kit world;
    // Detach removes it and forgets the level.
    void AttachToLevel(W3dLevel* level);
    void DetachFromLevel();
    // Draws the sky around the camera (centred on it, scaled by 100, turned
    // by the rotation about y), then clears the depth buffer only, so that
    // everything drawn afterwards covers the sky.
    void Render(W3dCamera* camera);
    // The sine of the lowest elevation the sky covers round the camera (its
    // lowest vertex seen from its centre): under it the picture shows what
    // the level puts there, or nothing. 1 without a clump.
    float LowestSine();

    // Nonzero: drawn.
    BkInt32 m_visible = 1;
    W3dLevel* m_level = nullptr;
    kit::Clump* m_clump = nullptr;
    // Degrees about the world y axis.
    float m_rotation = 0.0f;

private:
    // LowestSine's answer, and the clump it was taken from.
    kit::Clump* m_lowestOf = nullptr;
    float m_lowestSine = 1.0f;
};

// The billboards' part of generateBillboardsAroundAt, installed by the
// billboard generator: prepareKinds runs once per command (the kind table is
// made on the first run and its built-in kinds are added on every run),
// placeOnSector on each world sector of the current camera's level world.
// Without them the command checks its arguments and places nothing.
struct W3dBillboardGenerationHooks {
    void (*prepareKinds)() = nullptr;
    void (*placeOnSector)(kit::WorldSector* sector) = nullptr;
};
W3dBillboardGenerationHooks& W3dGetBillboardGenerationHooks();
// Places the billboards of one world sector, by the billboard kinds of its
// triangles' data words.
void W3dGenerateSectorBillboards(kit::WorldSector* sector);
