/*
 * Keeps the process-wide generator words and steps them. Instance runs Seed once before it makes
 * the singleton, and Seed draws twice from the seed generator: first for the uniform word, then
 * for the Gaussian one. The order of those draws fixes both sequences. DrawGaussian works on the
 * static generator, so it needs an earlier Seed rather than the singleton itself.
 */
#include "bkrandom.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkconvert.h"
#include "bklink.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(bkrandom)

BkInt32 BkRandom::s_seedState = 0;
BkUInt32 BkRandom::s_uniformState = 0;
BkGaussianGenerator* BkRandom::s_gaussian = nullptr;

namespace {
BkRandom* g_random = nullptr;
// Stays true after BkFreeRandom, so a late Instance call returns null instead of building the
// singleton again during exit.
bool g_randomCreated = false;

constexpr BkInt32 kSeedMask = 123459876;
constexpr BkInt32 kSchrageQuotient = 127773;  // (2^31 - 1) / 16807
constexpr uint32_t kModulus = 2147483647u;    // 2^31 - 1
}  // namespace

BkGaussianGenerator::BkGaussianGenerator() : m_table(&BkNormalCdf, -3.0f, 3.0f, 256) {}

float BkGaussianGenerator::Draw(float mean, float deviation)
{
    BkUInt32 state = BkUInt32(m_state);
    const float u = BkUniformFromState(state);
    m_state = BkInt32(state);
    const float v = m_table.Lookup(u);
    return (v * m_scale + m_offset) * deviation + mean;
}

BkRandom* BkRandom::Instance()
{
    if (!g_randomCreated) {
        g_randomCreated = true;
        Seed();
        g_random = new (std::nothrow) BkRandom();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&BkFreeRandom);
    }
    return g_random;
}

BkRandom* BkRandom::Get() { return g_random; }

void BkRandom::Seed()
{
    s_seedState = kInitialSeed;
    s_uniformState = BkUInt32(DrawRan0());
    // A new generator also brings m_offset and m_scale back to 0 and 1.
    delete s_gaussian;
    s_gaussian = new (std::nothrow) BkGaussianGenerator();
    // The second seed passes through single precision: only its 24 high
    // significant bits survive.
    const BkInt32 r = DrawRan0();
    // A draw close to 2^31 rounds up to 1.0 here, and 1.0 times 2^31 does not fit in BkInt32,
    // hence the saturating conversion below.
    const float fraction = float(std::ldexp(double(r), -31));
    if (s_gaussian)
        s_gaussian->m_state = BkSaturateToInt32(std::ldexp(double(fraction), 31));
}

void BkFreeRandom()
{
    delete BkRandom::s_gaussian;
    BkRandom::s_gaussian = nullptr;
    delete g_random;
    g_random = nullptr;
}

BkInt32 BkRandom::DrawRan0()
{
    // Schrage: 16807 s mod (2^31 - 1) equals 16807 s - k (2^31 - 1) with
    // k = s / 127773, a value that fits in 32 signed bits.
    BkInt32 s = s_seedState ^ kSeedMask;
    const BkInt32 k = s / kSchrageQuotient;
    // Unsigned arithmetic lets the products wrap without undefined behaviour. For s = 127773, k is
    // 1 and the result is 2147480811 - 2147483647 = -2836; adding the modulus gives 2147480811.
    s = BkInt32(16807u * uint32_t(s) - uint32_t(k) * kModulus);
    if (s < 0)
        s += BkInt32(kModulus);
    s_seedState = s ^ kSeedMask;
    return s;
}

float BkRandom::DrawGaussian(float mean, float deviation)
{
    return s_gaussian ? s_gaussian->Draw(mean, deviation) : mean;
}

BK_COMMAND(CmdTestRandom, "testrandom", "toto")
{
    BkRandom::Instance();
    return 1;
}
