// The font manager: 2D toolkit fonts by resource ID, read once and cached
// (a font that cannot be read is cached as null and not retried).
#pragma once

#include "bktypes.h"

#include <string>
#include <unordered_map>

namespace kit {
class Font;
}

class WFontManager {
public:
    // Created on first use; its exit clean-up (WFreeFontManager) frees the
    // map (not the fonts).
    static WFontManager* Instance();
    static WFontManager* Get();

    // The cached font, else LoadFont.
    kit::Font* GetFont(const char* resourceId);
    // Reads the font the resource ID describes (its folder becomes the
    // toolkit's font path) and caches the result, null included.
    kit::Font* LoadFont(const char* resourceId);
    // Destroys every cached font and forgets them, so that no entry names a
    // destroyed font and a later start reads them again.
    void DestroyAllFonts();
    size_t GetCachedCount() const { return m_fonts.size(); }
    // Counts the DestroyAllFonts calls: a font pointer taken at generation g
    // is valid only while the generation is still g.
    BkUInt32 Generation() const { return m_generation; }

private:
    std::unordered_map<std::string, kit::Font*> m_fonts;
    BkUInt32 m_generation = 0;
};

void WFreeFontManager();
