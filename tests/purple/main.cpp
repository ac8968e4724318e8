#include "pusoundmanager.h"

#include "host/counter.h"
#include "host/host.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    host::ForceHeadless();
    // The headless sound device follows the host counter: a manual one keeps
    // it still unless a test moves it.
    host::UseManualCounter(1000000, 0);
    PuSoundManager::Instance()->Init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
