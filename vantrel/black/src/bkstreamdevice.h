// The devices under BkStream: they move raw bytes and keep the owner
// stream's status word up to date. The file device works on a record of the
// pak-aware file layer; the memory device on a growable buffer.
#pragma once

#include "bktypes.h"

#include <cstddef>

struct BkFileRecord;
class BkStream;
class BkFileStream;

class BkStreamDevice {
public:
    explicit BkStreamDevice(BkStream* owner) : m_owner(owner) {}
    virtual ~BkStreamDevice() = default;
    BkStreamDevice(const BkStreamDevice&) = delete;
    BkStreamDevice& operator=(const BkStreamDevice&) = delete;

    virtual BkInt32 Open(const char* name, const char* mode) = 0;
    virtual BkInt32 Close() = 0;
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual size_t Write(const void* buffer, size_t bytes) = 0;
    // origin 0 start, 1 current, 2 end (file devices only); 1 when the new
    // position is valid.
    virtual BkInt32 Seek(BkInt64 offset, BkInt32 origin) = 0;
    virtual BkInt64 Tell() = 0;
    // Sets one bit of the owner's status word and returns the word.
    BkUInt32 SetStatusBit(BkInt32 bit);
    virtual BkUInt32 UpdateStatus() = 0;
    virtual BkFileRecord* GetFileRecord() { return nullptr; }
    // Bytes the device holds (file length, memory data end); -1 when unknown.
    virtual BkInt64 Length() = 0;

protected:
    BkUInt32& Status();
    BkStream* m_owner;
};

// A file device that also opens a kit byte stream on the same record, so
// kit-format data and engine data share one file and one position.
class BkFileDevice final : public BkStreamDevice {
public:
    explicit BkFileDevice(BkFileStream* owner);
    ~BkFileDevice() override;

    BkInt32 Open(const char* name, const char* mode) override;
    // Takes an open record as the device's file (closed with the device);
    // 1 when the stream can use it.
    BkInt32 Adopt(BkFileRecord* record, bool writable);
    BkInt32 Close() override;
    size_t Read(void* buffer, size_t bytes) override;
    size_t Write(const void* buffer, size_t bytes) override;
    BkInt32 Seek(BkInt64 offset, BkInt32 origin) override;
    BkInt64 Tell() override;
    BkInt32 Flush();
    BkUInt32 UpdateStatus() override;
    BkFileRecord* GetFileRecord() override { return m_record; }
    BkInt64 Length() override;

private:
    BkFileRecord* m_record = nullptr;
    BkFileStream* m_fileOwner;
    bool m_writable = false;
};

class BkMemoryDevice final : public BkStreamDevice {
public:
    static constexpr size_t kGrowStep = 64;

    BkMemoryDevice(BkStream* owner, size_t capacity);
    ~BkMemoryDevice() override;

    // Allocates the buffer (name and mode are not used).
    BkInt32 Open(const char* name = nullptr, const char* mode = nullptr) override;
    BkInt32 Close() override;
    size_t Read(void* buffer, size_t bytes) override;
    size_t Write(const void* buffer, size_t bytes) override;
    BkInt32 Seek(BkInt64 offset, BkInt32 origin) override;
    BkInt64 Tell() override { return BkInt64(m_position); }
    // Zeroes the whole buffer; position and data end back to the start.
    void Clear();
    BkUInt32 UpdateStatus() override;
    BkInt64 Length() override { return BkInt64(m_dataEnd); }
    // A copy of the whole buffer (data, then the zeroed rest of the
    // capacity), allocated with BkMalloc; `buffer` is freed first. 0 when
    // nothing was ever written.
    BkInt32 TakeCopy(void*& buffer, size_t& size);

    size_t Capacity() const { return m_capacity; }
    const unsigned char* Data() const { return m_buffer; }

private:
    unsigned char* m_buffer = nullptr;
    size_t m_position = 0;
    size_t m_dataEnd = 0;
    size_t m_capacity;
    bool m_opened = false;
};
