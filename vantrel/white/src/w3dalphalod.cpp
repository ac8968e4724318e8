/*
 * Loads, saves, copies and draws a clump whose rendered atomics serve as levels of detail.
 * LoadResource and CloneInto pass the atomics to Classify, then SortLevels orders the levels and
 * ComputeDistances fills in their distances; the order matters because a border belongs to a
 * position in the sorted list. At draw time PreRender measures the camera distance, ChooseLevel
 * sets the alphas and fills m_drawn, and Render draws what it finds there. The levels and m_drawn
 * hold plain pointers to atomics, so replacing the clump means rebuilding both.
 */
#include "w3dalphalod.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dcollideableobject.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(w3dalphalod)

BK_IMPLEMENT_CLASS(W3dAlphaLod, W3dNode)

namespace {
BkRoot* CreateAlphaLod() { return W3dAlphaLod::Create(); }

// Bit of the geometry's object flags that every level atomic clears.
constexpr BkUInt32 kGeometryObjectFlagCleared = 0x20;

// Distances of a level after the previous one when no border gives them.
constexpr float kChainedFadeStart = 2000.0f;
// Both are counted from the previous level's end, so at scale 1 a chained level has its fade in
// its last 200 units.
constexpr float kChainedEnd = 2200.0f;

// The alpha of a fraction of 255, kept within 0..255 (a distance outside the
// fade or a degenerate span cannot wrap it).
BkUInt8 Alpha(float numerator, float span)
{
    // The negated test also catches a NaN span, which gives full opacity like a zero or negative
    // one.
    if (!(span > 0.0f))
        return 255;
    // For example, 50 of a span of 200 gives 63.75, which is cut to 63.
    const float a = numerator * 255.0f / span;
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255 : BkUInt8(a);
}

// Every material of the atomic's geometry takes the alpha.
void SetAtomicAlpha(kit::Atomic* atomic, BkUInt8 alpha)
{
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return;
    // The alpha is written into the materials themselves, so another atomic using the same
    // material changes with it.
    for (int i = 0; i < geometry->MaterialCount(); ++i)
        if (kit::Material* m = geometry->GetMaterial(i)) {
            kit::Rgba c = m->GetColor();
            c.a = alpha;
            m->SetColor(c);
        }
}
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dAlphaLod, "W3DALPHALOD", &CreateAlphaLod)

W3dAlphaLod* W3dAlphaLod::Create() { return W3dCreateNode<W3dAlphaLod>(); }

W3dAlphaLod::~W3dAlphaLod()
{
    RemoveAllChildren();
    // The collision set is emptied before the clumps are destroyed, the same order that
    // LoadResource and CloneInto keep.
    GetCollisionSet().Clear();
    W3dDestroyCollisionClump(this, m_collisionClump);
    W3dDestroyClump(m_clump);
}

kit::Frame* W3dAlphaLod::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 W3dAlphaLod::ForAllClumps(W3dNodeClumpCallback callback, void* data)
{
    return W3dObjectForAllClumps(this, m_clump, callback, data);
}

BkInt32 W3dAlphaLod::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    if (!m_clump)
        return 1;
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    m_clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    // 0 means that the walk was stopped early; a node without a clump answers 1, as a completed
    // walk does.
    return it.stopped ? 0 : 1;
}

void W3dAlphaLod::AddToWorld() { W3dObjectAddToWorld(this, m_clump); }
void W3dAlphaLod::RemoveFromWorld() { W3dObjectRemoveFromWorld(this, m_clump); }

// An atomic can become a level, a collider or both, depending on its flags. Only one that collides
// without being drawn is taken out of m_clump.
void W3dAlphaLod::Classify(kit::Atomic* atomic)
{
    if (kit::Geometry* geometry = atomic->GetGeometry())
        geometry->SetObjectFlags(geometry->GetObjectFlags() & ~kGeometryObjectFlagCleared);
    const BkUInt32 flags = atomic->GetFlags();
    if (flags & kit::AtomicRender) {
        // The distances stay 0 until ComputeDistances runs, after all levels are known and sorted.
        Level level;
        level.atomic = atomic;
        m_levels.push_back(level);
    }
    if (!(flags & kit::AtomicCollisionTest))
        return;
    kit::Clump* collision = nullptr;
    if (!(flags & kit::AtomicRender)) {
        collision = W3dMoveToCollisionClump(m_clump, atomic);
        if (collision) {
            // Each move makes a clump; the last one stays the node's.
            W3dDestroyCollisionClump(this, m_collisionClump);
            m_collisionClump = collision;
        }
    }
    // For an atomic that is also drawn no clump was made, so m_collisionClump is passed as it
    // stands: null, or the clump of an earlier collision-only atomic.
    W3dSetAtomicCollisionSet(this, atomic, m_collisionClump);
    W3dSetAtomicCollision(atomic, 1);
}

void W3dAlphaLod::SortLevels()
{
    // A level without geometry counts as 0 triangles and so sorts towards the end.
    auto triangles = [](const Level& l) {
        const kit::Geometry* g = l.atomic ? l.atomic->GetGeometry() : nullptr;
        return g ? g->TriangleCount() : 0;
    };
    // The sort is stable so that levels with equal triangle counts keep their clump order, and
    // with it the border that each is given by index.
    std::stable_sort(m_levels.begin(), m_levels.end(),
                     [&](const Level& a, const Level& b) { return triangles(a) > triangles(b); });
    m_currentLevel = 0;
    // The old pointers may refer to atomics of a destroyed clump, so nothing is drawn until
    // ChooseLevel fills them again.
    m_drawn[0] = m_drawn[1] = nullptr;
    // The node's sphere is that of the level with the most triangles; it stays a zero sphere at
    // the origin when there are no levels.
    m_sphere = kit::Sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    if (!m_levels.empty())
        if (const kit::Sphere* s = m_levels.front().atomic->GetBoundingSphere())
            m_sphere = *s;
}

std::vector<W3dAlphaLod::Border> W3dAlphaLod::LevelBorders(float s) const
{
    // Sized by the levels, so borders beyond the last level are ignored.
    std::vector<Border> out(m_levels.size());
    float previousEnd = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        Border& l = out[i];
        if (i < m_borders.size()) {
            const Border& b = m_borders[i];
            l.start = b.start * s;
            l.end = b.end * s;
            l.fadeStart = b.fadeStart * s;
            l.fadeEnd = b.fadeEnd * s;
        } else {
            // With scale 2 and a single stored border ending at 500, the first level ends at 1000;
            // the second then starts at 1000, begins its fade at 5000 and ends at 5400.
            l.start = previousEnd;
            l.fadeStart = l.start + kChainedFadeStart * s;
            l.fadeEnd = l.end = l.start + kChainedEnd * s;
        }
        previousEnd = l.end;
    }
    return out;
}

void W3dAlphaLod::ComputeDistances()
{
    float s = 1.0f;
    if (kit::Frame* frame = GetFrame()) {
        const kit::Matrix* m = frame->GetMatrix();
        // The mean length of the three axes serves as one uniform scale: lengths 1, 2 and 3 give
        // 2.
        s = (kit::V3dLength(m->right) + kit::V3dLength(m->up) + kit::V3dLength(m->at)) / 3.0f;
    }
    // The distances are derived from the unscaled borders each time, so repeated calls do not pile
    // one scale on another.
    const std::vector<Border> scaled = LevelBorders(s);
    for (size_t i = 0; i < m_levels.size(); ++i) {
        Level& l = m_levels[i];
        l.start = scaled[i].start;
        l.end = scaled[i].end;
        l.fadeStart = scaled[i].fadeStart;
        l.fadeEnd = scaled[i].fadeEnd;
    }
}

BkInt32 W3dAlphaLod::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!stream)
        return 0;
    WTextureManager* textures = WTextureManager::Instance();
    // The texture load started here is stopped again on both the failing and the successful return
    // below; a new early return needs the same call.
    if (textures)
        textures->StartTextureLoad(resourceId, 1);
    kit::Clump* clump = nullptr;
    if (stream->FindAndEnterChunk(kW3dAlphaLodChunk, 0, 0)) {
        W3dReadClump(stream, &clump);
        stream->LeaveChunk();
    }
    // No member has been changed yet, so a failed read leaves an earlier clump in use.
    if (!clump) {
        if (textures)
            textures->StopTextureLoad(resourceId);
        return 0;
    }
    std::vector<Border> borders;
    bool hasBorders = false;
    // This chunk is optional: without it the borders stay empty and LevelBorders chains every
    // level.
    if (stream->FindAndEnterChunk(kW3dAlphaLodChunk, 1, 0)) {
        hasBorders = true;
        BkUInt8 count = 0;
        if (stream->ReadUInt8(count)) {
            // Only whole records count: a chunk cut short keeps what it holds.
            for (BkUInt8 i = 0; i < count; ++i) {
                Border b;
                if (!stream->ReadReal(b.start) || !stream->ReadReal(b.fadeStart) || !stream->ReadReal(b.fadeEnd) ||
                    !stream->ReadReal(b.end))
                    break;
                borders.push_back(b);
            }
        }
        stream->LeaveChunk();
    }

    // A clump loaded again replaces the first one whole.
    GetCollisionSet().Clear();
    W3dDestroyCollisionClump(this, m_collisionClump);
    if (m_clump)
        m_clump->Destroy();
    m_clump = clump;
    kit::Frame::NotePlacementChange();  // the node is placed by another frame
    // The entries point into the clump just destroyed, and Classify only appends.
    m_levels.clear();
    m_borders = std::move(borders);
    m_hasBorders = hasBorders;
    // The atomics are listed first because Classify can move some out of the clump, which would
    // disturb a walk by index.
    std::vector<kit::Atomic*> atomics;
    for (int i = 0; i < m_clump->AtomicCount(); ++i)
        atomics.push_back(m_clump->GetAtomic(i));
    for (kit::Atomic* atomic : atomics)
        Classify(atomic);
    SortLevels();
    ComputeDistances();
    // The owner is set after Classify, when the collision clump has its final content, so that
    // both clumps receive it.
    W3dSetClumpOwner(m_clump, this);
    W3dSetClumpOwner(m_collisionClump, this);
    if (textures)
        textures->StopTextureLoad(resourceId);
    return 1;
}

BkInt32 W3dAlphaLod::Load(BkStream* stream)
{
    kit::Frame* frame = GetFrame();
    if (!W3dLoadFramePlacement(stream, frame))
        return 0;
    ComputeDistances();
    return 1;
}

BkInt32 W3dAlphaLod::SaveResource(BkStream* stream)
{
    if (!stream || !m_clump)
        return 0;
    // The clump (with a copy of the collision atomic) is streamed into memory
    // first: a clump that cannot be written writes nothing.
    kit::Clump* clone = W3dCloneClumpOutOfWorld(m_clump);
    if (!clone || !clone->GetFrame()) {
        if (clone)
            clone->Destroy();
        return 0;
    }
    // A collision-only atomic was moved out of m_clump by Classify, so the clone lacks it and it
    // has to be added back. Only the first atomic of the collision clump is taken.
    kit::Atomic* source =
        m_collisionClump && m_collisionClump->AtomicCount() > 0 ? m_collisionClump->GetAtomic(0) : nullptr;
    bool whole = true;
    if (source) {
        kit::Atomic* copy = W3dCloneAtomicWithGeometry(source);
        kit::Frame* frame = copy ? kit::Frame::Create() : nullptr;
        if (frame) {
            if (source->GetFrame())
                *frame->GetMatrix() = *source->GetFrame()->GetMatrix();
            // The copy's frame will hang directly from the clone's frame, so the transform of the
            // source's parent is folded into its matrix.
            if (kit::Frame* parent = source->GetFrame() ? source->GetFrame()->Parent() : nullptr)
                kit::MatrixMultiply(frame->GetMatrix(), *frame->GetMatrix(), *parent->GetMatrix());
            clone->GetFrame()->AddChild(frame);
            copy->SetFrame(frame);
            // With the render flag off and the collision flag on, Classify will move this copy
            // into a collision clump again at load.
            copy->SetFlags((source->GetFlags() & ~BkUInt32(kit::AtomicRender)) | kit::AtomicCollisionTest);
            clone->AddAtomic(copy);
        } else {
            if (copy)
                copy->Destroy();
            whole = false;  // a file without its collision atomic would load differently
        }
    }
    std::vector<uint8_t> clumpBytes;
    whole = whole && W3dSerializeClump(clone, &clumpBytes);
    // Destroyed before the result is tested, so that success and failure both free the clone.
    clone->Destroy();
    if (!whole)
        return 0;
    stream->OpenChunk(kW3dAlphaLodChunk, 0, 0, 1);
    // The result is kept rather than tested at once, so that the chunk is closed on failure too.
    const BkInt32 written = W3dWriteKitBytes(stream, clumpBytes);
    stream->CloseChunk();
    if (!written)
        return 0;

    // The distances as the file keeps them, before the frame's scale (the
    // load multiplies them by it again).
    stream->OpenChunk(kW3dAlphaLodChunk, 1, 0, 1);
    // Chained levels are written as explicit distances: a single level without a border is stored
    // as 0, 2000, 2200, 2200.
    const std::vector<Border> borders = LevelBorders(1.0f);
    // The count is one byte. Of 300 levels 255 are stored, and the other 45 are chained again at
    // load.
    const size_t count = std::min<size_t>(borders.size(), 255);
    BkInt32 ok = stream->WriteUInt8(BkUInt8(count));
    for (size_t i = 0; ok && i < count; ++i) {
        const Border& l = borders[i];
        // The order must match the reads in LoadResource, where the end comes last.
        ok = stream->WriteReal(l.start) && stream->WriteReal(l.fadeStart) && stream->WriteReal(l.fadeEnd) &&
             stream->WriteReal(l.end);
    }
    if (!ok) {
        BkErrorBox("error : fail to store W3dAlphalodBkLodBordersChunk\n", "Vantrel Error");
        stream->CloseChunk();
        return 0;
    }
    stream->CloseChunk();
    return 1;
}

BkInt32 W3dAlphaLod::CloneInto(BkRoot* target)
{
    W3dAlphaLod* other = BkCast<W3dAlphaLod>(target);
    if (!other || !m_clump)
        return 0;
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    if (!clump || !root) {
        if (clump)
            clump->Destroy();
        if (root)
            root->Destroy();
        return 0;
    }
    clump->SetFrame(root);
    // Every atomic is copied before the target changes: a copy that cannot
    // be made leaves the target as it was.
    kit::Frame* sourceRoot = m_clump->GetFrame();
    for (int i = 0; i < m_clump->AtomicCount(); ++i) {
        kit::Atomic* source = m_clump->GetAtomic(i);
        kit::Atomic* copy = W3dCloneAtomicWithGeometry(source);
        kit::Frame* frame = copy ? kit::Frame::Create() : nullptr;
        if (!frame) {
            if (copy)
                copy->Destroy();
            W3dDestroyClump(clump);
            return 0;
        }
        // The copy keeps its place relative to the clump's frame.
        if (kit::Frame* f = source->GetFrame(); f && f != sourceRoot)
            *frame->GetMatrix() = *f->GetMatrix();
        root->AddChild(frame);
        copy->SetFrame(frame);
        clump->AddAtomic(copy);
    }
    other->GetCollisionSet().Clear();
    W3dDestroyCollisionClump(other, other->m_collisionClump);
    if (other->m_clump)
        other->m_clump->Destroy();
    other->m_clump = clump;
    other->m_levels.clear();
    other->m_borders = m_borders;
    other->m_hasBorders = m_hasBorders;
    // Listed before classifying for the same reason as in LoadResource: the clump can lose atomics
    // on the way.
    std::vector<kit::Atomic*> copies;
    for (int i = 0; i < clump->AtomicCount(); ++i)
        copies.push_back(clump->GetAtomic(i));
    for (kit::Atomic* copy : copies)
        other->Classify(copy);
    other->SortLevels();
    // The scale comes from the target's new root frame, which was not given the source root's
    // matrix, so the distances are computed afresh and not copied.
    other->ComputeDistances();
    // Atomics that were moved to the collision clump are no longer in m_clump, so the loop above
    // did not copy them.
    if (m_collisionClump) {
        other->m_collisionClump = W3dCloneCollisionClump(m_collisionClump, root);
        if (other->m_collisionClump && other->m_collisionClump->AtomicCount() > 0)
            W3dSetAtomicCollisionSet(other, other->m_collisionClump->GetAtomic(0), other->m_collisionClump);
    }
    W3dSetClumpOwner(other->m_clump, other);
    W3dSetClumpOwner(other->m_collisionClump, other);
    return 1;
}

void W3dAlphaLod::PreRender()
{
    kit::Frame* frame = GetFrame();
    W3dCamera* camera = W3dGetCurrentCamera();
    kit::Frame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    // Without a frame or a current camera the previous choice in m_drawn stays.
    if (!frame || !cameraFrame)
        return;
    const kit::V3d d = cameraFrame->GetLTM()->pos - frame->GetLTM()->pos;
    const bool same = std::fabs(d.x) <= 0.01f && std::fabs(d.y) <= 0.01f && std::fabs(d.z) <= 0.01f;
    ChooseLevel(same ? 0.0f : kit::V3dLength(d));
}

void W3dAlphaLod::ChooseLevel(float d)
{
    m_cameraDistance = d;
    if (m_levels.empty())
        return;
    size_t current = m_levels.size() - 1;
    // The first band that holds the distance wins, so where bands overlap the level earlier in the
    // sorted list is taken.
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].start < d && d <= m_levels[i].end) {
            current = i;
            break;
        }
    m_currentLevel = current;
    const Level& l = m_levels[current];
    kit::Atomic* L = l.atomic;
    // The last level has no successor to blend with: it is opaque up to fadeEnd and then fades out
    // towards its end.
    if (current + 1 == m_levels.size()) {
        if (l.start <= d && d < l.fadeEnd) {
            SetAtomicAlpha(L, 255);
            m_drawn[0] = L;
            m_drawn[1] = nullptr;
        } else if (d < l.end) {
            // With fadeEnd 300 and end 400, a distance of 350 gives 50 of 100, an alpha of 127.
            SetAtomicAlpha(L, Alpha(l.end - d, l.end - l.fadeEnd));
            m_drawn[0] = L;
            m_drawn[1] = nullptr;
        }
        return;
    }
    // The hand-over has three phases: L alone up to fadeStart, M fading in while L stays opaque up
    // to fadeEnd, then L fading out while M is opaque. One of the two is opaque throughout, so the
    // background does not show through both.
    kit::Atomic* M = m_levels[current + 1].atomic;
    if (l.start <= d && d < l.fadeStart) {
        SetAtomicAlpha(L, 255);
        m_drawn[0] = L;
        m_drawn[1] = nullptr;
    } else if (d < l.fadeEnd) {
        SetAtomicAlpha(L, 255);
        // With a fade from 100 to 200, a distance of 140 gives M an alpha of 102.
        SetAtomicAlpha(M, Alpha(d - l.fadeStart, l.fadeEnd - l.fadeStart));
        m_drawn[0] = L;
        m_drawn[1] = M;
    } else if (d < l.end) {
        SetAtomicAlpha(M, 255);
        SetAtomicAlpha(L, Alpha(l.end - d, l.end - l.fadeEnd));
        // The slots swap in this phase, because the opaque atomic belongs in slot 0.
        m_drawn[0] = M;
        m_drawn[1] = L;
    }
}

void W3dAlphaLod::Render()
{
    // In a cross-fade slot 0 holds the opaque atomic; it is drawn first so that the translucent
    // one in slot 1 can blend over it.
    if (m_drawn[0])
        m_drawn[0]->Render();
    if (m_drawn[1])
        m_drawn[1]->Render();
}
