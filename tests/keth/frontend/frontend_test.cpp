/*
 * Exercises three front-end services against a headless renderer and real temporary files: the
 * screen fader, the loading screen and the preloading of a stage's resource list. The fader tests
 * follow one item on and off the renderer's screen list, where a fade puts it and a later frame
 * may take it away. The loading and preload tests register files with the shared resource manager,
 * then check what is built or held. Renderer, clock, resource manager and library set are shared
 * instances, so the order of set-up and clean-up matters.
 */
#include "frontend/kefrontend.h"

#include "bkrealtimer.h"
#include "bkroot.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "wrenderer.h"

#include "host/counter.h"

#include "headlessrenderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using FrontendScreen = frontendtest::HeadlessRenderer;

// The renderer shut down and opened again under a front end that keeps its
// fader: the fader left the old screen list with it, is released and made
// again without one, and shows on the new list at the next fade.
TEST_F(FrontendScreen, TheFaderOutlivesARendererShutDownAndOpenedAgain)
{
    KeFrontend frontend;
    frontend.CreateScreenFader();
    // Durations are in counter ticks: S2dFrequency() ticks make one second, so this fade lasts
    // half a second.
    frontend.FadeOut(S2dFrequency() / 2, 1);
    ASSERT_TRUE(OnScreen(frontend.GetScreenFader()));
    WRenderer::Get()->Shutdown();
    ASSERT_EQ(Screen(), nullptr);
    EXPECT_FALSE(frontend.GetScreenFader()->IsAttached());
    frontend.CreateScreenFader();  // releases the old one with no list to leave
    ASSERT_NE(frontend.GetScreenFader(), nullptr);
    OpenRenderer();
    ASSERT_NE(Screen(), nullptr);
    frontend.FadeIn(S2dFrequency() / 2, 1);
    EXPECT_TRUE(OnScreen(frontend.GetScreenFader()));
    // Here the fader is released while it is on a live screen list, the opposite of the release
    // made after the shutdown.
    frontend.ReleaseScreenFader();
    EXPECT_EQ(frontend.GetScreenFader(), nullptr);
}

TEST_F(FrontendScreen, AFinishedFadeInLeavesTheScreenAFinishedFadeOutStays)
{
    // The manual counter starts at 0 and runs at the frequency the fades use, so the test alone
    // decides when a fade has run its time.
    host::UseManualCounter(S2dFrequency(), 0);
    BkRealTimer* clock = BkRealTimer::Instance();
    // The clock is a shared instance that may hold readings of the real counter. It is restarted
    // after the counters are switched so that its elapsed time is measured on the manual one.
    clock->m_stopwatch.Reset();
    clock->m_stopwatch.Start();
    clock->m_lastReading = 0;
    KeFrontend frontend;
    frontend.CreateScreenFader();
    S2dWipe* fader = frontend.GetScreenFader();
    ASSERT_NE(fader, nullptr);
    // Creating the fader does not list it; the first fade does.
    EXPECT_FALSE(OnScreen(fader));
    EXPECT_EQ(fader->GetCurrentValue(), 0.0f);

    struct Case {
        const char* what;
        bool fadeIn;
        bool staysAfterward;
    } cases[] = {
        {"fade-in", true, false},
        {"fade-out", false, true},
        {"fade-in again", true, false},
    };
    // The rows depend on their order: the last fade-in starts with the fader still listed from the
    // fade-out, while the first starts with it off the list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BkInt64 halfSecond = S2dFrequency() / 2;
        if (c.fadeIn)
            frontend.FadeIn(halfSecond, 1);
        else
            frontend.FadeOut(halfSecond, 1);
        EXPECT_TRUE(OnScreen(fader));
        EXPECT_EQ(frontend.m_faderCovering, c.fadeIn ? 0 : 1);
        // Running: the frame keeps it.
        EXPECT_EQ(frontend.Update(), 1);
        EXPECT_TRUE(OnScreen(fader));
        // The real clock a second on: the run ends at the next draw.
        host::AdvanceManualCounter(2 * halfSecond);
        // The counter has moved by twice the fade's length, yet the value must end at exactly 0 or
        // 1. The order counts: the clock takes the new reading, the draw finishes the fade, and
        // only then can the front end's update act on a finished fader.
        BkRealTimer::Instance()->Update();
        WRenderer::Get()->ShowScreen();
        ASSERT_EQ(fader->IsDone(), 1);
        EXPECT_EQ(fader->GetCurrentValue(), c.fadeIn ? 0.0f : 1.0f);
        EXPECT_EQ(frontend.Update(), 1);
        EXPECT_EQ(OnScreen(fader), c.staysAfterward);
    }
    // The test gives up the fader by hand, then clears the pointer so that the front end does not
    // keep one to a released item.
    WRenderer::Get()->GetScreenItems()->Remove(fader);
    BkRefCounted::Release(fader);
    frontend.m_screenFader = nullptr;
    // The stopwatch is cleared before the real counter returns, so no manual reading is mixed with
    // real ones later.
    clock->m_stopwatch.Reset();
    host::UseRealCounter();
}

TEST_F(FrontendScreen, TheLoadingFrameDrawsItsItemsOnceAndReleasesThem)
{
    // The process id keeps test processes running at the same time from sharing the file.
    const fs::path text = fs::temp_directory_path() / ("keth_loading_" + std::to_string(getpid()) + ".txt");
    std::ofstream(text) << "Loading the platform";
    ResourceManager::Instance()->SetDescription("TEST_LOADING_TXT", text.string().c_str(), 0);

    // The items at -100 and 100 are there in each row; a picture adds one at 0 and a text one at
    // 101. An unknown text id still adds its item, with an empty string, whereas an empty id adds
    // none.
    struct Case {
        const char* picture;
        const char* text;
        std::vector<BkInt32> priorities;
        const char* shownText;
    } cases[] = {
        {"", "", {-100, 100}, nullptr},
        {"ID_MISSION_TEX", "", {-100, 0, 100}, nullptr},
        {"", "TEST_LOADING_TXT", {-100, 100, 101}, "Loading the platform"},
        {"ID_MISSION_TEX", "TEST_LOADING_TXT", {-100, 0, 100, 101}, "Loading the platform"},
        {"", "NO_SUCH_TXT", {-100, 100, 101}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " / " + c.text);
        std::vector<S2dItem*> items = KeFrontend::BuildLoadingItems(c.picture, c.text);
        std::vector<BkInt32> priorities;
        for (S2dItem* item : items)
            priorities.push_back(item->GetPriority());
        EXPECT_EQ(priorities, c.priorities);
        if (c.shownText) {
            // The text has the highest priority and the list is in ascending order, so it is the
            // last item.
            auto* shown = dynamic_cast<S2dText*>(items.back());
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->GetText(), c.shownText);
        }
        for (S2dItem* item : items) {
            // The caller receives the single reference to each item and must release it.
            EXPECT_EQ(item->m_refCount, 1);
            BkRefCounted::Release(item);
        }

        // One frame shown; the screen list as it was.
        const size_t listed = WRenderer::Get()->GetScreenItems()->Items().size();
        // The device's count runs on from earlier frames, so only the difference of one is
        // checked.
        const int32_t shows = m_device->ShowCount();
        KeFrontend frontend;
        frontend.DisplayLoadingScreen(c.picture, c.text);
        EXPECT_EQ(WRenderer::Get()->GetScreenItems()->Items().size(), listed);
        EXPECT_EQ(m_device->ShowCount(), shows + 1);
    }
    fs::remove(text);
}

// The list preloader over a fake resource type.
TEST(PreloadStageData, LoadsTheListedResourcesUpToTheFirstEmptyLine)
{
    bktest::FakeResource::Reset();
    bktest::ScopedResourceType fake("FAKE", bktest::FakeResource::Create);
    const fs::path folder = fs::temp_directory_path() / ("keth_preload_" + std::to_string(getpid()));
    fs::create_directories(folder);
    ResourceManager* resources = ResourceManager::Instance();
    for (const char* id : {"FIRST_FAKE", "SECOND_FAKE", "THIRD_FAKE"}) {
        const fs::path file = folder / (std::string(id) + ".bin");
        std::ofstream(file) << id;
        resources->SetDescription(id, file.string().c_str(), 0);
    }
    const fs::path list = folder / "stage.lst";
    // Only the first word of a line is the id, and the empty line ends the list, so two resources
    // are loaded and THIRD_FAKE is not.
    std::ofstream(list) << "FIRST_FAKE\nSECOND_FAKE extra words\n\nTHIRD_FAKE\n";
    resources->SetDescription("TEST_STAGE_LST", list.string().c_str(), 0);

    RdResourceLibrarySet* set = RdResourceLibrarySet::Instance();
    struct Case {
        const char* listId;
        BkInt32 answer;
        size_t held;
    } cases[] = {
        {"", 0, 1},
        {"UNKNOWN_LST", 0, 1},
        {"TEST_STAGE_LST", 1, 2},
    };
    KeFrontend frontend;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listId);
        // Something held before: kept by the refused lists, emptied by a list
        // whose file is known.
        set->Clear();
        // THIRD_FAKE stands below the list's empty line, so one count catches two mistakes:
        // keeping the old content or reading past the empty line would each give 3 instead of 2.
        set->Add("THIRD_FAKE");
        EXPECT_EQ(frontend.PreloadStageData(c.listId), c.answer);
        EXPECT_EQ(set->Count(), c.held);
        if (c.answer) {
            EXPECT_NE(set->Find("FIRST_FAKE"), nullptr);
            EXPECT_NE(set->Find("SECOND_FAKE"), nullptr);
        }
    }
    // The states' loader empties the set before its checks.
    set->Add("THIRD_FAKE");
    // PreloadStageData refused this same id and kept the held resource; here the answer is also 0,
    // but the count drops from 1 to 0.
    EXPECT_EQ(KeLoadResourceList("UNKNOWN_LST", 1), 0);
    EXPECT_EQ(set->Count(), 0u);
    // The set outlives the test, so it is emptied while the fake resource type is still in scope.
    set->Clear();
    fs::remove_all(folder);
}

}  // namespace
