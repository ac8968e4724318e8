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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool Run(const std::string& descriptionPath, const std::string& gameFolder, std::string* error)
{
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in) {
        *error = "cannot read " + descriptionPath;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    character::Description description;
    if (!character::ParseDescription(text.str(), &description, error)) {
        *error = descriptionPath + ": " + *error;
        return false;
    }
    std::vector<character::OutputFile> files;
    if (!character::BuildCharacterFiles(description, &files, error))
        return false;
    const std::filesystem::path folder = std::filesystem::path(gameFolder) / "characters";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    fileset::FileSet set;
    std::string lines;
    for (const character::OutputFile& f : files) {
        if (!set.Add((folder / f.fileName).string(), f.bytes)) {
            *error = set.Error();
            return false;
        }
        lines += f.id + " characters\\" + f.fileName + " 0\n";
    }
    if (!set.Add((folder / "characters.dat").string(), lines) || !set.Commit()) {
        *error = set.Error();
        return false;
    }
    return true;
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
