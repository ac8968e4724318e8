#include "bkpak.h"

#include "bkfile.h"
#include "bklink.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

BK_LINK_HOOK(bkpak)

BkInt32 BkPakVerbose = 1;

namespace {

BkUInt32 GetU32(const unsigned char* p)
{
    return BkUInt32(p[0]) | (BkUInt32(p[1]) << 8) | (BkUInt32(p[2]) << 16) | (BkUInt32(p[3]) << 24);
}

void PutU32(unsigned char* p, BkUInt32 v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

bool WriteU32(FILE* file, BkUInt32 v)
{
    unsigned char b[4];
    PutU32(b, v);
    return std::fwrite(b, 1, 4, file) == 4;
}

bool WriteMarker(FILE* file)
{
    const unsigned char marker[4] = {BkPak::kMarkerByte, BkPak::kMarkerByte, BkPak::kMarkerByte,
                                     BkPak::kMarkerByte};
    return fseeko(file, 0, SEEK_SET) == 0 && std::fwrite(marker, 1, 4, file) == 4;
}

// Reads `bytes` bytes of the file at `position`, in as many system calls as
// it takes; fewer at the file's end, or with `*failed` set on an error.
size_t ReadFully(int fd, BkInt64 position, unsigned char* out, size_t bytes, bool* failed)
{
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::pread(fd, out + done, bytes - done, off_t(position + BkInt64(done)));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *failed = true;
        break;
    }
    return done;
}

}  // namespace

BkPak::BkPak(const char* name) : m_name(name ? name : "") {}

BkPak::~BkPak()
{
    if (m_opened)
        Close();
    OrphanWindows();
    m_directory.clear();
}

BkPak* BkPak::Open(const char* fileName, const char* mode)
{
    if (!fileName || !mode || m_opened)
        return nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    bool read = std::strchr(mode, 'r') != nullptr;
    bool write = std::strchr(mode, 'w') != nullptr;
    if (!append && !read && !write)
        return nullptr;
    m_file = BkFOpenDisk(fileName, append ? "rb+" : mode);
    if (!m_file)
        return nullptr;
    // The pak file is always binary, whatever letters the mode carries.
    m_file->flags &= ~BkFileRecord::kTextMode;
    FILE* file = m_file->file;

    BkInt64 directoryOffset = 0;
    if (append || read) {
        if (!ReadDirectory()) {
            BkFClose(m_file);
            m_file = nullptr;
            m_directory.clear();
            return nullptr;
        }
        directoryOffset = m_directoryOffset;
        if (append) {
            // Added files overwrite the old directory; Close writes the new one.
            m_mode = APPEND;
            WriteMarker(file);
            fseeko(file, off_t(directoryOffset), SEEK_SET);
        } else {
            m_mode = READ;
        }
    } else {
        m_mode = WRITE;
        WriteMarker(file);
        fseeko(file, kHeaderSize, SEEK_SET);
    }

    m_name = fileName;
    m_opened = 1;
    m_currentReader = nullptr;
    if (BkPakVerbose) {
        std::printf("Opening Pak %s in", fileName);
        std::printf(m_mode == READ ? " reading " : m_mode == WRITE ? " writing " : " appending ");
        std::printf("mode ... \n");
    }
    return this;
}

// Reads and checks header and directory. Every entry must lie inside the
// file data (16 <= offset, offset + size <= directory offset, in 64 bits),
// the count must fit in the bytes after the directory offset, and each name
// must end with its line feed within 254 bytes. Anything else refuses the pak.
BkInt32 BkPak::ReadDirectory()
{
    FILE* file = m_file->file;
    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    BkInt64 fileSize = BkInt64(ftello(file));
    if (fileSize < BkInt64(kHeaderSize) || fseeko(file, 0, SEEK_SET) != 0)
        return 0;
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize)
        return 0;
    if (GetU32(header) != kMagic || GetU32(header + 4) != kVersion)
        return 0;
    BkInt64 directoryOffset = GetU32(header + 8);
    BkInt64 count = GetU32(header + 12);
    // An entry takes at least its line feed and two words.
    if (directoryOffset < BkInt64(kHeaderSize) || directoryOffset > fileSize ||
        count * 9 > fileSize - directoryOffset)
        return 0;
    if (fseeko(file, off_t(directoryOffset), SEEK_SET) != 0)
        return 0;

    m_directory.clear();
    BkString key;
    for (BkInt64 i = 0; i < count; ++i) {
        key.clear();
        for (;;) {
            int c = std::getc(file);
            if (c == EOF || c == '\0')
                return 0;
            key.push_back(char(c));
            if (c == '\n')
                break;
            if (key.size() >= kMaxNameLine)
                return 0;
        }
        unsigned char words[8];
        if (std::fread(words, 1, 8, file) != 8)
            return 0;
        BkInt64 begin = GetU32(words);
        BkInt64 size = GetU32(words + 4);
        if (begin < BkInt64(kHeaderSize) || begin + size > directoryOffset)
            return 0;
        m_directory.emplace(key, Range{BkUInt32(begin), BkUInt32(begin + size)});
    }
    m_directoryOffset = directoryOffset;
    return 1;
}

// Answers 0, or -1 when the directory, the header or the file's close
// failed (the pak on disk is then incomplete).
BkInt32 BkPak::Close()
{
    bool ok = true;
    if (m_opened && (m_mode == WRITE || m_mode == APPEND) && m_file) {
        FILE* file = m_file->file;
        BkInt64 directoryOffset = BkInt64(ftello(file));
        ok = directoryOffset >= 0;
        for (const auto& [key, range] : m_directory) {
            ok = std::fwrite(key.data(), 1, key.size(), file) == key.size() && ok;
            ok = WriteU32(file, range.begin) && ok;
            ok = WriteU32(file, range.end - range.begin) && ok;
        }
        ok = fseeko(file, 0, SEEK_SET) == 0 && ok;
        ok = WriteU32(file, kMagic) && ok;
        ok = WriteU32(file, kVersion) && ok;
        ok = WriteU32(file, BkUInt32(directoryOffset)) && ok;
        ok = WriteU32(file, BkUInt32(m_directory.size())) && ok;
        // Any write since the pak was opened, the marker's included.
        ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
        if (m_file && BkFClose(m_file) != 0)
            ok = false;
        m_file = nullptr;
    }
    OrphanWindows();
    m_directory.clear();
    if (m_file) {
        BkFClose(m_file);
        m_file = nullptr;
    }
    m_currentReader = nullptr;
    m_ahead.reset();
    DropReadAhead();
    m_opened = 0;
    if (!ok)
        m_failed = 1;
    return ok ? 0 : -1;
}

BkInt32 BkPak::AddFile(const char* name, const char* mode)
{
    if (!name || !m_opened || (m_mode != WRITE && m_mode != APPEND))
        return 0;
    if (Contains(name))
        return 1;
    // A name the directory cannot hold would make the whole pak unreadable.
    size_t length = std::strlen(name);
    BkFileRecord* source = nullptr;
    if (length + 1 <= kMaxNameLine && !std::strchr(name, '\n'))
        source = BkFOpenDisk(name, mode ? mode : "rb");
    if (!source) {
        std::printf("failed to add file %s to pak %s\n", name, m_name.c_str());
        return 0;
    }
    FILE* file = m_file->file;
    // The bytes written here may be bytes read ahead before.
    DropReadAhead();
    BkInt64 start = BkInt64(ftello(file));
    BkInt64 copied = 0;
    bool writeFailed = false;
    char block[64 * 1024];
    for (;;) {
        size_t n = BkFRead(block, 1, sizeof block, source);
        if (n == 0)
            break;
        if (std::fwrite(block, 1, n, file) != n) {
            writeFailed = true;
            break;
        }
        copied += BkInt64(n);
    }
    // A file that opened but could not be copied whole (a read error, or
    // the pak's disk refusing the bytes) is left out and marks the pak as
    // incomplete.
    if (writeFailed || BkFError(source)) {
        if (!writeFailed && copied == 0)
            std::printf("ERROR : You are not allowed to add empty file\n");
        else
            std::printf("failed to add file %s to pak %s\n", name, m_name.c_str());
        BkFClose(source);
        m_failed = 1;
        // The directory goes where the data ends; drop what was half written.
        fseeko(file, off_t(start), SEEK_SET);
        return 0;
    }
    m_directory.emplace(BkString(name) + "\n", Range{BkUInt32(start), BkUInt32(start + copied)});
    BkFClose(source);
    if (BkPakVerbose)
        std::printf("file %s has been added successfully to pak %s\n", name, m_name.c_str());
    return 1;
}

// Loaders read a pak's entries in many small pieces, which the read-ahead
// serves a block at a time. A large read gains nothing from it: it is read
// straight into the caller's buffer, so the pak costs no more than the
// system call. The windows keep their own positions, so every read says
// where it reads (pread), and no window moves another's.
size_t BkPak::ReadAtFile(BkInt64 position, void* out, size_t bytes, bool large, bool* failed)
{
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    if (m_aheadLength != 0 && position >= m_aheadStart && position < m_aheadStart + BkInt64(m_aheadLength)) {
        const size_t held = size_t(m_aheadStart + BkInt64(m_aheadLength) - position);
        done = bytes < held ? bytes : held;
        std::memcpy(to, m_ahead.get() + (position - m_aheadStart), done);
    }
    if (done == bytes || !m_file)
        return done;
    if (large) {
        // A pak being written hands its buffered bytes to the file first.
        if (m_mode != READ)
            std::fflush(m_file->file);
        return done + ReadFully(fileno(m_file->file), position + BkInt64(done), to + done, bytes - done, failed);
    }
    while (done < bytes && Fill(position + BkInt64(done), failed)) {
        const size_t take = bytes - done < m_aheadLength ? bytes - done : m_aheadLength;
        std::memcpy(to + done, m_ahead.get(), take);
        done += take;
    }
    return done;
}

const unsigned char* BkPak::PeekAt(BkInt64 position, size_t* available, bool* failed)
{
    *available = 0;
    if (m_aheadLength == 0 || position < m_aheadStart || position >= m_aheadStart + BkInt64(m_aheadLength)) {
        if (!Fill(position, failed))
            return nullptr;
    }
    *available = size_t(m_aheadStart + BkInt64(m_aheadLength) - position);
    return m_ahead.get() + (position - m_aheadStart);
}

// One system call: the block of the pak file from `position`. False at the
// file's end or on an error (`*failed` set), the read-ahead then empty.
bool BkPak::Fill(BkInt64 position, bool* failed)
{
    DropReadAhead();
    if (!m_file)
        return false;
    if (!m_ahead) {
        m_ahead.reset(new (std::nothrow) unsigned char[kReadAheadBytes]);
        if (!m_ahead) {
            *failed = true;
            return false;
        }
    }
    if (m_mode != READ)
        std::fflush(m_file->file);
    ssize_t n;
    do {
        n = ::pread(fileno(m_file->file), m_ahead.get(), kReadAheadBytes, off_t(position));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        *failed = true;
    if (n <= 0)
        return false;
    m_aheadStart = position;
    m_aheadLength = size_t(n);
    return true;
}

BkInt32 BkPak::Contains(const char* name) const
{
    if (!name)
        return 0;
    return m_directory.count(BkString(name) + "\n") ? 1 : 0;
}

BkFileRecord* BkPak::OpenEntry(const char* name, const char*)
{
    if (!name || !m_opened)
        return nullptr;
    auto it = m_directory.find(BkString(name) + "\n");
    if (it == m_directory.end())
        return nullptr;
    BkFileRecord* window = new (std::nothrow) BkFileRecord;
    if (!window)
        return nullptr;
    window->pak = this;
    window->begin = it->second.begin;
    window->end = it->second.end;
    window->position = window->begin;
    window->nextWindow = m_windows;
    if (m_windows)
        m_windows->prevWindow = window;
    m_windows = window;
    return window;
}

void BkPak::DetachWindow(BkFileRecord* window)
{
    if (window->prevWindow)
        window->prevWindow->nextWindow = window->nextWindow;
    else if (m_windows == window)
        m_windows = window->nextWindow;
    if (window->nextWindow)
        window->nextWindow->prevWindow = window->prevWindow;
    window->prevWindow = window->nextWindow = nullptr;
}

// Windows still open when the pak closes stay valid records that fail every
// read, so their owners can still close them.
void BkPak::OrphanWindows()
{
    while (BkFileRecord* window = m_windows) {
        DetachWindow(window);
        window->pak = nullptr;
        window->flags |= BkFileRecord::kOrphan;
    }
}

void BkPak::Dump() const
{
    std::printf("Pak %#" PRIxPTR "\n", reinterpret_cast<uintptr_t>(this));
    std::printf("  Name = %s\n", m_name.c_str());
    std::printf(m_opened ? "  Opened\n" : "  Closed\n");
    std::printf("  Mode = ");
    switch (m_mode) {
    case READ: std::printf("READ\n"); break;
    case WRITE: std::printf("WRITE\n"); break;
    case APPEND: std::printf("APPEND\n"); break;
    default: std::printf("INVALID\n"); break;
    }
    std::printf("  Dump of pak content\n");
    for (const auto& [key, range] : m_directory)
        std::printf("        %s            begin=%#8x end=%#8x\n", key.c_str(), range.begin, range.end);
    std::printf("  Total number of files = %i\n", int(m_directory.size()));
    std::printf("  End of pak dump\n\n");
}
