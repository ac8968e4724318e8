// Helpers of the tests that start the renderer on the headless device: a
// fixture that owns a renderer and its device, and a small font written to a
// temporary folder and described as a resource.
#pragma once

#include "resourcemanager.h"
#include "wrenderer.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/fontmetrics.h"
#include "kit/image.h"
#include "kit/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace whitetest {

class RendererFixture : public testing::Test {
protected:
    void SetUp() override
    {
        kit::Terminate();
        kit::ClearStepFailures();
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        m_settings.m_windowWidth = 800;
        m_settings.m_windowHeight = 600;
        m_settings.m_modeWidth = 800;
        m_settings.m_modeHeight = 600;
        m_settings.m_colorDepth = 32;
        m_settings.m_zDepth = 16;
    }
    void TearDown() override
    {
        m_renderer.Shutdown();
        kit::Terminate();
        kit::ClearStepFailures();
        kit::RemoveDevice();
    }

    // Init with standard output captured.
    std::string InitQuietly()
    {
        testing::internal::CaptureStdout();
        m_renderer.Init(m_settings);
        return testing::internal::GetCapturedStdout();
    }

    gl::HeadlessDevice* m_device = nullptr;
    WVideoModeSettings m_settings;
    WRenderer m_renderer;
};

// A temporary folder removed with its files at the end of its scope.
struct TempFolder {
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() /
               ("vantrel_white_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    static int& Counter()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path path;
};

// A grey 8-bit bitmap of one value.
inline bool WriteFlatBmp(const std::string& file, int width, int height, uint8_t value)
{
    kit::Image* image = kit::Image::Create(width, height, 8);
    if (!image || !image->AllocatePixels())
        return false;
    for (int i = 0; i < 256; ++i)
        image->Palette()[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    std::memset(image->Pixels(), value, size_t(width) * size_t(height));
    const bool ok = kit::ImageWriteBmp(image, file.c_str()) != nullptr;
    image->Destroy();
    return ok;
}

// Writes the font `name` (a monospaced 8 x 12 glyph for every printable
// character, line height 20) into `folder`.
inline bool WriteTestFont(const std::filesystem::path& folder, const std::string& name)
{
    kit::FontMetrics m;
    m.lineHeight = 20;
    m.ascent = 16;
    m.bitmapWidth = 160;
    m.bitmapHeight = 120;
    for (int c = 32; c < 127; ++c) {
        kit::GlyphMetrics& g = m.glyphs[c];
        g.present = true;
        g.advance = 10;
        if (c != ' ') {
            g.x = ((c - 32) % 16) * 10;
            g.y = ((c - 32) / 16) * 20;
            g.w = 8;
            g.h = 12;
            g.left = 1;
            g.top = 12;
        }
        ++m.glyphCount;
    }
    char* text = nullptr;
    size_t size = 0;
    if (!kit::FormatFontMetrics(m, &text, &size))
        return false;
    bool ok = kit::WriteFileBytes((folder / (name + ".met")).c_str(), text, size);
    kit::Free(text);
    ok = ok && WriteFlatBmp((folder / (name + ".bmp")).string(), 160, 120, 255);
    ok = ok && WriteFlatBmp((folder / ("m" + name + ".bmp")).string(), 160, 120, 255);
    return ok;
}

}  // namespace whitetest
