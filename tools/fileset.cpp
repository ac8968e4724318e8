/*
 * Puts a group of files in place together: Add and AddWritten record each finished temporary in
 * m_entries, Commit renames them in that order, and Discard, also run by the destructor, deletes
 * what is still recorded. WriteResourceFiles drives one such set, so its early returns clean up
 * through the destructor. ReadFile shares no state with the set.
 */
#include "fileset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fileset {

namespace {

std::string Because(const std::string& what, int error)
{
    return what + (error ? std::string(": ") + std::strerror(error) : std::string());
}

}  // namespace

FileSet::~FileSet() { Discard(); }

bool FileSet::Add(const std::string& path, const void* data, size_t size)
{
    return AddWritten(path, [&](const std::string& temp) {
        errno = 0;
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
            return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        // The calls stand left of && so that the file is flushed and closed even after a failed
        // write.
        ok = std::fflush(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        return ok;
    });
}

bool FileSet::AddWritten(const std::string& path, const std::function<bool(const std::string& temp)>& write)
{
    const std::string temp = path + ".tmp";
    // Cleared because a writer may fail without setting errno, and a stale value would give a
    // false reason.
    errno = 0;
    if (!write(temp)) {
        // The message is built first, since std::remove may overwrite errno.
        m_error = Because("cannot write " + temp, errno);
        std::remove(temp.c_str());
        return false;
    }
    m_entries.push_back(Entry{temp, path});
    return true;
}

bool FileSet::Commit()
{
    bool ok = true;
    // If the second of three renames fails, the first target stays replaced and the second and
    // third temporaries are deleted.
    for (const Entry& e : m_entries) {
        if (ok && std::rename(e.temp.c_str(), e.path.c_str()) != 0) {
            m_error = Because("cannot rename " + e.temp + " to " + e.path, errno);
            ok = false;
        }
        if (!ok)
            std::remove(e.temp.c_str());
    }
    m_entries.clear();
    return ok;
}

void FileSet::Discard()
{
    for (const Entry& e : m_entries)
        std::remove(e.temp.c_str());
    m_entries.clear();
}

bool ReadFile(const std::string& path, std::string* bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file fails here too: inserting a buffer that yields no characters sets failbit.
    if (!in || !(text << in.rdbuf())) {
        *error = "cannot read " + path;
        return false;
    }
    *bytes = text.str();
    return true;
}

bool WriteResourceFiles(const std::string& gameFolder, const std::string& folder,
                        const std::vector<ResourceFile>& files, const std::string& list, std::string* error)
{
    const std::filesystem::path place = std::filesystem::path(gameFolder) / folder;
    std::error_code ec;
    // A folder that could not be made shows up below as a failed Add.
    std::filesystem::create_directories(place, ec);
    FileSet set;
    std::string lines;
    for (const ResourceFile& f : files) {
        if (!set.Add((place / f.fileName).string(), f.bytes)) {
            *error = set.Error();
            return false;
        }
        lines += f.id + " " + folder + "\\" + f.fileName + " 0\n";
    }
    if (!set.Add((place / list).string(), lines) || !set.Commit()) {
        *error = set.Error();
        return false;
    }
    return true;
}

}  // namespace fileset
