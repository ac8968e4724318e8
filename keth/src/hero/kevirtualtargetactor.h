// An invisible actor that stands for a point in space, so that the lock and
// aim machinery, which works on actors, can aim at a direction when no enemy
// is locked. The hero keeps one, gives it a bare frame as its node, anchors
// it on itself and, while it is active, places its node every frame 1000
// units out along the aim direction from the anchor, raised by 145 units.
// It has no animation, no skills and no step of its own; it is always in
// range and visible, so a lock on it never lapses. The actor class factory
// never makes one and the scheduler never runs it.
#pragma once

#include "bkref.h"
#include "gractor.h"

#include "kit/types.h"

class KeVirtualTargetActor : public GrActor {
    BK_DECLARE_CLASS(KeVirtualTargetActor)
public:
    // How far out the aim point stands per unit of direction, and how high
    // above the anchor.
    static constexpr float kDistance = 1000.0f;
    static constexpr float kHeight = 145.0f;

    KeVirtualTargetActor() = default;
    // Releases the node and the anchor.
    ~KeVirtualTargetActor() override;

    W3dNode* GetNode() override { return m_node; }
    // Keeps the node (one reference) when it is a scene node, else none; the
    // old node is released either way.
    void SetNode(BkRoot* node) override;
    // Does nothing: the hero gives the node. 1.
    BkInt32 SetNodeByName(const char* resourceId) override { return 1; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }
    BkInt32 EvaluateState() override { return 0; }
    // Always in range and visible.
    BkInt32 IsLockable() override { return 1; }
    BkInt32 IsVisible() override { return 1; }

    // The aim point relative to the anchor: the direction times 1000 (a
    // longer direction stands further out).
    void SetDirection(const kit::V3d& direction);
    // The actor whose node the aim point follows (null: none).
    void SetAnchor(GrActor* anchor);
    void SetActive(BkInt32 active) { m_active = active; }
    BkInt32 IsActive() const { return m_active; }
    const kit::V3d& GetOffset() const { return m_offset; }
    GrActor* GetAnchor() { return static_cast<GrActor*>(m_anchor.Get()); }

    // While active: the node at the anchor node's world position + the offset
    // + 145 up (its frame reset first). A dead anchor is let go and the node
    // stays where it was.
    virtual void UpdatePlacement();

private:
    W3dNode* m_node = nullptr;  // counted
    kit::V3d m_offset{0.0f, 0.0f, 100.0f};
    BkInt32 m_active = 0;
    BkRef m_anchor;
};
