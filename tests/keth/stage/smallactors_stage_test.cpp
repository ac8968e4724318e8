// The game's actors in the running game: level scripts create every game
// actor class by its name, and the front end's pool plays short sounds in
// turn.
#include "actors/kesmallactors.h"
#include "stagerunner.h"

#include "pusoundbuffer.h"
#include "pusoundsource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

}  // namespace

// The game's actor classes, as level scripts name them in `actors_type`,
// with the class record their actors answer: each its own, so that an
// inventory's save can make the actor again by that name. Every game actor
// class has its line here.
struct GameClass {
    const char* name;
    const char* record;
};
const GameClass kGameClasses[] = {
    {"VarekSolvane", "VarekSolvane"},
    {"KeCodePanelActor", "KeCodePanelActor"},
    {"KeCrateActor", "KeCrateActor"},
    {"KeLadderActor", "KeLadderActor"},
    {"KtWeaponExplosion", "KtWeaponExplosion"},
    {"KtWeaponSkarn", "KtWeaponSkarn"},
    {"KtWeaponLaser", "KtWeaponLaser"},
    {"KtWeaponVexel", "KtWeaponVexel"},
    {"KtPerforatingGun", "KtPerforatingGun"},
    {"KtPerforatingRifle", "KtPerforatingRifle"},
    {"KeBurrower", "KeBurrower"},
    {"KeDestructiveDecoration", "KeDestructiveDecoration"},
    {"KeDestructivePillar", "KeDestructivePillar"},
    {"KeDestructiveWall", "KeDestructiveWall"},
};

TEST(StageSmallActors, ALevelScriptCreatesEachGameClassByItsName)
{
    StageRunner runner;
    std::string names;
    for (const GameClass& c : kGameClasses)
        names += std::string("'") + c.name + "', ";
    ASSERT_TRUE(runner.EnterScript("", "import scenaric, actors_type\n"
                                       "class Thing: pass\n"
                                       "made = []\n"
                                       "for name in (" + names + "):\n"
                                       "    thing = Thing()\n"
                                       "    scenaric.CreateActor(thing, getattr(actors_type, name), lambda: 1)\n"
                                       "    made.append(thing)\n"
                                       "print('made', len(made))\n"));
    ASSERT_TRUE(runner.Step(2));
    const size_t count = sizeof(kGameClasses) / sizeof(kGameClasses[0]);
    EXPECT_NE(runner.Printed().find("made " + std::to_string(count) + "\n"), std::string::npos) << runner.Printed();
    // The level holds one actor of each class (the hero as the scheduler's hero).
    std::vector<GrActor*> actors = runner.Actors();
    if (runner.Hero() && std::find(actors.begin(), actors.end(), runner.Hero()) == actors.end())
        actors.push_back(runner.Hero());
    std::vector<std::string> made, expected;
    for (GrActor* actor : actors)
        made.push_back(actor->GetClassRecord()->Name());
    for (const GameClass& c : kGameClasses)
        expected.push_back(c.record);
    std::sort(made.begin(), made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    for (GrActor* actor : actors) {
        if (auto* panel = BkCast<KeCodePanelActor>(actor)) {
            EXPECT_EQ(panel->GetCodeState(), -1);
        }
    }
    runner.Leave();
}

TEST(StageSmallActors, PooledSoundsGoToTheSourcesInTurnAndTheTwentyFirstToTheFirst)
{
    StageRunner runner;
    KeFrontend* frontend = KeFrontend::Get();
    ASSERT_NE(frontend, nullptr);
    ASSERT_EQ(frontend->m_pooledSources.size(), size_t(KeFrontend::kPooledSourceCount));
    const size_t start = frontend->m_nextPooledSource;
    auto source = [&](size_t call) { return frontend->m_pooledSources[(start + call) % 20]; };
    // Two sounds in one frame: two sources, both asked to play their own sound.
    EXPECT_EQ(frontend->KePlayNextPooledSound("ID_MENUCLICK_S2DSB"), 1);
    EXPECT_EQ(frontend->KePlayNextPooledSound("ID_WEAPON_CLICK_S2DSB"), 1);
    for (size_t call : {size_t(0), size_t(1)}) {
        Pu2dSoundSource* played = source(call);
        ASSERT_NE(played->m_buffer, nullptr) << call;
        EXPECT_EQ(played->m_buffer->m_name, call == 0 ? "ID_MENUCLICK_S2DSB" : "ID_WEAPON_CLICK_S2DSB");
        EXPECT_EQ(played->m_playRequest, 1);
    }
    // Eighteen more go round the pool; the twenty-first reuses the first source.
    for (int call = 2; call < 20; ++call)
        frontend->KePlayNextPooledSound("ID_MENUCLICK_S2DSB");
    EXPECT_EQ(frontend->m_nextPooledSource, start);
    EXPECT_EQ(frontend->KePlayNextPooledSound("ID_WEAPON_CLICK_S2DSB"), 1);
    EXPECT_EQ(source(0)->m_buffer->m_name, "ID_WEAPON_CLICK_S2DSB");
    EXPECT_EQ(frontend->m_nextPooledSource, (start + 1) % 20);
    // A sound that does not exist leaves its source silent; the turn moves on.
    EXPECT_EQ(frontend->KePlayNextPooledSound("NO_SUCH_S2DSB"), 1);
    EXPECT_EQ(source(1)->m_buffer, nullptr);
    EXPECT_EQ(frontend->m_nextPooledSource, (start + 2) % 20);
    runner.Step(1);
}
