// The shots that draw their trace themselves. The laser: a beam over the
// whole line narrowing from half-width 10 to nothing in 0.2 s and a flat glow
// ribbon widening to 40 and fading out over 0.4 s; the node lives 1 s. The
// Vexel: three streaks, a tenth of the shot long, running from the muzzle so
// that their front reaches the end as the lifetime runs out, trailing three
// fading path lines.
#pragma once

#include "sfx/w3dshoot.h"

namespace kit {
class Texture;
struct Matrix;
}  // namespace kit

// One flat quad from `start` along `vector`, `width` to each side in the
// horizontal across the vector ((width, 0, 0) for a vertical one), drawn
// additively without culling; nothing when the frame's vertex pool is short
// (the render states then untouched). The blends come back to source alpha /
// inverse source alpha and culling on.
void W3dDrawLaserRibbon(const kit::V3d& start, const kit::V3d& vector, float width, kit::Texture* texture,
                        kit::Rgba colour, const kit::Matrix* matrix);

class W3dLaserShoot : public W3dShoot {
    BK_DECLARE_CLASS(W3dLaserShoot)
public:
    static constexpr const char* kBeamTexture = "TI_LASER_RAY_TEX";
    static constexpr const char* kRibbonTexture = "TI_LASER_RAY2_TEX";

    static W3dLaserShoot* Create();
    ~W3dLaserShoot() override;

    void Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal);
    void Update() override;
    // Without depth writes: the beam, then the ribbon.
    void Render() override;
    void AddToWorld() override { EnterWorld(); }
    void RemoveFromWorld() override { LeaveWorld(); }

protected:
    W3dLaserShoot();

private:
    kit::Texture* m_beam = nullptr;    // one reference each
    kit::Texture* m_ribbon = nullptr;
};

class W3dShootVexel : public W3dShoot {
    BK_DECLARE_CLASS(W3dShootVexel)
public:
    static constexpr const char* kPathTexture = "TI_VEXEL_PATH_TEX";
    static constexpr const char* kProjectileTexture = "TI_VEXEL_PROJ_TEX";

    static W3dShootVexel* Create();
    ~W3dShootVexel() override;

    void Setup(BkInt32 hitKind, const kit::V3d& start, const kit::V3d& end, const kit::V3d& normal);
    // The head at drawn start + 0.9 x (elapsed / lifetime) x the shot.
    void Update() override;
    void Render() override;
    // Also turns the node along the shot.
    void AddToWorld() override;
    void RemoveFromWorld() override { LeaveWorld(); }

    const kit::V3d& GetHead() const { return m_head; }

protected:
    W3dShootVexel();

private:
    kit::V3d m_head;
    kit::V3d m_streak;  // a tenth of the shot
    kit::V3d m_trail;   // from the drawn start to the head
    kit::Texture* m_path = nullptr;  // one reference each
    kit::Texture* m_projectile = nullptr;
};
