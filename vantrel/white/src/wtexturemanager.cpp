#include "wtexturemanager.h"

#include "bkcallbacks.h"
#include "bklink.h"

BK_LINK_HOOK(wtexturemanager)

// Interface only so far: the dictionaries, contexts and image formats come
// next. Every request fails cleanly.
WTextureManager* WTextureManager::Instance() { return BkSingleton<WTextureManager>::Instance(); }
WTextureManager* WTextureManager::Get() { return BkSingleton<WTextureManager>::Get(); }
BkInt32 WTextureManager::Init() { return 1; }
void WTextureManager::Shutdown() {}
void WTextureManager::StartTextureLoad(const char*, BkInt32) {}
void WTextureManager::StartTextureLoadForSave(const char*) {}
void WTextureManager::StopTextureLoad(const char*) {}
kit::Texture* WTextureManager::GetTexture(const char*) { return nullptr; }
const char* WTextureManager::GetTextureName(const kit::Texture*) const { return ""; }
BkInt32 WTextureManager::Precache(const char*) { return 0; }
void WTextureManager::ReleasePrecached(const char*) {}
void WTextureManager::ReleaseAllPrecached() {}
void WTextureManager::CollectUnused() {}
void WTextureManager::CollectUnusedDictionaries() {}
WTextureManager::ContextMap& WTextureManager::GetContexts() { return m_contexts; }
const char* WTextureManager::GetDictionaryFileName(const char*) { return ""; }
const char* WTextureManager::GetDictionaryFolder(const char*) { return ""; }
kit::Image* WReadTiffImage(const char*) { return nullptr; }
kit::Image* WWriteTiffImage(kit::Image*, const char*) { return nullptr; }
