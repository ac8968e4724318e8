#include "wvideomodesettings.h"

#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(wvideomodesettings)

void WVideoModeSettings::Print() const
{
    std::printf("Window Size %d x %d \n", m_windowWidth, m_windowHeight);
    std::printf("Video Mode \n%d x %d x %d  ", m_modeWidth, m_modeHeight, m_colorDepth);
    std::printf("%s\n", (m_flags & kFullScreen) ? "FullScreen" : "Windowed");
    std::printf("%s\n", (m_flags & kInterlaced) ? "Interlaced" : "Not Interlaced");
    std::printf("%s\n", (m_flags & kFFInterlaced) ? "FF Interlaced" : "Not FF Interlaced");
    std::printf("%s\n", (m_flags & kFSAA0) ? "FSAA0" : "Not FSAA0");
    std::printf("%s\n", (m_flags & kFSAA1) ? "FSAA1" : "Not FSAA1");
}

BkInt32 WVideoModeSettings::MatchesModeFlags(const WKitVideoMode& mode) const
{
    return ((m_flags >> 1) & 0x1F) == (mode.flags & 0x1F) ? 1 : 0;
}

// The flags and depth match, and so does the size: a full-screen mode's
// exactly; a windowed mode stands for the desktop and holds the wanted size.
BkInt32 WVideoModeSettings::MatchesMode(const WKitVideoMode& mode) const
{
    if (!MatchesModeFlags(mode) || mode.depth != m_colorDepth)
        return 0;
    // A full-screen mode is the screen's own size; a windowed one stands for
    // the desktop, which holds a window of any size up to its own.
    if (mode.flags & 1u)
        return mode.width == m_modeWidth && mode.height == m_modeHeight ? 1 : 0;
    return m_modeWidth > 0 && m_modeHeight > 0 && m_modeWidth <= mode.width && m_modeHeight <= mode.height ? 1 : 0;
}
