// The hero state ids: one name per id, no id twice, and the values the
// scripts, the camera and the saved forced states rely on.
#include "hero/keherostateids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(KeHeroStateIds, EveryNameHasItsOwnId)
{
    std::set<BkUInt32> ids;
    std::set<std::string> names;
    for (const KeHeroStateName& entry : kKeHeroStateNames) {
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_EQ(std::string(entry.name).rfind("HEROSTATE_", 0), 0u) << entry.name;
    }
    EXPECT_EQ(ids.size(), 69u);
}

TEST(KeHeroStateIds, KeyValuesAndPostures)
{
    struct Case {
        BkUInt32 id;
        BkUInt32 expected;
    };
    const Case cases[] = {
        {HEROSTATE_NORMAL_WAIT_WEAPON, 1},
        {HEROSTATE_WALL_CHANGE_WEAPON, 5},
        {HEROSTATE_LOCK_WAIT_WEAPON, 8},
        {HEROSTATE_DIE, 0x666},
        {HEROSTATE_NORMAL_WAIT_PSUH_PULL, 0x2561523},
        {HEROSTATE_DESTROY_WALL, 0xBA0BAB},
        {HEROSTATE_WALL_LOCK_RIGHT_WEAPON, 0x3FF},
        {HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON, 0xE12A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id, c.expected);
    EXPECT_EQ(KE_HERO_POSTURE_FREE, 0);
    EXPECT_EQ(KE_HERO_POSTURE_WALL, 1);
    EXPECT_EQ(KE_HERO_POSTURE_AIMING, 2);
}
