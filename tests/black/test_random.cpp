// Random generators from their fixed seeds, the distribution table and the
// normal distribution function, histograms and `testrandom`.
#include "bkcommand.h"
#include "bkdistributiontable.h"
#include "bkhistogram.h"
#include "bkrandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Saves the process-wide generator states and puts them back afterwards.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before the states are read, so that if this call is what constructs the
        // generators, the saved values are the ones construction left.
        BkRandom::Instance();
        m_seed = BkRandom::s_seedState;
        m_uniform = BkRandom::s_uniformState;
        m_gaussian = BkRandom::s_gaussian ? BkRandom::s_gaussian->m_state : 0;
        // Each test body then starts from the fixed seeds, however many numbers earlier tests
        // drew.
        BkRandom::Seed();
    }
    void TearDown() override
    {
        BkRandom::s_seedState = m_seed;
        BkRandom::s_uniformState = m_uniform;
        if (BkRandom::s_gaussian)
            BkRandom::s_gaussian->m_state = m_gaussian;
    }
    BkInt32 m_seed = 0;
    BkUInt32 m_uniform = 0;
    BkInt32 m_gaussian = 0;
};

TEST_F(RandomTest, ConstructionSeedsEveryGeneratorTheSameWayInEveryRun)
{
    EXPECT_EQ(BkRandom::s_uniformState, 1232777386u);  // first seed step
    // A null pointer has to stop the test here, since the next check reads through it. Floats
    // between 2^28 and 2^29 lie 32 apart, so 367300246 rounds to 367300256.
    ASSERT_NE(BkRandom::s_gaussian, nullptr);
    // Second seed step 367300246, kept to the 24 bits of a float.
    EXPECT_EQ(BkRandom::s_gaussian->m_state, 367300256);
    // The sequence goes on from the unrounded seed step: 367300246 * 16807 modulo 2^31 - 1 is
    // 1347233044.
    EXPECT_EQ(BkRandom::DrawRan0(), 1347233044);
    EXPECT_EQ(BkRandom::DrawRan0(), 2025680187);
    EXPECT_EQ(BkRandom::DrawRan0(), 1548647018);
}

TEST_F(RandomTest, UniformDrawsAreTheLow23BitsOfTheStateAsAFraction)
{
    // A draw first moves the state to state * 1664525 + 1013904223 modulo 2^32, then divides its
    // low 23 bits by 2^23. Such a fraction fits a float exactly, so the comparison needs no
    // tolerance.
    const BkUInt32 low23[] = {2598913, 8118636, 1469915, 3852670, 90821};
    for (BkUInt32 bits : low23)
        EXPECT_EQ(BkRandom::DrawUniform(), float(bits) / 8388608.0f);
    // This is 252 * 2^23 + 90821: the state keeps its upper bits, and its low 23 bits are the last
    // entry above.
    EXPECT_EQ(BkRandom::s_uniformState, 2114020037u);

    // Reseeding gives the same sequence again.
    BkRandom::s_uniformState = 3000;
    const float first = BkRandom::DrawUniform(), second = BkRandom::DrawUniform();
    BkRandom::s_uniformState = 3000;
    EXPECT_EQ(BkRandom::DrawUniform(), first);
    EXPECT_EQ(BkRandom::DrawUniform(), second);
}

// The state before `next`, by the inverse of the multiplier modulo 2^32.
BkUInt32 StateBefore(BkUInt32 next)
{
    // Newton's iteration on wrapping unsigned numbers. An odd number is its own inverse modulo 8,
    // so the start value is right in 3 bits, and each round doubles that: 6, 12, 24, 48. Four
    // rounds would cover 32 bits; the fifth changes nothing.
    BkUInt32 inverse = 1664525u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 1664525u * inverse;
    return (next - 1013904223u) * inverse;
}

TEST_F(RandomTest, UniformDrawNeverReachesOne)
{
    // The low 23 bits are all ones here, the largest fraction a draw can give: 8388607 / 8388608.
    BkRandom::s_uniformState = StateBefore(0xABFFFFFFu);
    EXPECT_EQ(BkRandom::DrawUniform(), 1.0f - std::ldexp(1.0f, -23));
    // Bit 23 is set in this state and must be ignored; only the lowest bit counts.
    BkRandom::s_uniformState = StateBefore(0x12800001u);
    EXPECT_EQ(BkRandom::DrawUniform(), std::ldexp(1.0f, -23));
    BkRandom::s_uniformState = StateBefore(0x12800000u);
    EXPECT_EQ(BkRandom::DrawUniform(), 0.0f);
}

TEST_F(RandomTest, GaussianTableSpansMinusThreeToThree)
{
    const BkDistributionTable& table = BkRandom::s_gaussian->m_table;
    ASSERT_EQ(table.m_values.size(), 256u);
    EXPECT_EQ(table.m_values.front(), -3.0f);
    // The search accepts any x whose probability is within 1e-5 of the target,
    // which in the thin upper tail is well below 3.
    EXPECT_NEAR(BkNormalCdf(table.m_values.back()), table.m_highest, 1e-5);
    EXPECT_GT(table.m_values.back(), 2.8f);
    // BkNormalCdf is (1 + erf(x)) / 2, without a division of x by the square root of 2, so its
    // value at -3 is 1.1045e-5 and not the 0.00135 of the standard normal distribution.
    EXPECT_NEAR(table.m_lowest, 1.1045e-5, 1e-8);
    EXPECT_NEAR(table.m_highest, 1.0 - 1.1045e-5, 1e-6);
    for (size_t i = 1; i < table.m_values.size(); ++i)
        EXPECT_LT(table.m_values[i - 1], table.m_values[i]) << i;
    EXPECT_NEAR(table.m_values[127], -table.m_values[128], 1e-4);  // symmetric about 0
}

TEST_F(RandomTest, GaussianDrawsFromTheirFixedSeed)
{
    // Pinned from this implementation: any change to the table, the look-up or
    // the seeding shows here.
    const float expected[] = {13.0311661f, 11.8519306f, 7.65464973f, 10.0134096f};
    for (float e : expected)
        EXPECT_NEAR(BkRandom::DrawGaussian(10.0f, 2.0f), e, 1e-5);
}

TEST(NormalCdf, IsHalfAtZeroAndMatchesTheErrorFunction)
{
    EXPECT_EQ(BkNormalCdf(0.0f), 0.5f);
    double worst = 0.0;
    for (int i = -600; i <= 600; ++i) {
        const float x = float(i) / 100.0f;
        worst = std::max(worst, std::fabs(double(BkNormalCdf(x)) - (1.0 + std::erf(double(x))) / 2.0));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(NormalCdf, IsContinuousWhereTheSeriesHandsOverToTheFraction)
{
    // The value is the incomplete gamma function of a = 0.5 at x * x, and the method changes at a
    // + 1 = 1.5. The two neighbouring floats of the root therefore use different methods.
    const float edge = std::sqrt(1.5f);
    for (float side : {1.0f, -1.0f}) {
        float below = side * std::nextafter(edge, 0.0f), above = side * std::nextafter(edge, 2.0f);
        // Both neighbours straddle y = 1.5 exactly where the method changes.
        ASSERT_NE(below * below < 1.5f, above * above < 1.5f);
        EXPECT_NEAR(BkNormalCdf(below), BkNormalCdf(above), 1e-6);
    }
}

TEST(IncompleteGamma, ReportsItsFailuresAndAnswers)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(BkIncompleteGammaSeries(0.5f, -1.0f), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x less than 0 in routine gser\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(BkIncompleteGammaSeries(0.5f, 0.0f), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // The series' terms keep growing until their index nears x, so 500 runs into the step limit.
    BkIncompleteGammaSeries(0.5f, 500.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a too large, ITMAX too small in routine gser\n");

    testing::internal::CaptureStdout();
    // The fraction converges slowly for x well below a + 1.
    const float q = BkIncompleteGammaFraction(0.5f, 0.001f);
    // Unlike the series' message, this one ends without a line feed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a too large, ITMAX too small in gcf");
    EXPECT_TRUE(std::isfinite(q));

    EXPECT_NEAR(BkLogGamma(0.5f), std::lgamma(0.5), 1e-6);
    EXPECT_NEAR(BkLogGamma(10.0f), std::lgamma(10.0), 1e-5);
}

float Identity(float x) { return x; }
float Step(float x) { return x < 0.5f ? 0.0f : 1.0f; }

TEST(DistributionTable, InvertsTheDistributionAndClampsOutsideIt)
{
    BkDistributionTable table(&Identity, 0.0f, 1.0f, 5);
    ASSERT_EQ(table.m_values.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(table.m_values[size_t(i)], 0.25 * i, 1e-5);
    // Four steps between five entries, over a probability range of 1.
    EXPECT_FLOAT_EQ(table.m_scale, 4.0f);
    // Position 0.6 * 4 = 2.4 lies between the entries 0.5 and 0.75, and 0.4 of the way gives 0.6.
    EXPECT_NEAR(table.Lookup(0.6f), 0.6f, 1e-5);
    EXPECT_NEAR(table.Lookup(0.99f), 0.99f, 1e-5);
    EXPECT_EQ(table.Lookup(-0.5f), table.m_values.front());
    // The highest probability lands exactly on the last entry, which has no right neighbour to
    // interpolate with.
    EXPECT_EQ(table.Lookup(1.0f), table.m_values.back());
    EXPECT_EQ(table.Lookup(7.0f), table.m_values.back());
    EXPECT_EQ(table.Lookup(std::numeric_limits<float>::quiet_NaN()), table.m_values.front());

    table.Build(&Identity, 0.0f, 2.0f);  // same entry count
    ASSERT_EQ(table.m_values.size(), 5u);
    EXPECT_NEAR(table.m_values[4], 2.0, 1e-5);
}

TEST(DistributionTable, BisectionEndsOnADiscontinuousFunction)
{
    // No x gives F(x) = 0.5: the search stops after its step limit near the jump.
    BkDistributionTable table(&Step, 0.0f, 1.0f, 3);
    ASSERT_EQ(table.m_values.size(), 3u);
    EXPECT_NEAR(table.m_values[1], 0.5, 1e-6);
}

TEST(Histogram, CountsIntoEqualBinsFromMinimumToMaximum)
{
    // The width is 100 / (11 - 1) = 10, so the last bin starts at the maximum and the histogram
    // takes values up to just below 110.
    BkHistogram histogram(0.0f, 100.0f, 11);
    ASSERT_EQ(histogram.m_bins.size(), 11u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(histogram.m_bins[i].m_lowerBound, 10.0f * float(i));
    for (float x : {0.0f, 9.99f, 95.0f, 90.0f, 100.0f, 109.0f})
        histogram.Add(x);
    // Outside every bin: dropped.
    for (float x : {-0.01f, 110.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()})
        histogram.Add(x);
    std::vector<BkInt32> counts;
    for (const BkHistogramBin& bin : histogram.m_bins)
        counts.push_back(bin.m_count);
    EXPECT_EQ(counts, (std::vector<BkInt32>{2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}));
    histogram.Clear();
    for (const BkHistogramBin& bin : histogram.m_bins)
        EXPECT_EQ(bin.m_count, 0);
}

TEST(Histogram, ZeroWidthOrOneBinMakesASingleBin)
{
    struct Case {
        float minimum, maximum;
        BkInt32 n;
    };
    // Equal bounds give no width to divide by, and a count of 1 or less leaves no step between
    // bins. All of these fall back to one bin, which includes its maximum.
    for (const Case& c : {Case{0.0f, 0.0f, 10000}, Case{0.0f, 50.0f, 1}, Case{0.0f, 50.0f, 0}, Case{0.0f, 50.0f, -3}}) {
        BkHistogram histogram(c.minimum, c.maximum, c.n);
        ASSERT_EQ(histogram.m_bins.size(), 1u);
        EXPECT_EQ(histogram.m_bins[0].m_lowerBound, c.minimum);
        histogram.Add(c.minimum);
        histogram.Add(c.maximum);
        histogram.Add(c.maximum + 1.0f);
        histogram.Add(c.minimum - 1.0f);
        EXPECT_EQ(histogram.m_bins[0].m_count, 2);  // the minimum and the maximum; the others are dropped
    }
}

TEST(RandomCommand, TestRandomAnswersOneAndPrintsNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("testrandom"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(BkRandom::Get(), nullptr);
}

}  // namespace
