// One pak archive: a single file holding many files one after the other, with
// a directory at its end (format in docs/formats.md). A pak is read through
// windows (file records onto one entry each, each with its own position,
// all reading the pak file through the pak's read-ahead), or written: files
// are appended by AddFile and the directory and header are written by Close.
#pragma once

#include "bktypes.h"

#include <cstring>
#include <map>
#include <memory>

struct BkFileRecord;

// The verbose flag of the pak layer's progress messages (initially 1);
// `ToggleVerboseOnPaks` flips it.
extern BkInt32 BkPakVerbose;

class BkPak {
public:
    enum Mode : BkInt32 { READ = 0, WRITE = 1, APPEND = 2, INVALID = 3 };

    static constexpr BkUInt32 kMagic = 0xF4EA1072u;
    static constexpr BkUInt32 kVersion = 0;
    static constexpr BkUInt32 kHeaderSize = 16;
    // The first four bytes while a pak is being written.
    static constexpr unsigned char kMarkerByte = 0xCC;
    // A name with its line feed must fit a 255-byte line read.
    static constexpr size_t kMaxNameLine = 254;

    struct Range {
        BkUInt32 begin;
        BkUInt32 end;
    };

    explicit BkPak(const char* name = "");
    virtual ~BkPak();
    BkPak(const BkPak&) = delete;
    BkPak& operator=(const BkPak&) = delete;

    // Opens the pak file: "rb" reads its directory, "ab" reopens it to add
    // files after the existing ones, "wb" creates it empty. Returns this pak,
    // or null when the file does not open or is not a valid pak (the file is
    // then left as it was).
    BkPak* Open(const char* fileName, const char* mode);
    // Writes directory and header in WRITE and APPEND modes, closes the file.
    // 0, or -1 when a write or the close failed.
    BkInt32 Close();
    // Copies a disk file to the end of the pak (WRITE or APPEND mode).
    BkInt32 AddFile(const char* name, const char* mode);
    // 1 once a file that opened could not be copied whole, or a close
    // failed: the pak on disk lacks something it was given.
    BkInt32 Failed() const { return m_failed; }
    BkInt32 Contains(const char* name) const;
    // A new read-only window onto the entry, or null.
    BkFileRecord* OpenEntry(const char* name, const char* mode = "rb");
    void Dump() const;

    Mode GetMode() const { return m_mode; }
    BkInt32 IsOpened() const { return m_opened; }
    const BkString& Name() const { return m_name; }
    // Keys are the stored names followed by "\n".
    const std::map<BkString, Range>& Directory() const { return m_directory; }

    // The read-ahead's size: a read asked for at least this many bytes is
    // a large one.
    static constexpr size_t kReadAheadBytes = 64 * 1024;

    // Reads for the windows: up to `bytes` bytes of the pak file at the
    // absolute `position` into `out`. What the read-ahead holds there is
    // copied; the rest of a `large` read (one asked for at least a block)
    // goes straight from the file into `out`, while a small read refills the
    // read-ahead with the block from there (one system call for many small
    // reads). The bytes read: fewer at the file's end, or with `*failed` set
    // when the file could not be read.
    size_t ReadAt(BkInt64 position, void* out, size_t bytes, bool large, bool* failed)
    {
        // The common case of the small typed reads: all of it read ahead.
        if (m_aheadLength != 0 && position >= m_aheadStart &&
            position - m_aheadStart + BkInt64(bytes) <= BkInt64(m_aheadLength)) {
            std::memcpy(out, m_ahead.get() + (position - m_aheadStart), bytes);
            return bytes;
        }
        return ReadAtFile(position, out, bytes, large, failed);
    }
    // The bytes read ahead from `position` on (filling the read-ahead from
    // there when it holds none): the pointer, with their count in
    // `*available`; null with 0 at the file's end, or with `*failed` set
    // when the file could not be read. Valid until the next read.
    const unsigned char* PeekAt(BkInt64 position, size_t* available, bool* failed);

    // Used by the file layer's window functions.
    BkFileRecord* PakFile() const { return m_file; }
    BkFileRecord* CurrentReader() const { return m_currentReader; }
    void SetCurrentReader(BkFileRecord* record) { m_currentReader = record; }
    void DetachWindow(BkFileRecord* window);

private:
    BkInt32 ReadDirectory();
    void OrphanWindows();
    size_t ReadAtFile(BkInt64 position, void* out, size_t bytes, bool large, bool* failed);
    bool Fill(BkInt64 position, bool* failed);
    void DropReadAhead() { m_aheadStart = m_aheadLength = 0; }

    BkFileRecord* m_file = nullptr;
    std::map<BkString, Range> m_directory;
    Mode m_mode = INVALID;
    BkFileRecord* m_currentReader = nullptr;
    BkInt32 m_opened = 0;
    BkString m_name;
    BkFileRecord* m_windows = nullptr;  // open windows, so Close can orphan them
    BkInt64 m_directoryOffset = 0;      // as read by Open
    BkInt32 m_failed = 0;
    // The read-ahead: the pak file's bytes from m_aheadStart, m_aheadLength
    // of them (made at the first small read).
    std::unique_ptr<unsigned char[]> m_ahead;
    BkInt64 m_aheadStart = 0;
    size_t m_aheadLength = 0;
};
