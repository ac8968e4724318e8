// The stage tests: the whole game started once over the sample game folder
// (the first argument) by the stage runner, shut down after the last test.
#include "stagerunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Under AddressSanitizer: the greenlet module's stack copies are not faults
// (tests/support/asan.supp says why), and the sanitizer keeps out of the
// modules' thread-local blocks (docs/scripting.md says why).
extern "C" const char* __asan_default_options()
{
    return "suppressions=" VANTREL_ASAN_SUPPRESSIONS ":intercept_tls_get_addr=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <game folder> [gtest options]\n", argv[0]);
        return 2;
    }
    // The game's saves go to a folder of this run, never the user's.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("keth_stage_data_" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // STAGE_COUNTER_FREQUENCY: the manual counter's ticks per second (the
    // runner's own by default; the game's counter runs at 1 GHz).
    const char* frequency = std::getenv("STAGE_COUNTER_FREQUENCY");
    const long long ticks = frequency ? std::atoll(frequency) : 0;
    std::string error;
    if (!stagetest::StageRunner::Boot(argv[1], &error, true,
                                      ticks > 0 ? BkInt64(ticks) : stagetest::StageRunner::kFrequency)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    stagetest::StageRunner::Halt();
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return result;
}
