// A fixture with the first sample level loaded through the level viewer's
// code on the headless device, what the loading printed kept out of the
// test's output.
#pragma once

#include "levelview.h"

#include "gl/headless.h"
#include "kit/device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class FirstLevelTest : public testing::Test {
protected:
    void SetUp() override
    {
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        std::string error;
        testing::internal::CaptureStdout();
        const bool open = m_viewer.Open(160, 120, &error) && m_viewer.LoadLevel("MISSION01_IN_W3DLEVEL", &error);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(open) << error << "\n" << out;
    }
    void TearDown() override
    {
        m_viewer.Close();
        kit::RemoveDevice();
    }

    levelview::Viewer m_viewer;
};
