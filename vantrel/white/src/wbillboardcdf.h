// The distribution functions the billboard generator builds its placement
// tables from, and the program-wide normal-distribution table its placement
// draws from. The functions are the cumulative distribution functions of
// beta distributions on [0, 1]; two of them follow the curve exponent k that
// the latest generator stored.
#pragma once

#include "bktypes.h"

class BkDistributionTable;

// The curve exponent k (0.0 until a generator stores one).
float WBillboardCurveExponent();
void WBillboardSetCurveExponent(float k);

// x^2: beta (2, 1).
float WBillboardSquareCdf(float x);
// x^(k + 2): beta (k + 2, 1). An exponent that gives no distribution (k + 2
// not above 0, or not finite) gives x (uniform).
float WBillboardPowerCdf(float x);
// 1 + a b (u^b / b - u^a / a) with u = 1 - x, a = k + 1, b = k + 2: beta (2, k + 1).
// An exponent that gives no distribution (k + 1 not above 0, or not finite)
// gives x (uniform).
float WBillboardBetaCdf(float x);

// 128 entries of the normal distribution function over [-3, 3], built at
// start-up; null once the exit routine destroyed it.
BkDistributionTable* WBillboardNormalTable();
// The exit routine (registered at start-up): destroys the table once; later
// calls do nothing.
void WBillboardDestroyNormalTable();
