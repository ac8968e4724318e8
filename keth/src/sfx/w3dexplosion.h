// Explosions on the ground or in the air: a burst of camera-facing flames, a
// flat shock plate on the ground, a column of smoke, flying rock, burn marks
// on the ground, a translucent shock sphere and a lens flare. Everything
// scales with one number, the energy E; an energy that is no finite number
// is refused and one above 100 is taken as 100 (below 0 as 0), so that no
// script can ask for a huge number of flames.
//
// The atomic explosion is the air explosion of energy 4 without smoke or
// rock, with a full-screen white radial flash.
#pragma once

#include "sfx/w3drockemitter.h"
#include "sfx/w3dlensflare.h"

#include "w3dnode.h"
#include "w3dparticlesemitter.h"

#include "kit/types.h"

#include <string>
#include <vector>

namespace kit {
class Clump;
class Texture;
}  // namespace kit
class S2dAnimatedSprite;
class WBillboardBase;
struct KeExplosionParams;

struct ExplosionParams {
    BkInt32 kind = 0;       // 0 on the ground, 1 in the air
    BkInt64 duration = 0;   // D, ticks (7 s)
    float energy = 1.0f;    // E
    std::string flameTexture;
    std::string plateTexture;
    std::string markTexture;
    BkInt32 wideFlames = 1;  // flame spread 70E, else 15E
    BkInt32 withSmoke = 1;
    BkInt32 withFragments = 1;
    BkInt32 withPlate = 1;        // ground explosions only
    BkInt32 withShockSphere = 1;
    BkInt32 withMarks = 1;        // ground explosions only

    ExplosionParams() { Init(0); }
    // The defaults of the kind: 0 on the ground, 1 in the air (no plate, no
    // marks); any other kind gets the ground defaults with its kind number.
    void Init(BkInt32 kind);
    // The record of the game's effect requests (kind, D, E, textures and the
    // six switches in the order above).
    static ExplosionParams From(const KeExplosionParams& request);
};

class W3dSfxExplosion : public W3dNode {
    BK_DECLARE_CLASS(W3dSfxExplosion)
public:
    static constexpr float kMaxEnergy = 100.0f;
    static constexpr float kSphereRadius = 5000.0f;

    static W3dSfxExplosion* Create();
    // The quads leave the clump and go; emitters, textures, flare and sphere
    // released; the clump destroyed.
    ~W3dSfxExplosion() override;

    // Builds every part from the record; 0, building nothing, when the
    // energy is no finite number or the explosion is already set up.
    BkInt32 Setup(const ExplosionParams& params);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    void Update() override;
    void PreRender() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    // What Setup made and computed.
    BkInt32 IsSetUp() const { return m_setUp; }
    BkInt32 GetKind() const { return m_kind; }
    float GetEnergy() const { return m_energy; }
    BkInt32 GetFlameCount() const { return BkInt32(m_flames.size()); }
    const std::vector<WBillboardBase*>& GetFlames() const { return m_flames; }
    WBillboardBase* GetPlate() const { return m_plate; }
    const std::vector<WBillboardBase*>& GetMarks() const { return m_marks; }
    BkInt32 MarksPlaced() const { return m_marksPlaced; }
    W3dSmokeParticlesEmitter* GetSmoke() const { return m_smoke; }
    const W3dSmokeEmitterParams& GetSmokeParams() const { return m_smokeParams; }
    W3dRockParticlesEmitter* GetFragments() const { return m_fragments; }
    const FragmentParams& GetFragmentParams() const { return m_fragmentParams; }
    FlareSprite* GetFlare() const { return m_flare; }
    const FlareSpriteDesc& GetFlareDescription() const { return m_flareDesc; }
    W3dNode* GetShockSphere() const { return m_shockSphere; }
    BkInt32 GetShockSphereAlpha() const { return m_sphereAlpha; }
    BkInt64 GetElapsed() const { return m_elapsed; }
    BkInt64 GetDuration() const { return m_duration; }
    BkInt64 GetFlameInterval() const { return m_flameInterval; }
    BkInt64 GetTailTime() const { return m_tailTime; }
    float GetFlameSpread() const { return m_spread; }
    float GetFlameSize() const { return m_flameSize; }

protected:
    W3dSfxExplosion();
    // The flare follows the explosion while its visible time lasts, then
    // fades out.
    void UpdateFlare();
    // The sphere grows by 1.25E each frame while it can still be seen.
    void GrowShockSphere();
    // The time since the start, kept.
    BkInt64 Tick();
    // The parts whose visible life is over leave the world (we keep our
    // references): each flame once its growth and shrink are done, the plate
    // once spread, the smoke emitter once its last puff is gone, the
    // visibility atomic once nothing of the explosion is left to see (flames,
    // plate, flare and sphere over, no marks).
    void RetireFinishedParts(BkInt64 t);

    BkInt32 m_setUp = 0;
    BkInt64 m_elapsed = 0;
    BkInt64 m_duration = 0;
    float m_energy = 0.0f;

private:
    void PlaceMarks();
    void ApplySphereAlpha();
    // The flare seen by the renderer's camera, when there is one.
    void BuildFlare();

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kSphereRadius};
    kit::Clump* m_clump = nullptr;
    BkInt32 m_kind = 0;
    BkInt32 m_wideFlames = 0, m_withSmoke = 0, m_withFragments = 0, m_withPlate = 0, m_withShockSphere = 0,
            m_withMarks = 0;
    std::vector<WBillboardBase*> m_flames;  // one reference each
    kit::Texture* m_flameTexture = nullptr;
    WBillboardBase* m_plate = nullptr;
    kit::Texture* m_plateTexture = nullptr;
    std::vector<WBillboardBase*> m_marks;
    kit::Texture* m_markTexture = nullptr;
    W3dSmokeParticlesEmitter* m_smoke = nullptr;  // one reference
    W3dSmokeEmitterParams m_smokeParams;
    std::vector<std::string> m_smokeTextures;
    W3dRockParticlesEmitter* m_fragments = nullptr;  // one reference
    FragmentParams m_fragmentParams;                 // the emitter points at it
    FlareSpriteDesc m_flareDesc;
    FlareSprite* m_flare = nullptr;  // owned
    W3dNode* m_shockSphere = nullptr;  // one reference
    BkInt32 m_sphereAlpha = 0;
    BkInt32 m_marksPlaced = 0;
    size_t m_flamesRetired = 0;  // the first ones, which end first
    BkInt64 m_start = 0;

    // Derived from E (ticks unless said).
    BkInt32 m_flameCount = 0;
    float m_flameSize = 0.0f;
    BkInt64 m_flameInterval = 0;
    float m_spread = 0.0f;
    BkInt64 m_flameGrowth = 0;
    BkInt64 m_flameShrink = 0;
    BkInt64 m_flareVisible = 0;
    BkInt64 m_flareFadeIn = 0;
    BkInt64 m_flareFadeOut = 0;
    BkInt64 m_plateLife = 0;
    float m_plateSize = 0.0f;
    BkInt64 m_fragmentTime = 0;
    BkInt64 m_tailTime = 0;
    BkInt64 m_smokeTime = 0;
};

class W3dSfxAtomicExplosion : public W3dSfxExplosion {
    BK_DECLARE_CLASS(W3dSfxAtomicExplosion)
public:
    static constexpr const char* kFlash = "NU_RADIAL_FADE_WHITE_WAT";
    static constexpr BkInt32 kFlashPriority = 98;

    static W3dSfxAtomicExplosion* Create();
    ~W3dSfxAtomicExplosion() override;

    // The air explosion of energy 4 lasting `seconds`, without smoke or rock
    // and with narrow flames; ignored unless seconds > 0.
    virtual void SetupDefault(float seconds);
    // Ends at D instead of D + 4E.
    void Update() override;
    // The base's, with the white flash over the whole screen.
    void AddToWorld() override;
    void RemoveFromWorld() override;

    S2dAnimatedSprite* GetFlash() const { return m_flash; }

protected:
    W3dSfxAtomicExplosion() = default;

private:
    void TakeFlashOff();

    S2dAnimatedSprite* m_flash = nullptr;  // one reference, in the main list while in the world
};

// The node of an explosion request, set up; null (with a line saying why)
// when its energy is refused.
W3dNode* KeCreateExplosion(const KeExplosionParams& request);
// The atomic explosion lasting `seconds`.
W3dNode* KeCreateAtomicExplosion(float seconds);
