// The continue-story screen: one save card per readable save file, in a row
// from the left; choosing a card loads that save and enters its stage
// through the save-execution state. Without a save to show it says why and
// returns to the main menu two seconds later.
#pragma once

#include "frontend/gamestate.h"
#include "saves/kesavemanager.h"

#include <vector>

class W2dMenu;
class W2dPictureItem;
class W2dTextGraphicItem;
class W2dTextList;

class GameState_ContinueStory : public GameState {
public:
    // The button bar with Back.
    static constexpr BkInt32 kTheme = 2;
    // Real-time seconds the "no save" message stays before the way back.
    static constexpr BkInt64 kNoSaveSeconds = 2;
    // The cards: the first row's left edge, their width and the gap.
    static constexpr float kFirstCardX = 0.1f;
    static constexpr float kCardY = 0.2f;
    static constexpr float kCardWidth = 0.25f;
    static constexpr float kCardGap = 0.025f;

    GameState_ContinueStory();
    // Prints its destruction; what Quit releases goes when still active.
    ~GameState_ContinueStory() override;

    BkInt32 Init() override;
    BkInt32 Quit() override;
    BkInt32 Update() override;
    // Lists the saves and builds the row of cards: 1 when there are cards,
    // else 0 with the message that says why.
    BkInt32 BuildMenu() override;

    W2dTextList* m_messageList = nullptr;
    W2dTextGraphicItem* m_title = nullptr;
    W2dPictureItem* m_logo = nullptr;
    W2dMenu* m_menu = nullptr;  // the current level; one reference on the root
    std::vector<KeSaveHeader> m_saves;  // the cards' headers, unchanged while the cards exist
    BkInt32 m_noSave = 0;
    BkInt64 m_waitStart = 0;

private:
    void Release();
};

// The choose callback of a card (its data is the card's KeSaveHeader): the
// current state's player data takes the save's file, player and time, and
// its stage name is emptied so that the save names it. 0 without a header
// or player data, else 1.
BkInt32 KeContinueSaveChosen(void* header);
