// The widget gallery's engine side: brings up the services the 2D widgets
// need (resource descriptions, the renderer, the game clock, the controller
// manager) and builds one screen of widgets: a menu with a sub-menu, a list
// menu of string-valued rows, a timed list of messages, a gauge and a
// blinking line. The gallery program drives it from the keyboard; the tests
// use the same code to render fixed states.
//
// Keys: Up/Down move through the menu, Return chooses, Backspace goes up a
// level; Page Up/Page Down move through the list menu and Left/Right change
// its selected value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class S2dGauge;
class W2dBlinker;
class W2dListMenu;
class W2dMenu;
class W2dTextGraphicItem;
class W2dTimedList;

namespace gallery {

class Gallery {
public:
    Gallery() = default;
    ~Gallery();
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    // Reads "resource.dat" of the working folder, opens the renderer at the
    // given size on the installed device (or the host's, none being
    // installed; the host window must exist), binds the gallery's keys and
    // builds the screen. False, with a line in `error`.
    bool Open(int32_t width, int32_t height, std::string* error);
    // One frame's input: the controller manager, then both menus.
    void Update();
    // Runs the game clock one step (the timed list and the blinker live on it).
    void StepClock();
    // One frame: the widgets' activations, clear, show.
    void Frame();
    // The main viewport's pixels as RGBA, top row first.
    std::vector<uint8_t> ReadPixels(int32_t* width, int32_t* height) const;
    // Tears the screen down and shuts the renderer down.
    void Close();

    // Adds a line to the message list, stamped with the game time.
    void Log(const std::string& text);
    // The gauge's value, clamped to [0, 1].
    void SetGaugeValue(float value);
    float GetGaugeValue() const { return m_gaugeValue; }
    void SetBlinking(bool on);

    W2dMenu* GetMenu() const { return m_menu; }
    W2dMenu* GetListMenu() const { return m_listMenu; }
    W2dTimedList* GetMessages() const { return m_messages; }

private:
    void Build();
    void BindKeys();

    W2dMenu* m_menu = nullptr;      // the root's reference; the active level
    W2dMenu* m_menuRoot = nullptr;  // one reference
    W2dMenu* m_listMenu = nullptr;  // one reference (one level)
    W2dTimedList* m_messages = nullptr;
    W2dTextGraphicItem* m_title = nullptr;
    W2dTextGraphicItem* m_prompt = nullptr;
    W2dBlinker* m_blinker = nullptr;
    S2dGauge* m_gauge = nullptr;
    float m_gaugeValue = 0.5f;
    bool m_open = false;
};

}  // namespace gallery
