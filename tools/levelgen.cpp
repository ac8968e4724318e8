// Writes the sample game's first level (docs/sample-level.md).
//
//   keth_levelgen <world description> <game folder>
//
// writes <game folder>/levels/mission01/ (the level, its world, sky, props,
// points of view and textures) and <game folder>/levels/levels.dat, the
// resource description lines of what it wrote. Every file is written to
// "<file>.tmp" and renamed over the target once complete. The same program
// writes the same bytes.
#include "levelbuild.h"
#include "samplelevel.h"

#include "kit/engine.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keth_levelgen <world description> <game folder>\n");
        return 2;
    }
    if (!kit::Init(nullptr, 0) || levelbuild::RegisterSectorWords() < 0 || levelbuild::RegisterGeometryWords() < 0 ||
        levelbuild::RegisterMaterialData() < 0) {
        std::fprintf(stderr, "keth_levelgen: the kit did not start\n");
        return 1;
    }
    std::string error;
    bool ok = samplelevel::Build(argv[1], argv[2], &error);
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_levelgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: level MISSION01_IN written\n", argv[2]);
    return 0;
}
