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
    // Created on first use; its exit clean-up frees the map (not the fonts).
    static WFontManager* Instance();
    static WFontManager* Get();

    kit::Font* GetFont(const char* resourceId);
    kit::Font* LoadFont(const char* resourceId);
    // Destroys every cached font; the entries stay in the map.
    void DestroyAllFonts();

private:
    std::unordered_map<std::string, kit::Font*> m_fonts;
};
