// Chunk helpers of the scenario files.
#pragma once

#include "bktypes.h"

class BkStream;

// Finds and enters the chunk (ID, minor, version) among the siblings that
// follow; true when entered (a found chunk may count 0 elements), with its
// element count in `elements`.
bool YoEnterChunk(BkStream* stream, BkUInt32 chunkId, BkUInt32 minorId, BkUInt32 version,
                  BkUInt32* elements = nullptr);
