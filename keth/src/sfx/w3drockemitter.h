// Rock fragments: small camera-facing quads thrown on ballistic paths, each
// dragging a short tail of crossed quads. The fragments are borrowed from the
// game's fragment pool (capacity 10, recycle fraction 0.7), so at most nine
// fly at once in the whole game. The explosions throw them; the `steam`
// command sets an emitter down at a fixed place.
#pragma once

#include "w3dparticlepool.h"
#include "w3dparticlesemitter.h"

#include "kit/types.h"

#include <string>
#include <vector>

namespace kit {
class Texture;
}
class WBillboardBase;

// The emitter's parameters. The emitter keeps a pointer to the record: the
// record must outlive the emitter (an explosion keeps it inside itself).
struct FragmentParams {
    float rate = 10.0f;  // fragments per second
    kit::V3d boxA{-4.0f, -4.0f, -4.0f};  // the start box, about the emitter
    kit::V3d boxB{4.0f, 4.0f, 4.0f};
    BkInt64 lifetime = 0;  // ticks of one fragment's life (2 s)
    float speed = 1500.0f;
    float size = 40.0f;    // the largest fragment's scale
    float spare = 0.6f;    // not read by the emitter
    kit::Rgba firstColour{255, 255, 255, 255};  // copied, not drawn
    kit::Rgba secondColour{255, 255, 255, 255};
    std::vector<std::string> textures{"EX_FRAG_TEX"};  // not read: fragments use EX_FRAG_TEX
    float gravityScale = 1.0f;  // the scale of the fall (the explosion sets 100)

    FragmentParams() { Init(); }
    // The defaults above (the gravity scale is left as it is).
    void Init();
};

// One fragment of the pool.
class FragmentEffect : public W3dParticleElement {
public:
    static constexpr int kTailPoints = 5;
    // Seconds between two tail points.
    static constexpr double kTailStep = 0.05;

    // The quad (white, one reference held); the fragment starts finished.
    FragmentEffect();
    ~FragmentEffect();
    FragmentEffect(const FragmentEffect&) = delete;
    FragmentEffect& operator=(const FragmentEffect&) = delete;

    // Finished: age = lifetime + 1; else age = now - birth, stopping once it
    // exceeds the lifetime. The tail is emptied.
    void Update();
    // Places the quad on its path for its age, rebuilds the tail, faces the
    // camera.
    void PreRender();
    // The four tail segments, then the quad while it flies.
    void Render();
    // Out of its world, owner null, finished.
    void Stop();

    // The point of the path at `t` seconds: the fall is g x 9.81 x t^2.
    kit::V3d PositionAt(double t) const;

    kit::V3d m_start;
    kit::V3d m_velocity;
    float m_gravity = 0.0f;
    float m_size = 0.0f;
    WBillboardBase* m_quad = nullptr;
    kit::V3d m_tail[kTailPoints];
    int m_tailCount = 0;
};

using FragmentPool = W3dParticlePool<FragmentEffect>;

class W3dRockParticlesEmitter : public W3dParticlesEmitter {
    BK_DECLARE_CLASS(W3dRockParticlesEmitter)
public:
    static constexpr const char* kTailTexture = "EX_QUEUE_TEX";
    static constexpr const char* kFragmentTexture = "EX_FRAG_TEX";

    static W3dRockParticlesEmitter* Create();
    // Stops its fragments; releases the textures.
    ~W3dRockParticlesEmitter() override;

    // The first call keeps the record (not a copy) and copies its colours;
    // later calls are ignored.
    void SetParameters(const FragmentParams* params);
    // Emits the fragments due at the record's rate while emitting.
    void Update() override;
    void EmitParticle(W3dParticleElement* element) override;
    void KillParticles() override;

    const FragmentParams* GetParameters() const { return m_params; }
    kit::Texture* GetTailTexture() const { return m_tailTexture; }
    kit::Texture* GetFragmentTexture() const { return m_fragmentTexture; }

protected:
    W3dRockParticlesEmitter();

private:
    kit::Texture* m_tailTexture = nullptr;      // one reference
    kit::Texture* m_fragmentTexture = nullptr;  // one reference
    const FragmentParams* m_params = nullptr;
    kit::Rgba m_firstColour{255, 255, 255, 255};
    kit::Rgba m_secondColour{255, 255, 255, 255};
};
