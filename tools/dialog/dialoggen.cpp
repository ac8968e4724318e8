// Writes a sample dialog (docs/dialogs.md).
//
//   keth_dialoggen <dialog description> <game folder>
//
// writes the dialog (DLG), its subtitles (text resources) and the
// synthesised voice of every phrase (WAV) into <game folder>/dialogs/, and
// <game folder>/dialogs/<dialog>.dat, the resource description lines of what
// it wrote. The files are written as one set: renamed over their targets only
// once every one of them is complete, the list of descriptions last.
#include "dialogdesc.h"
#include "fileset.h"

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
    dialog::Description description;
    if (!dialog::ParseDescription(text.str(), &description, error)) {
        *error = descriptionPath + ": " + *error;
        return false;
    }
    std::vector<dialog::OutputFile> files;
    if (!dialog::BuildDialogFiles(description, &files, error))
        return false;
    const std::filesystem::path folder = std::filesystem::path(gameFolder) / "dialogs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    fileset::FileSet set;
    std::string lines;
    for (const dialog::OutputFile& f : files) {
        if (!set.Add((folder / f.fileName).string(), f.bytes)) {
            *error = set.Error();
            return false;
        }
        lines += f.id + " dialogs\\" + f.fileName + " 0\n";
    }
    const std::string list = std::filesystem::path(descriptionPath).stem().string() + ".dat";
    if (!set.Add((folder / list).string(), lines) || !set.Commit()) {
        *error = set.Error();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keth_dialoggen <dialog description> <game folder>\n");
        return 2;
    }
    std::string error;
    if (!Run(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "keth_dialoggen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
