// A thunderstorm round a point: two lightnings, each an animated billboard
// that flashes for half a second at a random place and then waits 1.1 to
// 3.1 s before its next strike, one of three thunder sounds at the start of
// every strike, all in the node's frame, which stands at the position and
// faces the heading. Nothing is scheduled or drawn while it is not active. Its
// strike times count from game time 0: a generator made late in a game
// catches up one interval per frame. Making one reseeds the shared quick
// random stream to 3000, so every run gives the same storm.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}
class Pu2dSoundSource;
class WAnimatedTexture;
class WBillboardBase;

class W3dThunders : public W3dNode {
    BK_DECLARE_CLASS(W3dThunders)
public:
    static constexpr float kRadius = 2000.0f;
    static constexpr BkUInt32 kSeed = 3000;
    static constexpr const char* kLightning = "TH_LIGHTNING_WAT";
    // The z offsets of the strikes in modes 0 and 4.
    static constexpr float kNearZ = -100.0f;
    static constexpr float kFarZ = 5000.0f;

    struct Lightning {
        BkInt64 strikeTime = 0;  // game ticks of the current or next strike
        BkInt64 flashAge = 0;
        BkInt32 visible = 0;
        BkInt32 soundPlayed = 0;
        WBillboardBase* billboard = nullptr;  // one reference
    };

    // Constructed and initialised; null when that fails.
    static W3dThunders* Create();
    // The children removed, the billboards and sounds released.
    ~W3dThunders() override;

    // Modes whose low byte is 0 (strikes near) or 4 (5100 further along z)
    // are taken; others are ignored.
    void SetMode(BkInt32 mode);
    BkInt32 GetMode() const { return m_mode; }
    // Position = (x, y + 100, z).
    void SetPosition(const kit::V3d& point);
    void GetPosition(kit::V3d* out) const { *out = m_position; }
    // The way the storm faces, flattened: the strikes' z runs along it and
    // their x square to it. Made facing world +z, so that the strikes lie in
    // the world's axes until a user turns it. A direction with no
    // horizontal part changes nothing.
    void SetHeading(const kit::V3d& direction);
    const kit::V3d& GetHeading() const { return m_heading; }
    // Attaches one of the three thunders (1/4, 1/2, 1/4) to the game listener
    // and plays it; the one chosen (0 to 2).
    BkInt32 PlayRandomThunder();

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    // The strikes' schedule (only while active).
    void Update() override;
    // The visible lightnings' frames of the animation, facing the camera.
    void PreRender() override;
    // The visible lightnings, added onto the scene.
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    const Lightning& GetLightning(int which) const { return m_lightnings[which]; }
    float GetZOffset() const { return m_zOffset; }
    Pu2dSoundSource* GetThunder(int which) const { return m_thunders[which]; }
    WAnimatedTexture* GetAnimation() const { return m_animation; }

    BkInt32 m_active = 0;

protected:
    W3dThunders();

private:
    // The next strike's delay: (2u + 0.6 + 0.5) seconds in ticks.
    BkInt64 NextPause() const;
    void Strike(Lightning& lightning, BkInt64 now, float side);

    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    BkInt32 m_mode = 0;
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    kit::V3d m_heading{0.0f, 0.0f, 1.0f};
    float m_spreadX = 3000.0f;
    float m_spreadZ = 1000.0f;
    float m_zOffset = kNearZ;
    Lightning m_lightnings[2];
    BkInt64 m_startTime = 0;
    BkInt64 m_elapsed = 0;
    float m_minimumPause = 0.6f;
    float m_flashDuration = 0.5f;
    WAnimatedTexture* m_animation = nullptr;    // one reference; null when missing
    Pu2dSoundSource* m_thunders[3] = {};        // one reference each
};
