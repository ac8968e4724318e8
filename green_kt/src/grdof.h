// GrDof: the actor of a movable piece of scenery (a door, a platform, a
// lift): a scene node driven by skills, the simplest actor that owns both a
// node and a skill set. GrCrateActor and GrLadderActor are the bases of the
// game's pushable crates and ladders; GrDofSurfaceProbe is the ground snap
// the movement skills use to keep actors on walkable ground.
#pragma once

#include "gractor.h"

namespace kit {
class Frame;
}

class GrDof : public GrActor {
    BK_DECLARE_CLASS(GrDof)
public:
    // The skill set is created here, with the actor as owner.
    // The class's kind in the actor class factory.
    static const BkInt32 s_kind;

    GrDof();
    ~GrDof() override;

    W3dNode* GetNode() override { return m_node; }
    // Null: nothing. Else the old node goes and the new one is kept with a
    // reference when it is a kind of W3dNode (any other object leaves the
    // actor without a node).
    void SetNode(BkRoot* node) override;
    // The resource manager's loaded resource of that ID as the node; 1 when
    // the actor has a node afterwards.
    BkInt32 SetNodeByName(const char* resourceId) override;
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return m_skillSet; }
    // The old skill set goes, the new one (null allowed) is kept with a
    // reference; answers the new one.
    virtual GrSkillSet* SetSkillSet(GrSkillSet* skillSet);

protected:
    // Lets go of the node (SetNode keeps it when given null). The classes
    // that find frames in their node (ladders) do not use it.
    void ClearNode();

private:
    W3dNode* m_node = nullptr;          // counted
    GrSkillSet* m_skillSet = nullptr;   // counted
};

// The base of the game's pushable crates. The game's class answers whether
// the crate may move one step along a direction, and works out from a point
// the face being pushed, storing the push direction (in the crate's own
// axes) that the hero's push-pull skill reads back.
class GrCrateActor : public GrDof {
    BK_DECLARE_CLASS(GrCrateActor)
public:
    GrCrateActor() = default;

    virtual BkInt32 CanMove(const kit::V3d& direction) = 0;
    virtual BkInt32 GetPushFace(const kit::V3d& position, kit::V3d* grabPoint, kit::V3d* faceNormal) = 0;

    // A copy of the push direction the last GetPushFace stored.
    kit::V3d GetPushPullData() const { return m_pushDirection; }

    // The crate's sizes (the first is its height) and push direction, kept
    // by the game's class.
    float m_sizes[3] = {0.0f, 0.0f, 0.0f};
    kit::V3d m_pushDirection{0.0f, 0.0f, 0.0f};
};

// The base of the game's ladders: the base frame is the node's own, the top
// frame the end of the chain of first children below it.
class GrLadderActor : public GrDof {
    BK_DECLARE_CLASS(GrLadderActor)
public:
    GrLadderActor() = default;

    // Sets the node as GrDof does (SetNodeByName comes here too), then finds
    // the two frames in the node the actor has afterwards (null without one).
    void SetNode(BkRoot* node) override;
    // The top frame's world position, 50 units back from the node's forward axis.
    virtual BkInt32 GetTopPoint(kit::V3d* out);
    // The node's world forward (at) axis.
    virtual BkInt32 GetForward(kit::V3d* out);
    // The node's world position, 50 units along its forward axis.
    virtual BkInt32 GetBottomPoint(kit::V3d* out);
    // The negated forward axis.
    virtual BkInt32 GetBackward(kit::V3d* out);

    kit::Frame* GetTopFrame() const { return m_topFrame; }
    kit::Frame* GetBaseFrame() const { return m_baseFrame; }

private:
    kit::Frame* m_topFrame = nullptr;
    kit::Frame* m_baseFrame = nullptr;
};

// Snaps the actor onto the ground: with an offset, probes at the node's
// position plus the offset with the factor |offset| / speed (`walked`: along
// the step to there, GrDofGroundAlong, as a body walking it); without one,
// under the node with factor 0. Refuses (0, no move) when no ground lies
// within reach, on a triangle of logical material 4, and on slopes of 75
// degrees or more; otherwise moves the node by the offset's horizontal part
// and onto the ground height, and answers 1. A speed of 0 or less probes
// with factor 0.
BkInt32 GrDofSurfaceProbe(GrActor* actor, const kit::V3d* offset, float speed, bool walked = false);
// The ground snap's question alone: 1 when the ground under `point` (within
// the actor's reach for `factor`) bears the actor, with its height and the
// corners of the triangle it stands on (world axes; a triangle that can no
// longer be read: the point three times); 0 where the snap refuses it.
// Nothing moves.
BkInt32 GrDofGroundAt(GrActor* actor, const kit::V3d& point, float factor, float* height,
                      kit::V3d corners[3] = nullptr);
// The ground snap's question for a step from `from` by `offset`: the ground
// followed along the step piece by piece, each no longer than the actor's
// fixed reach up and down (GrActor::m_groundProbeReach: a slope of 45
// degrees rises that much over one), so that the ground at a long step's
// end is the one a body walking it reaches (up a slope, never the floor
// under it), whatever the step's length. 1 with the height at the end (and
// the corners of the triangle there); 0 where any piece is refused.
BkInt32 GrDofGroundAlong(GrActor* actor, const kit::V3d& from, const kit::V3d& offset, float factor, float* height,
                         kit::V3d corners[3] = nullptr);
// The same walk of a step over the ground with the actor's plain ground
// query (GrActor::GetGroundHeight: any ground that faces up): 1 with the
// height at the step's end, 0 where a piece finds none.
BkInt32 GrGroundHeightAlong(GrActor* actor, const kit::V3d& from, const kit::V3d& offset, float factor,
                            float* height);
// Where GrDofSurfaceProbe would put the node (world axes), without moving it:
// 1 with `target`, or 0 when the ground refuses.
BkInt32 GrDofSurfaceTarget(GrActor* actor, const kit::V3d* offset, float speed, kit::V3d* target,
                           bool walked = false);
inline BkInt32 GrDofSurfaceProbeHere(GrActor* actor) { return GrDofSurfaceProbe(actor, nullptr, 0.0f); }
