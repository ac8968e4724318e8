// The new-story screen: the player types a name on a wheel of 40 entries
// (letters, '.', '_', the END entry, digits, '_'), shown on a save card with
// the candidate letter after it. Choosing END writes the first save of the
// new game, on the tutorial level, and goes on into it through the
// save-execution state.
#pragma once

#include "frontend/gamestate.h"

#include <vector>

class KeSavePicture;
class W2dPictureItem;
class W2dTextGraphicItem;
class W2dTextList;

class GameState_BeginNewStory : public GameState {
public:
    // The button bar with Select, Back and Delete.
    static constexpr BkInt32 kTheme = 4;
    // From this many letters on only END can be chosen.
    static constexpr size_t kMaxNameLength = 10;
    // The level a new game starts on.
    static constexpr const char* kFirstStage = "TUTORIAL_LEVEL_CODE";

    GameState_BeginNewStory();
    // Prints its destruction; what Quit releases goes when still active.
    ~GameState_BeginNewStory() override;

    // Title, message list, logo, the card centred at the top, the button
    // bar, the "enter your name" line and the wheel on its first letter.
    BkInt32 Init() override;
    BkInt32 Quit() override;
    // One frame of input: choose (a letter, or END and the save), delete,
    // previous, next, back. 1.
    BkInt32 Update() override;
    // Fills the wheel; 1.
    BkInt32 BuildMenu() override;
    // Wraps the selection around the wheel (forced onto END from ten letters
    // on) and shows the typed name followed by the candidate on the card. 0
    // without a wheel or a card.
    virtual BkInt32 UpdateDisplay();

    W2dTextList* m_messageList = nullptr;
    W2dTextGraphicItem* m_title = nullptr;
    W2dPictureItem* m_logo = nullptr;
    KeSavePicture* m_picture = nullptr;  // one reference
    std::vector<BkString> m_letters;
    BkInt32 m_letterIndex = 0;
    BkInt32 m_endIndex = 0;
    BkString m_typedName;
    BkString m_endText;

private:
    // The name is complete: the first save is written and the game starts.
    void ChooseEnd();
    void Release();
};
