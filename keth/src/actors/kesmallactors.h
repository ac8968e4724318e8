// The game's small actors, made by level scripts by class name through the
// actor class factory: code panel actors (doors and terminals that open on a
// code), pushable crates and ladders.
#pragma once

#include "grdof.h"

#include "kit/types.h"

// A door or terminal with a code: its code state is what the last code panel
// input skill wrote (the index of the entered valid code, -1 when cancelled),
// -1 before any has ended.
class KeCodePanelActor : public GrDof {
    BK_DECLARE_CLASS(KeCodePanelActor)
public:
    static const BkInt32 s_kind;
    // The code state before any code panel input skill has ended.
    static constexpr BkInt32 kNoCode = -1;

    KeCodePanelActor() = default;

    void SetCodeState(BkInt32 state) { m_codeState = state; }
    BkInt32 GetCodeState() const { return m_codeState; }

private:
    BkInt32 m_codeState = kNoCode;
};

// A crate the hero pushes and pulls. Its three sizes are 100 each (the first
// is the one used below); it moves one step only over free, flat ground.
class KeCrateActor : public GrCrateActor {
    BK_DECLARE_CLASS(KeCrateActor)
public:
    static const BkInt32 s_kind;
    static constexpr float kSize = 100.0f;
    // The grab point stands this far from the crate's centre, along the
    // face normal (half of 150).
    static constexpr float kGrabDistance = 75.0f;

    KeCrateActor();

    // 1 when something stands on the crate: a vertical segment 5 below to 5
    // above its top meets anything but the crate's own faces.
    BkInt32 IsTopBlocked();
    // 1 when the crate may move one step along the direction: nothing stands
    // on it (IsTopBlocked), a segment 20 above its foot out to direction x
    // 1.3 x size meets nothing, and the ground at that segment's end lies
    // within 0.01 of the crate's height. The crate's own faces are never in
    // the way.
    BkInt32 CanMove(const kit::V3d& direction) override;
    // The face of the crate the position lies in front of, along the crate's
    // right or at axis (the one the position is farther along; a tie takes
    // right): the face normal, the grab point 75 out from the centre along
    // it, and the push direction in the crate's own axes (pointing into the
    // crate), which GetPushPullData gives back. 1; 0 with nothing written
    // when the crate has no node.
    BkInt32 GetPushFace(const kit::V3d& position, kit::V3d* grabPoint, kit::V3d* faceNormal) override;
};

// A ladder: its base frame is the node's own, its top frame the node's first
// child (the ladder models have one child frame up to the platform).
class KeLadderActor : public GrLadderActor {
    BK_DECLARE_CLASS(KeLadderActor)
public:
    static const BkInt32 s_kind;

    KeLadderActor() = default;
};
