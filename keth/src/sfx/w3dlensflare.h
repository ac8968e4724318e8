// Lens flares: a row of textured 2D sprites laid over the 3D view along the
// line from a light's projection on the screen through the screen centre,
// with an optional full-screen flash. They fade in while the light is on
// screen, faces the camera (for a directional flare) and is not hidden by
// the scene, and fade out otherwise.
//
// FlareSpriteDesc describes one flare; FlareSprite draws it into a camera's
// own screen list; W3dLensFlare is a scene node carrying a flare sprite at
// its own world position (the weapons attach one at the muzzle), and
// W3dLensFlareAutoStop the same node removing itself after a lifetime. The
// running stage and the explosions keep flare sprites of their own.
#pragma once

#include "s2dwipe.h"
#include "w3dnode.h"

#include "kit/types.h"

#include <string>
#include <vector>

class W3dCamera;
struct KeFlareRequest;

struct FlareSpriteDesc {
    kit::V3d position;
    // The flash's strength; no flash when its size is 0.01 or less.
    float flashIntensity = 0.0f;
    kit::Rgba colour{255, 255, 255, 255};
    // One sprite per texture, from the light towards its mirror point.
    std::vector<std::string> textureNames;
    // One size per texture: a fraction of the screen, or, with sizeByDepth,
    // divided by the light's depth in camera space.
    std::vector<float> sizes;
    // The camera whose screen list shows the sprites. A plain pointer: the
    // holder of the description takes the reference it needs.
    W3dCamera* camera = nullptr;
    BkInt32 occlusionTest = 1;
    // The occlusion ray stops this far short of the light (used above 0.01).
    float occlusionOffset = 0.0f;
    BkInt64 fadeInTime = 0;   // ticks (0.3 s)
    BkInt64 fadeOutTime = 0;  // ticks (0.3 s)
    BkInt32 sizeByDepth = 0;
    // Seen only from the side the direction points to.
    BkInt32 directional = 0;
    kit::V3d direction;
    BkInt32 sourceBlend = 5;  // source alpha
    BkInt32 destBlend = 6;    // inverse source alpha

    FlareSpriteDesc() { Init(); }
    // The defaults (the position and direction are left as they are).
    void Init();
    // The stage's flare: the seven LENS sprites of sizes 0.6, 0.15, 0.05,
    // 0.3, 0.05, 0.4 and 0.5.
    void SetSevenLensSprites();
};

// A wipe quad with blend modes of its own, set around its drawing and put
// back after it.
class FlareWipe : public S2dWipe {
public:
    FlareWipe(const std::string& textureName, BkInt64 duration, float x, float y, float width, float height,
              BkInt32 priority, BkInt32 sourceBlend = 5, BkInt32 destBlend = 6);
    void Draw() override;

    BkInt32 m_sourceBlend = 5;
    BkInt32 m_destBlend = 6;
};

class FlareSprite {
public:
    // Builds the sprite quads (and the flash quad when its intensity is above
    // 0.01) into the description's camera's screen list, faded out. Without
    // a camera nothing is built and the sprite never shows.
    explicit FlareSprite(const FlareSpriteDesc& desc);
    // The quads leave the camera's list; the camera is released.
    ~FlareSprite();
    FlareSprite(const FlareSprite&) = delete;
    FlareSprite& operator=(const FlareSprite&) = delete;

    // Disabled, the sprite leaves its quads as they are.
    void SetVisible(BkInt32 on) { m_enabled = on ? 1 : 0; }
    // One frame of placement, colouring and fading.
    void Update();
    // Every quad starts towards empty over the fade-out time (nothing when
    // already hidden).
    void FadeOut();
    void SetFadeTimes(BkInt64 fadeIn, BkInt64 fadeOut);
    void SetOcclusion(BkInt32 on, float offset);
    void SetPosition(const kit::V3d& position) { m_position = position; }
    // Normalised on the way in.
    void SetDirection(const kit::V3d& direction);

    BkInt32 IsEnabled() const { return m_enabled; }
    BkInt32 IsHidden() const { return m_hidden; }
    W3dCamera* GetCamera() const { return m_camera; }
    const std::vector<FlareWipe*>& GetSprites() const { return m_sprites; }
    FlareWipe* GetFlash() const { return m_flash; }
    BkInt32 IsFlashShown() const { return m_flashShown; }
    const kit::V3d& GetPosition() const { return m_position; }
    // The last screen position and spacing step.
    float GetScreenX() const { return m_screenX; }
    float GetScreenY() const { return m_screenY; }
    float GetStepX() const { return m_stepX; }
    float GetStepY() const { return m_stepY; }
    // The centrality of the last on-screen update.
    float GetCentrality() const { return m_centrality; }

private:
    void FadeAll(BkInt64 duration, bool toFull);

    W3dCamera* m_camera = nullptr;  // one reference
    kit::V3d m_position;
    BkInt32 m_sizeByDepth = 0;
    float m_depth = 0.0f;
    std::vector<FlareWipe*> m_sprites;  // one reference each
    std::vector<float> m_sizes;
    FlareWipe* m_flash = nullptr;  // one reference
    BkInt32 m_flashShown = 0;
    float m_flashIntensity = 0.0f;
    kit::Rgba m_colour{255, 255, 255, 255};
    BkInt32 m_enabled = 0;
    BkInt32 m_hidden = 1;
    BkInt64 m_fadeIn = 0;
    BkInt64 m_fadeOut = 0;
    float m_screenX = 0.0f, m_screenY = 0.0f;
    float m_stepX = 0.0f, m_stepY = 0.0f;
    float m_centrality = 0.0f;
    BkInt32 m_occlusionTest = 1;
    float m_occlusionOffset = 0.0f;
    BkInt32 m_directional = 0;
    kit::V3d m_direction;
};

class W3dLensFlare : public W3dNode {
    BK_DECLARE_CLASS(W3dLensFlare)
public:
    static W3dLensFlare* Create();
    // The sprite and the camera released; the frame destroyed.
    ~W3dLensFlare() override;

    // Copies the description; with a camera, the sprite is built now.
    virtual void SetParameters(const FlareSpriteDesc& desc);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    // Follows the node with the sprite; without one, builds it as soon as the
    // renderer has a camera.
    void Update() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    FlareSprite* GetSprite() const { return m_sprite; }
    const FlareSpriteDesc& GetDescription() const { return m_desc; }

protected:
    W3dLensFlare();
    // Builds the sprite from the description (which has a camera); 1 when
    // it exists afterwards.
    BkInt32 BuildSprite();

    kit::Frame* m_frame = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
    FlareSprite* m_sprite = nullptr;  // owned
    FlareSpriteDesc m_desc;           // its camera holds one reference
};

class W3dLensFlareAutoStop : public W3dLensFlare {
    BK_DECLARE_CLASS(W3dLensFlareAutoStop)
public:
    static W3dLensFlareAutoStop* Create();

    // The lifetime, then SetParameters.
    virtual void SetParametersAutoStop(const FlareSpriteDesc& desc, BkInt64 lifetime);
    // Leaves its parent once lifetime + fade-out time have passed since it
    // entered the world (or since it built its sprite late).
    void Update() override;
    void AddToWorld() override;

    BkInt64 GetLifetime() const { return m_lifetime; }

protected:
    W3dLensFlareAutoStop() = default;

private:
    BkInt64 m_lifetime = 0;
    BkInt64 m_start = 0;
};

// The weapons' flares (the knife's and the laser's) come from here.
void KeInstallLensFlareHooks();
// The description of a weapon's flare request: its one texture and size, its
// colour and camera; the real after the camera is the occlusion offset and
// the two flags sizeByDepth and directional.
FlareSpriteDesc KeFlareDescription(const KeFlareRequest& request);
