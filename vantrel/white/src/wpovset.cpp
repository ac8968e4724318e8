/*
 * Reads and writes a set of matrices as one chunk whose element count gives their number.
 * LoadResource checks that count against the bytes present, then reads each matrix through a
 * scratch matrix and stores a separate copy; SaveResource writes the same twelve reals back. The
 * set owns the matrices, and Clear destroys them. Loading and destruction run with the world pool
 * selected.
 */
#include "wpovset.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include "kit/matrix.h"

#include <cstdio>
#include <cstring>

BK_LINK_HOOK(wpovset)

BK_IMPLEMENT_CLASS(WPovSet, BkRoot)
BK_REGISTER_RESOURCE_TYPE(WPovSet, "POV")
BK_REGISTER_CLASS_ID(WPovSet, BkClassId::WPovSet)

namespace {

constexpr BkInt32 kWorldPool = 1;
// A stored matrix: twelve 32-bit reals.
constexpr BkInt64 kMatrixBytes = 48;

// A stored matrix: right, up, at and position, three reals each.
void ToRows(const kit::Matrix& m, BkReal* rows)
{
    const kit::V3d* v[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int i = 0; i < 4; ++i) {
        // Vector i fills reals 3i to 3i+2, so the position (i = 3) lands in rows 9 to 11; FromRows
        // relies on the same layout.
        rows[3 * i] = v[i]->x;
        rows[3 * i + 1] = v[i]->y;
        rows[3 * i + 2] = v[i]->z;
    }
}

void FromRows(const BkReal* rows, kit::Matrix* m)
{
    kit::V3d* v[4] = {&m->right, &m->up, &m->at, &m->pos};
    for (int i = 0; i < 4; ++i)
        *v[i] = kit::V3d{rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]};
}

}  // namespace

WPovSet::~WPovSet()
{
    BkPushAllocator(kWorldPool);
    Clear();
    // Clearing keeps the vector's buffer, so the swap releases it here, while the world pool is
    // still selected; the member's own destruction comes after the pop.
    std::vector<kit::Matrix*>().swap(m_matrices);
    BkPopAllocator();
}

void WPovSet::Clear()
{
    for (kit::Matrix* m : m_matrices)
        kit::MatrixDestroy(m);
    m_matrices.clear();
}

// These three move no data: the matrices travel only through LoadResource and SaveResource.
BkInt32 WPovSet::CloneInto(BkRoot*) { return 0; }
BkInt32 WPovSet::Load(BkStream*) { return 1; }
BkInt32 WPovSet::Save(BkStream*) { return 0; }
BkString WPovSet::GetTypeTag() const { return "POV"; }

BkInt32 WPovSet::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!stream)
        return 0;
    const char* id = resourceId ? resourceId : m_name.c_str();
    // Failures below break out of the loop instead of returning, so each path reaches the matching
    // pop.
    BkPushAllocator(kWorldPool);
    BkChunk* outer = stream->TopChunk();
    const BkUInt32 count = stream->FindAndEnterChunk(BkInt32(BkClassId::WPovSet), 0, 0);
    // A count of 0 fits both a missing chunk and an empty one; the changed top chunk tells whether
    // there is one to leave.
    const bool entered = stream->TopChunk() != outer;
    BkInt32 result = 1;
    if (entered && count > 0) {
        // The count is the writer's word: the chunk must hold that many
        // matrices, or the reads would run on into whatever follows it.
        const BkInt64 held = stream->ChunkBytesLeft() / kMatrixBytes;
        kit::Matrix* scratch = BkInt64(count) <= held ? kit::MatrixCreate() : nullptr;
        if (BkInt64(count) > held)
            std::printf("WPovSet : %s ends after %u of its %u points of view\n", id, unsigned(held), unsigned(count));
        else if (!scratch)
            std::printf("WPovSet : %s: no memory for its points of view\n", id);
        result = scratch ? 1 : 0;
        for (BkUInt32 i = 0; scratch && i < count; ++i) {
            BkReal rows[12];
            if (!BkStreamReadMatrix(stream, rows)) {
                std::printf("WPovSet : %s ends after %u of its %u points of view\n", id, unsigned(i), unsigned(count));
                result = 0;
                break;
            }
            FromRows(rows, scratch);
            kit::MatrixUpdate(scratch);
            std::printf("Pov Position %f %f %f \n", double(scratch->pos.x), double(scratch->pos.y),
                        double(scratch->pos.z));
            kit::Matrix* copy = kit::MatrixCreate();
            if (!copy) {
                std::printf("WPovSet : %s: no memory for its points of view\n", id);
                result = 0;
                break;
            }
            std::memcpy(copy, scratch, sizeof(kit::Matrix));
            m_matrices.push_back(copy);
        }
        if (scratch)
            kit::MatrixDestroy(scratch);
        // Matrices are appended to those already held, but a failure empties the whole set,
        // earlier ones included.
        if (!result)
            Clear();
    }
    if (entered)
        stream->LeaveChunk();
    BkPopAllocator();
    return result;
}

BkInt32 WPovSet::SaveResource(BkStream* stream)
{
    if (!stream)
        return 0;
    stream->OpenChunk(BkInt32(BkClassId::WPovSet), 0, 0, BkUInt32(m_matrices.size()));
    BkInt32 ok = 1;
    for (const kit::Matrix* m : m_matrices) {
        BkReal rows[12];
        ToRows(*m, rows);
        // The write stands left of &&, so the remaining matrices are still attempted after one
        // fails.
        ok = BkStreamWriteMatrix(stream, rows) && ok;
    }
    stream->CloseChunk();
    return ok;
}
