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
#include <string>

namespace {

bool Run(const std::string& descriptionPath, const std::string& gameFolder, std::string* error)
{
    std::string text;
    if (!fileset::ReadFile(descriptionPath, &text, error))
        return false;
    dialog::Description description;
    if (!dialog::ParseDescription(text, &description, error)) {
        *error = descriptionPath + ": " + *error;
        return false;
    }
    std::vector<dialog::OutputFile> files;
    const std::string list = std::filesystem::path(descriptionPath).stem().string() + ".dat";
    return dialog::BuildDialogFiles(description, &files, error) &&
           fileset::WriteResourceFiles(gameFolder, "dialogs", files, list, error);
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
