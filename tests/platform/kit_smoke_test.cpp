/*
 * Creates one clump and destroys it, without the KitTest fixture.
 */
#include "kit/clump.h"
#include <gtest/gtest.h>
TEST(KitSmoke, Builds) { kit::Clump* c = kit::Clump::Create(); ASSERT_NE(c, nullptr); c->Destroy(); }
