// Makes a world stream from a level description (docs/worldgen.md).
//
//   keth_worldgen <description> <world file>
//
// The world file is a kit stream holding one world chunk, the file a world
// resource ("W3DWORLD") is loaded from. It is written to "<world file>.tmp"
// and renamed over the target once complete.
#include "kitfile.h"
#include "levelbuild.h"

#include "kit/engine.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keth_worldgen <description> <world file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "keth_worldgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    levelbuild::Level level;
    std::string error;
    if (!levelbuild::ParseLevel(text.str(), &level, &error)) {
        std::fprintf(stderr, "keth_worldgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!kit::Init(nullptr, 0) || levelbuild::RegisterSectorWords() < 0) {
        std::fprintf(stderr, "keth_worldgen: the kit did not start\n");
        return 1;
    }
    int result = 1;
    kit::World* world = levelbuild::LevelToWorld(level, &error);
    if (!world) {
        std::fprintf(stderr, "keth_worldgen: %s: %s\n", argv[1], error.c_str());
    } else {
        // Every write and the close are checked before the rename.
        fileset::FileSet files;
        const bool written =
            fileset::AddKitStream(&files, argv[2], [&](kit::Stream* stream) { return world->StreamWrite(stream); });
        if (written && files.Commit()) {
            std::printf("%s: %d triangles in %d sectors\n", argv[2], world->TriangleCount(), world->SectorCount());
            result = 0;
        } else {
            std::fprintf(stderr, "keth_worldgen: %s\n", files.Error().c_str());
        }
        world->Destroy();
    }
    kit::Terminate();
    return result;
}
