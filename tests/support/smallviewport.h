// A small viewport on the headless device for fixtures that put a camera
// node in their scene: the device installed, opened and started, and a
// viewport of 64 x 48 (32-bit colour, 24-bit depth) the fixture holds one
// reference to; and the closing that drops them with the kit's pipelines
// and render states.
#pragma once

#include "bkroot.h"
#include "wviewport.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/pipeline.h"
#include "kit/renderstate.h"

#include <gtest/gtest.h>

#include <memory>

namespace smallviewport {

// Sets *viewport to the new viewport (null, with a failed assertion, when
// the device or the viewport could not be made).
inline void Open(WViewport** viewport)
{
    *viewport = nullptr;
    auto device = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* opened = device.get();
    kit::InstallDevice(std::move(device));
    ASSERT_TRUE(opened->Open(nullptr));
    ASSERT_TRUE(opened->SetVideoMode(0));
    ASSERT_TRUE(opened->Start());
    WVideoModeSettings mode;
    mode.m_windowWidth = 64;
    mode.m_windowHeight = 48;
    mode.m_colorDepth = 32;
    mode.m_zDepth = 24;
    *viewport = WViewport::Create(mode);
    ASSERT_NE(*viewport, nullptr);
    BkRefCounted::AddRef(*viewport);
}

// Drops the viewport's reference (none for null), then the kit's pipelines,
// render states and device.
inline void Close(WViewport* viewport)
{
    if (viewport)
        BkRefCounted::Release(viewport);
    kit::PipelinesShutdown();
    kit::RenderStatesReset();
    kit::RemoveDevice();
}

}  // namespace smallviewport
