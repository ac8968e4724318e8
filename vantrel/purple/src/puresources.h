// What the sound module asks of the resource manager: the factories of its
// three buffer type tags, a loaded buffer per request (loaded from its WAV
// file the first time, cloned from the loaded one afterwards) and the file
// path of a resource.
//
// Until the engine's resource manager is linked in, a small table of our own
// answers: descriptions are set with PuSetResourceDescription, files are opened
// with PuFOpen, and the loaded instance of an ID is remembered (without a
// reference) to clone later requests while it lives.
#pragma once

#include "bktypes.h"

class BkRoot;

using PuResourceCreate = BkRoot* (*)();

// ResourceManager::RegisterType: the first registration of a tag stays.
void PuRegisterResourceType(const char* tag, PuResourceCreate create);
// ResourceManager::GetLoadedResource: a new object with load state 2, or null
// (unknown tag, no description, missing file, failed load).
BkRoot* PuGetLoadedResource(const char* id);
// ResourceManager::GetResourceFile: the description's file path, or "".
BkString PuGetResourceFile(const char* id);
// ResourceManager::GetTypeTag: the text after the last '_' (the whole ID without one).
BkString PuGetTypeTag(const char* id);

// Descriptions of the stand-in table: resource ID -> file path.
void PuSetResourceDescription(const char* id, const char* path);
// Forgets the descriptions and the loaded instances (tests).
void PuClearResourceDescriptions();
