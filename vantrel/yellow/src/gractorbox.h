// Two small actors that give level scripts a place in the world without a
// model: GrActorBox stands for a box of the scenario database (scripts
// register inBox events on it), GrDummyActor stands on a scenario mark (a
// reference point, a target or an event owner). Both own a frame-only node
// placed in the spy's scene, so every actor operation that needs a node
// (position, distance, visibility) works on them.
#pragma once

#include "gractor.h"

class W3dFrame;
class YoScenaricBox;

// What both share: the frame node, made by the constructor at the identity,
// owned by the actor, and taken out of the scene when the actor goes. It has
// no class record of its own: both actors' records have GrActor's as parent.
class GrFrameNodeActor : public GrActor {
public:
    GrFrameNodeActor();
    ~GrFrameNodeActor() override;

    W3dNode* GetNode() override;
    // The frame node stays: the argument is ignored.
    void SetNode(BkRoot*) override {}
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }

protected:
    // The node joins the spy scene's root (once), then moves to the point.
    void AttachToSpyScene();
    void MoveTo(const kit::V3d& point);

private:
    W3dFrame* m_node = nullptr;  // counted
};

class GrActorBox : public GrFrameNodeActor {
    BK_DECLARE_CLASS(GrActorBox)
public:
    static const BkInt32 s_kind;

    GrActorBox() = default;
    ~GrActorBox() override;

    // The scenario box of that name: kept, the node moved to its centre, 1;
    // an unknown name answers 0 and changes nothing but the node's joining
    // the scene.
    BkInt32 SetNodeByName(const char* name) override;
    // The box's answer for the world point; 0 without a box.
    BkInt32 Contains(const kit::V3d& point) const;
    YoScenaricBox* GetBox() const { return m_box; }

private:
    YoScenaricBox* m_box = nullptr;  // counted
};

class GrDummyActor : public GrFrameNodeActor {
    BK_DECLARE_CLASS(GrDummyActor)
public:
    static const BkInt32 s_kind;

    GrDummyActor() = default;

    // The node moved to the position of the mark of that name (the mark is
    // not kept), 1; an unknown name answers 0.
    BkInt32 SetNodeByName(const char* name) override;
};
