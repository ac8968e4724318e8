// The tunables of the wall strafe, shared by every strafe skill and the
// hero's wall predicates: the reach of the side and obstacle lines (console
// `changeTestLineSide`), and the two environment-backed values that every
// strafe skill reads when it is made (the last one made decides).
#pragma once

// How far beside the hero the side line and the obstacle line reach.
extern float KeDistanceTestLineSide;
// The hero's distance to the wall at his back (`KeHeroDistanceFromWall`).
extern float KeHeroDistanceFromWall;
// How far the wall may sit above or below before the hero comes off it
// (`KeWallUnstickToWallAltitudeTolerance`).
extern float KeWallUnstickToWallAltitudeTolerance;
