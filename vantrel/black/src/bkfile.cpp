/*
 * Offers stdio-like calls over two kinds of record: a disk record around a FILE, and a window, a
 * range of bytes inside a pak. Opening for reading asks the pak manager first when it claims the
 * name, then goes to disk if the manager allows it. After that the read, seek and write calls
 * branch on IsWindow. A window keeps its own position and its own end and error flags, while a
 * disk record leaves these to its stream. At the end, the same functions are plugged into the kit
 * library as its file interface.
 */
#include "bkfile.h"

#include "bklink.h"
#include "bkpak.h"
#include "bkpakmanager.h"
#include "host/files.h"
#include "kit/kitio.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

BK_LINK_HOOK(bkfile)

namespace {

// The three standard records. Their streams are looked up on use, so they
// work during static initialisation too.
BkFileRecord s_stdRecords[3] = {};

FILE* FileOf(BkFileRecord* record)
{
    // The standard records hold no stream of their own and are told apart by address.
    if (record->file)
        return record->file;
    if (record == &s_stdRecords[0])
        return stdin;
    if (record == &s_stdRecords[1])
        return stdout;
    if (record == &s_stdRecords[2])
        return stderr;
    return nullptr;
}

// These records are static storage, so this test must stand before any close or delete of a
// record.
bool IsStatic(const BkFileRecord* record) { return record >= s_stdRecords && record < s_stdRecords + 3; }

// Reads `count` items of `size` bytes from a stream of the layer (never one
// of the standard streams). Small reads, the typed values of engine files,
// take bytes straight from the stream's buffer.
size_t ReadItems(void* buffer, size_t size, size_t count, FILE* file)
{
    size_t bytes = size * count;
    // An empty request goes to fread as well, which keeps the division by size below from meeting
    // a zero.
    if (bytes == 0 || bytes > 16)
        return std::fread(buffer, size, count, file);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t n = 0;
    for (; n < bytes; ++n) {
        int c = getc_unlocked(file);
        if (c == EOF)
            break;
        out[n] = static_cast<unsigned char>(c);
    }
    // Only whole items count: 6 bytes read for items of 4 return 1, although the stream has moved
    // by all 6.
    return n / size;
}

// 't', or no 'b', selects text mode: reads drop a CR that precedes an LF.
bool IsTextMode(const char* mode) { return std::strchr(mode, 't') || !std::strchr(mode, 'b'); }

// The C library's mode string: the same letters without 't'.
BkString StdioMode(const char* mode)
{
    BkString out;
    for (const char* p = mode; *p; ++p)
        if (*p != 't')
            out.push_back(*p);
    return out;
}

// Records of the layer are used by one thread at a time (the main thread;
// the sound thread opens its own handles), so their streams skip stdio's
// per-call locking. The three standard streams keep it.
BkFileRecord* NewDiskRecord(FILE* file, BkUInt32 flags)
{
    __fsetlocking(file, FSETLOCKING_BYCALLER);
    BkFileRecord* record = new (std::nothrow) BkFileRecord;
    if (!record) {
        // The function owns the stream from the moment it is called, so callers must not close it
        // when they get null.
        std::fclose(file);
        return nullptr;
    }
    record->file = file;
    record->flags = flags;
    return record;
}

// The window becomes the pak's current reader. Every window reads at its
// own position (BkPak::ReadAt), so none moves another.
void MakeCurrent(BkFileRecord* window) { window->pak->SetCurrentReader(window); }

// Reads `bytes` bytes of the window from its position (its end not passed),
// `large` when the caller asked for at least a block. The bytes read; fewer
// when the pak file ends early, or with `*failed` set when it fails.
size_t ReadWindow(BkFileRecord* window, void* out, size_t bytes, bool large, bool* failed)
{
    return window->pak->ReadAt(window->position, out, bytes, large, failed);
}

bool Orphaned(BkFileRecord* window)
{
    if (window->pak)
        return false;
    // Both flags are set so that a caller looping until either end of file or an error stops.
    window->flags |= BkFileRecord::kEof | BkFileRecord::kError;
    return true;
}

// Text-mode disk reads: a CR right before an LF is dropped. A CR at the end
// of what was read looks at the next byte of the stream.
size_t ReadText(char* out, size_t bytes, FILE* file)
{
    size_t done = 0;
    // Dropped CRs leave room, so the loop reads again. Asked for 4 bytes of "a\r\nbc", the first
    // round keeps "a\nb" and the second adds "c".
    while (done < bytes) {
        size_t n = std::fread(out + done, 1, bytes - done, file);
        if (n == 0)
            break;
        char* p = out + done;
        // The text is compacted in place; the write index never passes the read index, so no byte
        // is overwritten before it is looked at.
        size_t w = 0;
        for (size_t i = 0; i < n; ++i) {
            char c = p[i];
            if (c == '\r') {
                if (i + 1 < n) {
                    if (p[i + 1] == '\n')
                        continue;
                } else {
                    // The LF may lie beyond this block. If it does, it is consumed and takes the
                    // CR's place; another byte is put back for the next read, and at the end of
                    // the file the CR stays.
                    int next = std::getc(file);
                    if (next == '\n')
                        c = '\n';
                    else if (next != EOF)
                        std::ungetc(next, file);
                }
            }
            p[w++] = c;
        }
        done += w;
    }
    return done;
}

}  // namespace

BkFileRecord* const BkStdin = &s_stdRecords[0];
BkFileRecord* const BkStdout = &s_stdRecords[1];
BkFileRecord* const BkStderr = &s_stdRecords[2];

BkString BkDiskPath(const char* name)
{
    // A null name becomes an empty path; backslashes become slashes so that names written with
    // either separator open the same file.
    BkString path = name ? name : "";
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

BkFileRecord* BkFOpenDisk(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    FILE* file = std::fopen(BkDiskPath(name).c_str(), StdioMode(mode).c_str());
    if (!file)
        return nullptr;
    // The text flag is kept in the record because the CR handling is done by this layer's reads,
    // not by the stream.
    return NewDiskRecord(file, IsTextMode(mode) ? BkUInt32(BkFileRecord::kTextMode) : 0u);
}

BkFileRecord* BkFOpenWhole(const char* name, const char* mode, BkInt64 most, BkString* why)
{
    BkString reason;
    BkFileRecord* record = nullptr;
    // Closes whatever is open and clears the record, so a refusal leaves a reason and no record.
    const auto refuse = [&](const BkString& text) {
        reason = text;
        if (record)
            BkFClose(record);
        record = nullptr;
    };
    const BkString tooLarge = "larger than " + std::to_string(most) + " bytes";
    BkPakManager* manager = name && mode ? BkPakManager::Instance() : nullptr;
    bool fromPak = false;
    if (manager && manager->ConsultsPaks(name)) {
        record = manager->OpenFile(name, mode);
        // Decided before the size test: a pak entry refused as too large must not be replaced by a
        // disk file of the same name.
        fromPak = record || !manager->DiskFallback();
        // A file of exactly the permitted size is still accepted.
        if (record && record->end - record->begin > most)
            refuse(tooLarge);
    }
    if (name && mode && !fromPak) {
        const BkString path = BkDiskPath(name);
        host::File file;
        struct stat info;
        if (!file.Open(path.c_str(), host::File::Mode::ReadRegular)) {
            // Tells a file that is there but unusable from one that is missing; a missing file
            // gives null with an empty reason.
            if (::stat(path.c_str(), &info) == 0)
                refuse(S_ISREG(info.st_mode) ? "it cannot be opened" : "not a regular file");
        } else if (file.Size() > most) {
            refuse(tooLarge);
        } else {
            // Release hands the descriptor over, so the local File no longer closes it. From here
            // it belongs to the stream, or is closed by hand when no stream can be made.
            const int fd = file.Release();
            FILE* stream = fdopen(fd, StdioMode(mode).c_str());
            if (!stream) {
                ::close(fd);
                refuse("it cannot be opened");
            } else {
                record = NewDiskRecord(stream, IsTextMode(mode) ? BkUInt32(BkFileRecord::kTextMode) : 0u);
            }
        }
    }
    // Written on success too, where it is empty, so a reason left from an earlier call does not
    // survive.
    if (why)
        *why = reason;
    return record;
}

BkFileRecord* BkFOpen(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    // Modes without an 'r', which write or append, go straight to the disk.
    if (std::strchr(mode, 'r')) {
        BkPakManager* manager = BkPakManager::Instance();
        if (manager && manager->ConsultsPaks(name)) {
            BkFileRecord* record = manager->OpenFile(name, mode);
            // Without disk fallback a name the paks claim but cannot open ends as null, even if a
            // disk file exists.
            if (record || !manager->DiskFallback())
                return record;
        }
    }
    return BkFOpenDisk(name, mode);
}

int BkFClose(BkFileRecord* record)
{
    if (!record)
        return EOF;
    if (record->IsWindow()) {
        if (BkPak* pak = record->pak) {
            // The pak must forget the window before it is deleted, both as current reader and as
            // attached window, or it would keep a dangling pointer. A window without a pak is
            // simply deleted.
            if (pak->CurrentReader() == record)
                pak->SetCurrentReader(nullptr);
            pak->DetachWindow(record);
        }
        delete record;
        return 0;
    }
    // Closing a standard record does nothing and reports success.
    if (IsStatic(record))
        return 0;
    // A stream from popen has to be closed with pclose, and the result is then the command's exit
    // status.
    int result = (record->flags & BkFileRecord::kPipe) ? pclose(record->file) : std::fclose(record->file);
    delete record;
    return result;
}

size_t BkFRead(void* buffer, size_t size, size_t count, BkFileRecord* record)
{
    if (!record)
        return 0;
    if (!record->IsWindow()) {
        FILE* file = FileOf(record);
        // The standard streams use the locking fread and get no CR handling.
        if (IsStatic(record))
            return std::fread(buffer, size, count, file);
        // A zero size is sent this way too, since the text path divides by it.
        if (!(record->flags & BkFileRecord::kTextMode) || size == 0)
            return ReadItems(buffer, size, count, file);
        size_t bytes;
        // A product that does not fit in size_t reads nothing; a wrapped value would pass for a
        // small request.
        if (__builtin_mul_overflow(size, count, &bytes))
            return 0;
        return ReadText(static_cast<char*>(buffer), bytes, file) / size;
    }
    if (Orphaned(record))
        return 0;
    MakeCurrent(record);
    size_t bytes;
    bool overflow = __builtin_mul_overflow(size, count, &bytes);
    // What the caller asked for decides: a read of a block or more goes
    // straight into its buffer, even where the window ends sooner.
    const bool large = overflow || bytes >= BkPak::kReadAheadBytes;
    // Cannot be negative, as the position is kept between begin and end; the casts to size_t below
    // rely on that.
    BkInt64 left = record->end - record->position;
    bool failed = false;
    // With 10 bytes left, 2 items of 4 fit: 8 bytes are read and the end flag is cleared. Using up
    // the window exactly does not set it either. For 3 items of 4 the code after this block reads
    // 2 and marks the end.
    if (!overflow && bytes <= size_t(left)) {
        size_t n = bytes ? ReadWindow(record, buffer, bytes, large, &failed) / size : 0;
        // Moves by whole items only, so the bytes of an item cut short are read again next time.
        record->position += BkInt64(n * size);
        record->flags &= ~BkFileRecord::kEof;
        if (n < count)
            record->flags |= failed ? BkFileRecord::kError : BkFileRecord::kEof;
        return n;
    }
    // Only the whole items that remain are read; the window then ends.
    size_t items = size ? size_t(left) / size : 0;
    size_t n = items ? ReadWindow(record, buffer, items * size, large, &failed) / size : 0;
    // Goes to the end even when a few bytes too short for an item are left over, as fread would
    // consume them.
    record->position = record->end;
    record->flags |= BkFileRecord::kEof;
    if (failed)
        record->flags |= BkFileRecord::kError;
    return n;
}

char* BkFGets(char* buffer, int size, BkFileRecord* record)
{
    if (!record || !buffer || size <= 0)
        return nullptr;
    if (!record->IsWindow()) {
        FILE* file = FileOf(record);
        char* line = std::fgets(buffer, size, file);
        if (!line || !(record->flags & BkFileRecord::kTextMode))
            return line;
        size_t len = std::strlen(line);
        // Shortens the line by one: "ab\r\n" becomes "ab\n".
        if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') {
            line[len - 2] = '\n';
            line[len - 1] = '\0';
        } else if (len >= 1 && line[len - 1] == '\r') {
            // The CR was the last byte that fitted, or the last of the file. A following LF is
            // consumed and replaces it, so the line still ends properly; any other byte goes back.
            int next = std::getc(file);
            if (next == '\n')
                line[len - 1] = '\n';
            else if (next != EOF)
                std::ungetc(next, file);
        }
        return line;
    }
    if (Orphaned(record))
        return nullptr;
    MakeCurrent(record);
    if (record->position >= record->end) {
        record->flags |= BkFileRecord::kEof;
        return nullptr;
    }
    // As fgets: at most size - 1 bytes, up to and with a line feed; a line
    // that runs on past the window is cut at its end.
    const size_t most = size_t(size) - 1;
    size_t done = 0;
    BkInt64 position = record->position;
    bool failed = false;
    // One peek may hold only part of a line, so pieces are joined until a line feed, a full buffer
    // or the end of the window.
    while (done < most && position < record->end) {
        size_t available = 0;
        const unsigned char* bytes = record->pak->PeekAt(position, &available, &failed);
        if (!bytes)
            break;
        // Bounded by the bytes lent, the room in the buffer and the end of the window, so bytes of
        // the pak beyond this window are not copied.
        size_t take = std::min({available, most - done, size_t(record->end - position)});
        if (const void* lf = std::memchr(bytes, '\n', take))
            take = size_t(static_cast<const unsigned char*>(lf) - bytes) + 1;
        std::memcpy(buffer + done, bytes, take);
        done += take;
        position += BkInt64(take);
        if (buffer[done - 1] == '\n')
            break;
    }
    // A buffer of size 1 has no room for text and gets an empty string, as with fgets, instead of
    // null.
    if (done == 0 && most > 0) {
        record->flags |= failed ? BkFileRecord::kError : BkFileRecord::kEof;
        return nullptr;
    }
    buffer[done] = '\0';
    // Stored only now, so a call that returned null above has not moved the window.
    record->position = position;
    // A line that reaches the end sets the flag at once, whereas a BkFRead that stops exactly
    // there leaves it clear.
    if (position >= record->end)
        record->flags |= BkFileRecord::kEof;
    return buffer;
}

int BkFGetc(BkFileRecord* record)
{
    if (!record)
        return EOF;
    if (!record->IsWindow()) {
        FILE* file = FileOf(record);
        int c = std::getc(file);
        // A CR is returned alone only if no LF follows; the byte looked at is put back.
        if (c == '\r' && (record->flags & BkFileRecord::kTextMode)) {
            int next = std::getc(file);
            if (next == '\n')
                return '\n';
            if (next != EOF)
                std::ungetc(next, file);
        }
        return c;
    }
    if (Orphaned(record))
        return EOF;
    MakeCurrent(record);
    if (record->position >= record->end) {
        record->flags |= BkFileRecord::kEof;
        return EOF;
    }
    // Unsigned, so that a byte of 255 is returned as 255 and not mistaken for EOF.
    unsigned char c;
    bool failed = false;
    if (ReadWindow(record, &c, 1, false, &failed) != 1) {
        record->flags |= failed ? BkFileRecord::kError : BkFileRecord::kEof;
        return EOF;
    }
    ++record->position;
    return c;
}

int BkFSeek(BkFileRecord* record, long offset, int origin)
{
    if (!record)
        return -1;
    if (!record->IsWindow())
        return std::fseek(FileOf(record), offset, origin);
    if (Orphaned(record))
        return -1;
    BkInt64 base;
    switch (origin) {
    // Positions are absolute within the pak. For a window from 1000 to 1500, offset 20 from the
    // start gives 1020 and -10 from the end gives 1490.
    case SEEK_SET: base = record->begin; break;
    case SEEK_CUR: base = record->position; break;
    case SEEK_END: base = record->end; break;
    default: return -1;
    }
    BkInt64 target;
    // The overflow test comes first, so the range is compared only with a valid sum. A target
    // outside the window moves it to its end and sets the end flag, unlike a failed fseek, which
    // leaves the position alone.
    if (__builtin_add_overflow(base, BkInt64(offset), &target) || target < record->begin ||
        target > record->end) {
        record->position = record->end;
        record->flags |= BkFileRecord::kEof;
        return -1;
    }
    // Seeking exactly to the end succeeds, as fseek does.
    record->position = target;
    record->flags &= ~BkFileRecord::kEof;
    MakeCurrent(record);
    return 0;
}

long BkFTell(BkFileRecord* record)
{
    if (!record)
        return -1;
    if (!record->IsWindow())
        return std::ftell(FileOf(record));
    // Relative to the window: position 1020 in a window that begins at 1000 is reported as 20.
    return long(record->position - record->begin);
}

int BkFEof(BkFileRecord* record)
{
    if (!record)
        return 0;
    // The unlocked form is enough for records used by one thread at a time; the standard streams
    // keep the locked one.
    if (!record->IsWindow())
        return (IsStatic(record) ? std::feof(FileOf(record)) : feof_unlocked(record->file)) ? 1 : 0;
    return (record->flags & BkFileRecord::kEof) ? 1 : 0;
}

int BkFError(BkFileRecord* record)
{
    // A null record counts as an error here, although BkFEof reports no end for it.
    if (!record)
        return 1;
    if (!record->IsWindow())
        return (IsStatic(record) ? std::ferror(FileOf(record)) : ferror_unlocked(record->file)) ? 1 : 0;
    return (record->flags & BkFileRecord::kError) ? 1 : 0;
}

void BkFClearErr(BkFileRecord* record)
{
    if (!record)
        return;
    if (!record->IsWindow())
        std::clearerr(FileOf(record));
    else
        record->flags &= ~(BkFileRecord::kEof | BkFileRecord::kError);
}

int BkFileno(BkFileRecord* record)
{
    if (!record)
        return -1;
    if (!record->IsWindow())
        return fileno(FileOf(record));
    if (!record->pak)
        return -1;
    // This is the descriptor of the whole pak file, shared by its windows; its offset says nothing
    // about this window's position.
    return fileno(record->pak->PakFile()->file);
}

// Output functions: the standard function on a disk record; a pak window is
// read-only and reports failure.
size_t BkFWrite(const void* buffer, size_t size, size_t count, BkFileRecord* record)
{
    // Zero items written is how fwrite itself reports failure, so callers need no special case for
    // windows.
    if (!record || record->IsWindow())
        return 0;
    return std::fwrite(buffer, size, count, FileOf(record));
}

int BkFPuts(const char* text, BkFileRecord* record)
{
    if (!record || record->IsWindow())
        return EOF;
    return std::fputs(text, FileOf(record));
}

int BkFPutc(int c, BkFileRecord* record)
{
    if (!record || record->IsWindow())
        return EOF;
    return std::fputc(c, FileOf(record));
}

int BkFFlush(BkFileRecord* record)
{
    if (!record || record->IsWindow())
        return EOF;
    return std::fflush(FileOf(record));
}

int BkFVPrintf(BkFileRecord* record, const char* format, va_list args)
{
    if (!record || record->IsWindow())
        return -1;
    return std::vfprintf(FileOf(record), format, args);
}

int BkFPrintf(BkFileRecord* record, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The null and window checks are left to BkFVPrintf; va_end must follow on each path, so the
    // result is held until then.
    int result = BkFVPrintf(record, format, args);
    va_end(args);
    return result;
}

FILE* BkFGetFile(BkFileRecord* record)
{
    if (!record || record->IsWindow())
        return nullptr;
    return FileOf(record);
}

void* BkFSetUserData(BkFileRecord* record, void* data)
{
    if (!record)
        return nullptr;
    // The old pointer is returned so that the caller can restore or free it.
    void* previous = record->userData;
    record->userData = data;
    return previous;
}

void* BkFGetUserData(BkFileRecord* record) { return record ? record->userData : nullptr; }

BkPak* BkFGetPak(BkFileRecord* record) { return record ? record->pak : nullptr; }

int BkFGetPakRange(BkFileRecord* record, BkUInt32* begin, BkUInt32* end)
{
    // Disk records have no pak and give 0, with both outputs untouched.
    if (!record || !record->pak)
        return 0;
    // Either output may be null. The offsets count from the start of the pak, and the end is one
    // past the last byte.
    if (begin)
        *begin = BkUInt32(record->begin);
    if (end)
        *end = BkUInt32(record->end);
    return 1;
}

BkFileRecord* BkFdopen(int descriptor, const char* mode)
{
    if (!mode)
        return nullptr;
    FILE* file = fdopen(descriptor, StdioMode(mode).c_str());
    if (!file)
        return nullptr;
    // Flags of 0 mean that reads from an adopted descriptor keep their CRs, whatever the mode
    // says.
    return NewDiskRecord(file, 0);
}

BkFileRecord* BkPopen(const char* command, const char* mode)
{
    if (!command || !mode)
        return nullptr;
    FILE* file = popen(command, StdioMode(mode).c_str());
    if (!file)
        return nullptr;
    // Built here and not by NewDiskRecord, which would close the stream with fclose on failure; a
    // pipe needs pclose.
    BkFileRecord* record = new (std::nothrow) BkFileRecord;
    if (!record) {
        pclose(file);
        return nullptr;
    }
    record->file = file;
    // Lets BkFClose choose pclose, so a pipe may be closed through either function.
    record->flags = BkFileRecord::kPipe;
    return record;
}

int BkPclose(BkFileRecord* record)
{
    if (!record || record->IsWindow() || IsStatic(record))
        return -1;
    // The record must come from BkPopen, since pclose accepts only streams opened by popen.
    int status = pclose(record->file);
    delete record;
    return status;
}

int BkFileExistsOnDisk(const char* name)
{
    if (!name)
        return 0;
    // Tests presence only: a directory or an unreadable file counts as existing.
    return access(BkDiskPath(name).c_str(), F_OK) == 0 ? 1 : 0;
}

int BkFileExists(const char* name)
{
    if (!name)
        return 0;
    BkPakManager* manager = BkPakManager::Instance();
    // For a name the paks claim, the manager's answer is final; the disk is not tried here.
    if (manager && manager->ConsultsPaks(name))
        return manager->FileExists(name);
    return BkFileExistsOnDisk(name);
}

namespace {

// Lends a record to kit code that expects a stream object. It does not close the record when
// destroyed, so the record must outlive it and be closed by its owner.
class RecordStreamIO final : public kit::StreamIO {
public:
    explicit RecordStreamIO(BkFileRecord* record) : m_record(record) {}
    // An item size of 1 makes the returned count a number of bytes.
    size_t Read(void* buffer, size_t bytes) override { return BkFRead(buffer, 1, bytes, m_record); }
    size_t Write(const void* buffer, size_t bytes) override { return BkFWrite(buffer, 1, bytes, m_record); }
    bool Seek(int64_t offset, int whence) override { return BkFSeek(m_record, long(offset), whence) == 0; }
    int64_t Tell() const override { return BkFTell(m_record); }

private:
    BkFileRecord* m_record;
};

BkFileRecord* Rec(void* handle) { return static_cast<BkFileRecord*>(handle); }

}  // namespace

kit::StreamIO* BkNewRecordStreamIO(BkFileRecord* record)
{
    if (!record)
        return nullptr;
    // The caller owns the new object, and gets null when memory runs out.
    return new (std::nothrow) RecordStreamIO(record);
}

void BkInstallKitFileInterface()
{
    // The table is changed in place. Install it before the kit opens a file, because the other
    // entries cast their handle to a BkFileRecord and can only take handles made by this open.
    kit::FileInterface& files = kit::Files();
    files.open = [](const char* path, const char* mode) -> void* { return BkFOpen(path, mode); };
    files.close = [](void* h) { return BkFClose(Rec(h)); };
    files.read = [](void* b, size_t s, size_t c, void* h) { return BkFRead(b, s, c, Rec(h)); };
    files.write = [](const void* b, size_t s, size_t c, void* h) { return BkFWrite(b, s, c, Rec(h)); };
    files.gets = [](char* b, int m, void* h) { return BkFGets(b, m, Rec(h)); };
    files.puts = [](const char* t, void* h) { return BkFPuts(t, Rec(h)); };
    files.eof = [](void* h) { return BkFEof(Rec(h)); };
    files.seek = [](void* h, long o, int w) { return BkFSeek(Rec(h), o, w); };
    files.flush = [](void* h) { return BkFFlush(Rec(h)); };
    files.tell = [](void* h) { return BkFTell(Rec(h)); };
    files.exists = [](const char* path) { return BkFileExists(path); };
}
