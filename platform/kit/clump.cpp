/*
 * Keeps a clump's lists of atomics, lights and cameras in step with each object's back pointer,
 * and clones, renders, writes and reads the clump as a whole. An object is in one clump at a time:
 * the Add methods take it out of its former clump, and destroying the clump destroys its members
 * and its frame hierarchy. StreamWrite and StreamRead mirror each other chunk by chunk, so a
 * change to the layout of one has to be made in both. A read keeps what it has built in
 * ClumpReadState, which cleans up on an early return, until the finished clump is handed over.
 */
#include "kit/clump.h"

#include "kit/atomic.h"
#include "kit/atomicindex.h"
#include "kit/camera.h"
#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace kit {

namespace {
template <class V, class T>
bool Contains(const V& list, T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class V, class T>
void Erase(V& list, T* item)
{
    // Takes out the first match and keeps the order of the rest, which the ForAll loops count on
    // when a callback removes an object.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Walks two hierarchies of the same shape in step, pairing their frames.
void PairFrames(Frame* a, Frame* b, std::vector<std::pair<Frame*, Frame*>, Allocator<std::pair<Frame*, Frame*>>>* out)
{
    // Each walk is bounded by its own top frame, and pairing ends as soon as either hierarchy runs
    // out.
    for (Frame *fa = a, *fb = b; fa && fb; fa = fa->NextInHierarchy(a), fb = fb->NextInHierarchy(b))
        out->push_back({fa, fb});
}
}  // namespace

Clump* Clump::Create()
{
    Clump* c = new (std::nothrow) Clump;
    if (!c)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Clump, c)) {
        delete c;
        return nullptr;
    }
    return c;
}

void Clump::Destroy()
{
    // The world is left first, while the clump still lists all its members.
    if (m_world)
        m_world->RemoveClump(this);
    // The loop ends only because Destroy() takes the object off this list, as Camera::Destroy does
    // through RemoveCamera. A Destroy() that skipped this step would make it run on with a dead
    // pointer.
    while (!m_atomics.empty())
        m_atomics.back()->Destroy();
    while (!m_lights.empty())
        m_lights.back()->Destroy();
    while (!m_cameras.empty())
        m_cameras.back()->Destroy();
    // The frames go after the objects placed by them, so no member is left pointing at a destroyed
    // frame while it is itself being destroyed.
    if (m_frame)
        m_frame->DestroyHierarchy();
    PluginAccess::Destruct(ObjectKind::Clump, this);
    delete this;
}

Clump* Clump::SetFrame(Frame* frame)
{
    // The former frame is only let go of here, neither detached nor destroyed.
    m_frame = frame;
    Frame::NotePlacementChange();  // the clump's objects are now placed by it
    return this;
}

Clump* Clump::AddAtomic(Atomic* atomic)
{
    if (!atomic || atomic->m_clump == this)
        return this;
    if (atomic->m_clump)
        atomic->m_clump->RemoveAtomic(atomic);
    // An atomic that was in a world by itself leaves it here, since from now on it belongs to the
    // clump.
    if (atomic->m_world)
        atomic->m_world->RemoveAtomic(atomic);
    m_atomics.push_back(atomic);
    atomic->m_clump = this;
    NoteWorldAtomicsChanged(m_world);
    return this;
}

Clump* Clump::RemoveAtomic(Atomic* atomic)
{
    if (atomic && atomic->m_clump == this) {
        Erase(m_atomics, atomic);
        atomic->m_clump = nullptr;
        NoteWorldAtomicsChanged(m_world);
    }
    return this;
}

Atomic* Clump::GetAtomic(int index) const
{
    return index >= 0 && index < AtomicCount() ? m_atomics[size_t(index)] : nullptr;
}

Clump* Clump::ForAllAtomics(Atomic* (*callback)(Atomic*, void*), void* data)
{
    // The size is read again on each pass because the callback may remove objects. With A, B, C,
    // removing A during its own call moves B to index 0 and i stays 0; removing A during B's call
    // moves C to index 1 and i stays 1.
    for (size_t i = 0; i < m_atomics.size();) {
        Atomic* a = m_atomics[i];
        if (!callback(a, data))
            break;
        if (i < m_atomics.size() && m_atomics[i] == a)
            ++i;  // otherwise the callback removed it and the next one moved here
    }
    return this;
}

Clump* Clump::AddLight(Light* light)
{
    if (!light || light->m_clump == this)
        return this;
    // Leaving the former clump first keeps the light in one list only, so two clumps cannot both
    // destroy it.
    if (light->m_clump)
        light->m_clump->RemoveLight(light);
    m_lights.push_back(light);
    light->m_clump = this;
    return this;
}

Clump* Clump::RemoveLight(Light* light)
{
    if (light && light->m_clump == this) {
        Erase(m_lights, light);
        light->m_clump = nullptr;
    }
    return this;
}

Light* Clump::GetLight(int index) const { return index >= 0 && index < LightCount() ? m_lights[size_t(index)] : nullptr; }

Clump* Clump::ForAllLights(Light* (*callback)(Light*, void*), void* data)
{
    // Advances like ForAllAtomics: the index moves on only if the same light is still at it after
    // the callback.
    for (size_t i = 0; i < m_lights.size();) {
        Light* l = m_lights[i];
        if (!callback(l, data))
            break;
        if (i < m_lights.size() && m_lights[i] == l)
            ++i;
    }
    return this;
}

Clump* Clump::AddCamera(Camera* camera)
{
    if (!camera || camera->m_clump == this)
        return this;
    if (camera->m_clump)
        camera->m_clump->RemoveCamera(camera);
    m_cameras.push_back(camera);
    camera->m_clump = this;
    return this;
}

Clump* Clump::RemoveCamera(Camera* camera)
{
    // A camera of another clump is left alone, so its back pointer always agrees with the list it
    // is in.
    if (camera && camera->m_clump == this) {
        Erase(m_cameras, camera);
        camera->m_clump = nullptr;
    }
    return this;
}

Camera* Clump::GetCamera(int index) const
{
    return index >= 0 && index < CameraCount() ? m_cameras[size_t(index)] : nullptr;
}

Clump* Clump::ForAllCameras(Camera* (*callback)(Camera*, void*), void* data)
{
    for (size_t i = 0; i < m_cameras.size();) {
        Camera* c = m_cameras[i];
        if (!callback(c, data))
            break;
        if (i < m_cameras.size() && m_cameras[i] == c)
            ++i;
    }
    return this;
}

Clump* Clump::Render()
{
    for (size_t i = 0; i < m_atomics.size(); ++i)
        if (m_atomics[i]->GetFlags() & AtomicRender)
            m_atomics[i]->Render();
    return this;
}

Clump* Clump::Clone() const
{
    Clump* c = Create();
    if (!c)
        return nullptr;
    std::vector<std::pair<Frame*, Frame*>, Allocator<std::pair<Frame*, Frame*>>> frames;
    if (m_frame) {
        Frame* f = m_frame->CloneHierarchy();
        if (!f) {
            c->Destroy();
            return nullptr;
        }
        // From here the new clump owns the copied hierarchy, so Destroy() on a later failure frees
        // those frames as well.
        c->m_frame = f;
        PairFrames(m_frame, f, &frames);
    }
    auto map = [&frames](Frame* f) -> Frame* {
        // Takes a frame of the original to its copy. A null frame matches no pair and comes back
        // null, so an unplaced object stays unplaced.
        for (auto& p : frames)
            if (p.first == f)
                return p.second;
        return f;  // a frame outside the hierarchy is shared
    };
    for (Atomic* a : m_atomics) {
        Atomic* ca = a->Clone();
        if (!ca) {
            c->Destroy();
            return nullptr;
        }
        // The copy's frame is set here because a clone has none of its own; the mapping is what
        // ties it to the cloned hierarchy.
        ca->SetFrame(map(a->GetFrame()));
        c->AddAtomic(ca);
    }
    for (Light* l : m_lights) {
        Light* cl = l->Clone();
        if (!cl) {
            c->Destroy();
            return nullptr;
        }
        cl->SetFrame(map(l->GetFrame()));
        c->AddLight(cl);
    }
    for (Camera* k : m_cameras) {
        Camera* ck = k->Clone();
        if (!ck) {
            c->Destroy();
            return nullptr;
        }
        ck->SetFrame(map(k->GetFrame()));
        c->AddCamera(ck);
    }
    // Plug-in data is copied once the new clump holds its frames and members.
    if (!PluginAccess::Copy(ObjectKind::Clump, c, this)) {
        c->Destroy();
        return nullptr;
    }
    // Joined last, so the world is never handed a clone that is only partly built.
    if (m_world)
        m_world->AddClump(c);
    return c;
}

// ---------------------------------------------------------------------------
// Stream format (docs/kit.md): data, frame list, geometry list, atomics,
// lights, cameras, extension.

namespace {
constexpr uint32_t kFrameRecordBytes = 13 * 4;  // 12 reals and the parent index

using FrameList = std::vector<Frame*, Allocator<Frame*>>;

void CollectFrames(Frame* top, FrameList* out)
{
    for (Frame* f = top; f; f = f->NextInHierarchy(top))
        out->push_back(f);
}

int32_t IndexOf(const FrameList& list, const Frame* f)
{
    // A null frame and a frame not in the list both give -1.
    if (!f)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == f)
            return int32_t(i);
    return -1;
}

bool WriteMatrix(Stream* s, const Matrix& m)
{
    // Only the four rows are stored. The order has to match the indices in ReadMatrix, which calls
    // MatrixUpdate once it has filled them in.
    const float v[12] = {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
                         m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
    return s->WriteReals(v, 12);
}

bool ReadMatrix(Stream* s, Matrix* m)
{
    float v[12];
    if (!s->ReadReals(v, 12))
        return false;
    // Infinities and NaN are refused before they reach the frame's matrix, from where they would
    // spread to whatever is placed under it.
    if (!RealsFinite(v, 12)) {
        ReportError("kit stream: a frame matrix holds a value that is no number");
        return false;
    }
    m->right = {v[0], v[1], v[2]};
    m->up = {v[3], v[4], v[5]};
    m->at = {v[6], v[7], v[8]};
    m->pos = {v[9], v[10], v[11]};
    MatrixUpdate(m);
    return true;
}

bool EmitEmptyExtension(Stream* s)
{
    // Stands in for the extension of the made-up root, which has no Frame object whose plug-ins
    // could write one. The reader expects an extension for each frame record.
    ChunkBuilder ext;
    return ext.Emit(s, ChunkExtension);
}
}  // namespace

bool Clump::StreamWrite(Stream* stream) const
{
    // Frames: the clump's hierarchy in pre-order (a parent before its
    // children, children in order). Frames of objects outside it are written
    // as children of frame 0, placed where they are now; a clump without a
    // frame whose objects have frames gets an identity frame 0.
    FrameList frames;
    if (m_frame)
        CollectFrames(m_frame, &frames);
    // Kept for the whole write: it filters the extra frames here and tells them from hierarchy
    // frames when the matrices are written.
    std::unordered_set<const Frame*> inHierarchy(frames.begin(), frames.end());
    FrameList extra;
    // Takes each outside frame once, in the order of atomics, lights, then cameras, however many
    // objects share it.
    auto consider = [&](Frame* f) {
        if (f && !inHierarchy.count(f) && IndexOf(extra, f) < 0)
            extra.push_back(f);
    };
    for (Atomic* a : m_atomics)
        consider(a->GetFrame());
    for (Light* l : m_lights)
        consider(l->GetFrame());
    for (Camera* k : m_cameras)
        consider(k->GetFrame());
    bool virtualRoot = !m_frame && !extra.empty();

    // Geometries, each once, in the order atomics first use them.
    std::vector<Geometry*, Allocator<Geometry*>> geometries;
    for (Atomic* a : m_atomics)
        if (a->GetGeometry() && std::find(geometries.begin(), geometries.end(), a->GetGeometry()) == geometries.end())
            geometries.push_back(a->GetGeometry());

    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        Stream& d = data.Payload();
        if (!d.WriteInt32(AtomicCount()) || !d.WriteInt32(LightCount()) || !d.WriteInt32(CameraCount()) ||
            !data.Emit(&s, ChunkData))
            return false;
    }
    // The index every object's frame gets in the stream.
    FrameList order = frames;
    // The null entry stands for the identity root and moves the others up by one: with extras E
    // and F the order is null, E, F, and their indices are 1 and 2.
    if (virtualRoot)
        order.insert(order.begin(), nullptr);
    order.insert(order.end(), extra.begin(), extra.end());
    std::unordered_map<const Frame*, int32_t> indices;
    // The null entry gets no index, so an object without a frame is written as -1 and not as a
    // child of the made-up root.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i])
            indices[order[i]] = int32_t(i);
    auto frameIndex = [&indices](const Frame* f) -> int32_t {
        auto it = f ? indices.find(f) : indices.end();
        return it == indices.end() ? -1 : it->second;
    };
    {
        ChunkBuilder list;
        Stream& l = list.Payload();
        ChunkBuilder data;
        Stream& d = data.Payload();
        bool ok = d.WriteInt32(int32_t(order.size()));
        Matrix rootInverse = MatrixIdentityValue();
        // Only extra frames need the inverse. If the clump's matrix cannot be inverted, identity
        // is used and the extras are written with their world matrices unchanged.
        if (m_frame && !extra.empty() && !MatrixInvert(&rootInverse, *m_frame->GetLTM()))
            rootInverse = MatrixIdentityValue();
        // Three kinds of entry: a hierarchy frame keeps its own matrix and parent, an extra frame
        // becomes a child of frame 0, and the null root keeps the identity and parent -1 set as
        // defaults.
        for (size_t i = 0; ok && i < order.size(); ++i) {
            Frame* f = order[i];
            bool isExtra = f && !inHierarchy.count(f);
            Matrix m = MatrixIdentityValue();
            int32_t parent = -1;
            if (f && !isExtra) {
                m = *static_cast<const Frame*>(f)->GetMatrix();
                // A clump frame that hangs from a parent not in the list gets -1 here, which makes
                // it the root in the stream.
                parent = f->Parent() ? frameIndex(f->Parent()) : -1;
            } else if (isExtra) {
                // World matrix times the inverse of the root's, so that multiplying by the root
                // again gives back the same placement. With no rotation, a root at x = 10 and an
                // extra at x = 13 give a stored x of 3.
                MatrixMultiply(&m, *f->GetLTM(), rootInverse);
                parent = 0;
            }
            ok = WriteMatrix(&d, m) && d.WriteInt32(parent);
        }
        if (!ok || !data.Emit(&l, ChunkData))
            return false;
        // The extensions follow the block of records, one for each and in the same order, as the
        // second loop over the frames in StreamRead takes them.
        for (Frame* f : order)
            if (!(f ? PluginAccess::WriteExtension(ObjectKind::Frame, &l, f) : EmitEmptyExtension(&l)))
                return false;
        if (!list.Emit(&s, ChunkFrameList))
            return false;
    }
    {
        ChunkBuilder list;
        Stream& l = list.Payload();
        ChunkBuilder data;
        if (!data.Payload().WriteInt32(int32_t(geometries.size())) || !data.Emit(&l, ChunkData))
            return false;
        for (Geometry* g : geometries)
            if (!g->StreamWrite(&l))
                return false;
        if (!list.Emit(&s, ChunkGeometryList))
            return false;
    }
    for (Atomic* a : m_atomics) {
        ChunkBuilder atom;
        ChunkBuilder data;
        Stream& d = data.Payload();
        // Stays -1 for an atomic without geometry, since null is never put in the list; the reader
        // takes -1 to mean none.
        int32_t g = -1;
        for (size_t i = 0; i < geometries.size(); ++i)
            if (geometries[i] == a->GetGeometry())
                g = int32_t(i);
        // The chain writes in order and stops at the first failure: the data chunk, then the
        // plug-in extension, then the finished atomic into the clump's payload.
        if (!d.WriteInt32(frameIndex(a->GetFrame())) || !d.WriteInt32(g) || !d.WriteUInt32(a->GetFlags()) ||
            !data.Emit(&atom.Payload(), ChunkData) ||
            !PluginAccess::WriteExtension(ObjectKind::Atomic, &atom.Payload(), a) || !atom.Emit(&s, ChunkAtomic))
            return false;
    }
    for (Light* lt : m_lights) {
        ChunkBuilder light;
        ChunkBuilder data;
        Stream& d = data.Payload();
        const RgbaReal& c = lt->GetColor();
        const float color[4] = {c.r, c.g, c.b, c.a};
        if (!d.WriteInt32(frameIndex(lt->GetFrame())) || !d.WriteInt32(lt->GetType()) ||
            !d.WriteUInt32(lt->GetFlags()) || !d.WriteReal(lt->GetRadius()) || !d.WriteReal(lt->GetConeAngle()) ||
            !d.WriteReals(color, 4) || !data.Emit(&light.Payload(), ChunkData) ||
            !PluginAccess::WriteExtension(ObjectKind::Light, &light.Payload(), lt) || !light.Emit(&s, ChunkLight))
            return false;
    }
    for (Camera* k : m_cameras) {
        ChunkBuilder cam;
        ChunkBuilder data;
        Stream& d = data.Payload();
        // StreamRead picks these out by position: window at 0 and 1, offset at 2 and 3, near clip
        // at 4, far clip at 5 and fog distance at 6.
        const float view[7] = {k->GetViewWindow().x, k->GetViewWindow().y, k->GetViewOffset().x,
                               k->GetViewOffset().y, k->GetNearClip(),     k->GetFarClip(),
                               k->GetFogDistance()};
        if (!d.WriteInt32(frameIndex(k->GetFrame())) || !d.WriteUInt32(uint32_t(k->GetProjection())) ||
            !d.WriteReals(view, 7) || !data.Emit(&cam.Payload(), ChunkData) ||
            !PluginAccess::WriteExtension(ObjectKind::Camera, &cam.Payload(), k) || !cam.Emit(&s, ChunkCamera))
            return false;
    }
    if (!PluginAccess::WriteExtension(ObjectKind::Clump, &s, this))
        return false;
    // The caller's stream is first touched here. The nested chunks were built in their own
    // payloads, so a failure before this point leaves it without a partial clump.
    return chunk.Emit(stream, ChunkClump);
}

namespace {
// What a clump read holds until it succeeds.
struct ClumpReadState {
    Clump* clump = nullptr;
    FrameList frames;
    std::vector<Geometry*, Allocator<Geometry*>> geometries;
    // If reading frame 2's extension fails in a list of five, frames 0 to 2 are already joined and
    // go with the clump, while 3 and 4 have no parent and are destroyed one by one. Frame 0 has no
    // parent either, hence the test against the clump's own frame.
    ~ClumpReadState()
    {
        // Frames not yet joined to the clump's hierarchy first (they have no
        // children yet), then what the clump owns.
        for (Frame* f : frames)
            if (!f->Parent() && (!clump || f != clump->GetFrame()))
                f->Destroy();
        // Runs after a successful read too, because StreamRead clears the clump and the frames but
        // not this list. Geometries in use therefore depend on the hold their atomics took in
        // SetGeometry.
        for (Geometry* g : geometries)
            g->Destroy();
        if (clump)
            clump->Destroy();
    }
};

// Null is a valid answer, for index -1, so a bad index is told apart through ok. It is only ever
// set to false, so the caller has to start it as true. With five frames, 4 is the last index
// accepted.
Frame* FrameAt(const FrameList& frames, int32_t index, bool* ok)
{
    if (index == -1)
        return nullptr;
    if (index < 0 || size_t(index) >= frames.size()) {
        ReportError("kit stream: clump object refers to frame %d of %zu", index, frames.size());
        *ok = false;
        return nullptr;
    }
    return frames[size_t(index)];
}
}  // namespace

Clump* Clump::StreamRead(Stream* stream)
{
    // The caller has already read the clump's header; the scope keeps the reads below within its
    // payload.
    FoundChunkScope scope(stream, ChunkClump);
    if (!scope.Ok())
        return nullptr;
    // Each early return below relies on this object's destructor, so anything created has to be
    // stored in it, or added to its clump, before the next step that can fail.
    ClumpReadState st;
    int32_t atomics, lights, cameras;
    {
        ChunkScope data(stream, ChunkData);
        if (!data.Ok() || !stream->ReadInt32(&atomics) || !stream->ReadInt32(&lights) ||
            !stream->ReadInt32(&cameras)) {
            ReportError("kit stream: damaged clump");
            return nullptr;
        }
        // Negative counts have to be refused here, as the casts to uint64_t in the size check
        // further down would turn them into huge numbers.
        if (atomics < 0 || lights < 0 || cameras < 0) {
            ReportError("kit stream: clump with %d atomics, %d lights, %d cameras", atomics, lights, cameras);
            return nullptr;
        }
    }
    st.clump = Create();
    if (!st.clump)
        return nullptr;
    {
        ChunkScope list(stream, ChunkFrameList);
        if (!list.Ok())
            return nullptr;
        std::vector<int32_t, Allocator<int32_t>> parents;
        {
            ChunkScope data(stream, ChunkData);
            int32_t count;
            // The size must match exactly: 3 frames need 3 * 52 = 156 bytes left. The 64-bit
            // product cannot wrap, so a false count is refused before any frame is created.
            if (!data.Ok() || !stream->ReadInt32(&count) || count < 0 ||
                uint64_t(count) * kFrameRecordBytes != stream->Remaining()) {
                ReportError("kit stream: damaged frame list");
                return nullptr;
            }
            for (int32_t i = 0; i < count; ++i) {
                Frame* f = Frame::Create();
                if (!f)
                    return nullptr;
                // Stored before its matrix is read, so a failed read still destroys it.
                st.frames.push_back(f);
                int32_t parent;
                if (!ReadMatrix(stream, f->GetMatrix()) || !stream->ReadInt32(&parent))
                    return nullptr;
                // Frame 0 is the root; every other frame's parent comes before it.
                if ((i == 0 && parent != -1) || (i > 0 && (parent < 0 || parent >= i))) {
                    ReportError("kit stream: frame %d has parent %d", i, parent);
                    return nullptr;
                }
                // Parents are kept aside because the links are made in a second pass, together
                // with the extensions that follow the records.
                parents.push_back(parent);
            }
        }
        // As a parent's index is lower than its child's, the parent is already part of the clump's
        // tree when the child is added. An empty list is allowed and leaves the clump without a
        // frame; its objects can then only use index -1.
        for (size_t i = 0; i < st.frames.size(); ++i) {
            if (i == 0)
                st.clump->SetFrame(st.frames[0]);
            else
                st.frames[size_t(parents[i])]->AddChild(st.frames[i]);
            if (!PluginAccess::ReadExtension(ObjectKind::Frame, stream, st.frames[i]))
                return nullptr;
        }
    }
    {
        ChunkScope list(stream, ChunkGeometryList);
        if (!list.Ok())
            return nullptr;
        int32_t count;
        {
            ChunkScope data(stream, ChunkData);
            // This data chunk holds the count and nothing else, so leftover bytes mean damage.
            if (!data.Ok() || !stream->ReadInt32(&count) || count < 0 || stream->Remaining() != 0) {
                ReportError("kit stream: damaged geometry list");
                return nullptr;
            }
        }
        // Each geometry is taken to need at least 36 bytes, so a count of 10 is refused with fewer
        // than 360 left, before the loop starts.
        if (uint64_t(count) * 36 > stream->Remaining()) {
            ReportError("kit stream: %d geometries cannot fit in %llu bytes", count,
                        (unsigned long long)stream->Remaining());
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) {
            uint32_t size;
            // ExpectChunk consumes the header and Geometry::StreamRead carries on after it, the
            // same agreement this function has with its own caller.
            Geometry* g = stream->ExpectChunk(ChunkGeometry, &size) ? Geometry::StreamRead(stream) : nullptr;
            if (!g)
                return nullptr;
            st.geometries.push_back(g);
        }
    }
    // Every object chunk takes at least 36 bytes (its header, its data chunk's
    // header and its extension's header).
    if ((uint64_t(atomics) + uint64_t(lights) + uint64_t(cameras)) * 36 > stream->Remaining()) {
        ReportError("kit stream: %d atomics, %d lights and %d cameras cannot fit in %llu bytes", atomics, lights,
                    cameras, (unsigned long long)stream->Remaining());
        return nullptr;
    }
    for (int32_t i = 0; i < atomics; ++i) {
        ChunkScope chunk(stream, ChunkAtomic);
        if (!chunk.Ok())
            return nullptr;
        int32_t frame, geometry;
        uint32_t flags;
        {
            ChunkScope data(stream, ChunkData);
            if (!data.Ok() || !stream->ReadInt32(&frame) || !stream->ReadInt32(&geometry) ||
                !stream->ReadUInt32(&flags)) {
                ReportError("kit stream: damaged atomic");
                return nullptr;
            }
        }
        bool ok = true;
        Frame* f = FrameAt(st.frames, frame, &ok);
        if (!ok)
            return nullptr;
        // -1 means no geometry. The size is cast to a signed type because comparing with an
        // unsigned one would turn -1 into a very large value and refuse it.
        if (geometry < -1 || geometry >= int32_t(st.geometries.size())) {
            ReportError("kit stream: atomic refers to geometry %d of %zu", geometry, st.geometries.size());
            return nullptr;
        }
        Atomic* a = Atomic::Create();
        if (!a)
            return nullptr;
        // Added to the clump straight away, so that a failure further on destroys the atomic along
        // with it.
        st.clump->AddAtomic(a);
        a->SetFrame(f);
        a->SetGeometry(geometry >= 0 ? st.geometries[size_t(geometry)] : nullptr);
        a->SetFlags(flags);
        // The extension is read last, when the atomic already has its frame, geometry and flags.
        if (!PluginAccess::ReadExtension(ObjectKind::Atomic, stream, a))
            return nullptr;
    }
    for (int32_t i = 0; i < lights; ++i) {
        ChunkScope chunk(stream, ChunkLight);
        if (!chunk.Ok())
            return nullptr;
        int32_t frame, type;
        uint32_t flags;
        float radius, cone, color[4];
        {
            ChunkScope data(stream, ChunkData);
            if (!data.Ok() || !stream->ReadInt32(&frame) || !stream->ReadInt32(&type) ||
                !stream->ReadUInt32(&flags) || !stream->ReadReal(&radius) || !stream->ReadReal(&cone) ||
                !stream->ReadReals(color, 4)) {
                ReportError("kit stream: damaged light");
                return nullptr;
            }
            // Checked while still in local variables, so a light is not created for values that
            // are infinite or NaN.
            if (!RealsFinite(&radius, 1) || !RealsFinite(&cone, 1) || !RealsFinite(color, 4)) {
                ReportError("kit stream: light with a radius, cone angle or colour that is no number");
                return nullptr;
            }
        }
        bool ok = true;
        Frame* f = FrameAt(st.frames, frame, &ok);
        if (!ok)
            return nullptr;
        // The type is passed on unchecked; a null result is what marks it as unknown.
        Light* l = Light::Create(type);
        if (!l) {
            ReportError("kit stream: light of unknown type %d", type);
            return nullptr;
        }
        st.clump->AddLight(l);
        l->SetFrame(f)->SetFlags(flags)->SetRadius(radius)->SetConeAngle(cone)->SetColor(
            {color[0], color[1], color[2], color[3]});
        if (!PluginAccess::ReadExtension(ObjectKind::Light, stream, l))
            return nullptr;
    }
    for (int32_t i = 0; i < cameras; ++i) {
        ChunkScope chunk(stream, ChunkCamera);
        if (!chunk.Ok())
            return nullptr;
        int32_t frame;
        uint32_t projection;
        float view[7];
        {
            ChunkScope data(stream, ChunkData);
            if (!data.Ok() || !stream->ReadInt32(&frame) || !stream->ReadUInt32(&projection) ||
                !stream->ReadReals(view, 7)) {
                ReportError("kit stream: damaged camera");
                return nullptr;
            }
            if (!RealsFinite(view, 7)) {
                ReportError("kit stream: camera with a view window, offset, clip plane or fog distance that is no "
                            "number");
                return nullptr;
            }
        }
        bool ok = true;
        Frame* f = FrameAt(st.frames, frame, &ok);
        if (!ok)
            return nullptr;
        // Tested before the cast to Projection below, so the enum only ever receives 1 or 2.
        if (projection != uint32_t(Projection::Perspective) && projection != uint32_t(Projection::Parallel)) {
            ReportError("kit stream: camera with projection %u", projection);
            return nullptr;
        }
        Camera* k = Camera::Create();
        if (!k)
            return nullptr;
        // Owned by the clump before the extension is read, for the same reason as the atomics.
        st.clump->AddCamera(k);
        k->SetFrame(f)->SetProjection(Projection(projection))->SetViewWindow({view[0], view[1]});
        k->SetViewOffset({view[2], view[3]})->SetNearClip(view[4])->SetFarClip(view[5])->SetFogDistance(view[6]);
        if (!PluginAccess::ReadExtension(ObjectKind::Camera, stream, k))
            return nullptr;
    }
    if (!PluginAccess::ReadExtension(ObjectKind::Clump, stream, st.clump))
        return nullptr;
    Clump* c = st.clump;
    // Both resets are needed to hand the result over. With the clump null but the frames still
    // listed, the destructor would see frame 0 without a parent and destroy the root of the clump
    // being returned.
    st.clump = nullptr;
    st.frames.clear();
    return c;
}

}  // namespace kit
