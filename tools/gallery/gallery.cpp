/*
 * Brings up the engine services, builds one screen of 2D widgets and drives it one frame at a
 * time. Open starts the resources, renderer and clock, then binds the keys and builds the widgets;
 * Update feeds input to the menus, whose callbacks come back into the Gallery through their data
 * pointer or g_current. StepClock and Frame are separate calls, so the caller decides how game
 * time advances between drawn frames. The Gallery holds its own references to the top-level
 * widgets, and Close gives them up before it shuts the renderer down.
 */
#include "gallery.h"

#include "viewportpixels.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkhandletable.h"
#include "bkinputcommand.h"
#include "bkkeyboarddevice.h"
#include "bkpakmanager.h"
#include "resourcemanager.h"
#include "s2dgauge.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "w2dblinker.h"
#include "w2dlistmenu.h"
#include "w2dmenu.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"
#include "w2dtimedlist.h"
#include "wrenderer.h"


#include <algorithm>

namespace gallery {

namespace {

constexpr const char* kFont = "ID_T16_FONT";
constexpr const char* kGaugeTexture = "FRAMERATEWARNING_TEX";
constexpr const char* kContext = "Gallery";

// The gallery whose screen is up: the value callbacks of the list menu's
// rows get only the value's text.
Gallery* g_current = nullptr;

BkUInt32 Colour(uint8_t r, uint8_t g, uint8_t b) { return S2dPackColour(kit::Rgba{r, g, b, 255}); }

// These are computed during static initialisation, so S2dPackColour runs for them before main.
const BkUInt32 kWhite = Colour(255, 255, 255);
const BkUInt32 kYellow = Colour(255, 230, 0);
const BkUInt32 kGrey = Colour(150, 150, 150);
const BkUInt32 kGreen = Colour(140, 230, 140);

// Row styles.
void StyleNormal(W2dGenericItem* row) { row->SetColour(kWhite); }
void StyleSelected(W2dGenericItem* row) { row->SetColour(kYellow); }
void StyleAside(W2dGenericItem* row) { row->SetColour(kGrey); }

// What the menu's entries do when chosen (1: the choice goes ahead).
BkInt32 AddMessage(void* data)
{
    static_cast<Gallery*>(data)->Log("A message from the menu");
    return 1;
}
BkInt32 FillGauge(void* data)
{
    auto* g = static_cast<Gallery*>(data);
    // SetGaugeValue does the clamping: from the initial 0.5 two choices reach 1.0, and a third
    // leaves it there.
    g->SetGaugeValue(g->GetGaugeValue() + 0.25f);
    return 1;
}
BkInt32 EmptyGauge(void* data)
{
    auto* g = static_cast<Gallery*>(data);
    g->SetGaugeValue(g->GetGaugeValue() - 0.25f);
    return 1;
}
BkInt32 BlinkOn(void* data)
{
    static_cast<Gallery*>(data)->SetBlinking(true);
    return 1;
}
BkInt32 BlinkOff(void* data)
{
    static_cast<Gallery*>(data)->SetBlinking(false);
    return 1;
}

// The list menu's value callbacks: each logs its row's new value.
template <const char* Row>
BkInt32 LogValue(const BkString& value)
{
    if (g_current)
        g_current->Log(std::string(Row) + ": " + value);
    return 1;
}
// Named arrays because a string literal cannot be a template argument; each one gives LogValue its
// own instance, which is how a callback that receives only the value knows its row.
constexpr char kCamera[] = "Camera";
constexpr char kMusic[] = "Music";
constexpr char kSpeed[] = "Speed";
constexpr char kSubtitles[] = "Subtitles";

// A text widget opened at a place, in a colour.
W2dTextGraphicItem* Text(const std::string& text, float x, float y, float width, float height, BkInt32 justification,
                         BkUInt32 colour, BkInt32 priority)
{
    auto* item = new W2dTextGraphicItem(0, kFont);
    // This reference belongs to the caller, who gives it back through Release below.
    BkRefCounted::AddRef(item);
    item->SetPriority(priority);
    item->Open();
    const kit::V3d position{x, y, 0.0f}, size{width, height, 0.0f};
    item->SetSize(&size);
    item->SetPosition(&position);
    item->SetText(text);
    item->SetJustification(justification);
    item->SetColour(colour);
    item->Show();
    return item;
}

// An entry of `parent` showing `text`, as the front end's screens add theirs.
template <class Menu>
Menu* AddText(W2dMenu* parent, const char* text, W2dMenu::ChooseCallback choose, void* data)
{
    // No reference is kept on the entry or its label: they belong to the menu tree and go when the
    // root is cleared. The returned pointer is for adding sub-entries and must not be used after
    // that.
    auto* entry = new Menu(parent);
    auto* label = new W2dTextGraphicItem(0, kFont);
    entry->SetLabel(label);
    const kit::V3d size{0.4f, 0.045f, 0.0f};
    label->SetSize(&size);
    label->SetText(text);
    entry->SetChooseCallback(choose, data);
    parent->AddEntry(entry);
    return entry;
}

// A row of the list menu with its values; the first is current.
void AddValued(W2dMenu* parent, const char* text, std::vector<const char*> values, W2dStringValuedMenuLabel::ValueCallback callback)
{
    auto* entry = new W2dListMenu(parent);
    auto* label = new W2dStringValuedMenuLabel(kFont);
    entry->SetLabel(label);
    const kit::V3d size{0.3f, 0.045f, 0.0f};
    label->SetSize(&size);
    label->SetValueOffset(0.2f);
    label->SetText(text);
    for (const char* value : values)
        label->AddValue(value, callback);
    parent->AddEntry(entry);
}

// Takes the pointer by reference so that it ends up null, which makes a second call do nothing.
void Release(W2dTextGraphicItem*& item)
{
    if (!item)
        return;
    item->Close();
    BkRefCounted::Release(item);
    item = nullptr;
}

void Destroy(W2dMenu*& menu)
{
    if (!menu)
        return;
    // Clearing comes first, while the reference still keeps the menu alive; after the Release the
    // pointer may be dangling.
    menu->Clear();
    BkRefCounted::Release(menu);
    menu = nullptr;
}

}  // namespace

Gallery::~Gallery() { Close(); }

// On failure m_open stays false, so Update and Frame do nothing and Close leaves the renderer and
// the key context alone. An open gallery must be closed before it is opened again, because Build
// overwrites the widget pointers without releasing them.
bool Gallery::Open(int32_t width, int32_t height, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    BkHandleTable::Instance();
    BkCommandRegistry::Instance();
    // Everything is read from the game folder on disk.
    if (BkPakManager* paks = BkPakManager::Instance())
        paks->SetEnabled(0);
    ResourceManager* resources = ResourceManager::Instance();
    // Close does not touch the resource manager, so a later Open can find it already initialised.
    if (resources && !resources->IsInitialised())
        resources->Init();
    if (!resources || !resources->LoadDescriptions("resource.dat"))
        return fail("no resource descriptions (resource.dat) in the working folder");
    WVideoModeSettings settings;
    settings.m_windowWidth = settings.m_modeWidth = width;
    settings.m_windowHeight = settings.m_modeHeight = height;
    settings.m_colorDepth = 32;
    settings.m_zDepth = 24;
    WRenderer* renderer = WRenderer::Instance();
    if (!renderer)
        return fail("no renderer");
    renderer->Init(settings);
    // Success is read from the status flags, not from Init itself.
    if (!(renderer->GetStatus() & WRenderer::kStatusOpen))
        return fail("the renderer did not start");
    m_open = true;
    BkGameTimer* clock = BkGameTimer::Instance();
    // The clock has to be restarted before Build, which logs the welcome line with a game time
    // stamp.
    clock->Reset();
    clock->m_stopwatch.Start();
    BindKeys();
    g_current = this;
    Build();
    return true;
}

void Gallery::BindKeys()
{
    BkControlerManager* input = BkControlerManager::Instance();
    if (!input)
        return;
    // Pairs with the PopContext in Close. Without a controller manager the gallery still opens,
    // but has no keys.
    input->PushContext(kContext);
    // The GALLERY_LIST names must match those Build gives to the list menu, or its keys stop
    // working.
    const struct {
        const char* command;
        const char* key;
    } bindings[] = {
        {"MENU_NEXT", "VK_DOWN"},
        {"MENU_PREVIOUS", "VK_UP"},
        {"MENU_CHOOSE", "VK_RETURN"},
        {"MENU_UP", "VK_BACK"},
        {"GALLERY_LIST_NEXT", "VK_NEXT"},
        {"GALLERY_LIST_PREVIOUS", "VK_PRIOR"},
        {"MENU_NEXT_VALUE", "VK_RIGHT"},
        {"MENU_PREVIOUS_VALUE", "VK_LEFT"},
    };
    // Bound once: the context keeps its bindings when the gallery opens again.
    for (const auto& b : bindings)
        input->BindCommand(BkKeyboardDevice::kDeviceId, b.command, b.key, BkInputEvent::CLICK, nullptr);
}

void Gallery::Build()
{
    m_title = Text("Widget gallery", 0.1f, 0.04f, 0.8f, 0.07f, 0, kYellow, 20);
    m_prompt = Text("Arrows move, Return chooses, Backspace goes back", 0.05f, 0.9f, 0.9f, 0.04f, 0, kWhite, 20);
    // Half the game frequency, cut to whole ticks: a frequency of 1000 gives 500, and 1001 also
    // gives 500.
    m_blinker = new W2dBlinker(BkInt64(0.5 * double(W2dGameFrequency())));
    BkRefCounted::AddRef(m_blinker);
    // Must follow the creation of both the prompt and the blinker, since SetBlinking returns early
    // if either is null.
    SetBlinking(true);

    // The menu: four rows, the last with two of its own.
    m_menuRoot = new W2dMenu(nullptr);
    BkRefCounted::AddRef(m_menuRoot);
    AddText<W2dMenu>(m_menuRoot, "Add a message", &AddMessage, this);
    AddText<W2dMenu>(m_menuRoot, "Fill the gauge", &FillGauge, this);
    AddText<W2dMenu>(m_menuRoot, "Empty the gauge", &EmptyGauge, this);
    // Has no callback of its own: the entry serves as the parent of the two rows below, which
    // makes it a sub-menu.
    W2dMenu* blinking = AddText<W2dMenu>(m_menuRoot, "Blinking...", nullptr, nullptr);
    AddText<W2dMenu>(blinking, "Blink on", &BlinkOn, this);
    AddText<W2dMenu>(blinking, "Blink off", &BlinkOff, this);
    // Labels are 0.045 high, so a step of 0.06 leaves 0.015 between rows. They are 0.4 wide and
    // start at 0.06, so they end at 0.46, short of the list menu at 0.5.
    const kit::V3d menuAt{0.06f, 0.2f, 0.0f}, spacing{0.0f, 0.06f, 0.0f};
    m_menuRoot->SetPosition(&menuAt);
    m_menuRoot->SetSpacing(&spacing);
    m_menuRoot->SetStyle(W2dMenu::kStyleNormal, &StyleNormal);
    m_menuRoot->SetStyle(W2dMenu::kStyleSelected, &StyleSelected);
    m_menuRoot->Show();
    // A borrowed pointer: m_menuRoot's reference keeps the tree alive while m_menu moves between
    // its levels.
    m_menu = m_menuRoot;

    // The list menu of valued rows, on keys of its own.
    m_listMenu = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(m_listMenu);
    AddValued(m_listMenu, "Camera", {"ON", "OFF"}, &LogValue<kCamera>);
    AddValued(m_listMenu, "Music", {"LOW", "MEDIUM", "HIGH"}, &LogValue<kMusic>);
    AddValued(m_listMenu, "Speed", {"SLOW", "NORMAL", "FAST"}, &LogValue<kSpeed>);
    AddValued(m_listMenu, "Subtitles", {"ON", "OFF"}, &LogValue<kSubtitles>);
    m_listMenu->SetNextCommand("GALLERY_LIST_NEXT");
    m_listMenu->SetPreviousCommand("GALLERY_LIST_PREVIOUS");
    // BindKeys gives this command and the next no key, so Return and Backspace act on the main
    // menu alone.
    m_listMenu->SetChooseCommand("GALLERY_LIST_CHOOSE");
    m_listMenu->SetUpCommand("GALLERY_LIST_UP");
    const kit::V3d listAt{0.5f, 0.2f, 0.0f};
    m_listMenu->SetPosition(&listAt);
    m_listMenu->SetSpacing(&spacing);
    m_listMenu->SetStyle(W2dMenu::kStyleSelected, &StyleSelected);
    m_listMenu->SetStyle(W2dListMenu::kStyleAfter, &StyleAside);
    m_listMenu->SetStyle(W2dListMenu::kStyleBefore, &StyleAside);
    m_listMenu->Show();

    // The messages: the newest lowest, each for five seconds of game time.
    m_messages = new W2dTimedList("LOGS");
    BkRefCounted::AddRef(m_messages);
    const kit::V3d logAt{0.06f, 0.55f, 0.0f}, logSize{0.55f, 0.2f, 0.0f};
    m_messages->SetPosition(&logAt);
    m_messages->SetSize(&logSize);
    m_messages->SetDirection(0);
    m_messages->SetLifetime(5.0f);
    m_messages->Open();
    m_messages->Show();
    Log("Welcome to the widget gallery");

    // The gauge: the left part of its picture, as full as its value.
    m_gauge = new S2dGauge(kGaugeTexture, 12, 0.7f, 0.55f, 0.2f, 0.2f * 800.0f / 600.0f, 5);
    BkRefCounted::AddRef(m_gauge);
    // The gauge is put into the renderer's item list by hand, so Close has to take it out again.
    if (S2dItemList* screen = WRenderer::Get()->GetScreenItems())
        screen->Insert(m_gauge);
    // Pushes the stored value into the new gauge. Close does not reset it, so a reopened gallery
    // shows the last level.
    SetGaugeValue(m_gaugeValue);
}

void Gallery::Log(const std::string& text)
{
    // Text logged before Build has made the list, or after Close, is dropped.
    if (!m_messages)
        return;
    auto* line = new W2dTextGraphicItem(0, kFont);
    BkRefCounted::AddRef(line);
    line->Open();
    const kit::V3d size{0.55f, 0.04f, 0.0f};
    line->SetSize(&size);
    line->SetText(text);
    line->SetColour(kGreen);
    m_messages->AddChild(line);
    // Gives up this function's own reference; from here the line's life is the list's concern.
    BkRefCounted::Release(line);
}

void Gallery::SetGaugeValue(float value)
{
    // Stored even when there is no gauge, so a value set before Open is picked up by Build.
    // Filling from 0.9 gives 1.15, kept as 1.0.
    m_gaugeValue = std::clamp(value, 0.0f, 1.0f);
    if (m_gauge)
        m_gauge->SetValue(m_gaugeValue);
}

void Gallery::SetBlinking(bool on)
{
    if (!m_prompt || !m_blinker)
        return;
    if (on) {
        m_prompt->AddListener(m_blinker);
    } else {
        // The listener goes first and Show follows, so a prompt caught in the hidden half of a
        // blink does not stay hidden.
        m_prompt->RemoveListener(m_blinker);
        m_prompt->Show();
    }
}

void Gallery::Update()
{
    if (!m_open)
        return;
    // Input is refreshed before the menus so that they act on this frame's keys.
    if (BkControlerManager* input = BkControlerManager::Get())
        input->Update();
    if (m_menu) {
        // A null answer keeps the level that is up.
        if (W2dMenu* active = m_menu->Update())
            m_menu = active;
    }
    if (m_listMenu)
        m_listMenu->Update();
}

void Gallery::StepClock()
{
    if (BkGameTimer* clock = BkGameTimer::Get())
        clock->Update();
}

void Gallery::Frame()
{
    WRenderer* renderer = WRenderer::Get();
    if (!m_open || !renderer)
        return;
    // Activation comes before the screen is shown, so that what it changes appears in this same
    // frame.
    if (m_messages)
        m_messages->Activate();
    if (m_prompt)
        m_prompt->Activate();
    renderer->ClearScreen();
    renderer->ShowScreen();
}

std::vector<uint8_t> Gallery::ReadPixels(int32_t* width, int32_t* height) const
{
    return ReadViewportPixels(width, height);
}

void Gallery::Close()
{
    // The screen's tear-down: the menu trees are cleared (which frees every
    // level and row), the other widgets closed and released.
    m_menu = nullptr;
    Destroy(m_menuRoot);
    Destroy(m_listMenu);
    if (m_messages) {
        m_messages->Close();
        BkRefCounted::Release(m_messages);
        m_messages = nullptr;
    }
    Release(m_title);
    // Released ahead of the blinker, which may still be attached to it as a listener.
    Release(m_prompt);
    if (m_blinker) {
        BkRefCounted::Release(m_blinker);
        m_blinker = nullptr;
    }
    WRenderer* renderer = WRenderer::Get();
    if (m_gauge) {
        // Taken off the screen list before its reference is released, so the list is not left
        // pointing at a freed item.
        if (S2dItemList* screen = renderer ? renderer->GetScreenItems() : nullptr)
            screen->Remove(m_gauge);
        BkRefCounted::Release(m_gauge);
        m_gauge = nullptr;
    }
    // If another gallery has opened since, g_current is that one's and must stay.
    if (g_current == this)
        g_current = nullptr;
    // Runs after the widgets are gone, as they need the renderer's lists. The flag keeps a second
    // Close, such as the destructor's, from popping the context or shutting the renderer down
    // twice.
    if (m_open) {
        if (BkControlerManager* input = BkControlerManager::Get())
            input->PopContext(kContext);
        if (renderer)
            renderer->Shutdown();
    }
    m_open = false;
}

}  // namespace gallery
