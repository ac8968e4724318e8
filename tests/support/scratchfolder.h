// Runs the test program's tests in a working folder of its own.
//
// Texture dictionaries are written to the working folder: each run works in
// a folder of its own, so no run reads another's files and nothing is left
// in the folder the program was started from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline int RunAllTestsInScratchFolder(const char* prefix)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path started = fs::current_path(error);
    const fs::path scratch = fs::temp_directory_path(error) / (prefix + std::to_string(getpid()));
    fs::remove_all(scratch, error);
    const bool moved = fs::create_directories(scratch, error) && (fs::current_path(scratch, error), !error);
    const int result = RUN_ALL_TESTS();
    if (moved) {
        fs::current_path(started, error);
        fs::remove_all(scratch, error);
    }
    return result;
}
