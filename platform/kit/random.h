// The kit's random numbers (the random-number plug-in). The engine draws its
// own numbers from its own generator; the kit uses this one only to seed
// particle emitters that are not given a seed. Attaching the plug-in (with
// AttachPlugin(PluginSet::Random)) seeds it with kRandomDefaultSeed, so a run
// of the program makes the same particles every time.
#pragma once

#include <cstdint>

namespace kit {

constexpr uint32_t kRandomDefaultSeed = 0x2545F491u;

void RandomSeed(uint32_t seed);
uint32_t RandomNext();

// One step of a generator whose whole state is `*state` (any value): the
// per-object generators of the kit (particle emitters) use it.
uint32_t RandomStep(uint32_t* state);
// A value in [0, 1) from such a generator.
float RandomUnit(uint32_t* state);
// Moves such a generator on by `steps` steps at once (as many RandomStep
// calls would).
void RandomSkip(uint32_t* state, uint64_t steps);

bool RandomPluginAttach();

}  // namespace kit
