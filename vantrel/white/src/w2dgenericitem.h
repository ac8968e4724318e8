// 2D widgets: the retained user-interface objects the HUD, the front-end
// screens and the menus are built from. A widget has a name, a position and
// a size (fractions of the window, y down from the top edge, plus a depth
// that only groups touch), open/closed and shown/hidden states, an
// activation callback and listeners that are updated at every activation.
//
// Widgets are reference counted (BkRoot's count): groups, lists, menus and
// owners each hold one reference; a widget dies when the last lets it go.
// Callbacks and listeners may close, remove or release the widget whose
// activation runs them.
#pragma once

#include "bkroot.h"

#include "kit/types.h"

#include <vector>

class W2dGenericItem;

// Run by Activate with the widget (menus install style callbacks this way).
using W2dActivationCallback = void (*)(W2dGenericItem* widget);

// An object updated at every activation of the widgets it listens to, while
// it reports itself active.
class W2dListener : public BkRoot {
public:
    virtual BkInt32 Update(W2dGenericItem* widget) = 0;
    virtual BkInt32 IsActive() = 0;
};

// Widgets time against the game clock: its current time in counter ticks,
// and the counter's ticks per second.
BkInt64 W2dGameNow();
BkInt64 W2dGameFrequency();
// The window's width over its height, from the application's display
// settings (800 x 600 until the window exists).
float W2dWindowAspect();

class W2dGenericItem : public BkRoot {
    BK_DECLARE_CLASS(W2dGenericItem)
public:
    W2dGenericItem();
    explicit W2dGenericItem(const BkString& name);
    // An open widget is hidden and closed first.
    ~W2dGenericItem() override;

    // Clears closed; 1.
    virtual BkInt32 Open();
    // Clears hidden; 1.
    virtual BkInt32 Show();
    // The callback, then every active listener's update, in order; 1.
    virtual BkInt32 Activate();
    virtual void Hide();
    // Hides a shown widget, sets closed and lets go of every listener; 1.
    virtual BkInt32 Close();
    // Copy the three values; 0 for a null pointer.
    virtual BkInt32 SetPosition(const kit::V3d* position);
    virtual BkInt32 SetSize(const kit::V3d* size);
    virtual BkInt32 SetWidth(float width);
    virtual BkInt32 SetHeight(float height);
    // Corner colours (packed RGBA: top-left, top-right, bottom-left,
    // bottom-right); the base has none and answers 0.
    virtual BkInt32 SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight);
    // The one colour on all four corners.
    virtual BkInt32 SetColour(BkUInt32 colour);
    virtual BkString GetName() const;
    virtual kit::V3d GetPosition() const;
    virtual kit::V3d GetSize() const;
    virtual void SetCallback(W2dActivationCallback callback);
    virtual W2dActivationCallback GetCallback() const;
    // 0 when null or already listed; else listed with one reference held.
    virtual BkInt32 AddListener(W2dListener* listener);
    // 0 when not listed; else unlisted and its reference dropped.
    virtual BkInt32 RemoveListener(W2dListener* listener);

    BkInt32 IsClosed() const { return m_closed; }
    BkInt32 IsHidden() const { return m_hidden; }
    const std::vector<W2dListener*>& GetListeners() const { return m_listeners; }

protected:
    // Lets go of every listener (Close and destruction).
    void ReleaseListeners();

    kit::V3d m_position{0.0f, 0.0f, 0.0f};
    kit::V3d m_size{1.0f, 1.0f, 1.0f};
    BkInt32 m_closed = 1;
    BkInt32 m_hidden = 1;
    W2dActivationCallback m_callback = nullptr;
    std::vector<W2dListener*> m_listeners;  // one reference each
};
