/*
 * Inverts a distribution function into a table of x values at evenly spaced probabilities, which
 * Lookup interpolates, and computes a normal distribution function that has the right signature to
 * feed such a table. BkNormalCdf squares its argument and picks the series or the continued
 * fraction by size; both scale their result with BkLogGamma. When either runs out of iterations it
 * prints a line and still returns its last estimate.
 */
#include "bkdistributiontable.h"

#include "bklink.h"

#include <cmath>
#include <cstdio>

BK_LINK_HOOK(bkdistributiontable)

BkDistributionTable::BkDistributionTable(BkDistributionFunction distribution, float xMin, float xMax, BkInt32 n)
    : m_count(n > 0 ? n : 0)
{
    m_values.reserve(size_t(m_count));
    // Inside a constructor a virtual call reaches this class's Build, not an override in a derived
    // class.
    Build(distribution, xMin, xMax);
}

void BkDistributionTable::Build(BkDistributionFunction distribution, float xMin, float xMax)
{
    m_values.clear();
    m_lowest = distribution(xMin);
    m_highest = distribution(xMax);
    // Five entries from 0 to 1 give a step of 0.25 and targets 0, 0.25, 0.5, 0.75 and 1. A single
    // entry would divide by zero, hence the test.
    const float step = m_count > 1 ? (m_highest - m_lowest) / float(m_count - 1) : 0.0f;
    for (BkInt32 i = 0; i < m_count; ++i) {
        const float target = float(i) * step + m_lowest;
        // The first probe is xMin, so entry 0 matches at once. The halving relies on a
        // distribution that does not fall between xMin and xMax.
        double lo = xMin, hi = xMax, x = xMin;
        for (int n = 0; n < kMaxBisectionSteps; ++n) {
            const double d = double(distribution(float(x))) - double(target);
            if (std::fabs(d) <= 0.00001)
                break;
            if (d > 0)
                hi = x;
            if (d < 0)
                lo = x;
            x = (lo + hi) / 2;
        }
        // If the tolerance was not met within the allowed steps, the last midpoint is stored.
        m_values.push_back(float(x));
    }
    m_scale = step != 0.0f ? 1.0f / step : 0.0f;
}

float BkDistributionTable::Lookup(float u) const
{
    const size_t n = m_values.size();
    if (n == 0)
        return 0.0f;
    // Written as a negation so that a NaN also ends here and gives the first entry.
    if (n == 1 || !(u >= m_lowest))
        return m_values.front();
    if (u >= m_highest)
        return m_values.back();
    // With lowest 0 and scale 4, u = 0.6 gives t = 2.4 and kf = 2: the result is 0.4 of entry 3
    // plus 0.6 of entry 2.
    const float t = (u - m_lowest) * m_scale;
    float kf = std::floor(t);
    // Rounding can put t on the last entry; interpolate within the last gap.
    if (kf > float(n - 2))
        kf = float(n - 2);
    const size_t k = size_t(kf);
    return m_values[k + 1] * (t - kf) + m_values[k] * (kf + 1.0f - t);
}

namespace {
constexpr int kMaxIterations = 100;
constexpr float kRelativeAccuracy = 3.0e-7f;
constexpr float kSmallestDenominator = 1.0e-30f;
}  // namespace

float BkLogGamma(float x)
{
    // Lanczos: Gamma(z + 1) ~ (z + g + 1/2)^(z + 1/2) e^-(z + g + 1/2) sqrt(2 pi) A(z),
    // with g = 5 and a six-term series A.
    static const double kCoefficients[6] = {76.18009172947146,     -86.50532032941677,
                                            24.01409824083091,     -1.231739572450155,
                                            0.1208650973866179e-2, -0.5395239384953e-5};
    const double z = x;
    const double base = z + 5.5;
    double series = 1.000000000190015;
    double denominator = z;
    for (double c : kCoefficients)
        series += c / ++denominator;
    // Dividing by z turns Gamma(z + 1) into Gamma(z).
    return float((z + 0.5) * std::log(base) - base + std::log(2.5066282746310005 * series / z));
}

float BkIncompleteGammaSeries(float a, float x)
{
    // Zero must return here too, since the logarithm of x is taken below.
    if (x <= 0.0f) {
        if (x < 0.0f)
            std::printf("x less than 0 in routine gser\n");
        return 0.0f;
    }
    // P(a, x) = e^-x x^a / Gamma(a) x sum over n of x^n / (a (a + 1) ... (a + n)).
    const float logGamma = BkLogGamma(a);
    float denominator = a;
    // For a = 0.5 the terms start at 2, then 2x / 1.5, each made from the one before.
    float term = 1.0f / a;
    float sum = term;
    int n = 1;
    for (; n <= kMaxIterations; ++n) {
        denominator += 1.0f;
        term *= x / denominator;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kRelativeAccuracy)
            break;
    }
    if (n > kMaxIterations)
        std::printf("a too large, ITMAX too small in routine gser\n");
    return sum * std::exp(-x + a * std::log(x) - logGamma);
}

float BkIncompleteGammaFraction(float a, float x)
{
    // Q(a, x) = e^-x x^a / Gamma(a) x 1/(x + 1 - a - 1(1 - a)/(x + 3 - a - 2(2 - a)/(x + 5 - a - ...))),
    // evaluated forwards by the modified Lentz method.
    const float logGamma = BkLogGamma(a);
    float b = x + 1.0f - a;
    // Stands in for infinity, so that an / c all but vanishes in the first round.
    float c = 1.0f / kSmallestDenominator;
    float d = 1.0f / b;
    float h = d;
    int i = 1;
    for (; i <= kMaxIterations; ++i) {
        const float an = -float(i) * (float(i) - a);
        b += 2.0f;
        d = an * d + b;
        // Keeps the inversion below from dividing by zero.
        if (std::fabs(d) < kSmallestDenominator)
            d = kSmallestDenominator;
        c = b + an / c;
        if (std::fabs(c) < kSmallestDenominator)
            c = kSmallestDenominator;
        d = 1.0f / d;
        const float delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0f) < kRelativeAccuracy)
            break;
    }
    if (i > kMaxIterations)
        std::printf("a too large, ITMAX too small in gcf");
    return std::exp(-x + a * std::log(x) - logGamma) * h;
}

float BkNormalCdf(float x)
{
    // A NaN fails every comparison below and would run the fraction to its iteration limit.
    if (x != x)
        return x;
    const float y = x * x;
    if (x >= 0.0f) {
        // With a = 0.5 the series converges quickly below a + 1 = 1.5, the fraction above it. At x
        // = 0 the series gives 0 and the result is 0.5.
        if (y < 1.5f)
            return (BkIncompleteGammaSeries(0.5f, y) + 1.0f) / 2.0f;
        return (2.0f - BkIncompleteGammaFraction(0.5f, y)) / 2.0f;
    }
    // The mirror of the positive side: (1 - P) / 2, which equals Q / 2.
    if (y < 1.5f)
        return (1.0f - BkIncompleteGammaSeries(0.5f, y)) / 2.0f;
    return BkIncompleteGammaFraction(0.5f, y) / 2.0f;
}
