// Helpers of the widget and menu tests: the renderer singleton started on the
// headless device (surface widgets put their screen items into its main
// list), the game clock set by hand, the menu commands pressed through the
// controller manager, and widget and menu classes that count their live
// instances.
#pragma once

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkinputcommand.h"
#include "bkkeyboarddevice.h"
#include "s2ditemlist.h"
#include "w2dgenericitem.h"
#include "w2dlistmenu.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"
#include "wrenderer.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "host/headless.h"
#include "kit/device.h"
#include "kit/engine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace widgettest {

// Live instances of the counting classes below, by class.
inline std::map<std::string, int>& Live()
{
    static std::map<std::string, int> live;
    return live;
}

template <class Base>
class Counted : public Base {
public:
    template <class... Args>
    explicit Counted(const char* kind, Args&&... args) : Base(std::forward<Args>(args)...), m_kind(kind)
    {
        ++Live()[m_kind];
    }
    ~Counted() override { --Live()[m_kind]; }

private:
    std::string m_kind;
};
using CountedMenu = Counted<W2dMenu>;
using CountedListMenu = Counted<W2dListMenu>;
using CountedText = Counted<W2dTextGraphicItem>;
using CountedValuedLabel = Counted<W2dStringValuedMenuLabel>;
using CountedItem = Counted<W2dGenericItem>;

// The menu commands, each bound to a key of its own (held: active).
struct MenuKey {
    const char* command;
    const char* keyName;
    int key;
};
inline const std::vector<MenuKey>& MenuKeys()
{
    static const std::vector<MenuKey> keys = {
        {"MENU_NEXT", "VK_DOWN", 0x28},
        {"MENU_PREVIOUS", "VK_UP", 0x26},
        {"MENU_CHOOSE", "VK_RETURN", 0x0D},
        {"MENU_UP", "VK_BACK", 0x08},
        {"MENU_NEXT_VALUE", "VK_RIGHT", 0x27},
        {"MENU_PREVIOUS_VALUE", "VK_LEFT", 0x25},
        {"OTHER_NEXT", "VK_N", 0x4E},
    };
    return keys;
}

// The controller manager with the menu commands bound in a context of the
// tests' own; each call to Press runs one frame with those commands active.
inline BkControlerManager* MenuInput()
{
    static BkControlerManager* manager = [] {
        BkControlerManager* m = BkControlerManager::Instance();
        m->PushContext("WidgetTests");
        for (const MenuKey& k : MenuKeys())
            EXPECT_EQ(m->BindCommand(BkKeyboardDevice::kDeviceId, k.command, k.keyName, BkInputEvent::DOWN, nullptr), 1)
                << k.command;
        return m;
    }();
    return manager;
}

// One frame with the named commands active (an empty list: none).
inline void Press(const std::vector<std::string>& commands)
{
    BkControlerManager* manager = MenuInput();
    for (const MenuKey& k : MenuKeys()) {
        bool down = false;
        for (const std::string& c : commands)
            down = down || c == k.command;
        host::headless::SetKey(k.key, down);
    }
    manager->Update();
}

// The game clock at `seconds`.
inline void SetGameTime(double seconds)
{
    BkGameTimer::Instance()->m_total = BkInt64(seconds * double(W2dGameFrequency()));
}

// The renderer singleton open on the headless device, 800 x 600.
class RendererOn : public testing::Test {
protected:
    void SetUp() override
    {
        Live().clear();
        kit::Terminate();
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        StartRenderer();
        ASSERT_EQ(WRenderer::Get()->GetStatus(), WRenderer::kStatusOpen);
        SetGameTime(0.0);
    }
    void TearDown() override
    {
        WRenderer::Get()->Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
        for (const auto& [kind, count] : Live())
            EXPECT_EQ(count, 0) << kind << " left alive";
    }

    // Starts the renderer singleton at 800 x 600, its start-up lines captured.
    static void StartRenderer()
    {
        WVideoModeSettings settings;
        settings.m_windowWidth = settings.m_modeWidth = 800;
        settings.m_windowHeight = settings.m_modeHeight = 600;
        settings.m_colorDepth = 32;
        settings.m_zDepth = 16;
        testing::internal::CaptureStdout();
        WRenderer::Instance()->Init(settings);
        testing::internal::GetCapturedStdout();
    }
    static S2dItemList* Screen() { return WRenderer::Get()->GetScreenItems(); }
    static bool OnScreen(const S2dItem* item)
    {
        for (const S2dItem* i : Screen()->Items())
            if (i == item)
                return true;
        return false;
    }
};

}  // namespace widgettest
