// Writes the sample game's first level (docs/sample-level.md).
//
//   keth_levelgen <world description> <game folder>
//   keth_levelgen --yard <world description> <game folder>
//
// writes <game folder>/levels/mission01/ (the level, its world, sky, props,
// points of view and textures) and <game folder>/levels/levels.dat, the
// resource description lines of what it wrote; with --yard, the tutorial yard
// (its level, world and points of view, beside the first level whose sky and
// textures it uses) and <game folder>/levels/tutorial.dat. Every file is written to
// "<file>.tmp" and renamed over the target once complete. The same program
// writes the same bytes.
#include "levelbuild.h"
#include "samplelevel.h"

#include "kit/engine.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const bool yard = argc == 4 && std::string(argv[1]) == "--yard";
    if (argc != 3 && !yard) {
        std::fprintf(stderr, "usage: keth_levelgen [--yard] <world description> <game folder>\n");
        return 2;
    }
    const char* description = argv[yard ? 2 : 1];
    const char* gameFolder = argv[yard ? 3 : 2];
    if (!kit::Init(nullptr, 0) || levelbuild::RegisterSectorWords() < 0 || levelbuild::RegisterGeometryWords() < 0 ||
        levelbuild::RegisterMaterialData() < 0) {
        std::fprintf(stderr, "keth_levelgen: the kit did not start\n");
        return 1;
    }
    std::string error;
    bool ok = yard ? samplelevel::BuildYard(description, gameFolder, &error)
                   : samplelevel::Build(description, gameFolder, &error);
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_levelgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: level %s written\n", gameFolder, yard ? "TUTORIAL" : "MISSION01_IN");
    return 0;
}
