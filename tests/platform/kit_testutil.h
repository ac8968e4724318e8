// Helpers of the kit tests: a fixture that starts and ends the kit around each
// test and checks that no kit object outlives it, and vector comparisons.
#pragma once

#include "kit/engine.h"
#include "kit/matrix.h"
#include "kit/plugin.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace kittest {

inline ::testing::AssertionResult Near(const kit::V3d& a, const kit::V3d& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult NearMatrix(const kit::Matrix& a, const kit::Matrix& b, float tol = 1e-4f)
{
    for (auto row : {&kit::Matrix::right, &kit::Matrix::up, &kit::Matrix::at, &kit::Matrix::pos}) {
        auto r = Near(a.*row, b.*row, tol);
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

// Errors reported by the kit during a test.
inline std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Errors().clear();
        kit::SetErrorHandler([](const char* text) { Errors().push_back(text); });
        kit::ClearStepFailures();
        ASSERT_TRUE(kit::Init(nullptr, 0));
    }
    void TearDown() override
    {
        for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
            EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind(k)), 0) << "kit objects of kind " << k << " leaked";
        kit::Terminate();
        kit::SetErrorHandler(nullptr);
    }
};

}  // namespace kittest
