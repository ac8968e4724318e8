// Typed binary streams. A BkStream combines a device that moves raw bytes
// (a file record of the pak-aware layer, or a growable memory buffer), a
// status word, typed reads and writes of little-endian values, and the stack
// of chunks of the engine's chunked files (bkchunk.h).
//
// Every value is little-endian, integers two's complement, reals IEEE-754
// single precision, with no padding between values. A file stream moves its
// typed values through its kit byte stream and updates its status after each
// one; a memory stream moves them through its device and updates its status
// only when asked (UpdateStatus).
#pragma once

#include "bkstreamdevice.h"
#include "bktypes.h"

namespace kit {
class StreamIO;
}
class BkChunk;

class BkStream {
public:
    // Status word bits.
    enum : BkUInt32 {
        kGood = 1u << 0,        // cleared by a device error
        kEndOfData = 1u << 1,   // the last update found the device at its end
        kSound = 1u << 16,      // cleared by a device error or a bad chunk check word
        kPastChunk = 1u << 17,  // the chunk search reached the enclosing chunk's end
    };
    static constexpr BkUInt32 kInitialStatus = 0x10001;
    // The chunk limit when no chunk is entered.
    static constexpr BkInt64 kNoLimit = 0xFFFFFFFF;

    virtual ~BkStream();
    BkStream(const BkStream&) = delete;
    BkStream& operator=(const BkStream&) = delete;

    BkInt32 Open(const char* name, const char* mode) { return m_device->Open(name, mode); }
    BkInt32 Close() { return m_device->Close(); }

    // Typed values; each returns 1 when the whole value moved. A read that
    // fails leaves the value unchanged. File streams do not support the
    // unsigned 64-bit, double and 16-bit slots (0, nothing moves).
    BkInt32 ReadByte(char& value);
    BkInt32 ReadInt64(BkInt64& value);
    BkInt32 ReadReal(BkReal& value);
    BkInt32 ReadUInt64(uint64_t& value);
    BkInt32 ReadReal64(double& value);
    BkInt32 ReadInt32(BkInt32& value);
    BkInt32 ReadUInt32(BkUInt32& value);
    BkInt32 ReadInt16(BkInt16& value);
    BkInt32 ReadUInt16(BkUInt16& value);
    BkInt32 ReadInt8(int8_t& value);
    BkInt32 ReadUInt8(BkUInt8& value);

    BkInt32 WriteByte(char value);
    BkInt32 WriteInt64(BkInt64 value);
    BkInt32 WriteReal(BkReal value);
    BkInt32 WriteUInt64(uint64_t value);
    BkInt32 WriteReal64(double value);
    BkInt32 WriteInt32(BkInt32 value);
    BkInt32 WriteUInt32(BkUInt32 value);
    BkInt32 WriteInt16(BkInt16 value);
    BkInt32 WriteUInt16(BkUInt16 value);
    BkInt32 WriteInt8(int8_t value);
    BkInt32 WriteUInt8(BkUInt8 value);

    BkUInt32& Status() { return m_status; }
    BkUInt32 UpdateStatus() { return m_device->UpdateStatus(); }
    BkStreamDevice* GetDevice() const { return m_device; }

    // Chunks (bkchunk.cpp). Write side: OpenChunk ... CloseChunk, which
    // returns the payload size. Read side: FindAndEnterChunk returns the
    // chunk's element count (0 when not found) ... LeaveChunk.
    void OpenChunk(BkInt32 chunkID, BkUInt32 minorId, BkUInt32 version, BkUInt32 nElements);
    BkInt32 CloseChunk();
    BkUInt32 FindAndEnterChunk(BkInt32 chunkID, BkUInt32 minorId, BkUInt32 version);
    void LeaveChunk();
    BkChunk* TopChunk() const { return m_top; }
    BkInt64 ChunkLimit() const { return m_limit; }
    // Bytes between the position and the end of the entered chunk's payload
    // (0 past it); -1 when no chunk is entered. Bounds counts read from a
    // chunk by the bytes that can hold them.
    BkInt64 ChunkBytesLeft();

protected:
    // The typed value kinds; file streams route them differently.
    enum class Slot { Byte, Int64, Real, UInt64, Real64, Int32, UInt32, Int16, UInt16, Int8, UInt8 };

    BkStream() = default;
    // Moves the little-endian bytes of one typed value (or of several of one
    // kind); 1 when all of them moved.
    virtual BkInt32 TypedRead(void* bytes, size_t count, Slot slot) = 0;
    virtual BkInt32 TypedWrite(const void* bytes, size_t count, Slot slot) = 0;
    // True when the status word is refreshed by every typed operation.
    virtual bool LiveStatus() const = 0;

    void PushChunk(BkChunk* chunk);
    void PopChunk();

    BkStreamDevice* m_device = nullptr;
    BkUInt32 m_status = kInitialStatus;
    BkChunk* m_bottom = nullptr;
    BkChunk* m_top = nullptr;
    BkInt64 m_limit = kNoLimit;
};

class BkFileStream final : public BkStream {
public:
    BkFileStream();
    ~BkFileStream() override;

    // The kit byte stream on the stream's file record (null when not open):
    // kit-format chunks are read and written through it, in the middle of an
    // engine file, at the same position.
    kit::StreamIO* GetKitStream() const { return m_kitStream; }
    BkFileRecord* GetFileRecord() { return m_fileDevice.GetFileRecord(); }
    BkFileDevice& FileDevice() { return m_fileDevice; }

protected:
    BkInt32 TypedRead(void* bytes, size_t count, Slot slot) override;
    BkInt32 TypedWrite(const void* bytes, size_t count, Slot slot) override;
    bool LiveStatus() const override { return true; }

private:
    friend class BkFileDevice;
    kit::StreamIO* m_kitStream = nullptr;  // before the device: it outlives the device's close
    BkFileDevice m_fileDevice;
};

class BkMemoryStream final : public BkStream {
public:
    explicit BkMemoryStream(size_t capacity);
    ~BkMemoryStream() override;

    BkMemoryDevice& MemoryDevice() { return m_memoryDevice; }

protected:
    BkInt32 TypedRead(void* bytes, size_t count, Slot slot) override;
    BkInt32 TypedWrite(const void* bytes, size_t count, Slot slot) override;
    bool LiveStatus() const override { return false; }

private:
    BkMemoryDevice m_memoryDevice;
};

// Value helpers. Strings are their bytes and one NUL.
BkInt32 BkStreamWriteCString(BkStream* stream, const char* text);
BkInt32 BkStreamWriteString(BkStream* stream, const BkString& text);
// Reads up to a NUL (not kept) or to the end of the data.
BkInt32 BkStreamReadString(BkStream* stream, BkString& text);
// Vectors are x, y, z reals; colours and quaternions four reals.
BkInt32 BkStreamReadVec3(BkStream* stream, BkReal* xyz);
BkInt32 BkStreamWriteVec3(BkStream* stream, const BkReal* xyz);
BkInt32 BkStreamReadVec4(BkStream* stream, BkReal* xyzw);
// Matrices are stored as 12 reals: right x, y, z; up; at; position (48
// bytes, no flags). These move the 12 reals; the kit-matrix forms build on them.
BkInt32 BkStreamReadMatrix(BkStream* stream, BkReal* rows);
BkInt32 BkStreamWriteMatrix(BkStream* stream, const BkReal* rows);
