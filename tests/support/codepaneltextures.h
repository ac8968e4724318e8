// Texture stand-ins of the sample code panels: every picture the keypad and
// the grids of tools/codepanel/codfile.h name, described as flat bitmaps of
// their sizes in a scratch folder, and the texture manager started so that
// the panels' sprites find them (the kit must be started; no renderer is
// needed). For programs that load code panels without the game folder.
#pragma once

#include "codfile.h"
#include "textresources.h"

#include "bkcallbacks.h"
#include "wtexturemanager.h"

#include <string>

namespace codepaneltest {

class PanelTextures {
public:
    PanelTextures()
    {
        using namespace codfile;
        m_ok = WTextureManager::Instance() && WTextureManager::Instance()->Init();
        // The manager's dictionaries go before the manager does at exit.
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add([] {
                if (WTextureManager* textures = WTextureManager::Get())
                    textures->Shutdown();
            });
        Add(kKeypadBackground, kKeypadWidth, kKeypadHeight);
        Add(kClearKeyTexture, kClearWidth, kClearHeight);
        Add(kClearKeyPressedTexture, kClearWidth, kClearHeight);
        Add(kDigitBackground, kGlyphWidth, kGlyphHeight);
        Add(kCursorTexture, kKeySize, kKeySize);
        Add(kGridBackground, kKeypadWidth, kKeypadHeight);
        for (int k = 0; k < 16; ++k) {
            Add(KeyTexture(k), kKeySize, kKeySize);
            Add(PressedKeyTexture(k), kKeySize, kKeySize);
            Add(GlyphTexture(k), kGlyphWidth, kGlyphHeight);
        }
        for (int v = 0; v < 4; ++v)
            Add(ValueTexture(v), kGlyphWidth, kGlyphHeight);
    }
    PanelTextures(const PanelTextures&) = delete;
    PanelTextures& operator=(const PanelTextures&) = delete;

    // False when the manager did not start or a picture was not written.
    bool Ok() const { return m_ok; }

private:
    void Add(const std::string& id, int width, int height)
    {
        m_ok = m_ok && m_files.SetTexture(id.c_str(), width, height, kit::Rgba{128, 128, 128, 255});
    }

    frontendtest::TextResources m_files{};
    bool m_ok = false;
};

}  // namespace codepaneltest
