// The animation vocabularies: lookups both ways in the four tables, the
// table contents, the adding rules, start-up building each table once, and
// the monolog group.
#include "rdmonologgroup.h"
#include "rdnametable.h"
#include "rdvocabulary.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One expected lookup. The builder hands back a table the caller must delete, so the cases share
// no state.
struct Lookup {
    RdNameTable* (*build)();
    const char* name;
    int value;
};

TEST(RdNameTable, NamesGiveTheirValues)
{
    // Names match exactly: "Head" is bone 20, while "HEAD" and "Head " with a trailing space give
    // 0. In the body part table it is the other way round, "HEAD" being 14 and "Head" 0. A missing
    // name also reads as 0, so a 0 here does not tell an absent name from an entry whose value is
    // 0.
    const Lookup cases[] = {
        {RdBuildBoneNameTable, "Head", 20},
        {RdBuildBoneNameTable, "HEAD", 0},
        {RdBuildBoneNameTable, "head", 0},
        {RdBuildBoneNameTable, "Root", 2},
        {RdBuildBoneNameTable, "InvalidBoneName", 0},
        {RdBuildBoneNameTable, "Right_Upfinger", 40},
        {RdBuildBoneNameTable, "boush_righ_01", 153},
        {RdBuildBoneNameTable, "boush_right_01", 0},
        {RdBuildBoneNameTable, "Lower_LipEnd", 24},
        {RdBuildBoneNameTable, "Left_Cheek_end", 80},
        {RdBuildBoneNameTable, "Head ", 0},
        {RdBuildBoneNameTable, "", 0},
        {RdBuildBodyPartTable, "HEAD", 14},
        {RdBuildBodyPartTable, "ALL", 1},
        {RdBuildBodyPartTable, "NONE", 0},
        {RdBuildBodyPartTable, "BURROWERHEAD", 25},
        {RdBuildBodyPartTable, "Head", 0},
        {RdBuildBodyPartTable, "", 0},
        {RdBuildSubPartTable, "SUBPART_HEAD", 1},
        {RdBuildSubPartTable, "SUBPART_RIGHT_HAND", 4},
        {RdBuildSubPartTable, "", 0},
        {RdBuildEventTable, "RD_EV_END", 19},
        {RdBuildEventTable, "RD_EV_NOW", 1},
        {RdBuildEventTable, "RD_EV_VANTREL_SECOND", 16},
        {RdBuildEventTable, "RD_EV_LEFT_FOOT_ON_GROUND", 4},
        {RdBuildEventTable, "", 0},
    };
    for (const Lookup& c : cases) {
        std::unique_ptr<RdNameTable> table(c.build());
        EXPECT_EQ(table->GetValue(c.name), c.value) << c.name;
    }
}

TEST(RdNameTable, ValuesGiveTheirNames)
{
    std::unique_ptr<RdNameTable> bodies(RdBuildBodyPartTable());
    EXPECT_EQ(bodies->GetName(1), "ALL");
    // 26 is one past the highest body part, BURROWERHEAD at 25. Values off either end give an
    // empty name instead of an error.
    EXPECT_EQ(bodies->GetName(26), "");
    EXPECT_EQ(bodies->GetName(-1), "");
    std::unique_ptr<RdNameTable> bones(RdBuildBoneNameTable());
    EXPECT_EQ(bones->GetName(157), "BreastEnd");
    EXPECT_EQ(bones->GetName(0), "InvalidBoneName");
    EXPECT_EQ(bones->GetName(158), "");
}

TEST(RdNameTable, TheTablesHoldTheirWholeVocabularies)
{
    struct Size {
        RdNameTable* (*build)();
        size_t size;
    };
    // The sizes are written out, so a change to a vocabulary has to be made here as well, and for
    // bones in the loop bound below.
    const Size sizes[] = {{RdBuildSubPartTable, 4}, {RdBuildBodyPartTable, 26}, {RdBuildEventTable, 19},
                          {RdBuildBoneNameTable, 158}};
    for (const Size& s : sizes) {
        std::unique_ptr<RdNameTable> table(s.build());
        EXPECT_EQ(table->Size(), s.size);
    }
    // Every bone value from 0 to 157 names a bone that reads back to it.
    std::unique_ptr<RdNameTable> bones(RdBuildBoneNameTable());
    for (int v = 0; v < 158; ++v) {
        const BkString name = bones->GetName(v);
        // An empty name marks a hole in the numbering; stopping here keeps the read-back below
        // from looking up an empty string.
        ASSERT_FALSE(name.empty()) << v;
        EXPECT_EQ(bones->GetValue(name), v == 0 ? 0 : v) << name;
    }
    // The static array and the enum must agree with the table: 158 entries counted from 0 put the
    // last bone at 157.
    EXPECT_EQ(std::size(kRdBoneNames), 158u);
    EXPECT_EQ(RD_BONE_BreastEnd, 157);
    EXPECT_EQ(RD_BODY_PART_TARGET, 24);
    EXPECT_EQ(RD_EV_VANTREL_THIRD, 17);
}

TEST(RdNameTable, AddingKeepsNamesUniqueAndRenamesValues)
{
    RdNameTable table;
    table.Add(1, "ONE");
    table.Add(2, "TWO");
    table.Add(3, "ONE");  // a name in use under another value: nothing
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.GetName(3), "");
    EXPECT_EQ(table.GetValue("ONE"), 1);
    table.Add(2, "DEUX");  // a new name for a value: renamed
    EXPECT_EQ(table.GetName(2), "DEUX");
    // A rename must also drop the old name from the name-to-value side, or "TWO" would still lead
    // to 2.
    EXPECT_EQ(table.GetValue("TWO"), 0);
    EXPECT_EQ(table.HasName("DEUX"), 1);
    EXPECT_EQ(table.HasName("TWO"), 0);
    // Accepting this would let "ONE" stand for both 1 and 2, so the value keeps the name it had.
    table.Add(2, "ONE");  // a value renamed to a name in use: nothing
    EXPECT_EQ(table.GetName(2), "DEUX");
}

TEST(RdNameTable, StartUpBuildsEachTableOnceAndLookUpsWaitForIt)
{
    // The tables behind the getters outlive a single test, so the bone table is dropped first to
    // reach the state before start-up.
    RdDestroyBoneNameTable();
    EXPECT_EQ(RdGetBoneNameTable(), nullptr);
    // The lookup is given the getter, not the table, so it can ask at call time and answer 0 while
    // there is no table.
    EXPECT_EQ(RdLookUpName(RdGetBoneNameTable, "Head"), 0);
    RdCreateNameTables();
    RdNameTable* bones = RdGetBoneNameTable();
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(RdLookUpName(RdGetBoneNameTable, "Head"), 20);
    RdCreateNameTables();
    // The same pointer shows that the second start-up call kept the table; pointers taken earlier
    // stay good.
    EXPECT_EQ(RdGetBoneNameTable(), bones);
    ASSERT_NE(RdGetEventTable(), nullptr);
    ASSERT_NE(RdGetBodyPartTable(), nullptr);
    ASSERT_NE(RdGetSubPartTable(), nullptr);
    EXPECT_EQ(RdGetSubPartTable()->GetValue("SUBPART_BODY"), 2);
}

TEST(RdMonologGroup, IsAFullWidthBandNearTheBottomOfTheScreen)
{
    RdDestroyMonologGroup();
    EXPECT_EQ(RdGetMonologGroup(), nullptr);
    RdCreateMonologGroup();
    RdMonologGroup* group = RdGetMonologGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "MONOLOG");
    const kit::V3d position = group->GetPosition();
    const kit::V3d size = group->GetSize();
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.y, 0.85f);
    EXPECT_FLOAT_EQ(position.z, 0.0f);
    EXPECT_FLOAT_EQ(size.x, 1.0f);
    EXPECT_FLOAT_EQ(size.y, 0.08f);
    EXPECT_FLOAT_EQ(size.z, 0.0f);
    EXPECT_EQ(group->GetChildCount(), 0);
    // A second create must leave the existing group in place, as the pointer comparison below
    // checks.
    RdCreateMonologGroup();
    EXPECT_EQ(RdGetMonologGroup(), group);
    RdDestroyMonologGroup();
    EXPECT_EQ(RdGetMonologGroup(), nullptr);
}

}  // namespace
