// The sample game's first level, "MISSION01_IN": everything a level resource
// loads, made from the world description (data/levels/mission01.lvl) and the
// placements, props, lights, sky, textures and points of view below.
// docs/sample-level.md describes the level and its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplelevel {

// The resource IDs and the files the level is made of, relative to the game
// folder (backslashes, as resource descriptions name them).
struct Resource {
    const char* id;
    const char* path;
};
extern const Resource kResources[];
extern const size_t kResourceCount;

// Level-file layout: the sections' minor IDs in the order they are written.
constexpr uint32_t kSectionOrder[] = {3, 4, 1, 2, 5, 6, 7};

// Writes every file of the level into `gameFolder` (creating its folders)
// and the resource description lines into "<gameFolder>/levels/levels.dat":
// each file goes to "<file>.tmp", and only once all are written are they
// renamed over their targets, levels.dat last; after a failure the old files
// are left as they were. The kit must be
// initialised with the sector, geometry and material plug-ins registered
// (levelbuild.h) and no image reader registered, so that materials name their
// textures without reading them. False, with one line in `error`, on any
// failure.
bool Build(const std::string& description, const std::string& gameFolder, std::string* error);

// The tutorial yard, "TUTORIAL": its world from the description
// (data/levels/tutorial.lvl), a level file naming it with the first level's
// sky and daylight, and its points of view, under levels\mission01\ beside
// the first level (whose textures it uses); its resource description lines
// go into "<gameFolder>/levels/tutorial.dat". Written as Build writes.
extern const Resource kYardResources[];
extern const size_t kYardResourceCount;
bool BuildYard(const std::string& description, const std::string& gameFolder, std::string* error);

// A game-folder path ("levels\\mission01\\x") as a path under `folder`.
std::string OnDisk(const std::string& folder, const char* path);

}  // namespace samplelevel
