// The ground materials: which sound each logical material plays for each
// operation, for the hero and for anyone else, the variants drawn from the
// shared random stream, and the table's slots.
#include "actors/kegroundsounds.h"

#include "hero/vareksolvane.h"

#include "bkrandom.h"
#include "pusoundsource.h"

#include "skillstandin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sends walk, run, land, fall and missile events to the ground materials registered in the shared
// logical material table, and reads back which sound sources were asked to play. Call turns an Op
// into the matching handler call, Silence clears the sources' play requests, and Played turns the
// requests found set into names. The requests, the table and the uniform random state all outlive
// a single event, so a set is silenced before an event whose sound is checked, and the fixture
// releases the materials and restores the random state afterwards.
enum Op { kWalk, kRun, kLand, kHeroFall, kEnemyFall, kMissile };

// The point and normal are the same for every operation, so a different result can come only from
// the operation, the actor or the random state. There is no default case: an Op added without its
// own case would call nothing, and a check that expects silence would still pass.
void Call(GrLogicalMaterialHandler* handler, Op op, GrActor* actor)
{
    const kit::V3d point{10.0f, 0.0f, 20.0f}, normal{0.0f, 1.0f, 0.0f};
    switch (op) {
    case kWalk: handler->OnWalkStep(actor, point, normal); break;
    case kRun: handler->OnRunStep(actor, point, normal); break;
    case kLand: handler->OnLand(actor, point, normal); break;
    case kHeroFall: handler->OnHeroFall(actor, point, normal); break;
    case kEnemyFall: handler->OnEnemyFall(actor, point, normal); break;
    case kMissile: handler->OnMissileImpact(actor, point, normal); break;
    }
}

// The sound names asked to play, in the set's order (the name a source was
// made for is its index in the set's list of names).
std::vector<std::string> Played(KeGroundSoundSet* set, const std::vector<std::string>& names)
{
    std::vector<std::string> played;
    // Sources and names are matched by index alone, so the list must follow the set's order and
    // reach as far as the last source that can be asked to play. In the metal set, a request on
    // source 8 reads as METALLAND.
    for (size_t i = 0; i < set->Sources().size(); ++i)
        if (set->Sources()[i]->m_playRequest)
            played.push_back(names[i]);
    return played;
}

// Played reports every request it finds set, so one left over from an earlier event would be
// counted as the new event's sound.
void Silence(KeGroundSoundSet* set)
{
    for (Pu2dSoundSource* source : set->Sources())
        source->m_playRequest = 0;
}

// The order here has to be the order of the set's sources: four walks, four runs, the landing,
// then the optional falls and impact. With both options that makes 4 + 4 + 1 + 3 + 1 = 13 names,
// and DRASKARFALL1 sits at index 10.
std::vector<std::string> Names(const std::string& prefix, bool falls, bool impact)
{
    std::vector<std::string> names;
    for (const char* what : {"WALK", "RUN"})
        for (int i = 1; i <= 4; ++i)
            names.push_back(prefix + what + std::to_string(i));
    names.push_back(prefix + "LAND");
    if (falls) {
        names.push_back(prefix + "HEROFALL");
        names.push_back(prefix + "DRASKARFALL1");
        names.push_back(prefix + "DRASKARFALL2");
    }
    if (impact)
        names.push_back(prefix + "MISSILEIMPACT");
    return names;
}

class GroundSounds : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedState = BkRandom::s_uniformState;
        m_table = KeGetLogicalMaterialTable();
        // Registration leaves a taken slot as it is, so the table is emptied first to make sure
        // that the objects under test are the ones made here.
        m_table->Clear();
        ASSERT_EQ(KeRegisterGroundMaterialSounds(), 1);
        m_hero = new VarekSolvane();
        BkRefCounted::AddRef(m_hero);
        m_other = new skilltest::NodeActor(skilltest::FrameNode::Create());
        BkRefCounted::AddRef(m_other);
    }
    void TearDown() override
    {
        BkRefCounted::Release(m_other);
        BkRefCounted::Release(m_hero);
        EXPECT_EQ(KeReleaseGroundMaterialSounds(), 1);
        // Goes through every slot of the table, not just the eight that were filled, so a handler
        // left behind anywhere fails the test that left it.
        for (BkInt32 slot = 0; slot < GrLogicalMaterialTable::kSlots; ++slot)
            EXPECT_EQ(m_table->Get(slot), nullptr) << slot;
        BkRandom::s_uniformState = m_savedState;
    }
    // Gives null both for an empty slot and for a handler of another type. Only the table test
    // checks for that; the other tests use the result directly.
    KeGroundSoundSet* Set(BkInt32 slot) { return dynamic_cast<KeGroundSoundSet*>(m_table->Get(slot)); }

    GrLogicalMaterialTable* m_table = nullptr;
    GrActor* m_hero = nullptr;
    GrActor* m_other = nullptr;
    BkUInt32 m_savedState = 0;
};

TEST_F(GroundSounds, TheTableHoldsTheEightMaterialsWithTheirSounds)
{
    EXPECT_EQ(GrGetLogicalMaterialTable(), m_table) << "the engine's skills and weapons consult it";
    struct Case {
        BkInt32 slot;
        const char* className;
        size_t sounds;
    };
    // The counts follow from the sound groups: sand has 8 steps, a landing and 3 falls, which is
    // 12; metal adds an impact for 13; rock has the steps, landing and impact but no falls, which
    // is 10.
    const Case cases[] = {{0, "KeNoGroundSounds", 0},    {1, "KeDustGroundSounds", 4},  {2, "KeDustGroundSounds", 4},
                          {3, "KeDustGroundSounds", 4},  {4, "KeDustGroundSounds", 4},  {5, "KeSandGroundSounds", 12},
                          {6, "KeMetalGroundSounds", 13}, {7, "KeRockGroundSounds", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        KeGroundSoundSet* set = Set(c.slot);
        ASSERT_NE(set, nullptr);
        // The text of a type's name depends on the compiler and may carry extra characters, so the
        // class name is searched for inside it and not compared whole.
        EXPECT_NE(std::string(typeid(*set).name()).find(c.className), std::string::npos);
        EXPECT_EQ(set->Sources().size(), c.sounds);
    }
    // Four dust objects, each its own.
    EXPECT_NE(Set(1), Set(2));
    EXPECT_NE(Set(3), Set(4));
    EXPECT_EQ(m_table->Get(8), nullptr);
}

TEST_F(GroundSounds, EachMaterialPlaysWhatItsOperationAsksForTheHeroAndForOthers)
{
    const std::vector<std::string> dust = {"DUSTWALK1", "DUSTWALK2", "DUSTWALK3", "DUSTWALK4"};
    const std::vector<std::string> sand = Names("SAND", true, false);
    const std::vector<std::string> metal = Names("METAL", true, true);
    const std::vector<std::string> rock = Names("ROCK", false, true);
    struct Case {
        BkInt32 slot;
        const std::vector<std::string>* names;
        Op op;
        const char* hero;   // the group of the sound played for the hero ("" none)
        const char* other;  // for any other actor
    };
    // Steps and landings sound for the hero alone, while falls and missile impacts sound the same
    // for both actors where the material has them. An empty group means that no source at all may
    // be asked.
    const Case cases[] = {
        {1, &dust, kWalk, "DUSTWALK", ""},    {1, &dust, kRun, "", ""},        {1, &dust, kLand, "", ""},
        {3, &dust, kHeroFall, "", ""},        {4, &dust, kEnemyFall, "", ""},  {4, &dust, kMissile, "", ""},
        {4, &dust, kWalk, "DUSTWALK", ""},
        {5, &sand, kWalk, "SANDWALK", ""},    {5, &sand, kRun, "SANDRUN", ""}, {5, &sand, kLand, "SANDLAND", ""},
        {5, &sand, kHeroFall, "SANDHEROFALL", "SANDHEROFALL"},
        {5, &sand, kEnemyFall, "SANDDRASKARFALL", "SANDDRASKARFALL"},
        {5, &sand, kMissile, "", ""},
        {6, &metal, kWalk, "METALWALK", ""},  {6, &metal, kRun, "METALRUN", ""},
        {6, &metal, kLand, "METALLAND", ""},
        {6, &metal, kHeroFall, "METALHEROFALL", "METALHEROFALL"},
        {6, &metal, kEnemyFall, "METALDRASKARFALL", "METALDRASKARFALL"},
        {6, &metal, kMissile, "METALMISSILEIMPACT", "METALMISSILEIMPACT"},
        {7, &rock, kWalk, "ROCKWALK", ""},    {7, &rock, kRun, "ROCKRUN", ""}, {7, &rock, kLand, "ROCKLAND", ""},
        {7, &rock, kHeroFall, "", ""},        {7, &rock, kEnemyFall, "", ""},
        {7, &rock, kMissile, "ROCKMISSILEIMPACT", "ROCKMISSILEIMPACT"},
    };
    for (const Case& c : cases) {
        for (GrActor* actor : {m_hero, m_other}) {
            const std::string group = actor == m_hero ? c.hero : c.other;
            SCOPED_TRACE(std::to_string(c.slot) + " op " + std::to_string(c.op) + (actor == m_hero ? " hero" : " other"));
            KeGroundSoundSet* set = Set(c.slot);
            Silence(set);
            Call(set, c.op, actor);
            const std::vector<std::string> played = Played(set, *c.names);
            if (group.empty()) {
                // The message is evaluated only when the check fails, so front() is never called
                // on an empty list.
                EXPECT_TRUE(played.empty()) << played.front();
            } else {
                ASSERT_EQ(played.size(), 1u);
                // The random state is not set here, so only the group can be predicted and not the
                // variant. SANDRUN3 passes for the group SANDRUN: the first 7 characters match and
                // the length 8 is within 7 + 1.
                EXPECT_EQ(played[0].substr(0, group.size()), group) << played[0];
                // A variant carries one digit after its group; a single sound none.
                EXPECT_LE(played[0].size(), group.size() + 1) << played[0];
            }
        }
    }
    // Material 0 has nothing to play whatever happens on it, and a null actor
    // is nobody's hero.
    for (Op op : {kWalk, kRun, kLand, kHeroFall, kEnemyFall, kMissile})
        Call(Set(0), op, m_hero);
    EXPECT_TRUE(Set(0)->Sources().empty());
    for (Op op : {kWalk, kRun, kLand}) {
        Silence(Set(5));
        Call(Set(5), op, nullptr);
        EXPECT_TRUE(Played(Set(5), sand).empty()) << op;
    }
}

TEST_F(GroundSounds, VariantsComeFromTheSharedUniformStreamAndMayRepeat)
{
    // The uniform stream's next draws, worked out here from its law.
    auto draws = [](BkUInt32 state, int count, int variants) {
        std::vector<int> picks;
        for (int i = 0; i < count; ++i) {
            // Unsigned arithmetic wraps, which gives the generator its modulus. From state 1 the
            // next state is 1664525 + 1013904223 = 1015568748.
            state = state * 1664525u + 1013904223u;
            // The low 23 bits become the mantissa of a float between 1 and 2, so subtracting 1
            // gives a value from 0 up to but not including 1, and the pick stays below the number
            // of variants. State 1015568748 leaves 547180, about 0.065; times 4 and cut to an
            // integer, that is pick 0.
            const BkUInt32 bits = 0x3F800000u | (state & 0x007FFFFFu);
            float u;
            std::memcpy(&u, &bits, sizeof u);
            picks.push_back(int((u - 1.0f) * float(variants)));
        }
        return picks;
    };
    KeGroundSoundSet* metal = Set(6);
    const std::vector<std::string> names = Names("METAL", true, true);
    // A state whose next four walk steps repeat a variant somewhere.
    BkUInt32 seed = 1;
    // Seed 1 already ends the search, since its first two picks are both 0. The repeat matters
    // because a set that avoided playing the same variant twice running would then fail.
    for (;; ++seed) {
        const std::vector<int> picks = draws(seed, 4, 4);
        bool repeated = false;
        for (size_t i = 1; i < picks.size(); ++i)
            repeated = repeated || picks[i] == picks[i - 1];
        if (repeated)
            break;
    }
    const std::vector<int> walks = draws(seed, 4, 4);
    // Set right before the walks, so the first step takes the first predicted draw. Each step must
    // draw exactly once, or the later names no longer match.
    BkRandom::s_uniformState = seed;
    for (int step = 0; step < 4; ++step) {
        Silence(metal);
        Call(metal, kWalk, m_hero);
        // Picks count from 0 and the sound names from 1, so pick 0 is METALWALK1. Comparing whole
        // lists also fails if a second source was asked.
        EXPECT_EQ(Played(metal, names), std::vector<std::string>{"METALWALK" + std::to_string(walks[size_t(step)] + 1)})
            << step;
    }
    // The enemy falls choose between two.
    const BkUInt32 afterWalks = BkRandom::s_uniformState;
    // Predicted from the state the walks left behind, so both kinds of event are shown to share
    // one stream.
    const std::vector<int> falls = draws(afterWalks, 6, 2);
    for (int fall = 0; fall < 6; ++fall) {
        Silence(metal);
        Call(metal, kEnemyFall, m_other);
        EXPECT_EQ(Played(metal, names),
                  std::vector<std::string>{"METALDRASKARFALL" + std::to_string(falls[size_t(fall)] + 1)})
            << fall;
    }
    // Sounds that do not vary draw nothing.
    const BkUInt32 before = BkRandom::s_uniformState;
    Call(metal, kLand, m_hero);
    Call(metal, kMissile, m_other);
    EXPECT_EQ(BkRandom::s_uniformState, before);
}

TEST_F(GroundSounds, ATakenSlotKeepsItsObjectWithTheTablesMessage)
{
    std::vector<GrLogicalMaterialHandler*> before;
    for (BkInt32 slot = 0; slot < 8; ++slot)
        before.push_back(m_table->Get(slot));
    testing::internal::CaptureStdout();
    EXPECT_EQ(KeRegisterGroundMaterialSounds(), 1);
    // The table's messages; the sounds this program has no descriptions of say so too.
    std::string out;
    // The filter works on whole lines and puts each newline back, so the table's message, which
    // itself runs over two lines, comes through unchanged for the comparison.
    std::istringstream lines(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ResourceManager : no description for ", 0) != 0)
            out += line + "\n";
    std::string expected;
    for (int slot = 0; slot < 8; ++slot)
        expected += "Error when trying to register  logical material \n slot " + std::to_string(slot) + " is not empty\n";
    EXPECT_EQ(out, expected);
    for (BkInt32 slot = 0; slot < 8; ++slot)
        EXPECT_EQ(m_table->Get(slot), before[size_t(slot)]) << slot;
}

}  // namespace
