// One pak archive: a single file holding many files one after the other, with
// a directory at its end (format in docs/formats.md). A pak is read through
// windows (file records onto one entry each, sharing the pak file's standard
// stream), or written: files are appended by AddFile and the directory and
// header are written by Close.
#pragma once

#include "bktypes.h"

#include <map>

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

    // Used by the file layer's window functions.
    BkFileRecord* PakFile() const { return m_file; }
    BkFileRecord* CurrentReader() const { return m_currentReader; }
    void SetCurrentReader(BkFileRecord* record) { m_currentReader = record; }
    void DetachWindow(BkFileRecord* window);

private:
    BkInt32 ReadDirectory();
    void OrphanWindows();

    BkFileRecord* m_file = nullptr;
    std::map<BkString, Range> m_directory;
    Mode m_mode = INVALID;
    BkFileRecord* m_currentReader = nullptr;
    BkInt32 m_opened = 0;
    BkString m_name;
    BkFileRecord* m_windows = nullptr;  // open windows, so Close can orphan them
    BkInt64 m_directoryOffset = 0;      // as read by Open
    BkInt32 m_failed = 0;
};
