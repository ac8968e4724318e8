// Kit streams: the kit's chunked binary format over a StreamIO. A chunk is a
// 12-byte header {type, payload size, version}, all little-endian u32, then
// its payload, which may hold further chunks. A kit stream keeps no position
// of its own (it reads and writes where the StreamIO stands), so kit chunks and
// engine chunks can share one file and one position.
//
// Reading is bounded: a reader enters a chunk (EnterChunk), and no read, skip
// or nested header may pass the end of any entered chunk.
#pragma once

#include "kit/kitio.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

// Chunk types. World, clump, texture dictionary and skin animation keep the
// values stored files have always used; the others are the kit's own.
enum : uint32_t {
    ChunkWorld = 11,
    ChunkClump = 16,
    ChunkTexDictionary = 0x16,
    ChunkSkinAnimation = 0x19,
    ChunkData = 0x101,        // an object's own fields
    ChunkExtension = 0x103,   // an object's plug-in data, one sub-chunk per plug-in
    ChunkFrameList = 0x104,
    ChunkGeometryList = 0x105,
    ChunkGeometry = 0x106,
    ChunkMaterialList = 0x107,
    ChunkMaterial = 0x108,
    ChunkTexture = 0x109,     // a texture named by a material
    ChunkAtomic = 0x10A,
    ChunkLight = 0x10B,
    ChunkCamera = 0x10C,
    ChunkTextureNative = 0x10D,  // a texture with its raster, in a dictionary
    ChunkWorldSector = 0x120,  // one sector of a world
    ChunkPvs = 0x121,          // a world's potentially visible sets
};

// Version written in every header by this kit; readers refuse other versions.
constexpr uint32_t kStreamVersion = 1;
constexpr size_t kChunkHeaderSize = 12;
// Longest string a kit stream stores (texture names and the like).
constexpr uint32_t kMaxStreamString = 255;

enum class StreamAccess { Read, Write, Append };
// The access of a stdio-like mode: read when it contains 'r', else write
// when it contains 'w', else append when it contains 'a'; false otherwise.
bool StreamAccessFromMode(const char* mode, StreamAccess* access);

struct ChunkHeader {
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t version = 0;
};

class Stream {
public:
    // Borrows `io`, which must outlive the stream. Append moves to the end.
    Stream(StreamIO* io, StreamAccess access);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Opens a file through the kit's file interface ("rb", "wb" or "ab") and
    // owns it; null when it cannot be opened.
    static std::unique_ptr<Stream> OpenFile(const char* path, StreamAccess access);
    // Closes the file OpenFile opened. False when the close failed (a
    // written file may then have lost its last bytes) or there was no file
    // to close. The destructor closes a file still open.
    bool Close();

    StreamAccess Access() const { return m_access; }
    StreamIO* IO() const { return m_io; }

    // Raw bytes. Reads stop at the end of the innermost entered chunk.
    size_t Read(void* buffer, size_t bytes);
    size_t Write(const void* buffer, size_t bytes);
    bool ReadExact(void* buffer, size_t bytes) { return Read(buffer, bytes) == bytes; }
    bool Skip(uint64_t bytes);

    // Typed values: little-endian, reals as 4-byte IEEE.
    bool ReadInt32(int32_t* v);
    bool ReadUInt32(uint32_t* v);
    bool ReadReal(float* v);
    // Arrays of reals or words; `v` may point into an array of structures of
    // floats (positions, texture coordinates), which are moved byte by byte.
    bool ReadReals(float* v, size_t count);
    bool ReadUInt32s(uint32_t* v, size_t count);
    bool WriteInt32(int32_t v);
    bool WriteUInt32(uint32_t v);
    bool WriteReal(float v);
    bool WriteReals(const float* v, size_t count);
    bool WriteUInt32s(const uint32_t* v, size_t count);
    // Strings: u32 length, then the bytes (no NUL). Reading refuses a length of
    // `capacity` or more (the buffer gets the text and a NUL).
    bool ReadString(char* buffer, size_t capacity);
    bool WriteString(const char* text);

    // Chunks.
    bool ReadChunkHeader(ChunkHeader* header);
    bool WriteChunkHeader(uint32_t type, uint32_t size);
    // Reads headers from the current position, skipping other chunks by their
    // size, until one of `type`; its header is then consumed. False at the end
    // of the data (or of the entered chunk) or on a damaged header.
    bool FindChunk(uint32_t type, uint32_t* size, uint32_t* version);
    // Reads the next header and checks its type and version.
    bool ExpectChunk(uint32_t type, uint32_t* size);

    // Bounds every read to the next `size` bytes; false when they do not fit
    // in the enclosing chunk.
    bool EnterChunk(uint32_t size);
    // Skips what is left of the innermost entered chunk and leaves it.
    bool LeaveChunk();
    // Enters the chunk whose header was the last thing read, when it was of
    // `type`: readers of a chunk's payload call it so that they are bounded
    // when the caller has just found the chunk. 1 entered; 0 the last header
    // read was not that chunk (nothing entered); -1 the chunk's version is not
    // this kit's.
    int EnterFoundChunk(uint32_t type);
    // Bytes left in the innermost entered chunk (UINT64_MAX when none).
    uint64_t Remaining() const;
    // Whether `bytes` more bytes are there to be read: within the entered
    // chunks and, when the byte source can tell its size, within its data.
    // Readers ask before allocating for counts a file gives.
    bool Holds(uint64_t bytes);
    int Depth() const { return int(m_limits.size()); }

private:
    StreamIO* m_io;
    std::unique_ptr<StreamIO> m_ownedIO;
    void* m_file = nullptr;  // file handle opened by OpenFile
    StreamAccess m_access;
    uint64_t m_count = 0;  // bytes moved through this stream, the frame of m_limits
    std::vector<uint64_t> m_limits;
    ChunkHeader m_lastHeader;
    uint64_t m_lastHeaderEnd = UINT64_MAX;
    // Where the byte source ends, found by the first Holds of a reading
    // stream (a source read from does not grow): -1 not yet known.
    int64_t m_sourceEnd = -1;
};

// Whether every one of `count` reals is a finite number: readers refuse
// values that are no number where their format cannot mean one.
bool RealsFinite(const float* v, size_t count);

// Builds a chunk's payload in memory so that its size is known when its header
// is written.
class ChunkBuilder {
public:
    ChunkBuilder();
    ~ChunkBuilder();
    Stream& Payload() { return *m_stream; }
    // Writes the header and the payload to `out`.
    bool Emit(Stream* out, uint32_t type);
    size_t Size() const;

private:
    std::unique_ptr<StreamIO> m_io;
    std::unique_ptr<Stream> m_stream;
};

}  // namespace kit
