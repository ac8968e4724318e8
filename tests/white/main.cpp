/*
 * Forces headless mode, then runs the GoogleTest tests in a scratch folder.
 */
#include "host/host.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    host::ForceHeadless();
    testing::InitGoogleTest(&argc, argv);
    return RunAllTestsInScratchFolder("vantrel-white-");
}
