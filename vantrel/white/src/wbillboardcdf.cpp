/*
 * Computes placement distribution functions from one shared exponent and owns a normal table that
 * lives from static initialization to the exit routine. The power and beta functions read the
 * exponent at each call, so it has to be set before anything samples them.
 */
#include "wbillboardcdf.h"

#include "bkdistributiontable.h"
#include "bklink.h"

#include <cmath>
#include <cstdlib>

BK_LINK_HOOK(wbillboardcdf)

namespace {

float g_curveExponent = 0.0f;
BkDistributionTable* g_normalTable = nullptr;
bool g_normalTableDestroyed = false;

// Built before the program's entry routine, destroyed at exit.
[[maybe_unused]] const bool g_normalTableBuilt = [] {
    g_normalTable = new BkDistributionTable(&BkNormalCdf, -3.0f, 3.0f, 128);
    std::atexit(&WBillboardDestroyNormalTable);
    return true;
}();

}  // namespace

float WBillboardCurveExponent() { return g_curveExponent; }
void WBillboardSetCurveExponent(float k) { g_curveExponent = k; }

float WBillboardSquareCdf(float x) { return x * x; }

float WBillboardPowerCdf(float x)
{
    // x^(k + 2) is a distribution only for k + 2 > 0; otherwise uniform.
    const double power = double(g_curveExponent) + 2.0;
    // Written as a negated comparison so that a NaN exponent also falls back to x.
    if (!(power > 0.0) || !std::isfinite(power))
        return x;
    return float(std::pow(double(x), power));
}

float WBillboardBetaCdf(float x)
{
    // Beta (2, k + 1) needs k + 1 > 0 (k = -1 and -2 would divide by 0);
    // otherwise uniform.
    if (!(g_curveExponent + 1.0f > 0.0f) || !std::isfinite(g_curveExponent))
        return x;
    const long double u = 1.0L - x;
    const float a = g_curveExponent + 1.0f;
    const float b = g_curveExponent + 2.0f;
    const long double ua = std::pow(double(u), double(a));
    const long double ub = std::pow(double(u), double(b));
    // With k = 0 this reduces to x^2: for x = 0.5, u = 0.5, a = 1 and b = 2, giving 1 + 2 * (0.125
    // - 0.5) = 0.25.
    return float(1.0L + (long double)a * b * (ub / b - ua / a));
}

BkDistributionTable* WBillboardNormalTable() { return g_normalTable; }

void WBillboardDestroyNormalTable()
{
    if (g_normalTableDestroyed)
        return;
    g_normalTableDestroyed = true;
    delete g_normalTable;
    g_normalTable = nullptr;
}
