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

BkInt32 WVideoModeSettings::MatchesMode(const WKitVideoMode& mode) const
{
    return MatchesModeFlags(mode) && mode.width == m_modeWidth && mode.height == m_modeHeight &&
                   mode.depth == m_colorDepth
               ? 1
               : 0;
}
