// The frame the arrows are read in. Read relative to the camera afresh every
// frame, a held arrow would change its meaning whenever the camera turns by
// itself (a follow swinging round the hero, the chase turning to frame the
// creature): the hero would circle, or walk back the way he came. So the
// frame is taken when the first arrow goes down (read against the picture
// the player sees then) and kept while any arrow stays held, other arrows
// pressed meanwhile included; it is taken afresh once all are released, and
// at a cut:
//   - the stage is seen through another camera node;
//   - the camera was placed outright rather than moved on from where it was
//     (KeCamera::GetCuts: put behind the hero at once, the free camera's
//     take-over, a ladder's placement, any state set on it from outside its
//     state machine).
// The camera's own moves, however far it swings or however its clear-eye
// pass moves it, are no cut.
//
// The plain lock states read the arrows in the lock frame instead: toward
// the locked target, away from it and round it to either side, whatever
// the camera does; held through the lock's end, the last lock frame is kept
// as any other.
#pragma once

#include "kit/types.h"

class GrHeroActor;

struct KeArrowFrame {
    kit::V3d right;    // what Left adds and Right takes away
    kit::V3d forward;  // what Up adds and Down takes away
};

// The arrows held, one bit each.
enum : unsigned { KE_ARROW_LEFT = 1, KE_ARROW_RIGHT = 2, KE_ARROW_UP = 4, KE_ARROW_DOWN = 8 };

// The frame for this frame's arrows (`held`: their bits); false, and the
// kept frame forgotten, when none is held or there is no current camera.
//
// While a skill holds the input (a climb, a jump: KeInputHold) the keys read
// as up whatever the player does: the kept frame is left as it is, and
// false answered. Once the input comes back, the frame is kept while one of
// the arrows held when the hold began is held still (Down held through a
// climb walks on as before, Left pressed meanwhile veers him); with none of
// them held, the arrows count as pressed afresh.
bool KeArrowFrameRead(GrHeroActor* hero, unsigned held, KeArrowFrame* out);
// Forgets the kept frame (the next arrow takes one afresh).
void KeArrowFrameForget();
