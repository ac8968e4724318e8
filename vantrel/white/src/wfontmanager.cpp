#include "wfontmanager.h"

#include "bkcallbacks.h"
#include "bklink.h"

BK_LINK_HOOK(wfontmanager)

// Interface only so far: fonts are not read yet.
WFontManager* WFontManager::Instance() { return BkSingleton<WFontManager>::Instance(); }
WFontManager* WFontManager::Get() { return BkSingleton<WFontManager>::Get(); }
kit::Font* WFontManager::GetFont(const char* resourceId) { return LoadFont(resourceId); }
kit::Font* WFontManager::LoadFont(const char*) { return nullptr; }
void WFontManager::DestroyAllFonts() {}
