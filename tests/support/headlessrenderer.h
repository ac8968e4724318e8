// The renderer singleton open at 800 x 600 on the headless device, for tests
// of code that puts items into its main screen list.
#pragma once

#include "s2ditem.h"
#include "s2ditemlist.h"
#include "wrenderer.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace frontendtest {

class HeadlessRenderer : public testing::Test {
protected:
    void SetUp() override
    {
        kit::Terminate();
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        OpenRenderer();
        ASSERT_EQ(WRenderer::Get()->GetStatus() & WRenderer::kStatusOpen, 1u);
    }
    // Opens the renderer at 800 x 600 on the headless device (again, after a
    // shutdown).
    static void OpenRenderer()
    {
        WVideoModeSettings mode;
        mode.m_modeWidth = mode.m_windowWidth = 800;
        mode.m_modeHeight = mode.m_windowHeight = 600;
        mode.m_colorDepth = 32;
        mode.m_zDepth = 16;
        testing::internal::CaptureStdout();
        WRenderer::Instance()->Init(mode);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        WRenderer::Get()->Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
    }

    static S2dItemList* Screen() { return WRenderer::Get()->GetScreenItems(); }
    static bool OnScreen(const S2dItem* item)
    {
        for (const S2dItem* listed : Screen()->Items())
            if (listed == item)
                return true;
        return false;
    }

    gl::HeadlessDevice* m_device = nullptr;
};

// A screen item's rectangle, each side within 1e-5.
inline void ExpectRect(const S2dItem* item, float x, float y, float width, float height)
{
    float gx, gy, gw, gh;
    item->GetRect(gx, gy, gw, gh);
    EXPECT_NEAR(gx, x, 1e-5);
    EXPECT_NEAR(gy, y, 1e-5);
    EXPECT_NEAR(gw, width, 1e-5);
    EXPECT_NEAR(gh, height, 1e-5);
}

}  // namespace frontendtest
