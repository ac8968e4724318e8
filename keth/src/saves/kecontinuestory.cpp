/*
 * Runs the screen on which the player picks a saved game. Init creates the widgets and BuildMenu
 * fills m_saves and makes a card for each header. Update steps the menu; choosing a card calls
 * KeContinueSaveChosen, which leaves the file name in the player data, where Update finds it and
 * loads the save. When BuildMenu fails, m_noSave turns Update into a timed wait instead.
 */
#include "saves/kecontinuestory.h"

#include "frontend/kefrontend.h"
#include "frontend/kemenucallbacks.h"
#include "frontend/keplayerdata.h"
#include "frontend/kescreens.h"
#include "saves/kesavepicture.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "s2ditem.h"
#include "w2dlistmenu.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextlist.h"

BK_LINK_HOOK(kecontinuestory)

namespace {

BoardControl* Board()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}

}  // namespace

BkInt32 KeContinueSaveChosen(void* header)
{
    const auto* save = static_cast<const KeSaveHeader*>(header);
    KeFrontend* frontend = KeFrontend::Get();
    GameState* current = frontend ? frontend->GetCurrentState() : nullptr;
    KePlayerData* data = current ? current->m_playerData : nullptr;
    // On this way out the player data is left untouched.
    if (!save || !data)
        return 0;
    data->m_stageName.clear();
    // A non-empty name here is the signal that makes Update load the save.
    data->m_pickedSaveFile = save->fileName;
    data->m_playerName = save->playerName;
    data->m_timeFromBeginning = save->timeFromBeginning;
    return 1;
}

GameState_ContinueStory::GameState_ContinueStory() : GameState("GAMESTATE_CONTINUESTORY") {}

GameState_ContinueStory::~GameState_ContinueStory()
{
    if (m_active)
        Release();
    PrintLifeCycle("GameState_ContinueStory DESTROYED !");
}

BkInt32 GameState_ContinueStory::Init()
{
    PrintLifeCycle("GameState_ContinueStory INIT !");
    GameState::Init();
    // Entered again without leaving: what the last visit built goes first.
    Release();
    m_waitStart = 0;
    m_noSave = 0;
    if (BoardControl* board = Board())
        board->PushTheme(kTheme);
    KeCreateTitle(m_title, "FRONTEND_TITLE_CONTINUE_STORY_TXT");
    // Must exist before BuildMenu runs, which writes its reasons for failing into this list.
    KeCreateMessageList(m_messageList);
    KeCreateLogo(m_logo);
    if (!BuildMenu()) {
        m_noSave = 1;
        m_waitStart = S2dNow();
    }
    // The prompt to select appears only above real cards; otherwise BuildMenu has already added
    // its own message.
    if (!m_noSave)
        m_messageList->AddLine(KeGetText("FRONTEND_MC_SELECTGAME_TXT"));
    return 1;
}

BkInt32 GameState_ContinueStory::Quit()
{
    Release();
    if (BoardControl* board = Board())
        board->PopTheme(kTheme);
    PrintLifeCycle("GameState_ContinueStory QUIT !");
    return 1;
}

BkInt32 GameState_ContinueStory::BuildMenu()
{
    GameState::Update();
    // The old cards go before m_saves is cleared, since they point at its headers.
    KeDestroyMenu(m_menu);
    m_saves.clear();
    const BkInt32 slot = m_playerData ? m_playerData->m_saveSlot : 0;
    // A 0 here is a failed listing, which is kept apart from a listing that worked but found no
    // saves.
    if (!KeSaveManager::Instance()->ListSaves(m_saves, slot)) {
        m_messageList->AddLine(KeGetText("FRONTEND_MC_NOTINSERTED_1_TXT"));
        // Slots count from 0 but the text counts from 1, so slot 0 is shown as 1.
        m_messageList->AddLine(KeGetText("FRONTEND_MC_NOTINSERTED_2_TXT") + " " + KeIntToText(slot + 1));
        return 0;
    }
    if (m_saves.empty()) {
        m_messageList->AddLine(KeGetText("FRONTEND_MC_NOSAVE_TXT"));
        return 0;
    }

    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    m_menu = root;
    // By reference, because each card is given the address of its header inside m_saves. Adding to
    // or clearing the vector while the cards exist would leave those pointers dangling.
    for (KeSaveHeader& save : m_saves) {
        auto* card = new KeSavePicture("TOTO");
        BkRefCounted::AddRef(card);
        card->Open();
        card->SetWidth(kCardWidth);
        card->SetName(save.playerName);
        card->SetElapsedTime(BkInt64(save.timeFromBeginning));
        card->SetFullGameComplete(save.fullGameComplete);
        card->ShowHighlight(1);
        KeAddMenuWidget(root, card, KeContinueSaveChosen, &save);
        // The local reference was only needed during the set-up; the menu has the card now.
        BkRefCounted::Release(card);
    }
    const kit::V3d position{kFirstCardX, kCardY, 0.0f};
    root->SetPosition(&position);
    // The step from one card to the next is 0.25 + 0.025 = 0.275, which puts the left edges at
    // 0.1, 0.375, 0.65.
    const kit::V3d spacing{kCardWidth + kCardGap, 0.0f, 0.0f};
    root->SetSpacing(&spacing);
    root->SetStyle(W2dMenu::kStyleSelected, KeMenuItemWhite);
    root->SetStyle(W2dListMenu::kStyleAfter, KeMenuItemDimmed);
    root->SetStyle(W2dListMenu::kStyleBefore, KeMenuItemDimmed);
    // The key bindings name these two the other way round: the command
    // called "previous" moves on to the following card.
    root->SetNextCommand("MENU_KESAVE_PREVIOUS");
    root->SetPreviousCommand("MENU_KESAVE_NEXT");
    root->Show();
    return 1;
}

BkInt32 GameState_ContinueStory::Update()
{
    GameState::Update();
    // Emptied before the menu is stepped, so a name found further down was picked in this very
    // frame and is not left over from earlier.
    if (m_playerData)
        m_playerData->m_pickedSaveFile.clear();
    if (m_noSave) {
        // Compares clock ticks: at 1000 ticks a second the message stays up to a difference of
        // 2000 and the change comes at 2001.
        if (S2dNow() - m_waitStart <= kNoSaveSeconds * S2dFrequency())
            return 1;
        // Back by name to where the screen was entered from.
        if (m_previousState)
            ChangeState(m_previousState->GetName());
        return 1;
    }
    if (m_menu) {
        W2dMenu* active = m_menu->Update();
        // Without a menu level from this step the frame ends here, before a pick or BACK is looked
        // at.
        if (!active)
            return 1;
        m_menu = active;
    }
    // A copy, so the name stays valid whatever loading does to the player data.
    const BkString picked = m_playerData ? m_playerData->m_pickedSaveFile : BkString();
    if (picked.empty()) {
        // BACK is read only when no card was picked, so a pick in the same frame wins.
        BkControlerManager* controls = BkControlerManager::Get();
        if (controls && controls->GetCommand("BACK"))
            ChangeState("GAMESTATE_MCSELECTION");
        return 1;
    }
    m_messageList->AddLine(picked);
    KeSaveManager::Instance()->Load(picked);
    // m_playerData cannot be null here, since without it picked would be empty.
    m_playerData->m_stageName.clear();
    ChangeState("GAMESTATE_EXECUTESAVEGAME");
    return 1;
}

// Shared by Init, Quit and the destructor. The menu is destroyed before m_saves is cleared because
// its cards point into that vector.
void GameState_ContinueStory::Release()
{
    KeReleaseWidget(m_messageList);
    KeReleaseWidget(m_title);
    KeReleaseWidget(m_logo);
    KeDestroyMenu(m_menu);
    m_saves.clear();
}
