// Writes the sample characters (docs/character.md).
//
//   keth_chargen <character description> <game folder>
//
// writes the skeletons, models and animations of the description into
// <game folder>/characters/ and <game folder>/characters/characters.dat, the
// resource description lines of what it wrote. The files are written as one
// set: renamed over their targets only once every one of them is complete,
// the list of descriptions last.
#include "characterdesc.h"
#include "fileset.h"

#include "kit/engine.h"
#include "kit/plugin.h"

#include <cstdio>
#include <string>

namespace {

bool Run(const std::string& descriptionPath, const std::string& gameFolder, std::string* error)
{
    std::string text;
    if (!fileset::ReadFile(descriptionPath, &text, error))
        return false;
    character::Description description;
    if (!character::ParseDescription(text, &description, error)) {
        *error = descriptionPath + ": " + *error;
        return false;
    }
    std::vector<character::OutputFile> files;
    return character::BuildCharacterFiles(description, &files, error) &&
           fileset::WriteResourceFiles(gameFolder, "characters", files, "characters.dat", error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keth_chargen <character description> <game folder>\n");
        return 2;
    }
    if (!kit::Init(nullptr, 0) || !kit::AttachPlugin(kit::PluginSet::Skin)) {
        std::fprintf(stderr, "keth_chargen: the kit did not start\n");
        return 1;
    }
    std::string error;
    const bool ok = Run(argv[1], argv[2], &error);
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_chargen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: characters written\n", argv[2]);
    return 0;
}
