// Files that a data builder writes together. Each file goes to "<path>.tmp",
// every write and the close checked; Commit renames them over their targets
// in the order they were added, so the last one added (a builder's list of
// resource descriptions) changes only when every other file is in place. A
// set not committed removes its temporary files and leaves the targets as
// they were, so a failed builder can simply run again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fileset {

class FileSet {
public:
    FileSet() = default;
    ~FileSet();
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // Writes the bytes to "<path>.tmp". False (and Error() says why) when
    // the file cannot be made or any byte or the close fails.
    bool Add(const std::string& path, const void* data, size_t size);
    bool Add(const std::string& path, const std::string& text) { return Add(path, text.data(), text.size()); }
    // For writers that open their file themselves: `write` writes the
    // temporary file it is given and answers whether every write and the
    // close succeeded.
    bool AddWritten(const std::string& path, const std::function<bool(const std::string& temp)>& write);

    // Renames every file over its target; false at the first rename that
    // fails (the files not yet renamed are removed). Nothing is left to
    // commit afterwards.
    bool Commit();
    // Removes the temporary files: the targets stay as they were.
    void Discard();

    const std::string& Error() const { return m_error; }
    // For builders that fail before a file is added.
    void SetError(const std::string& error) { m_error = error; }

private:
    struct Entry {
        std::string temp;
        std::string path;
    };
    std::vector<Entry> m_entries;
    std::string m_error;
};

// A file a builder makes for one resource: its ID, its file name (in the
// builder's folder of the game folder) and its bytes.
struct ResourceFile {
    std::string id;
    std::string fileName;
    std::string bytes;
};

// Reads a whole file (a builder's description); false with `error` when it
// cannot be read.
bool ReadFile(const std::string& path, std::string* bytes, std::string* error);

// Writes the files into <game folder>/<folder>/ as one set, then the list
// <game folder>/<folder>/<list> of their resource description lines
// ("ID folder\file 0"), which setup.sh appends to resource.dat. False with
// `error`; nothing changes then.
bool WriteResourceFiles(const std::string& gameFolder, const std::string& folder,
                        const std::vector<ResourceFile>& files, const std::string& list, std::string* error);

}  // namespace fileset
