// The billboard placement's distribution functions for several curve
// exponents, and the program-wide normal table.
#include "bkdistributiontable.h"
#include "wbillboardcdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Exponent {
    explicit Exponent(float k) : saved(WBillboardCurveExponent()) { WBillboardSetCurveExponent(k); }
    ~Exponent() { WBillboardSetCurveExponent(saved); }
    float saved;
};

TEST(BillboardCdf, CurvesForSeveralExponents)
{
    EXPECT_EQ(WBillboardCurveExponent(), 0.0f) << "0 until a generator stores one";
    {
        Exponent k(0.0f);
        for (float x : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
            EXPECT_FLOAT_EQ(WBillboardSquareCdf(x), x * x);
            EXPECT_FLOAT_EQ(WBillboardPowerCdf(x), x * x);
            EXPECT_NEAR(WBillboardBetaCdf(x), x * x, 1e-6);
        }
    }
    {
        Exponent k(1.0f);
        EXPECT_FLOAT_EQ(WBillboardPowerCdf(0.5f), 0.125f);
        EXPECT_FLOAT_EQ(WBillboardBetaCdf(0.5f), 0.5f);
        EXPECT_FLOAT_EQ(WBillboardSquareCdf(0.5f), 0.25f) << "the square ignores k";
    }
    for (float k : {0.0f, 1.0f, 10.0f}) {
        Exponent e(k);
        EXPECT_NEAR(WBillboardBetaCdf(0.0f), 0.0f, 1e-6) << k;
        EXPECT_NEAR(WBillboardBetaCdf(1.0f), 1.0f, 1e-6) << k;
        EXPECT_FLOAT_EQ(WBillboardPowerCdf(1.0f), 1.0f) << k;
        // Rising on [0, 1], which the table builder's bisection needs.
        float previous = -1.0f;
        for (int i = 0; i <= 20; ++i) {
            const float v = WBillboardBetaCdf(float(i) / 20.0f);
            EXPECT_GE(v, previous - 1e-6f) << k << " at " << i;
            previous = v;
        }
        // A table built from a curve turns uniform values into [0, 1].
        BkDistributionTable table(&WBillboardPowerCdf, 0.0f, 1.0f, 128);
        EXPECT_NEAR(table.Lookup(0.0f), 0.0f, 1e-3);
        EXPECT_NEAR(table.Lookup(1.0f), 1.0f, 1e-3);
    }
}

TEST(BillboardCdf, ExponentsWithoutADistributionGiveUniformTables)
{
    // k = -1 and -2 divide by zero in the beta curve; below -2 neither curve
    // is a distribution. The tables stay finite and uniform instead.
    for (float k : {-1.0f, -2.0f, -3.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        Exponent e(k);
        for (float x : {0.0f, 0.5f, 1.0f}) {
            EXPECT_FLOAT_EQ(WBillboardBetaCdf(x), x) << k;
            if (!(k > -2.0f)) {
                EXPECT_FLOAT_EQ(WBillboardPowerCdf(x), x) << k;
            }
        }
        BkDistributionTable table(&WBillboardBetaCdf, 0.0f, 1.0f, 128);
        for (float v : table.m_values)
            ASSERT_TRUE(std::isfinite(v)) << k;
        EXPECT_NEAR(table.Lookup(0.5f), 0.5f, 0.02f) << k;
    }
    // Between -2 and -1 the power curve still is one.
    Exponent e(-1.5f);
    EXPECT_FLOAT_EQ(WBillboardPowerCdf(0.25f), 0.5f);
}

TEST(BillboardCdf, NormalTableLivesFromStartUpAndIsDestroyedOnce)
{
    BkDistributionTable* table = WBillboardNormalTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_values.size(), 128u);
    EXPECT_NEAR(table->Lookup(0.5f), 0.0f, 0.05f);
    WBillboardDestroyNormalTable();
    EXPECT_EQ(WBillboardNormalTable(), nullptr);
    WBillboardDestroyNormalTable();  // and again at exit: nothing
    EXPECT_EQ(WBillboardNormalTable(), nullptr);
}

}  // namespace
