/*
 * Checks how the front end opens the renderer when some colour and depth buffer pairs are refused.
 * A headless device is told which pairs to refuse, then the test reads the retries from captured
 * standard output and the result from the mode settings and the renderer's status. When every pair
 * is refused, the process must end with exit code 1.
 */
#include "frontend/kefrontend.h"
#include "wrenderer.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A headless device that refuses the depth buffers of the given pairs.
gl::HeadlessDevice* InstallRefusingDevice(std::initializer_list<std::pair<int, int>> refused)
{
    kit::Terminate();
    auto device = std::make_unique<gl::HeadlessDevice>();
    // Taken before the move below, which leaves `device` empty; the caller gets a pointer it
    // doesn't own.
    gl::HeadlessDevice* raw = device.get();
    for (auto [colour, z] : refused)
        raw->RefuseDepthPair(colour, z);
    kit::InstallDevice(std::move(device));
    return raw;
}

std::vector<std::pair<int, int>> AllPairs()
{
    std::vector<std::pair<int, int>> pairs;
    for (int c : {32, 24, 16})
        for (int z : {32, 24, 16})
            pairs.push_back({c, z});
    return pairs;
}

// The retries in order: every "trying" line is followed by its settings.
std::vector<std::string> Tries(const std::string& out)
{
    std::vector<std::string> tries;
    // The 800 x 600 is part of the text searched for, so a test using another size would find no
    // tries. The two characters after it are the colour depth; the z depth isn't read.
    const std::string marker = "trying to setup in mode\nWindow Size 800 x 600 \nVideo Mode \n800 x 600 x ";
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1))
        tries.push_back(out.substr(at + marker.size(), 2));
    return tries;
}

TEST(OpenRenderer, RetriesDepthPairsInOrderUntilOneOpens)
{
    // Everything at 32-bit colour is refused; 24-bit colour with a 24-bit
    // depth buffer is the first pair that works.
    gl::HeadlessDevice* device = InstallRefusingDevice({{32, 32}, {32, 24}, {32, 16}, {24, 32}});
    (void)device;
    WVideoModeSettings mode;
    mode.m_modeWidth = 800;
    mode.m_modeHeight = 600;
    mode.m_windowWidth = 800;
    mode.m_windowHeight = 600;
    testing::internal::CaptureStdout();
    const BkInt32 opened = KeFrontend::OpenRenderer(mode);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(WRenderer::Get()->GetStatus(), 1u);
    // 32-bit colour fails with z 32, 24 and 16, then 24-bit colour fails with z 32 and opens with
    // z 24: five tries.
    EXPECT_EQ(Tries(out), (std::vector<std::string>{"32", "32", "32", "24", "24"}));
    EXPECT_EQ(mode.m_colorDepth, 24);
    EXPECT_EQ(mode.m_zDepth, 24);
    WRenderer::Get()->Shutdown();
    kit::RemoveDevice();
}

TEST(OpenRendererDeathTest, NothingOpensEndsWithExitCode1)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Codes 3 and 4 tell a wrong first result and a return from OpenRendererOrExit apart from the
    // expected 1.
    EXPECT_EXIT(
        {
            auto pairs = AllPairs();
            kit::Terminate();
            auto device = std::make_unique<gl::HeadlessDevice>();
            for (auto [c, z] : pairs)
                device->RefuseDepthPair(c, z);
            kit::InstallDevice(std::move(device));
            WVideoModeSettings mode;
            mode.m_modeWidth = 800;
            mode.m_modeHeight = 600;
    mode.m_windowWidth = 800;
    mode.m_windowHeight = 600;
            const BkInt32 opened = KeFrontend::OpenRenderer(mode);
            // Nine retries, all failed, the codes accumulated.
            if (opened != 0 || WRenderer::Get()->GetStatus() != (2u | 64u))
                std::exit(3);
            KeFrontend::OpenRendererOrExit(mode);
            std::exit(4);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
