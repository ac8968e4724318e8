#include "actorstandin.h"
#include "greentest.h"
#include "skillstandin.h"

#include "grpython.h"
#include "host/host.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

// Under AddressSanitizer: the greenlet module's stack copies are not faults
// (tests/support/asan.supp says why), and the sanitizer keeps out of the
// modules' thread-local blocks (docs/scripting.md says why).
extern "C" const char* __asan_default_options()
{
    return "suppressions=" VANTREL_ASAN_SUPPRESSIONS ":intercept_tls_get_addr=0";
}

int main(int argc, char** argv)
{
    host::ForceHeadless();
    GrPython::AddBuiltinModule("scenaric", PyInit_scenaric_stand_in);
    skilltest::RegisterStandIns();
    actortest::RegisterStandIns();
    testing::InitGoogleTest(&argc, argv);
    return RunAllTestsInScratchFolder("vantrel-green-");
}
