// Chunks of the engine's files: a 28-byte header of seven little-endian
// words followed by the payload, in which child chunks nest. The header's
// check word is the sum of the other six plus a fixed addend, which marks the
// file as written by this engine (docs/formats.md).
#pragma once

#include "bkroot.h"
#include "bktypes.h"

// The check word's addend. Fixed for good: every engine file depends on it.
constexpr BkUInt32 kBkChunkCheckAddend = 0x4E56524Bu;

struct BkChunkHeader {
    static constexpr size_t kSize = 28;
    static constexpr BkUInt32 kExtra = 0xFFFFFFFFu;

    BkInt32 chunkID = 0;   // the writing class's class ID
    BkInt32 size = -1;     // payload bytes; -1 while the chunk is open
    BkUInt32 minorId = 0;
    BkUInt32 Version = 0;
    BkUInt32 Nelements = 0;
    BkUInt32 extra = kExtra;
    BkUInt32 check = 0xFFFFFFFFu;

    BkUInt32 ComputeCheck() const
    {
        return BkUInt32(chunkID) + BkUInt32(size) + minorId + Version + Nelements + extra + kBkChunkCheckAddend;
    }
    void Encode(unsigned char* out) const;
    void Decode(const unsigned char* in);
};

// One open (write side) or entered (read side) chunk on a stream's stack.
class BkChunk : public BkRoot {
    BK_DECLARE_CLASS(BkChunk)
public:
    BkChunkHeader header;
    BkInt64 payloadStart = 0;   // stream position just after the header
    BkChunk* next = nullptr;    // towards the top
    BkChunk* previous = nullptr;  // towards the bottom
};
