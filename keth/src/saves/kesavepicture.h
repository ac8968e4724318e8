// A save's card: a framed picture with the player's name, the elapsed play
// time and the share of the game completed, and a highlight shown over it.
// Built one unit wide; its users set the width they want, and the parts
// scale with the card.
#pragma once

#include "w2dgroupitem.h"

class W2dPictureItem;
class W2dTextGraphicItem;

class KeSavePicture : public W2dGroupItem {
    BK_DECLARE_CLASS(KeSavePicture)
public:
    explicit KeSavePicture(const BkString& name);
    ~KeSavePicture() override;

    // Builds and lays out the card; 1 at once when it is open.
    BkInt32 Open() override;
    // Closes the group; on success the parts are dropped.
    BkInt32 Close() override;

    // The texts need an open card (0 otherwise).
    virtual BkInt32 SetName(const BkString& name);
    // "Elapsed Time : hh:mm:ss" from counter ticks; negative times read as 0
    // and from 9999 hours on the time reads "9999:59:59".
    virtual BkInt32 SetElapsedTime(BkInt64 ticks);
    // "Full Game Completed : nn%", the value clamped to 0..100.
    virtual BkInt32 SetFullGameComplete(BkInt32 percent);
    // Shows or hides the highlight; 0 while the card is closed.
    virtual BkInt32 ShowHighlight(BkInt32 on);

    W2dPictureItem* GetBackground() const { return m_background; }
    W2dPictureItem* GetHighlight() const { return m_highlight; }
    W2dTextGraphicItem* GetNameLine() const { return m_nameLine; }
    W2dTextGraphicItem* GetTimeLine() const { return m_timeLine; }
    W2dTextGraphicItem* GetCompleteLine() const { return m_completeLine; }

    // The time text of a number of seconds.
    static BkString FormatTime(BkInt64 seconds);

private:
    void DropParts();

    W2dPictureItem* m_background = nullptr;      // one reference while open
    W2dPictureItem* m_highlight = nullptr;       // one reference while open
    W2dTextGraphicItem* m_nameLine = nullptr;    // one reference while open
    W2dTextGraphicItem* m_timeLine = nullptr;    // one reference while open
    W2dTextGraphicItem* m_completeLine = nullptr;  // one reference while open
};
