// Save storage: an in-memory buffer of values written one after the other
// (32-bit integers little-endian, strings as their bytes and a NUL), saved to
// a file in one piece and later loaded back and read in the same order. No
// tags or counts are stored. The file is the whole buffer: the values, then
// the zeroed rest of its capacity (64 bytes unless asked for more, grown in
// steps of 64).
//
// Storage files live in the user's save folder (BkSaveFolder); Save and Load
// take a plain file name in it and refuse anything that could lead outside.
// A save is written to "<name>.tmp" and renamed over the file only when
// complete, so an interrupted save leaves the previous file whole.
#pragma once

#include "bkroot.h"

class BkMemoryStream;

class BkStorageBase : public BkRoot {
public:
    enum Mode : BkInt32 { kIdle = 0, kReading = 1, kWriting = 2 };

    using BkRoot::Load;
    using BkRoot::Save;

    // Operation table after the BkRoot slots.
    // Idle: rewinds to the first value, switches to reading and returns the
    // rewind's result; in any other mode returns the mode unchanged.
    virtual BkInt32 BeginRead();
    // Not idle: switches to idle and returns the previous mode; idle: 0.
    virtual BkInt32 EndAccess();
    // Writing mode only (else 0): appends the value; 1 when it was stored.
    virtual BkInt32 WriteInt32(const BkInt32* value);
    virtual BkInt32 WriteString(const BkString& text);
    // Reading mode only (else 0): reads the next value; 1 when it was read
    // (past the last value the zeroed rest reads as zeros; only the end of
    // the loaded data fails).
    virtual BkInt32 ReadInt32(BkInt32* value);
    virtual BkInt32 ReadString(BkString& text);
    virtual BkInt32 Save(const char* fileName);
    virtual BkInt32 Load(const char* fileName);
    virtual BkStream* GetStream() = 0;

    BkInt32 GetMode() const { return m_mode; }

protected:
    BkInt32 m_mode = kIdle;
};

class BkStorage : public BkStorageBase {
public:
    static constexpr size_t kDefaultCapacity = 64;
    static constexpr size_t kLoadBlock = 512;
    // The largest file Load takes unless told otherwise (SetLoadLimit).
    static constexpr size_t kDefaultLoadLimit = size_t(1) << 20;

    // A storage in writing mode with a buffer of `capacity` bytes (64 for 0).
    explicit BkStorage(size_t capacity = 0);
    ~BkStorage() override;

    // Writes the whole buffer to the file; 1 when it was written completely.
    // A storage into which nothing was written has nothing to save: 0, and
    // the file is left as it was.
    BkInt32 Save(const char* fileName) override;
    // Appends the file's bytes to the buffer at the current position, then
    // rewinds and switches to idle; 0 when the file does not open (the
    // storage is then unchanged) or cannot be read whole. Only a regular file
    // of at most the load limit is read: a FIFO, a device (a link to one) or
    // a larger file is refused before anything is read, so that it can
    // neither hang the caller nor fill its memory.
    BkInt32 Load(const char* fileName) override;
    // As Load, but appends no more than the file's first `bytes` bytes (the
    // checks on the whole file are the same): a header read without the rest.
    BkInt32 LoadHead(const char* fileName, size_t bytes);
    void SetLoadLimit(size_t bytes) { m_loadLimit = bytes; }
    size_t GetLoadLimit() const { return m_loadLimit; }
    // Why the last Load or LoadHead answered 0 ("" after one that succeeded).
    const BkString& LoadError() const { return m_loadError; }
    BkStream* GetStream() override;

    BkMemoryStream* MemoryStream() const { return m_stream; }

private:
    BkInt32 LoadBytes(const char* fileName, size_t most);

    BkMemoryStream* m_stream;
    size_t m_loadLimit = kDefaultLoadLimit;
    BkString m_loadError;
};

// The folder of the save files, ending with '/': "keth/" in the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share). Empty when no home is known.
BkString BkSaveFolder();
// 1 when `name` is a plain file name: not empty, not "." or "..", no '/' or
// '\', no control bytes.
BkInt32 BkIsPlainFileName(const char* name);
// The path of a save file in the save folder; "" when the name is not a
// plain file name or there is no save folder.
BkString BkSavePath(const char* name);
