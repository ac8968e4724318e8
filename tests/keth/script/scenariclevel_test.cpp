// The functions that load a level's data, end the stage, switch command
// contexts and play the script's own 2D sounds.
#include "scenarictest.h"
#include "../../purple/purple_fixtures.h"

#include "script/kescenaric.h"

#include "bkcontrolermanager.h"
#include "bkref.h"
#include "herostandin.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "pybkrootobject.h"

#include <string>

namespace {

using Level = ScenaricTest;

}  // namespace

TEST_F(Level, LoadersAnswerZeroForWhatTheyCannotLoad)
{
    // A name that finds no resource is an ordinary answer of 0, not an exception, so a script can
    // test the result. Only an argument of the wrong type raises, as the last check shows.
    struct Case {
        const char* call;
        const char* answer;
    } cases[] = {
        {"scenaric.LoadAStar('NO_SUCH_GRASTAR')", "0"},
        {"scenaric.LoadScenaricData('NO_SUCH_SCDATABASE')", "0"},  // no path finder
        {"scenaric.LoadDofs('NO_SUCH_DOF')", "0"},
        {"scenaric.LoadLevel('NO_SUCH_W3DLEVEL')", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repr(c.call), c.answer) << c.call;
    spy->SetScene(nullptr);
    EXPECT_EQ(Repr("scenaric.LoadAStar('ANY_GRASTAR')"), "0");  // before any level: no scene
    // rfind with position 0 can match only at the start, so this checks the kind of error and
    // leaves the rest of its text open.
    EXPECT_EQ(ErrorOf("scenaric.LoadLevel(5)").rfind("TypeError", 0), 0u);
}

TEST_F(Level, TheLaterStageResultWinsAndNoHeroMeansNoResult)
{
    EXPECT_EQ(Repr("scenaric.LevelComplete()"), "None");  // no hero yet: nothing happens
    stagetest::StandInHero* hero = stagetest::StandInHero::Join();
    ASSERT_NE(hero, nullptr);
    // The word starts at 0, and below a failure writes 1 and a completion 2. No frame runs between
    // the calls, so each check reads what the call itself stored.
    EXPECT_EQ(hero->m_gameStateWord, 0);
    Script("scenaric.LevelFailed()\n");
    EXPECT_EQ(hero->m_gameStateWord, 1);
    Script("scenaric.LevelComplete()\n");  // failed then complete in one frame: victory
    EXPECT_EQ(hero->m_gameStateWord, 2);
}

TEST_F(Level, CommandContextsPopOnlyFromTheTop)
{
    BkControlerManager* controls = BkControlerManager::Instance();
    Script("scenaric.PushCommandContext('scenaric-a')\nscenaric.PushCommandContext('scenaric-b')\n");
    // Read after both pushes, so it stands for 'scenaric-b'; a refused pop must leave it as it is.
    const BkUInt32 top = controls->CurrentContext();
    // The first name is on the stack but lies under 'scenaric-b'; the second is not on it at all.
    // Both get the same error.
    for (const char* call : {"scenaric.PopCommandContext('scenaric-a')", "scenaric.PopCommandContext('never-pushed')"}) {
        EXPECT_EQ(ErrorOf(call), "TypeError: Unable to Reset command context") << call;
        EXPECT_EQ(controls->CurrentContext(), top) << call;
    }
    // Popped in the reverse order of the pushes, which also keeps the shared manager from carrying
    // these contexts into later tests.
    Script("scenaric.PopCommandContext('scenaric-b')\nscenaric.PopCommandContext('scenaric-a')\n");
    EXPECT_NE(controls->CurrentContext(), top);
}

TEST_F(Level, PreloadingAnEmptyListRaises)
{
    EXPECT_EQ(ErrorOf("scenaric.PrealoadStageData('')"), "TypeError: Unable to preload data");
}

TEST_F(Level, TextureDictionariesOpenAndClose)
{
    // Python evaluates a tuple from left to right, so the open runs before the close.
    EXPECT_EQ(Repr("(scenaric.PyOpenTextureDictionary('SCENARIC_TXD'), "
                   "scenaric.PyCloseTextureDictionary('SCENARIC_TXD'))"),
              "(None, None)");
}

namespace {

struct Sounds : ScenaricTest {
    void SetUp() override
    {
        PuSoundManager* sounds = PuSoundManager::Instance();
        // The manager is shared between tests, so it is initialised only when an earlier one has
        // not left it ready.
        if (sounds->GetState() != kPuStateReady)
            sounds->Init();
        ASSERT_EQ(sounds->GetState(), kPuStateReady);
        // The name must be registered before the script below creates a sound from it.
        purple_test::RegisterSound("SCENARIC_S2DSB", purple_test::ShortSound(3));
        ScenaricTest::SetUp();
        Script("s = scenaric.Create2dSound('SCENARIC_S2DSB')\n");
    }
    // The pointer is borrowed: the script's `s` keeps the source alive, so it must not be used
    // after `del s`.
    Pu2dSoundSource* Source() { return BkCast<Pu2dSoundSource>(PyBkRootObject_AsBkRootPtr(MainObject("s"))); }
};

}  // namespace

TEST_F(Sounds, VolumesAreClampedToTheBuffersRange)
{
    Pu2dSoundSource* source = Source();
    ASSERT_NE(source, nullptr);
    BkUInt32 third = 0;
    EXPECT_EQ(source->GetParam3(&third), 1);
    EXPECT_EQ(third, 1u);
    struct Case {
        int set;
        // 500 is cut to 0, -20000 is raised to -10000, and -700 lies inside the range and stays.
        BkInt32 read;
    } cases[] = {{500, 0}, {-20000, -10000}, {-700, -700}};
    for (const Case& c : cases) {
        Script(("scenaric.SoundSetVolume(s, " + std::to_string(c.set) + ")\n").c_str());
        // 1 is outside the range, so a GetVolume that wrote nothing would fail every case.
        BkInt32 volume = 1;
        source->GetVolume(&volume);
        EXPECT_EQ(volume, c.read) << c.set;
    }
}

TEST_F(Sounds, StartStopAndTheLastReferenceEndingTheSound)
{
    Pu2dSoundSource* source = Source();
    ASSERT_NE(source, nullptr);
    // This reference watches the source without keeping it alive; otherwise it could not turn
    // invalid after `del s`.
    BkRef held(source);
    EXPECT_EQ(Repr("scenaric.Stop2dSound(s)"), "None");  // never started
    Script("scenaric.Start2dSound(s)\n");
    EXPECT_EQ(source->m_playRequest, 1);
    // Started again so that the sound has a play request when its last reference goes.
    Script("scenaric.Stop2dSound(s)\nscenaric.Start2dSound(s)\n");
    Script("del s\n");  // the last reference: stopped and freed
    EXPECT_FALSE(held.IsValid());
    for (const char* call : {"scenaric.Start2dSound(5)", "scenaric.Stop2dSound('x')", "scenaric.SoundSetVolume(None, 0)"})
        EXPECT_EQ(ErrorOf(call).rfind("TypeError", 0), 0u) << call;
}
