#include "yorecords.h"

#include "bklink.h"
#include "bkroot.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "yonametable.h"

#include "kit/matrix.h"

#include <cmath>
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

namespace {

// Records nest only through paths (database, path, its marks); a file nested
// deeper is corrupt, and each level costs the reader stack.
constexpr int kMaxRecordDepth = 8;
thread_local int t_recordDepth = 0;

// True when the last read went past the end of the entered chunk: the record
// took bytes of what follows it.
bool PastChunkEnd(BkStream* stream)
{
    return stream->TopChunk() && stream->GetDevice()->Tell() > stream->ChunkLimit();
}

}  // namespace

void YoReadRecords(BkStream* stream, BkUInt32 count, const BkClassRecord* expected,
                   const std::function<void(BkRoot*)>& store)
{
    ResourceManager* resources = ResourceManager::Instance();
    if (!stream || !resources)
        return;
    if (t_recordDepth >= kMaxRecordDepth) {
        std::printf("Records nested deeper than %d levels: skipped\n", kMaxRecordDepth);
        return;
    }
    struct Depth {
        Depth() { ++t_recordDepth; }
        ~Depth() { --t_recordDepth; }
    } depth;
    for (BkUInt32 i = 0; i < count && stream->ChunkBytesLeft() != 0; ++i) {
        BkString typeId;
        if (!BkStreamReadString(stream, typeId) || PastChunkEnd(stream))
            return;
        BkRoot* object = nullptr;
        BkString skipped;  // why the record is read but not kept
        if (resources->FindDescription(typeId.c_str())) {
            // A record's type ID names a class, never a resource with a file:
            // loading that here could load this very file again, without end.
            // A bare object of the type reads the body instead.
            skipped = typeId + " names a resource file: record skipped";
            BkResourceCreate create = resources->FindType(ResourceManager::GetTypeTag(typeId.c_str()).c_str());
            object = create ? create() : nullptr;
            if (!object) {
                std::printf("%s\n", skipped.c_str());
                continue;
            }
        } else {
            object = resources->GetResource(typeId.c_str());
            if (!object)
                continue;
            if (expected && !BkRoot::IsKindOf(object, expected))
                skipped = typeId + " is not a " + expected->Name() + ": record skipped";
        }
        if (!skipped.empty())
            std::printf("%s\n", skipped.c_str());
        if (!object->Load(stream) || PastChunkEnd(stream)) {
            YoDropIfUnheld(object);
            return;
        }
        if (!skipped.empty()) {
            YoDropIfUnheld(object);
            continue;
        }
        if (BkRoot* kept = BkKeepIfLoaded(object))
            store(kept);
    }
}

void YoRefuseBody(BkRoot* object, const BkString& name)
{
    std::printf("%s %s: a value is not finite: record skipped\n", object->GetClassRecord()->Name(), name.c_str());
    object->m_loadState = 1;
}

bool YoMatrixFinite(const kit::Matrix& m)
{
    for (const kit::V3d& v : {m.right, m.up, m.at, m.pos})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

BkInt32 YoWriteRecord(BkStream* stream, const BkRoot* object, const std::function<BkInt32()>& writeBody)
{
    const BkString typeId = "_" + object->GetTypeTag();
    return BkStreamWriteCString(stream, typeId.c_str()) && writeBody();
}
