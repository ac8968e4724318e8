// Helpers of the kit tests: a fixture that starts and ends the kit around each
// test and checks that no kit object outlives it, and vector comparisons.
#pragma once

#include "kit/engine.h"
#include "kit/matrix.h"
#include "kit/memory.h"
#include "kit/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// Ends the kit and starts it again on the C library's memory functions (a
// test that gave it others puts these back: they stay installed after
// Terminate).
inline bool RestartOnTheCLibrary()
{
    kit::Terminate();
    kit::MemoryFunctions plain;
    plain.alloc = std::malloc;
    plain.free = std::free;
    plain.realloc = std::realloc;
    plain.calloc = std::calloc;
    return kit::Init(&plain, 0);
}

// For its life, the kit runs on memory functions that note the largest
// block asked for and count the blocks asked for (the kit is restarted for
// it, and again on the C library's functions when the scope ends).
class LargestAllocation {
public:
    LargestAllocation()
    {
        kit::MemoryFunctions recording;
        recording.alloc = [](size_t bytes) {
            Note(bytes);
            return std::malloc(bytes);
        };
        recording.free = std::free;
        recording.realloc = [](void* p, size_t bytes) {
            Note(bytes);
            return std::realloc(p, bytes);
        };
        recording.calloc = [](size_t count, size_t size) {
            if (size && count <= SIZE_MAX / size)
                Note(count * size);
            return std::calloc(count, size);
        };
        kit::Terminate();
        m_ok = kit::Init(&recording, 0);
        Largest() = 0;
        Count() = 0;
    }
    ~LargestAllocation() { EXPECT_TRUE(RestartOnTheCLibrary()); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    bool Started() const { return m_ok; }
    static size_t& Largest()
    {
        static size_t largest = 0;
        return largest;
    }

    static uint64_t& Count()
    {
        static uint64_t count = 0;
        return count;
    }

private:
    static void Note(size_t bytes)
    {
        Largest() = bytes > Largest() ? bytes : Largest();
        ++Count();
    }
    bool m_ok = false;
};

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
