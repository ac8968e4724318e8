#include "fileset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
        ok = std::fflush(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        return ok;
    });
}

bool FileSet::AddWritten(const std::string& path, const std::function<bool(const std::string& temp)>& write)
{
    const std::string temp = path + ".tmp";
    errno = 0;
    if (!write(temp)) {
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

}  // namespace fileset
