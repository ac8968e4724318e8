// The shield: a translucent blue shell around an animated character. It is a
// copy of the character's skinned model under a frame of its own, tinted
// (50, 50, 255) with alpha 100, enlarged by 1.1 and moved 15 units down
// inside that enlarged frame (16.5 in its parent's units), and bound to the
// character's skeleton, so that it takes every pose of its wearer. It has no
// lifetime: it stays until it is switched off or its parent goes.
//
// The copy has geometries and materials of its own, so tinting it leaves the
// wearer's model as it was.
//
// The console's `shield` puts one on the hero (each call another one) and
// `stopshield` switches off the last one made; that one is remembered as a
// checked reference, forgotten at the end of the stage.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Clump;
}  // namespace kit
class RdSkeletonInstance;

class W3dShield : public W3dNode {
    BK_DECLARE_CLASS(W3dShield)
public:
    static constexpr float kRadius = 2000.0f;
    static constexpr float kScale = 1.1f;
    static constexpr float kDrop = -15.0f;
    static constexpr kit::Rgba kColour{50, 50, 255, 100};

    // Constructed and initialised; null when that fails.
    static W3dShield* Create();
    ~W3dShield() override;

    // Builds the shell from the wearer's current model clump. Nothing for a
    // null wearer; an empty shield (it never draws) when the wearer has no
    // model clump or the copy fails.
    void Setup(RdSkeletonInstance* wearer);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    // The shell's root frame; null while there is no shell.
    kit::Frame* GetFrame() override;
    // Visible while active and ready.
    void Update() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    void SetActive(bool active) { m_active = active ? 1 : 0; }
    bool IsActive() const { return m_active != 0; }
    bool IsReady() const { return m_ready != 0; }
    kit::Clump* GetShell() const { return m_shell; }
    RdSkeletonInstance* GetWearer() const { return m_wearer; }

    // The shield the `shield` command made last, while it lives and the
    // stage runs; null otherwise.
    static W3dShield* Last();

protected:
    W3dShield();

private:
    BkInt32 m_ready = 0;
    BkInt32 m_active = 0;
    kit::Clump* m_shell = nullptr;  // owned
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, kRadius};
    RdSkeletonInstance* m_wearer = nullptr;  // not owned
};
