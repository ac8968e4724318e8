/*
 * Owns one POSIX descriptor per File and adds the path operations that go with it. Paths pass
 * through DiskPath before they reach the system, so callers may use either slash. A descriptor of
 * -1 means no file, and both Open and CreateTemporary close the current one before trying for
 * another. To replace a file whole, a caller can write a temporary made beside it, Flush it, put
 * it over the old name with RenameFile and then call SyncFolderOf.
 */
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

// A null path becomes the empty string, which the system calls refuse as a path that does not
// exist. "saves\a.dat" comes back as "saves/a.dat", so a file whose real name contains a backslash
// cannot be reached through here.
std::string DiskPath(const char* path)
{
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

File::File(File&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then store -1.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool File::Open(const char* path, Mode mode)
{
    // The old file is closed first, so a failed Open leaves the object with no file rather than
    // the previous one.
    Close();
    if (!path || !*path)
        return false;
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    // Opening a FIFO for reading would wait for a writer: not with O_NONBLOCK.
    case Mode::ReadRegular: flags |= O_RDONLY | O_NONBLOCK; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    std::string p = DiskPath(path);
    do {
        // The permission argument counts only when O_CREAT is among the flags, and the process's
        // umask is taken off it.
        m_fd = ::open(p.c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd >= 0) {
        struct stat st;
        // Opening a folder for reading succeeds on POSIX systems, so the check has to be made on
        // the open descriptor. Checking the descriptor and not the path also means that the thing
        // tested is the thing that was opened.
        const bool refused = ::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                             (mode == Mode::ReadRegular && !S_ISREG(st.st_mode));
        // A regular file reads the same either way; the flag goes all the same.
        if (refused || (mode == Mode::ReadRegular && ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
            Close();
            return false;
        }
    }
    return m_fd >= 0;
}

bool File::CreateTemporary(const char* nearPath, std::string& createdPath, const char* suffix)
{
    Close();
    const std::string tail = suffix ? suffix : "";
    std::string p = DiskPath(nearPath);
    // A name near the longest a folder holds loses its end in the temporary's
    // name, which must fit as well (the temporary is renamed over it).
    const size_t slash = p.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t added = std::strlen(".tmp.XXXXXX") + tail.size();
    // Only the last path component counts against NAME_MAX. With NAME_MAX at 255 and the suffix
    // ".wav", added is 11 + 4 = 15, so a 250-byte name is cut to 240 and the result is exactly 255
    // bytes. At least one byte of the name is kept.
    if (p.size() - base + added > NAME_MAX && added < NAME_MAX)
        p.resize(base + std::max<size_t>(NAME_MAX - added, 1));
    p += ".tmp.XXXXXX" + tail;
    // mkostemps writes the chosen characters over the six X's in place, so it needs a writable,
    // terminated copy. It finds them by the suffix length it is given.
    std::vector<char> name(p.begin(), p.end());
    name.push_back('\0');
    // O_CREAT | O_EXCL (which the call adds) never opens what exists, a link
    // included; O_NOFOLLOW says so again.
    m_fd = ::mkostemps(name.data(), int(tail.size()), O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0)
        return false;
    // The file that will replace `nearPath` keeps its permissions.
    // A new file gets the usual permissions of a data file.
    struct stat st;
    (void)::fchmod(m_fd, ::stat(DiskPath(nearPath).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    // Set only on success; after a failure the caller's string is as it was.
    createdPath.assign(name.data());
    return true;
}

// After this the destructor no longer closes the descriptor, and the caller has to.
int File::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void File::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int64_t File::Read(void* buffer, int64_t bytes)
{
    if (m_fd < 0 || bytes < 0)
        return -1;
    int64_t done = 0;
    char* out = static_cast<char*>(buffer);
    // One read may return fewer bytes than asked for before the end of the file, so the loop goes
    // on until the request is filled or read returns 0.
    while (done < bytes) {
        ssize_t n = ::read(m_fd, out + done, size_t(bytes - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An error after some bytes have arrived is reported as a short count, since those
            // bytes are already in the buffer and the position has moved. -1 therefore means that
            // nothing was read.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t File::Write(const void* buffer, int64_t bytes)
{
    if (m_fd < 0 || bytes < 0)
        return -1;
    int64_t done = 0;
    const char* in = static_cast<const char*>(buffer);
    while (done < bytes) {
        ssize_t n = ::write(m_fd, in + done, size_t(bytes - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // As in Read, an error part of the way through gives the count already written, so a
            // caller must compare the result with the size it asked for and not only with -1.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

int64_t File::Seek(int64_t offset, int whence)
{
    if (m_fd < 0)
        return -1;
    off_t r = ::lseek(m_fd, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t File::Tell() const { return m_fd < 0 ? -1 : int64_t(::lseek(m_fd, 0, SEEK_CUR)); }

int64_t File::Size() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool File::SetEndOfFile()
{
    // With the position at 100, a 300-byte file is cut to 100 bytes; with the position at 500 it
    // grows to 500 and the added part reads as zeros. The position itself does not move.
    int64_t pos = Tell();
    return pos >= 0 && ::ftruncate(m_fd, off_t(pos)) == 0;
}

bool File::Flush() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

bool RenameFile(const char* from, const char* to)
{
    // The rename is a single step only within one file system and fails across two, which is why
    // temporaries are made in the target's own folder.
    return ::rename(DiskPath(from).c_str(), DiskPath(to).c_str()) == 0;
}

bool DeleteFile(const char* path) { return ::unlink(DiskPath(path).c_str()) == 0; }

bool FileExists(const char* path)
{
    // stat follows links, so a link to nothing counts as missing, while a folder counts as
    // existing.
    struct stat st;
    return ::stat(DiskPath(path).c_str(), &st) == 0;
}

bool SyncFolderOf(const char* path)
{
    std::string folder = DiskPath(path);
    const size_t slash = folder.find_last_of('/');
    // "a.dat" gives ".", "/a.dat" gives "/", and "d/e/a.dat" gives "d/e". The root needs its own
    // case because cutting at slash 0 would leave an empty path.
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace host
