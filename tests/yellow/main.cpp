/*
 * Calls host::ForceHeadless before GoogleTest starts, then runs the registered tests.
 */
#include "host/host.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    host::ForceHeadless();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
