/*
 * Runs the name-entry screen from its widgets to the first save. Init builds the card and the
 * wheel, and Update turns commands into a new wheel index or a changed typed name. After such a
 * change UpdateDisplay has to run, since it brings the index back into range before the wheel is
 * indexed with it. Choosing END leads to ChooseEnd, which fills the player data that the save
 * manager then reads.
 */
#include "saves/kenewstory.h"

#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "frontend/kescreens.h"
#include "saves/kesavemanager.h"
#include "saves/kesavepicture.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextlist.h"

#include <cstdio>

BK_LINK_HOOK(kenewstory)

namespace {

BoardControl* Board()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}

bool Active(BkControlerManager* controls, const char* command)
{
    return controls && controls->GetCommand(command);
}

BkString Character(char c)
{
    char text[2];
    std::snprintf(text, sizeof text, "%c", c);
    return text;
}

}  // namespace

GameState_BeginNewStory::GameState_BeginNewStory() : GameState("GAMESTATE_BEGINNEWSTORY") {}

GameState_BeginNewStory::~GameState_BeginNewStory()
{
    if (m_active)
        Release();
    PrintLifeCycle("GameState_BeginNewStory DESTROYED !");
}

BkInt32 GameState_BeginNewStory::Init()
{
    PrintLifeCycle("GameState_BeginNewStory INIT !");
    GameState::Init();
    // Entered again without leaving: what the last visit built goes first.
    Release();
    KeCreateTitle(m_title, "FRONTEND_TITLE_BEGIN_NEW_STORY_TXT");
    KeCreateMessageList(m_messageList);
    KeCreateLogo(m_logo);
    m_picture = new KeSavePicture("TOTO");
    BkRefCounted::AddRef(m_picture);
    // Opened before it is sized: Open lays the parts out on a card one unit wide.
    m_picture->Open();
    m_picture->SetWidth(0.25f);
    // The left edge that centres a card 0.25 wide: 0.5 - 0.125 = 0.375.
    const kit::V3d centred{0.5f - 0.25f / 2.0f, 0.2f, 0.0f};
    m_picture->SetPosition(&centred);
    // On screen without its highlight, which marks the name as chosen.
    m_picture->Show();
    m_picture->ShowHighlight(0);
    if (BoardControl* board = Board())
        board->PushTheme(kTheme);
    m_messageList->AddLine(KeGetText("FRONTEND_MC_ENTERNAME_TXT"));
    BuildMenu();
    // Release leaves the typed name alone, so the one from the last visit is emptied here.
    m_typedName.clear();
    UpdateDisplay();
    return 1;
}

BkInt32 GameState_BeginNewStory::Quit()
{
    Release();
    if (BoardControl* board = Board())
        board->PopTheme(kTheme);
    PrintLifeCycle("GameState_BeginNewStory QUIT !");
    return 1;
}

BkInt32 GameState_BeginNewStory::BuildMenu()
{
    m_letters.clear();
    m_letterIndex = 0;
    m_endIndex = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        m_letters.push_back(Character(c));
    m_letters.push_back(".");
    m_letters.push_back("_");
    m_endText = KeGetText("FRONTEND_MC_END_TXT");
    // Taken just before END is added, so it is END's own place: the letters, '.' and '_' fill 0 to
    // 27, END is 28, the digits are 29 to 38 and the last '_' is 39.
    m_endIndex = BkInt32(m_letters.size());
    m_letters.push_back(m_endText);
    for (char c = '0'; c <= '9'; ++c)
        m_letters.push_back(Character(c));
    m_letters.push_back("_");
    return 1;
}

BkInt32 GameState_BeginNewStory::UpdateDisplay()
{
    if (m_letters.empty() || !m_picture)
        return 0;
    const BkInt32 count = BkInt32(m_letters.size());
    // Stepping back from 'A' gives -1 and lands on 39; stepping on from 39 gives 40 and lands on
    // 0.
    if (m_letterIndex >= count)
        m_letterIndex = 0;
    else if (m_letterIndex < 0)
        m_letterIndex = count - 1;
    // Comes after the wrap so that it wins over the step: with ten letters typed, previous and
    // next stay on END.
    if (m_typedName.size() >= kMaxNameLength)
        m_letterIndex = m_endIndex;
    m_picture->SetName(m_typedName + m_letters[size_t(m_letterIndex)]);
    return 1;
}

BkInt32 GameState_BeginNewStory::Update()
{
    GameState::Update();
    BkControlerManager* controls = BkControlerManager::Get();
    if (Active(controls, "MENU_CHOOSE") && !m_letters.empty()) {
        const BkString& chosen = m_letters[size_t(m_letterIndex)];
        if (chosen == m_endText) {
            // The frame ends here, so no other command acts on a name already handed over.
            ChooseEnd();
            return 1;
        }
        m_typedName += chosen;
        UpdateDisplay();
    }
    if (Active(controls, "DELETE") && !m_typedName.empty()) {
        m_typedName.pop_back();
        UpdateDisplay();
    }
    if (Active(controls, "MENU_PREVIOUS")) {
        --m_letterIndex;
        UpdateDisplay();
    }
    if (Active(controls, "MENU_NEXT")) {
        ++m_letterIndex;
        UpdateDisplay();
    }
    if (Active(controls, "BACK"))
        ChangeState("GAMESTATE_MCSELECTION");
    return 1;
}

void GameState_BeginNewStory::ChooseEnd()
{
    m_messageList->AddLine("(DEBUG) Name Selected");
    m_picture->SetName(m_typedName);
    m_picture->ShowHighlight(1);
    // Filled before the save is made: CreateAndStoreNew takes the stage, the name and the time
    // from the player data of the front end's current state.
    if (m_playerData) {
        m_playerData->m_stageName = kFirstStage;
        m_playerData->m_playerName = m_typedName;
        m_playerData->m_timeFromBeginning = 0;
    }
    if (KeSaveManager::Instance()->CreateAndStoreNew()) {
        m_messageList->AddLine(KeGetText("FRONTEND_MC_SAVE_OK_TXT"));
        ChangeState("GAMESTATE_EXECUTESAVEGAME");
        return;
    }
    m_messageList->AddLine(KeGetText("FRONTEND_MC_SAVE_FAILED_TXT"));
    GameState::Update();
    // Takes back the stage set above, so a failed save leaves no stage name behind.
    if (m_playerData)
        m_playerData->m_stageName.clear();
    ChangeState("GAMESTATE_MCSELECTION");
}

void GameState_BeginNewStory::Release()
{
    KeReleaseWidget(m_messageList);
    KeReleaseWidget(m_title);
    KeReleaseWidget(m_logo);
    KeReleaseWidget(m_picture);
    m_letters.clear();
}
