// The small game actors in the running game: level scripts create them by
// class name, and the front end's pool plays short sounds in turn.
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

TEST(StageSmallActors, ALevelScriptCreatesEachClassByItsName)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterScript("", "import scenaric, actors_type\n"
                                       "class Thing: pass\n"
                                       "made = []\n"
                                       "for name in ('KeCodePanelActor', 'KeCrateActor', 'KeLadderActor'):\n"
                                       "    thing = Thing()\n"
                                       "    scenaric.CreateActor(thing, getattr(actors_type, name), lambda: 1)\n"
                                       "    made.append(thing)\n"
                                       "print('made', len(made))\n"));
    ASSERT_TRUE(runner.Step(2));
    EXPECT_NE(runner.Printed().find("made 3\n"), std::string::npos) << runner.Printed();
    std::vector<std::string> names;
    for (GrActor* actor : runner.Actors())
        names.push_back(actor->GetClassRecord()->Name());
    for (const char* name : {"KeCodePanelActor", "KeCrateActor", "KeLadderActor"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    for (GrActor* actor : runner.Actors()) {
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
