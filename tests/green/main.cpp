#include "actorstandin.h"
#include "greentest.h"
#include "skillstandin.h"

#include "grpython.h"
#include "host/host.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    host::ForceHeadless();
    GrPython::AddBuiltinModule("scenaric", PyInit_scenaric_stand_in);
    skilltest::RegisterStandIns();
    actortest::RegisterStandIns();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
