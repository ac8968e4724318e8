/*
 * Enters a chunk and judges success by whether the stream's top chunk changed, since a count of 0
 * also fits an empty chunk.
 */
#include "yochunks.h"

#include "bklink.h"
#include "bkstream.h"

BK_LINK_HOOK(yochunks)

bool YoEnterChunk(BkStream* stream, BkUInt32 chunkId, BkUInt32 minorId, BkUInt32 version, BkUInt32* elements)
{
    if (!stream)
        return false;
    const BkChunk* before = stream->TopChunk();
    const BkUInt32 count = stream->FindAndEnterChunk(BkInt32(chunkId), minorId, version);
    if (elements)
        *elements = count;
    return stream->TopChunk() != before;
}
