// Effects drawn on the headless device: the renderer open on it, the manual
// game clock at 1,000,000 ticks per second from 0, a camera update running
// and the draw log emptied; and the check that a draw put the blends back at
// source alpha / inverse source alpha, depth writes and culling on.
#pragma once

#include "effectsworld.h"
#include "headlessrenderer.h"

#include "bkstopwatch.h"
#include "wrenderer.h"

#include "gl/headless.h"
#include "kit/camerarender.h"
#include "kit/renderstate.h"

#include <vector>

namespace effectdraw {

class EffectDrawTest : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        m_savedFrequency = BkCounterFrequency;
        BkCounterFrequency = effectsworld::kFrequency;
        effectsworld::SetGameTime(0.0);
        m_device->SetRasterise(false);
        WRenderer::Get()->ShowScreen();
        ASSERT_TRUE(kit::CameraBeginUpdate(WRenderer::Get()->GetMainCamera()));
        m_device->ClearLog();
    }
    void TearDown() override
    {
        kit::CameraEndUpdate(WRenderer::Get()->GetMainCamera());
        BkCounterFrequency = m_savedFrequency;
        effectsworld::SetGameTime(0.0);
        HeadlessRenderer::TearDown();
    }
    std::vector<const gl::LogEntry*> Draws() const { return m_device->Log().Draws(); }
    static void ExpectStatesBack()
    {
        intptr_t value = 0;
        kit::RenderStateGet(kit::rsSrcBlend, value);
        EXPECT_EQ(value, kit::BlendSrcAlpha);
        kit::RenderStateGet(kit::rsDestBlend, value);
        EXPECT_EQ(value, kit::BlendInvSrcAlpha);
        kit::RenderStateGet(kit::rsZWriteEnable, value);
        EXPECT_EQ(value, 1);
        uint32_t cull = 0;
        kit::DeviceStateGet(kit::kDeviceStateCullMode, cull);
        EXPECT_EQ(cull, BkUInt32(kit::CullClockwise));
    }
    // Takes every vertex of the frame's pool.
    static void EmptyFramePool()
    {
        WRenderer::Get()->AllocFrameVertices(1000 - WRenderer::Get()->GetUsedFrameVertices());
    }

    BkInt64 m_savedFrequency = 0;
};

}  // namespace effectdraw
