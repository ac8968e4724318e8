// Component-wise comparison of a kit vector with expected coordinates.
#pragma once

#include "kit/types.h"

#include <gtest/gtest.h>

#define EXPECT_NEAR_V3D(v, X, Y, Z, eps)   \
    do {                                   \
        const kit::V3d value_ = (v);       \
        EXPECT_NEAR(value_.x, (X), (eps)); \
        EXPECT_NEAR(value_.y, (Y), (eps)); \
        EXPECT_NEAR(value_.z, (Z), (eps)); \
    } while (0)

// Within a thousandth.
#define EXPECT_V3D(v, X, Y, Z) EXPECT_NEAR_V3D(v, X, Y, Z, 1e-3f)
