// Writes the scenario data of a sample level (docs/scenario.md).
//
//   keth_scenariogen <scenario description> <game folder> [<lines file>]
//
// writes the files the description names (path-finder zones, scenario
// database, DOF manager) under <game folder> and their resource description
// lines into <game folder>/<lines file> (default levels\scenario.dat), so
// that each level's scenario data has lines of its own. Every file is written to
// "<file>.tmp" and renamed over the target once complete.
#include "scenariobuild.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: keth_scenariogen <scenario description> <game folder> [<lines file>]\n");
        return 2;
    }
    const char* linesFile = argc == 4 ? argv[3] : "levels\\scenario.dat";
    std::string error;
    scenariobuild::Description description;
    if (!scenariobuild::Parse(argv[1], &description, &error) ||
        !scenariobuild::Write(description, argv[2], linesFile, &error)) {
        std::fprintf(stderr, "keth_scenariogen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: scenario data written\n", argv[2]);
    return 0;
}
