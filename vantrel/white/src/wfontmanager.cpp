/*
 * Hands out toolkit fonts by resource ID and keeps each result in the map of a single manager.
 * GetFont answers from that map and on a miss goes on to LoadFont, which resolves the ID to a path
 * and reads the font. Only DestroyAllFonts destroys fonts; the exit callback deletes just the
 * manager.
 */
#include "wfontmanager.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "resourcemanager.h"

#include "kit/font.h"

#include <new>

BK_LINK_HOOK(wfontmanager)

namespace {
WFontManager* g_fonts = nullptr;
bool g_created = false;
}  // namespace

WFontManager* WFontManager::Instance()
{
    // The flag decides, not the pointer: after a failed allocation or WFreeFontManager this
    // answers null instead of building a second manager.
    if (!g_created) {
        g_created = true;
        g_fonts = new (std::nothrow) WFontManager();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(WFreeFontManager);
    }
    return g_fonts;
}

WFontManager* WFontManager::Get() { return g_fonts; }

void WFreeFontManager()
{
    delete g_fonts;
    g_fonts = nullptr;
}

kit::Font* WFontManager::GetFont(const char* resourceId)
{
    if (!resourceId)
        return nullptr;
    auto it = m_fonts.find(resourceId);
    if (it != m_fonts.end())
        return it->second;
    return LoadFont(resourceId);
}

kit::Font* WFontManager::LoadFont(const char* resourceId)
{
    if (!resourceId)
        return nullptr;
    BkString path;
    if (ResourceManager* resources = ResourceManager::Instance())
        path = resources->GetFilePath(resourceId);
    // Data paths use '\': the folder becomes the font path, the rest is the
    // font's name.
    const size_t slash = path.rfind('\\');
    // "a\b\c" gives folder "a\b" and name "c"; without a backslash the folder is empty and the
    // whole path is the name.
    const BkString folder = slash == BkString::npos ? BkString() : path.substr(0, slash);
    const BkString name = slash == BkString::npos ? path : path.substr(slash + 1);
    kit::SetFontPath(folder.c_str());
    kit::Font* font = kit::Font::Read(name.c_str());
    m_fonts[resourceId] = font;
    return font;
}

void WFontManager::DestroyAllFonts()
{
    for (auto& entry : m_fonts)
        if (entry.second)
            entry.second->Destroy();
    m_fonts.clear();
    ++m_generation;
}
