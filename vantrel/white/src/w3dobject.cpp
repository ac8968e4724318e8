/*
 * A scene node built around one kit clump: the clump's frame places the node, its atomics are
 * drawn, and a local sphere is worked out from their vertices. The clump comes from a resource
 * stream (LoadResource) or as a copy of another object's (CloneInto); both set clump and sphere
 * first, then call Initialise, then W3dSetClumpOwner. Load moves the frame of a clump already
 * present. The free functions take their node or clump as arguments and touch no W3dObject state.
 */
#include "w3dobject.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3ddebugdraw.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

BK_LINK_HOOK(w3dobject)

BK_IMPLEMENT_CLASS(W3dObject, W3dNode)

BK_REGISTER_CLASS_ID(W3dObject, BkClassId::W3dObject)

namespace {
BkRoot* CreateObject() { return W3dObject::Create(); }
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dObject, "W3DOBJECT", &CreateObject)

W3dObject* W3dObject::Create() { return W3dCreateNode<W3dObject>(); }

W3dObject::~W3dObject()
{
    // Must come before the clump goes: GetFrame answers the clump's frame, and the children's
    // frames hang from it.
    RemoveAllChildren();
    W3dDestroyClump(m_clump);
}

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void W3dDestroyClump(kit::Clump*& clump)
{
    if (!clump)
        return;
    // Unlinked from its parent frame first, while the frame can still be reached through the
    // clump.
    if (kit::Frame* frame = clump->GetFrame())
        if (frame->Parent())
            frame->RemoveChild();
    clump->Destroy();
    clump = nullptr;
}

// The copy may come back already in a world; it is taken out so that it is drawn only once its
// node is added to a scene.
kit::Clump* W3dCloneClumpOutOfWorld(const kit::Clump* clump)
{
    kit::Clump* clone = clump ? clump->Clone() : nullptr;
    if (clone)
        if (kit::World* world = clone->GetWorld())
            world->RemoveClump(clone);
    return clone;
}

BkInt32 W3dReadResourceClump(BkStream* stream, const char* resourceId, BkInt32 inherit, kit::Clump** clump)
{
    WTextureManager* textures = WTextureManager::Instance();
    if (textures)
        textures->StartTextureLoad(resourceId, inherit);
    // Reading goes on without a texture manager. With one, the result is kept in a variable so
    // that StopTextureLoad also runs after a failed read, closing what StartTextureLoad opened.
    const BkInt32 read = W3dReadClump(stream, clump) && *clump;
    if (textures)
        textures->StopTextureLoad(resourceId);
    return read;
}

// Answers 0, with the target unchanged, when the target is not a W3dObject, this object has no
// clump or the copy fails.
BkInt32 W3dObject::CloneInto(BkRoot* target)
{
    W3dObject* object = BkCast<W3dObject>(target);
    if (!object || !m_clump)
        return 0;
    kit::Clump* clone = W3dCloneClumpOutOfWorld(m_clump);
    if (!clone)
        return 0;
    // The copy starts at the origin without rotation: the source's placement is not carried over,
    // only its shape.
    if (kit::Frame* frame = clone->GetFrame())
        frame->SetIdentity();
    // The old clump goes only after the copy exists, so a failed copy leaves the target whole.
    if (object->m_clump)
        object->m_clump->Destroy();
    object->m_clump = clone;
    object->m_sphere = m_sphere;
    // The default Initialise builds the collision set from the frame and the bounding sphere, so
    // both must already be the new ones.
    object->Initialise();
    W3dSetClumpOwner(clone, object);
    return 1;
}

BkInt32 W3dObject::Load(BkStream* stream) { return W3dLoadFramePlacement(stream, GetFrame()); }

BkInt32 W3dLoadFramePlacement(BkStream* stream, kit::Frame* frame)
{
    // The whole matrix first, so that a short placement changes nothing.
    BkReal rows[kW3dObjectPayloadReals];
    if (!stream || !BkStreamReadMatrix(stream, rows))
        return 0;
    // A missing frame is no failure: the matrix has been consumed, so the stream stands at
    // whatever follows it.
    if (!frame)
        return 1;
    // Twelve reals, three per vector: rows[0] to rows[2] are right and rows[9] to rows[11] the
    // position.
    kit::Matrix* m = frame->GetMatrix();
    m->right = {rows[0], rows[1], rows[2]};
    m->up = {rows[3], rows[4], rows[5]};
    m->at = {rows[6], rows[7], rows[8]};
    m->pos = {rows[9], rows[10], rows[11]};
    // The vectors were written straight into the matrix, so the kit has to be told: first the
    // matrix, then the frame and what hangs from it.
    kit::MatrixUpdate(m);
    frame->UpdateObjects();
    return 1;
}

BkInt32 W3dObject::Save(BkStream*) { return 0; }
BkInt32 W3dObject::SaveResource(BkStream*) { return 0; }

BkInt32 W3dObject::LoadResource(BkStream* stream, const char* resourceId)
{
    // Read into a local, so a failed read keeps the clump the object had.
    kit::Clump* clump = nullptr;
    if (!W3dReadResourceClump(stream, resourceId, 1, &clump))
        return 0;
    if (m_clump)
        m_clump->Destroy();
    m_clump = clump;
    kit::Frame::NotePlacementChange();  // the node is placed by another frame
    // Leaves m_sphere as it was when the clump has no vertices. Runs before Initialise, which uses
    // the sphere for the collision volume.
    W3dComputeClumpBoundingSphere(m_clump, &m_sphere);
    for (int i = 0; i < m_clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = m_clump->GetAtomic(i);
        // Or-ed in, so the flags read with the atomic are kept.
        atomic->SetFlags(atomic->GetFlags() | kit::AtomicCollisionTest);
    }
    Initialise();
    W3dSetClumpOwner(m_clump, this);
    return 1;
}

kit::Frame* W3dObject::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 W3dObject::ForAllClumps(W3dNodeClumpCallback callback, void* data)
{
    return W3dObjectForAllClumps(this, m_clump, callback, data);
}

BkInt32 W3dObject::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    if (!m_clump)
        return 1;
    // The adapter ends the kit's iteration by returning null and records that in `stopped`, which
    // is where the answer is taken from.
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    m_clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    return it.stopped ? 0 : 1;
}

void W3dObject::Render()
{
    P_1_1_2_2_3_000_W3DOBJECT_RW_ATOMICS.Start();
    if (m_clump) {
        if (W3dShowRwFrames())
            W3dDrawFrameAxes(m_clump);
        m_clump->Render();
    }
    P_1_1_2_2_3_000_W3DOBJECT_RW_ATOMICS.Stop();
}

void W3dObject::AddToWorld() { W3dObjectAddToWorld(this, m_clump); }
void W3dObject::RemoveFromWorld() { W3dObjectRemoveFromWorld(this, m_clump); }

// Starts from the most distant of three pairs of extreme points, then widens the sphere to take in
// the points left outside. The result encloses the vertices but need not be the smallest such
// sphere. Without vertices, `sphere` is not written.
void W3dComputeClumpBoundingSphere(kit::Clump* clump, kit::Sphere* sphere)
{
    if (!clump || !sphere)
        return;
    // The first pass only sizes the vector. It does not look at the positions pointer, which is
    // why `points` can still be empty after the second pass.
    size_t count = 0;
    for (int i = 0; i < clump->AtomicCount(); ++i)
        if (const kit::Geometry* g = clump->GetAtomic(i)->GetGeometry())
            if (g->VertexCount() > 0 && g->GetMorphTarget(0))
                count += size_t(g->VertexCount());
    if (count == 0)
        return;
    std::vector<kit::V3d> points;
    points.reserve(count);
    for (int i = 0; i < clump->AtomicCount(); ++i) {
        const kit::Geometry* g = clump->GetAtomic(i)->GetGeometry();
        if (!g || g->VertexCount() <= 0)
            continue;
        const kit::MorphTarget* t = g->GetMorphTarget(0);
        if (!t || !t->positions)
            continue;
        points.insert(points.end(), t->positions, t->positions + g->VertexCount());
    }
    if (points.empty())
        return;

    // The first points with the smallest and largest coordinate on each axis.
    auto coord = [](const kit::V3d& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    // Indices into `points`, one pair per axis. The strict comparisons below keep the first of
    // equal coordinates.
    size_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        float least = FLT_MAX, most = -FLT_MAX;
        for (size_t i = 0; i < points.size(); ++i) {
            const float c = coord(points[i], axis);
            if (c < least) {
                least = c;
                lo[axis] = i;
            }
            if (c > most) {
                most = c;
                hi[axis] = i;
            }
        }
    }
    // Squared distances suffice for comparing, and save a square root per point.
    auto dist2 = [](const kit::V3d& a, const kit::V3d& b) {
        const kit::V3d d = a - b;
        return kit::V3dDot(d, d);
    };
    int best = 0;
    float bestDist2 = dist2(points[lo[0]], points[hi[0]]);
    for (int axis = 1; axis < 3; ++axis) {
        const float d2 = dist2(points[lo[axis]], points[hi[axis]]);
        if (d2 > bestDist2) {
            bestDist2 = d2;
            best = axis;
        }
    }
    kit::V3d centre = (points[lo[best]] + points[hi[best]]) * 0.5f;
    float radius = std::sqrt(bestDist2) * 0.5f;

    // Grow the sphere over every point outside it.
    for (const kit::V3d& p : points) {
        const float d2 = dist2(p, centre);
        if (d2 > radius * radius) {
            const float d = std::sqrt(d2);
            // The new sphere spans from the old far side to p. With centre 0, radius 5 and p at 7
            // on one axis, grown is 6 and the centre moves to (0 * 6 + 7 * 1) / 7 = 1, covering -5
            // to 7. The division is sound because d exceeds a radius that is at least 0.
            const float grown = (d + radius) * 0.5f;
            centre = (centre * grown + p * (d - grown)) * (1.0f / d);
            radius = grown;
        }
    }
    sphere->center = centre;
    sphere->radius = radius;
}

// Works on file streams with a kit stream only. `*clump` is written on success alone, and the
// caller then owns the clump.
BkInt32 W3dReadClump(BkStream* stream, kit::Clump** clump)
{
    auto* file = dynamic_cast<BkFileStream*>(stream);
    kit::StreamIO* io = file ? file->GetKitStream() : nullptr;
    if (!io || !clump)
        return 0;
    // Remembered so that a chunk of another type can be given back: the position returns to before
    // the header. A failure inside the clump itself does not rewind.
    const int64_t start = io->Tell();
    kit::Stream kitStream(io, kit::StreamAccess::Read);
    kit::ChunkHeader header;
    if (!kitStream.ReadChunkHeader(&header) || header.type != kit::ChunkClump) {
        io->Seek(start, SEEK_SET);
        return 0;
    }
    kit::Clump* read = kit::Clump::StreamRead(&kitStream);
    if (!read)
        return 0;
    *clump = read;
    return 1;
}

// Writes a copy taken out of any world, so the clump passed in is not touched. `bytes` is emptied
// first and stays empty on failure.
bool W3dSerializeClump(kit::Clump* clump, std::vector<uint8_t>* bytes)
{
    if (!bytes)
        return false;
    bytes->clear();
    kit::Clump* copy = clump ? clump->Clone() : nullptr;
    if (!copy)
        return false;
    if (kit::World* world = copy->GetWorld())
        world->RemoveClump(copy);
    kit::MemoryStreamIO memory;
    bool written;
    {
        // The inner scope ends the kit stream before the bytes are taken from `memory`.
        kit::Stream kitStream(&memory, kit::StreamAccess::Write);
        written = copy->StreamWrite(&kitStream);
    }
    copy->Destroy();
    if (written)
        bytes->assign(memory.Data(), memory.Data() + memory.Size());
    return written;
}

BkInt32 W3dWriteKitBytes(BkStream* stream, const std::vector<uint8_t>& bytes)
{
    if (!stream)
        return 0;
    auto* file = dynamic_cast<BkFileStream*>(stream);
    if (kit::StreamIO* io = file ? file->GetKitStream() : nullptr)
        return io->Write(bytes.data(), bytes.size()) == bytes.size() ? 1 : 0;
    // Other streams take the bytes one at a time; when one fails, those before it have already
    // been written.
    for (uint8_t byte : bytes)
        if (!stream->WriteByte(char(byte)))
            return 0;
    return 1;
}

BkInt32 W3dWriteClump(BkStream* stream, kit::Clump* clump)
{
    auto* file = dynamic_cast<BkFileStream*>(stream);
    if (!file || !file->GetKitStream() || !clump)
        return 0;
    // Serialised in full before the stream is touched, so a clump that cannot be written leaves no
    // partial chunk behind.
    std::vector<uint8_t> bytes;
    return W3dSerializeClump(clump, &bytes) ? W3dWriteKitBytes(stream, bytes) : 0;
}

kit::Atomic* W3dCloneAtomicWithGeometry(kit::Atomic* atomic) { return atomic ? atomic->CloneWithGeometry() : nullptr; }

kit::Frame* W3dObjectGetReferenceFrame(W3dNode* node) { return node ? node->GetFrame() : nullptr; }

// Having no clump or no callback counts as a finished iteration, hence 1; otherwise the callback's
// own answer is passed on.
BkInt32 W3dObjectForAllClumps(W3dNode* node, kit::Clump* clump, W3dNodeClumpCallback callback, void* data)
{
    if (!clump || !callback)
        return 1;
    return callback(node, clump, data);
}

kit::Clump* W3dObjectForAllFrames(W3dNode* node, kit::Clump* clump, W3dNodeFrameCallback callback, void* data)
{
    if (!clump || !callback)
        return clump;
    // The clump's own frame is visited first, then the frame of each atomic until the callback
    // answers 0.
    if (!callback(node, clump->GetFrame(), data))
        return nullptr;
    W3dNodeKitFrameIteration it{node, callback, data};
    clump->ForAllAtomics(&W3dNodeKitFrameCallbackAdapter<kit::Atomic>, &it);
    return clump;
}

void W3dObjectAddToWorld(W3dNode* node, kit::Clump* clump)
{
    if (!node || !clump)
        return;
    if (kit::World* world = W3dGetSceneKitWorld(node->GetScene()))
        world->AddClump(clump);
}

void W3dObjectRemoveFromWorld(W3dNode*, kit::Clump* clump)
{
    // The world the clump is in: the scene's, unless the level went first.
    if (kit::World* world = clump ? clump->GetWorld() : nullptr)
        world->RemoveClump(clump);
}
