// The dialog camera's six shots and the weights that choose the next one
// from the kind of the last. A shot is played by the camera's translate
// skill: the aimed point (at the speakers' midpoint or above a speaker's
// neck) seen along a direction at angles and a distance that change
// linearly over the shot's duration.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

struct KeDialogShot {
    kit::V3d point{0.0f, 0.0f, 0.0f};
    kit::V3d direction{0.0f, 0.0f, 1.0f};
    float aimSpeed = 0.0f;
    float theta1 = 0.0f;
    float theta1Rate = 0.0f;
    float theta2 = 0.0f;
    float theta2Rate = 0.0f;
    float distance = 0.0f;
    float distanceRate = 0.0f;
    float duration = 0.0f;
    // theta1 is negated (the camera swaps sides).
    BkInt32 mirror = 0;
    // Added to theta2 for pitch kind 1 and pitch kind 2.
    float pitchOffset1 = 0.0f;
    float pitchOffset2 = 0.0f;
    // The last-shot kind the shot leaves behind.
    BkInt32 kind = 0;
};

constexpr int kKeDialogShotCount = 6;

// Shots by index: S1 .. S6.
enum KeDialogShotIndex { kShotS1, kShotS2, kShotS3, kShotS4, kShotS5, kShotS6 };

// Where a shot aims and along what it looks, filled when it is picked.
enum class KeDialogShotAim { kMidpoint, kAboveNeck };
enum class KeDialogShotDirection { kSpeaker, kFirstActor };

struct KeDialogShotRow {
    KeDialogShot shot;
    KeDialogShotAim aim;
    KeDialogShotDirection direction;
    // The mirror flag follows the speaker (set when the first actor speaks).
    bool mirrorsFirstSpeaker;
};

// The shot table as set up; points and directions are filled at each pick.
inline constexpr KeDialogShotRow kKeDialogShotTable[kKeDialogShotCount] = {
    {{{}, {0, 0, 1}, 0, 20, 0, 85, 0, 80, 0, 0, 0, -30, 30, 2}, KeDialogShotAim::kMidpoint,
     KeDialogShotDirection::kSpeaker, true},
    {{{}, {0, 0, 1}, 0, 0, 0, 87, 0, 50, -2, 5, 0, -30, 30, 5}, KeDialogShotAim::kAboveNeck,
     KeDialogShotDirection::kSpeaker, false},
    {{{}, {0, 0, 1}, 0, 0, 0, 87, 0, 35, 0, 0, 0, -30, 30, 3}, KeDialogShotAim::kAboveNeck,
     KeDialogShotDirection::kSpeaker, false},
    {{{}, {0, 0, 1}, 0, 90, 0, 90, 0, 130, -5, 4, 0, -30, 30, 1}, KeDialogShotAim::kMidpoint,
     KeDialogShotDirection::kFirstActor, false},
    {{{}, {0, 0, 1}, 0, 45, 0, 90, -2, 130, 0, 6, 0, 0, 0, 8}, KeDialogShotAim::kMidpoint,
     KeDialogShotDirection::kSpeaker, true},
    {{{}, {0, 0, 1}, 0, 90, 15, 90, 0, 130, 0, 300, 0, -30, 30, 7}, KeDialogShotAim::kMidpoint,
     KeDialogShotDirection::kFirstActor, false},
};

// The aimed point of the neck shots lies this far above the neck bone, and
// the midpoint this far above the mean of the two actors' positions.
constexpr float kKeDialogNeckLift = 10.0f;
constexpr float kKeDialogMidpointLift = 20.0f;

// The weight row of S1 .. S6 after a shot of the kind; null for a kind that
// picks no new shot.
const float* KeDialogShotWeights(BkInt32 lastKind);

// The shot a uniform draw r in [0, 1) takes from the row: the first whose
// cumulative weight exceeds r, S6 when none does.
BkInt32 KeDialogShotFromDraw(const float* row, float r);

// The pitch kind of a shot: 0 for arrangement 0; 2 when the first actor
// speaks in arrangement 1 or the second in arrangement 2; else 1.
BkInt32 KeDialogPitchKind(BkInt32 arrangement, bool firstSpeaks, bool secondSpeaks);
