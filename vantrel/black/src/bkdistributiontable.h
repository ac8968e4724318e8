// Inverse-distribution tables and the normal distribution function.
//
// A table is built once from a distribution function F over [x min, x max]:
// entry i is the x where F reaches lowest + i x step, found by bisection.
// Lookup turns a uniform value into a sample of the distribution by linear
// interpolation between neighbouring entries.
#pragma once

#include "bktypes.h"

#include <vector>

using BkDistributionFunction = float (*)(float x);

class BkDistributionTable {
public:
    // Reserves n entries and builds the table.
    BkDistributionTable(BkDistributionFunction distribution, float xMin, float xMax, BkInt32 n);
    virtual ~BkDistributionTable() = default;

    // Rebuilds the table with the entry count given at construction.
    virtual void Build(BkDistributionFunction distribution, float xMin, float xMax);
    // The sample for a uniform value u. Values below the lowest probability
    // give the first entry, values at or above the highest the last one.
    float Lookup(float u) const;

    float m_lowest = 0.0f;   // F(x min)
    float m_highest = 0.0f;  // F(x max)
    float m_scale = 0.0f;    // entries per unit of probability
    std::vector<float> m_values;

    // Bisection steps allowed per entry; a converging search needs far fewer.
    static constexpr int kMaxBisectionSteps = 100;

private:
    BkInt32 m_count;
};

// (1 + erf(x)) / 2: the distribution function of a normal distribution with
// mean 0 and variance 1/2, through the regularised incomplete gamma function.
float BkNormalCdf(float x);

// P(a, x), the regularised lower incomplete gamma function, by its series.
float BkIncompleteGammaSeries(float a, float x);
// Q(a, x) = 1 - P(a, x), by its continued fraction.
float BkIncompleteGammaFraction(float a, float x);
// ln Gamma(x) for x > 0 (Lanczos approximation).
float BkLogGamma(float x);
