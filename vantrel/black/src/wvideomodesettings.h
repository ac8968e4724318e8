// The wanted display mode. The application object holds one; the front end
// fills its mode from the environment and the renderer writes back the mode
// it chose. It lives beside the application because the foundation owns it.
#pragma once

#include "bktypes.h"

// A video mode as the kit reports it: flag bits 0-4 are full screen,
// interlaced, FF interlaced, FSAA0 and FSAA1.
struct WKitVideoMode {
    BkInt32 width = 0;
    BkInt32 height = 0;
    BkInt32 depth = 0;
    BkUInt32 flags = 0;
};

class WVideoModeSettings {
public:
    // Flag bits. Bit 0 is the application's quit request, not part of the mode.
    static constexpr BkUInt32 kQuitRequest = 1u << 0;
    static constexpr BkUInt32 kFullScreen = 1u << 1;
    static constexpr BkUInt32 kInterlaced = 1u << 2;
    static constexpr BkUInt32 kFFInterlaced = 1u << 3;
    static constexpr BkUInt32 kFSAA0 = 1u << 4;
    static constexpr BkUInt32 kFSAA1 = 1u << 5;

    WVideoModeSettings() = default;

    void Print() const;
    BkInt32 MatchesModeFlags(const WKitVideoMode& mode) const;
    BkInt32 MatchesMode(const WKitVideoMode& mode) const;

    BkUInt32 m_flags = 0;
    BkInt32 m_windowWidth = 640;
    BkInt32 m_windowHeight = 480;
    BkInt32 m_modeWidth = 0;
    BkInt32 m_modeHeight = 0;
    BkInt32 m_colorDepth = 32;
    BkInt32 m_zDepth = 16;
};
