// WAV files: the RIFF/WAVE reader (format, sample data or its place, the
// "smpl" loop and the sound's own data record in the chunk "TKVd"), the chunk
// writer that adds or replaces one chunk of an existing file, and a builder
// of whole WAV files for tools and tests.
//
// Every file is little-endian and read field by field, never by memory layout.
#pragma once

#include "bktypes.h"

#include <cstddef>
#include <vector>

class PuFile;
namespace host {
class File;
}

// The 18-byte wave format (the extra-size word is always 0 here).
struct PuWaveFormat {
    BkUInt16 formatTag = 0;
    BkUInt16 channels = 0;
    BkUInt32 samplesPerSec = 0;
    BkUInt32 avgBytesPerSec = 0;
    BkUInt16 blockAlign = 0;
    BkUInt16 bitsPerSample = 0;
    BkUInt16 extraSize = 0;
};

// Loop of the "smpl" chunk, in bytes from the start of the sample data; end exclusive.
struct PuLoopInfo {
    BkInt32 loop = 0;
    BkUInt32 start = 0;
    BkUInt32 end = 0;
};

constexpr BkUInt32 kPuDataRecordSize = 84;
constexpr BkUInt32 kPuDataVersion = 0x100;

// The sound's data record (payload of the chunk "TKVd").
struct PuDataRecord {
    BkUInt32 size = kPuDataRecordSize;  // bytes, these 8 header bytes included
    BkUInt32 version = kPuDataVersion;
    BkInt32 volume = 0;     // hundredths of a decibel
    BkInt32 pan = 0;
    BkUInt32 frequency = 0; // Hz
    BkUInt32 params[5] = {};
    BkUInt32 word40 = 0;    // kept by 3D buffers
    BkReal minDistance = 0;
    BkReal maxDistance = 0;
    BkUInt8 reserved[32] = {};

    // Size 84, version 0x100, everything else 0.
    void Prepare() { *this = PuDataRecord(); }
    void ToBytes(BkUInt8 out[kPuDataRecordSize]) const;
    void FromBytes(const BkUInt8 in[kPuDataRecordSize]);
};

// Reads the chunks of a RIFF/WAVE file. Every output may be null (not
// wanted). Returns 1 when every wanted item was found (the record only when
// `recordFound` is null), leaving the file at the end of the RIFF data;
// otherwise 0 with every output cleared. A block returned through `data` is
// allocated with BkMalloc (`alignment` rounds its size up) and belongs to the
// caller. Damaged files are reported with one line.
BkInt32 PuFindWaveChunks(PuFile* file, PuWaveFormat* format, PuDataRecord* record, BkInt32* recordFound,
                         void** data, BkUInt32* dataSize, PuLoopInfo* loop, BkInt64* dataStart,
                         BkInt64* dataEnd, BkUInt32 alignment);

// Adds the chunk to the WAV file at `path`, or replaces the one chunk with that
// identifier; the new file is written beside it and renamed over it. 1 or 0.
BkInt32 PuWriteDataChunk(const char* path, const char* id, BkUInt32 size, const void* data);
// Writes identifier, size, data and a pad byte for an odd size at the current
// position; returns 8 plus the padded size, or 0 on a short or failed write.
BkUInt32 PuWriteChunk(host::File& file, const char* id, BkUInt32 size, const void* data);
// Adds `difference` to the RIFF size at offset 4 of a file that begins with "RIFF".
BkInt32 PuAdjustRiffSize(host::File& file, BkInt64 difference);

// Builds a whole WAV file in memory: "RIFF" .. "WAVE", then the chunks in the
// order they are added.
class PuWaveBuilder {
public:
    PuWaveBuilder& Format(BkUInt16 channels, BkUInt16 bits, BkUInt32 rate);
    PuWaveBuilder& Samples(const void* data, BkUInt32 size);
    // A "smpl" chunk with one loop (frames), or with no loop when end <= start is wanted as such.
    PuWaveBuilder& Loop(BkUInt32 startFrame, BkUInt32 endFrame);
    PuWaveBuilder& Record(const PuDataRecord& record);
    PuWaveBuilder& Chunk(const char* id, const void* data, BkUInt32 size);

    // The bytes, with the RIFF size set.
    std::vector<BkUInt8> Bytes() const;
    // Writes the file through a temporary file and a rename; 1 or 0.
    BkInt32 Save(const char* path) const;

private:
    std::vector<BkUInt8> m_body;  // the chunks
};
