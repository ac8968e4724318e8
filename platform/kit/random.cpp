#include "kit/random.h"

namespace kit {

namespace {
uint32_t g_state = kRandomDefaultSeed;
}

uint32_t RandomStep(uint32_t* state)
{
    // A Weyl sequence through a 32-bit mixing function: every state value is
    // good, and nearby states give unrelated outputs.
    *state += 0x9E3779B9u;
    uint32_t z = *state;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

void RandomSkip(uint32_t* state, uint64_t steps) { *state += uint32_t(steps) * 0x9E3779B9u; }

float RandomUnit(uint32_t* state) { return float(RandomStep(state) >> 8) * (1.0f / 16777216.0f); }

void RandomSeed(uint32_t seed) { g_state = seed; }

uint32_t RandomNext() { return RandomStep(&g_state); }

bool RandomPluginAttach()
{
    RandomSeed(kRandomDefaultSeed);
    return true;
}

}  // namespace kit
