// What the ladder skills share: the speed at which characters climb and go
// down ladders, set by the console command `set_ladder_speed`.
#pragma once

// World units per second at start-up.
constexpr float kKeLadderStartSpeed = 28.75f;
// The program-wide ladder speed.
extern float KeLadderSpeed;
