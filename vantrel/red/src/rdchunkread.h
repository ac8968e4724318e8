// Reading the animation resources' chunks: values are taken only from the
// entered chunk, and counts are checked against the bytes it has left.
#pragma once

#include "bktypes.h"

class BkStream;

// A NUL-terminated string of the entered chunk (the NUL not kept); false
// when the chunk or the data ends before the NUL.
bool RdReadChunkString(BkStream* stream, BkString* text);
// A u32 count of entries of at least `minBytesEach` bytes each; false when
// the count cannot be read or the rest of the chunk cannot hold that many.
bool RdReadChunkCount(BkStream* stream, BkUInt32* count, BkUInt32 minBytesEach);
// The same for a count stored in one byte.
bool RdReadChunkByteCount(BkStream* stream, BkUInt32* count, BkUInt32 minBytesEach);
// Fixed-size values of the entered chunk; false when it ends first.
bool RdReadChunkUInt32(BkStream* stream, BkUInt32* value);
bool RdReadChunkReals(BkStream* stream, BkReal* values, int count);
