#include "yorecords.h"

#include "bklink.h"
#include "bkroot.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include "kit/matrix.h"

#include <cstdio>

BK_LINK_HOOK(yorecords)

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

BkInt32 YoReadMatrix(BkStream* stream, kit::Matrix& matrix)
{
    BkReal rows[12];
    if (!BkStreamReadMatrix(stream, rows))
        return 0;
    matrix.right = {rows[0], rows[1], rows[2]};
    matrix.up = {rows[3], rows[4], rows[5]};
    matrix.at = {rows[6], rows[7], rows[8]};
    matrix.pos = {rows[9], rows[10], rows[11]};
    kit::MatrixUpdate(&matrix);
    return 1;
}

BkInt32 YoWriteMatrix(BkStream* stream, const kit::Matrix& m)
{
    const BkReal rows[12] = {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
                             m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
    return BkStreamWriteMatrix(stream, rows);
}

void YoReadRecords(BkStream* stream, BkUInt32 count, const BkClassRecord* expected,
                   const std::function<void(BkRoot*)>& store)
{
    ResourceManager* resources = ResourceManager::Instance();
    if (!stream || !resources)
        return;
    for (BkUInt32 i = 0; i < count && stream->ChunkBytesLeft() != 0; ++i) {
        BkString typeId;
        if (!BkStreamReadString(stream, typeId))
            return;
        // A record's type ID names a class, never a resource with a file:
        // loading that here could load this very file again, without end.
        if (resources->FindDescription(typeId.c_str())) {
            std::printf("%s names a resource file: record skipped\n", typeId.c_str());
            continue;
        }
        BkRoot* object = resources->GetResource(typeId.c_str());
        if (!object)
            continue;
        if (expected && !BkRoot::IsKindOf(object, expected)) {
            std::printf("%s is not a %s: record skipped\n", typeId.c_str(), expected->Name());
            delete object;
            continue;
        }
        if (!object->Load(stream)) {
            delete object;
            return;
        }
        if (BkRoot* kept = BkKeepIfLoaded(object))
            store(kept);
    }
}

BkInt32 YoWriteRecord(BkStream* stream, const BkRoot* object, const std::function<BkInt32()>& writeBody)
{
    const BkString typeId = "_" + object->GetTypeTag();
    return BkStreamWriteCString(stream, typeId.c_str()) && writeBody();
}
