// The random-number singleton. Its state is three process-wide values:
// - the seed generator (multiplicative, multiplier 16807 modulo 2^31 - 1, with
//   an exclusive-or mask around each step), used only to derive seeds;
// - the uniform generator, a 32-bit linear congruential word shared by every
//   caller, turned into floats in [0, 1) through the bits of a float in [1, 2);
// - the Gaussian generator, its own word stepped the same way and mapped
//   through a quantile table of the normal distribution.
// The sequences repeat from run to run unless some code reseeds them.
#pragma once

#include "bkdistributiontable.h"

#include <bit>

class BkGaussianGenerator {
public:
    BkGaussianGenerator();

    // One step of the generator's word, looked up in the table, scaled.
    float Draw(float mean, float deviation);

    BkDistributionTable m_table;  // normal distribution over [-3, 3], 256 entries
    BkInt32 m_state = 0;
    float m_offset = 0.0f;
    float m_scale = 1.0f;
};

class BkRandom {
public:
    // Created on first use (seeding every generator); freed by BkFreeRandom at exit.
    static BkRandom* Instance();
    static BkRandom* Get();
    // Seeds every generator as construction does: the seed state, the uniform
    // state from one seed step, and a new Gaussian generator whose state comes
    // from a second step.
    static void Seed();

    // One step of the seed generator: the new value, in [1, 2^31 - 2].
    static BkInt32 DrawRan0();

    // One step of the uniform generator: a float in [0, 1) in steps of 2^-23.
    static float DrawUniform()
    {
        s_uniformState = s_uniformState * 1664525u + 1013904223u;
        return std::bit_cast<float>(0x3F800000u | (s_uniformState & 0x007FFFFFu)) - 1.0f;
    }

    // A normally distributed value through the Gaussian generator; the table's
    // raw values have a deviation of 1/sqrt(2) before `deviation` applies.
    // Answers mean when the generator does not exist.
    static float DrawGaussian(float mean, float deviation);

    // The process-wide states; code may reseed them directly.
    static BkInt32 s_seedState;
    static BkUInt32 s_uniformState;
    static BkGaussianGenerator* s_gaussian;

    // Seed state at construction.
    static constexpr BkInt32 kInitialSeed = 65410624;
};

// The uniform value of a word stepped as the uniform generator's state.
inline float BkUniformFromState(BkUInt32& state)
{
    state = state * 1664525u + 1013904223u;
    return std::bit_cast<float>(0x3F800000u | (state & 0x007FFFFFu)) - 1.0f;
}

// Exit callback: frees the Gaussian generator and the singleton.
void BkFreeRandom();
