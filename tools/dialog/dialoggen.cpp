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

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keth_dialoggen <dialog description> <game folder>\n");
        return 2;
    }
    std::string error;
    // The list of descriptions is named after the description.
    const std::string list = std::filesystem::path(argv[1]).stem().string() + ".dat";
    if (!fileset::WriteFromDescription(argv[1], argv[2], "dialogs", list, &dialog::ParseDescription,
                                       &dialog::BuildDialogFiles, &error)) {
        std::fprintf(stderr, "keth_dialoggen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
