// The new-story and continue-story screens in the real state graph, with the
// game's key bindings and a scratch save folder: the name wheel and the
// first save, the row of save cards, the card moves and the save a card
// loads, and the two seconds of message when there is nothing to continue.
#include "saves/kecontinuestory.h"
#include "saves/kenewstory.h"
#include "saves/kesavemanager.h"
#include "saves/kesavepicture.h"

#include "w2dlistmenu.h"
#include "w2dpictureitem.h"
#include "w2dtextlist.h"

#include "frontendstates.h"
#include "savefolder.h"
#include "scriptedstate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using frontendtest::kSecond;
using frontendtest::PlainTheme;

// Fixture for both story screens. SetUp supplies the texts, the texture, one theme for each screen
// and a reset save manager; a test then enters a screen through the main menu, drives it with key
// taps or frames, and reads the outcome from the current state, the player data and the files in
// the scratch folder.
class StoryScreens : public frontendtest::FrontendStates {
protected:
    void SetUp() override
    {
        FrontendStates::SetUp();
        // The screens' texts get known values here, before a screen is entered, so that the tests
        // can compare whole lines. "Slot" is only a beginning: the screen shows it as "Slot 0".
        for (const auto& [id, text] : std::vector<std::pair<const char*, const char*>>{
                 {"FRONTEND_MC_END_TXT", "END"},
                 {"FRONTEND_MC_ENTERNAME_TXT", "Enter your name"},
                 {"FRONTEND_MC_SAVE_OK_TXT", "Game saved"},
                 {"FRONTEND_MC_SAVE_FAILED_TXT", "Save failed"},
                 {"FRONTEND_MC_SELECTGAME_TXT", "Select a game"},
                 {"FRONTEND_MC_NOSAVE_TXT", "No saved game"},
                 {"FRONTEND_MC_NOTINSERTED_1_TXT", "No save folder"},
                 {"FRONTEND_MC_NOTINSERTED_2_TXT", "Slot"}})
            m_resources.Set(id, text);
        ASSERT_TRUE(m_resources.SetTexture("ID_INVENTORY_UP_SELECTED_TEX", 16, 8, kit::Rgba{90, 90, 90, 255}));
        m_newStoryTheme = new PlainTheme();
        // The pointer is kept as well, so a test can check that its screen's theme is on top of
        // the board control's stack.
        m_frontend->m_boardControl.AddTheme(GameState_BeginNewStory::kTheme, m_newStoryTheme);
        m_continueTheme = new PlainTheme();
        m_frontend->m_boardControl.AddTheme(GameState_ContinueStory::kTheme, m_continueTheme);
        m_saves = KeSaveManager::Instance();
        // The manager comes from a shared instance, so it is reset before and after each test to
        // keep one test's saves out of the next.
        m_saves->Reset();
    }
    void TearDown() override
    {
        m_saves->Reset();
        FrontendStates::TearDown();
    }

    // From the main menu along its link, as a change request makes it.
    template <class Screen>
    Screen* Enter(const char* name)
    {
        GameState* mainMenu = EnterMainMenu();
        // The change is asked of the main menu, so it succeeds only if the menu has a link to that
        // name.
        EXPECT_EQ(mainMenu->ChangeState(name), 1);
        m_frontend->m_currentState = State(name);
        // The cast is unchecked: the Screen type given by the caller has to be the class of the
        // state with this name.
        return static_cast<Screen*>(State(name));
    }
    static std::string LastLine(W2dTextList* list)
    {
        // A missing or empty list reads as an empty string, so a comparison fails with a message
        // instead of crashing the test.
        if (!list || list->GetChildren().empty())
            return "";
        return static_cast<W2dTextGraphicItem*>(list->GetChildren().back())->GetTextItem()->GetText();
    }
    static std::string CardName(KeSavePicture* card) { return card->GetNameLine()->GetTextItem()->GetText(); }
    // A save of the player written as the game writes it.
    void WriteSave(const std::string& player, const std::string& stage, BkInt32 seconds)
    {
        // The save is written from the live player data, so the name, stage and time set here stay
        // in it after the call. A test that writes several saves is left with the values of the
        // last one.
        KePlayerData* data = m_frontend->GetPlayerData();
        data->m_playerName = player;
        data->m_stageName = stage;
        // Seconds are turned into the game's time unit and then narrowed to 32 bits, so only times
        // whose product fits may be passed.
        data->m_timeFromBeginning = BkInt32(seconds * kSecond);
        ASSERT_EQ(m_saves->CreateAndStoreNew(), 1);
        m_saves->Reset();
    }
    // The headers of the save folder, by file name.
    std::map<std::string, KeSaveHeader> Headers()
    {
        std::vector<KeSaveHeader> list;
        EXPECT_EQ(m_saves->ListSaves(list, 0), 1);
        // Looking headers up by file name frees the tests from the order in which the folder is
        // listed.
        std::map<std::string, KeSaveHeader> byFile;
        for (const KeSaveHeader& header : list)
            byFile[header.fileName] = header;
        return byFile;
    }
    // Taps the key `times` times.
    void TapTimes(const char* key, int times)
    {
        for (int i = 0; i < times; ++i)
            Tap(key);
    }

    // As a member it exists before SetUp runs and outlives TearDown, so the manager is reset at
    // both ends while the scratch folder is still there.
    SaveFolder m_folder;
    KeSaveManager* m_saves = nullptr;
    PlainTheme* m_newStoryTheme = nullptr;
    PlainTheme* m_continueTheme = nullptr;
};

TEST_F(StoryScreens, ANameTypedOnTheWheelBecomesTheFirstSaveOnTheTutorialLevel)
{
    auto* screen = Enter<GameState_BeginNewStory>("GAMESTATE_BEGINNEWSTORY");
    EXPECT_NE(Printed().find(Line(screen, "GameState_BeginNewStory INIT !")), std::string::npos);
    EXPECT_EQ(m_frontend->m_boardControl.Stack().back(), m_newStoryTheme);
    // The wheel has 26 letters at 0 to 25, then ".", "_" and END at 26 to 28, the ten digits at 29
    // to 38 and a second "_" at 39, which makes 40. Since "_" stands there twice, the tests check
    // the index as well as the text.
    ASSERT_EQ(screen->m_letters.size(), 40u);
    EXPECT_EQ(screen->m_letters[0], "A");
    EXPECT_EQ(screen->m_letters[25], "Z");
    EXPECT_EQ(screen->m_letters[26], ".");
    EXPECT_EQ(screen->m_letters[27], "_");
    EXPECT_EQ(screen->m_letters[28], "END");
    EXPECT_EQ(screen->m_letters[29], "0");
    EXPECT_EQ(screen->m_letters[38], "9");
    EXPECT_EQ(screen->m_letters[39], "_");
    EXPECT_EQ(screen->m_endIndex, 28);
    EXPECT_EQ(LastLine(screen->m_messageList), "Enter your name");
    ASSERT_NE(screen->m_picture, nullptr);
    // A card 0.25 wide placed at 0.375 has its middle at 0.5, because 0.375 + 0.125 = 0.5.
    EXPECT_FLOAT_EQ(screen->m_picture->GetPosition().x, 0.375f);
    EXPECT_FLOAT_EQ(screen->m_picture->GetPosition().y, 0.2f);
    EXPECT_FLOAT_EQ(screen->m_picture->GetSize().x, 0.25f);
    EXPECT_EQ(CardName(screen->m_picture), "A");

    // The card shows the name typed so far and the candidate after it.
    struct Step {
        const char* key;
        int times;
        const char* card;
    } steps[] = {
        {"VK_RETURN", 1, "AA"}, {"VK_DOWN", 1, "AB"}, {"VK_RETURN", 1, "ABB"},
        {"VK_UP", 2, "AB_"},  // back round the start of the wheel
        {"VK_UP", 11, "ABEND"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.card);
        TapTimes(step.key, step.times);
        EXPECT_EQ(CardName(screen->m_picture), step.card);
    }
    EXPECT_EQ(screen->m_letterIndex, 28);
    // Return on END stores the save instead of typing, and END does not become part of the name:
    // the card read "ABEND" but the player is "AB".
    Tap("VK_RETURN");

    EXPECT_EQ(Current(), State("GAMESTATE_EXECUTESAVEGAME"));
    KePlayerData* data = m_frontend->GetPlayerData();
    EXPECT_EQ(data->m_playerName, "AB");
    EXPECT_EQ(data->m_stageName, "TUTORIAL_LEVEL_CODE");
    // A new story starts its clock at zero, and the saved header below has to agree with the
    // player data.
    EXPECT_EQ(data->m_timeFromBeginning, 0);
    const auto headers = Headers();
    ASSERT_EQ(headers.size(), 1u);
    // The file is named after the player: "Keth_", the typed name, then ".sav".
    ASSERT_EQ(headers.count("Keth_AB.sav"), 1u);
    const KeSaveHeader& saved = headers.at("Keth_AB.sav");
    EXPECT_EQ(saved.stageName, "TUTORIAL_LEVEL_CODE");
    EXPECT_EQ(saved.playerName, "AB");
    EXPECT_EQ(saved.timeFromBeginning, 0);
    EXPECT_EQ(saved.fullGameComplete, 0);
    // Left: its widgets and its button bar are gone.
    EXPECT_EQ(screen->m_picture, nullptr);
    EXPECT_EQ(screen->m_messageList, nullptr);
    // The theme pushed on entry has been taken off again, which leaves the stack empty.
    EXPECT_TRUE(m_frontend->m_boardControl.Stack().empty());
    EXPECT_NE(Printed().find(Line(screen, "GameState_BeginNewStory QUIT !")), std::string::npos);
}

TEST_F(StoryScreens, EndAtOnceSavesAnEmptyName)
{
    auto* screen = Enter<GameState_BeginNewStory>("GAMESTATE_BEGINNEWSTORY");
    // From index 0 the first Up wraps to 39 and the other eleven go down to 28, which is END.
    TapTimes("VK_UP", 12);
    // This has to hold before Return is tapped, since on another entry Return would type a letter
    // instead of saving.
    ASSERT_EQ(screen->m_letterIndex, 28);
    EXPECT_EQ(CardName(screen->m_picture), "END");
    Tap("VK_RETURN");
    EXPECT_EQ(Current(), State("GAMESTATE_EXECUTESAVEGAME"));
    EXPECT_EQ(m_frontend->GetPlayerData()->m_playerName, "");
    // An empty name is accepted and simply leaves nothing between the underscore and the
    // extension.
    EXPECT_TRUE(std::filesystem::exists(m_folder.Folder() / "Keth_.sav"));
    EXPECT_EQ(Headers().count("Keth_.sav"), 1u);
}

TEST_F(StoryScreens, TenLettersLeaveOnlyEndAndDeleteKeepsIt)
{
    auto* screen = Enter<GameState_BeginNewStory>("GAMESTATE_BEGINNEWSTORY");
    // Nine Returns type nine letters, and the card adds the candidate A, so ten are shown while
    // only nine are typed.
    TapTimes("VK_RETURN", 9);
    EXPECT_EQ(screen->m_letterIndex, 0);
    EXPECT_EQ(CardName(screen->m_picture), "AAAAAAAAAA");
    // The tenth letter fills the name, and the wheel jumps from 0 to END by itself.
    Tap("VK_RETURN");
    EXPECT_EQ(screen->m_typedName, "AAAAAAAAAA");
    EXPECT_EQ(screen->m_letterIndex, 28);
    EXPECT_EQ(CardName(screen->m_picture), "AAAAAAAAAAEND");
    // Moving is held on END too.
    Tap("VK_DOWN");
    EXPECT_EQ(screen->m_letterIndex, 28);

    // Delete takes off the last letter but does not move the wheel. It stays on END although there
    // is room for a letter again, so the next Return saves the nine letters.
    Tap("VK_DELETE");
    EXPECT_EQ(screen->m_typedName, "AAAAAAAAA");
    EXPECT_EQ(screen->m_letterIndex, 28);
    EXPECT_EQ(CardName(screen->m_picture), "AAAAAAAAAEND");
    Tap("VK_RETURN");
    EXPECT_EQ(Current(), State("GAMESTATE_EXECUTESAVEGAME"));
    EXPECT_EQ(Headers().count("Keth_AAAAAAAAA.sav"), 1u);
}

TEST_F(StoryScreens, TheWheelWrapsAtBothEnds)
{
    auto* screen = Enter<GameState_BeginNewStory>("GAMESTATE_BEGINNEWSTORY");
    Tap("VK_UP");
    EXPECT_EQ(screen->m_letterIndex, 39);
    // Index 27 shows the same "_", so only the index check above tells that the wheel wrapped to
    // its last entry.
    EXPECT_EQ(CardName(screen->m_picture), "_");
    Tap("VK_DOWN");
    EXPECT_EQ(screen->m_letterIndex, 0);
    EXPECT_EQ(CardName(screen->m_picture), "A");
    // Delete with nothing typed changes nothing.
    Tap("VK_DELETE");
    // The wheel is back at 0 with no letter typed, so Delete has nothing to take off.
    EXPECT_EQ(screen->m_typedName, "");
    // BACK asks for a screen that has no link: one line, the screen stays.
    Tap("VK_BACK");
    EXPECT_EQ(Current(), screen);
    EXPECT_NE(Printed().find("no link to GAMESTATE_MCSELECTION"), std::string::npos);
}

TEST_F(StoryScreens, AFailedFirstSaveSaysSoAndStartsNothing)
{
    // The save folder's place is taken by a file: nothing can be stored.
    std::filesystem::remove_all(m_folder.Folder());
    std::ofstream(m_folder.Folder()) << "not a folder";
    auto* screen = Enter<GameState_BeginNewStory>("GAMESTATE_BEGINNEWSTORY");
    // Twelve Ups reach END, so the Return that follows tries to save an empty name.
    TapTimes("VK_UP", 12);
    Tap("VK_RETURN");
    EXPECT_EQ(Current(), screen);
    EXPECT_EQ(LastLine(screen->m_messageList), "Save failed");
    // The stage name is still empty after the failure, so the tutorial level has not been chosen.
    EXPECT_EQ(m_frontend->GetPlayerData()->m_stageName, "");
    EXPECT_TRUE(screen->m_picture->GetHighlight() && !screen->m_picture->GetHighlight()->IsHidden());
    // The failed save asks for the same unlinked screen as BACK does, which prints the line and
    // leaves the player here.
    EXPECT_NE(Printed().find("no link to GAMESTATE_MCSELECTION"), std::string::npos);
}

TEST_F(StoryScreens, SavesStandAsCardsInARowAndACardLoadsItsPlayersSave)
{
    // The order of these writes matters. Ann's first save, 59 seconds on the old level, is copied
    // to Keth_Zed.sav before her second save replaces Keth_Ann.sav. The copy therefore still names
    // Ann in its header but differs from her own file in stage and time.
    WriteSave("Ann", "OLD_LEVEL_CODE", 59);
    // A file whose header names another player: its card loads that
    // player's own file.
    std::filesystem::copy_file(m_folder.Folder() / "Keth_Ann.sav", m_folder.Folder() / "Keth_Zed.sav");
    WriteSave("Ann", "TUTORIAL_LEVEL_CODE", 3725);
    WriteSave("Bob", "MISSION01_IN_LEVEL_CODE", 0);
    // A save cut short is no card.
    {
        std::ifstream in(m_folder.Folder() / "Keth_Bob.sav", std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // Only the first ten bytes are kept. The temporary stream closes the file within this
        // statement, before the screen reads the folder.
        std::ofstream(m_folder.Folder() / "Keth_Cut.sav", std::ios::binary) << bytes.substr(0, 10);
    }

    auto* screen = Enter<GameState_ContinueStory>("GAMESTATE_CONTINUESTORY");
    EXPECT_NE(Printed().find(Line(screen, "GameState_ContinueStory INIT !")), std::string::npos);
    EXPECT_EQ(m_frontend->m_boardControl.Stack().back(), m_continueTheme);
    EXPECT_EQ(screen->m_noSave, 0);
    EXPECT_EQ(LastLine(screen->m_messageList), "Select a game");
    ASSERT_NE(screen->m_menu, nullptr);
    const std::vector<W2dMenu*>& entries = screen->m_menu->GetEntries();
    // Four files are in the folder, but the cut one gets no entry in the menu or in the list of
    // saves.
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_EQ(screen->m_saves.size(), 3u);
    // The order of the cards is not relied on, so the time lines are gathered by file name and
    // compared as a whole.
    std::map<std::string, std::string> times;  // file -> time line
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* card = static_cast<KeSavePicture*>(entries[i]->GetLabel());
        // Entry i of the menu and save i of the list belong together; finding Zed's card further
        // down depends on this.
        const KeSaveHeader& save = screen->m_saves[i];
        // The card shows the name in the header and not the one in the file name, so two cards
        // read "Ann".
        EXPECT_EQ(CardName(card), save.playerName);
        EXPECT_FLOAT_EQ(card->GetSize().x, 0.25f);
        EXPECT_EQ(card->GetCompleteLine()->GetTextItem()->GetText(), "Full Game Completed : 00%");
        times[save.fileName] = card->GetTimeLine()->GetTextItem()->GetText();
    }
    EXPECT_EQ(times, (std::map<std::string, std::string>{{"Keth_Ann.sav", "Elapsed Time : 01:02:05"},
                                                          {"Keth_Bob.sav", "Elapsed Time : 00:00:00"},
                                                          {"Keth_Zed.sav", "Elapsed Time : 00:00:59"}}));

    // Right (the "previous" command) moves on; with the middle card chosen
    // the three stand side by side from 0.1, 0.275 apart. The moves stop at
    // both ends.
    Tap("VK_RIGHT");
    EXPECT_EQ(screen->m_menu->GetSelectedIndex(), 1);
    // Starting at 0.1, steps of 0.275 give 0.375 and 0.65. With cards 0.25 wide that leaves gaps
    // of 0.025, and the chosen middle card is centred at 0.5.
    const float xs[] = {0.1f, 0.375f, 0.65f};
    for (size_t i = 0; i < 3; ++i) {
        // Each card shows its highlight.
        EXPECT_FALSE(static_cast<KeSavePicture*>(entries[i]->GetLabel())->GetHighlight()->IsHidden()) << i;
        EXPECT_NEAR(entries[i]->GetLabel()->GetPosition().x, xs[i], 1e-6) << i;
        EXPECT_NEAR(entries[i]->GetLabel()->GetPosition().y, 0.2f, 1e-6) << i;
    }
    // Three more moves from index 1 would lead to 4 but stop at 2, the last card. Four moves back
    // from there stop at 0.
    TapTimes("VK_RIGHT", 3);
    EXPECT_EQ(screen->m_menu->GetSelectedIndex(), 2);
    TapTimes("VK_LEFT", 4);
    EXPECT_EQ(screen->m_menu->GetSelectedIndex(), 0);

    // The old copy of Ann's save is chosen: Ann's own file is loaded.
    size_t zed = 0;
    // Zed's place in the row is looked up by file name. The selection is at 0 after the moves
    // above, so that many taps to the right reach the card.
    while (screen->m_saves[zed].fileName != "Keth_Zed.sav")
        ++zed;
    TapTimes("VK_RIGHT", int(zed));
    Tap("VK_RETURN");
    EXPECT_EQ(Current(), State("GAMESTATE_EXECUTESAVEGAME"));
    KePlayerData* data = m_frontend->GetPlayerData();
    EXPECT_EQ(data->m_playerName, "Ann");
    // Player data keeps the file of the chosen card, and the time below is the 59 seconds of that
    // card's header, even though the save that is opened is Ann's own.
    EXPECT_EQ(data->m_pickedSaveFile, "Keth_Zed.sav");
    EXPECT_EQ(data->m_timeFromBeginning, 59 * kSecond);
    EXPECT_EQ(data->m_stageName, "");
    ASSERT_EQ(m_saves->OpenForRead(), 1);
    // This tells the two files apart: the copy carries OLD_LEVEL_CODE, and only Ann's rewritten
    // file has the tutorial level.
    EXPECT_EQ(m_saves->GetHeader().stageName, "TUTORIAL_LEVEL_CODE");
    // Choosing a card leaves the screen, which drops its menu, its list of saves and its theme.
    EXPECT_EQ(screen->m_menu, nullptr);
    EXPECT_TRUE(screen->m_saves.empty());
    EXPECT_TRUE(m_frontend->m_boardControl.Stack().empty());
}

TEST_F(StoryScreens, NothingToContinueShowsWhyForTwoSeconds)
{
    struct Case {
        const char* name;
        bool searchable;  // false: the folder's name is too long to search
        std::vector<std::string> lines;
    } cases[] = {
        {"no save", true, {"No saved game"}},
        {"a folder that cannot be searched", false, {"No save folder", "Slot 0"}},
    };
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv changes the variable.
    const std::string xdg = std::getenv("XDG_DATA_HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tooLong = "/";
        // Each round adds 201 characters, so the path ends up at 5026. That is beyond the 4096
        // Linux allows for a path, while each part of 200 stays within the limit for a single
        // name, so it is the whole path that is refused.
        while (tooLong.size() < 5000)
            tooLong += std::string(200, 'x') + "/";
        setenv("XDG_DATA_HOME", c.searchable ? xdg.c_str() : tooLong.c_str(), 1);
        auto* screen = Enter<GameState_ContinueStory>("GAMESTATE_CONTINUESTORY");
        EXPECT_EQ(screen->m_noSave, 1);
        EXPECT_EQ(screen->m_menu, nullptr);
        const auto& children = screen->m_messageList->GetChildren();
        // Stops the test here if there are too few lines, since the index below subtracts the two
        // sizes and would wrap round.
        ASSERT_GE(children.size(), c.lines.size());
        // The expected lines are matched against the end of the list, so whatever stands above
        // them does not matter.
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(static_cast<W2dTextGraphicItem*>(children[children.size() - c.lines.size() + i])
                          ->GetTextItem()
                          ->GetText(),
                      c.lines[i]);
        // At exactly two seconds the message is still up; one unit of time more sends the player
        // back to the main menu.
        Frame(2 * kSecond);
        EXPECT_EQ(Current(), screen);
        Frame(1);
        EXPECT_EQ(Current(), State("GAMESTATE_MAINMENU"));
        EXPECT_TRUE(m_frontend->m_boardControl.Stack().empty());
        // The state graph is built anew so that the second case starts with fresh screens. The
        // screen pointer of this round must not be used after this.
        m_frontend->DestroyGameStates();
        m_frontend->CreateGameStates();
    }
    // The environment belongs to the whole process, so the scratch value is put back for what runs
    // afterwards.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
}

}  // namespace
