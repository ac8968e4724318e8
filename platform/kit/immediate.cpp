/*
 * Draws caller-supplied vertices through the render device while an update is open.
 * BeginRenderUpdate opens the update and stores its target and view, and EndRenderUpdate closes
 * it; drawing in between is refused without an open update. 3D drawing has two stages: a transform
 * call stores the vertex array, matrix and flags, and later render calls turn that stored state
 * into a DrawCall. 2D calls carry their vertices with them and store nothing. Both states are
 * single shared objects, so there is one update and one 3D batch at a time.
 */
#include "kit/immediate.h"

namespace kit {

namespace {

struct UpdateState {
    bool active = false;
    bool parallel = false;
    RenderTarget target;
    ViewSetup view;
};

// The vertices are borrowed, not copied, while the matrix is held by value. A null vertices
// pointer means that no batch is set.
struct Im3DState {
    Im3DVertex* vertices = nullptr;
    int32_t count = 0;
    bool hasMatrix = false;
    DeviceMatrix world;
    uint32_t flags = 0;
};

UpdateState& Update()
{
    static UpdateState u;
    return u;
}

Im3DState& Im3D()
{
    static Im3DState s;
    return s;
}

bool Draw3D(PrimType prim, const void* indices, int32_t count, int32_t indexSize)
{
    Im3DState& s = Im3D();
    if (!Update().active || !s.vertices || prim == PrimType::None)
        return false;
    RenderDevice* d = Device();
    if (!d)
        return false;
    DrawCall call;
    call.prim = prim;
    call.vertices = s.vertices;
    call.numVertices = s.count;
    call.indices = indices;
    call.numIndices = count;
    call.indexSize = indexSize;
    // Points into the shared state, which stays unchanged for the length of the device call. Null
    // means the vertices are already in world space.
    call.world = s.hasMatrix ? &s.world : nullptr;
    call.textured = (s.flags & Im3DVertexUV) != 0;
    call.coloured = true;
    d->Draw3D(call);
    return true;
}

// Indices are unsigned, so only the upper bound needs testing. With 4 vertices, 3 passes and 4 is
// refused. One bad index refuses the whole call, so nothing is partly drawn.
bool IndicesValid(const uint16_t* indices, int32_t count, int32_t vertexCount)
{
    if (!indices || count <= 0)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (int32_t(indices[i]) >= vertexCount)
            return false;
    return true;
}

bool Draw2D(PrimType prim, const Im2DVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount)
{
    if (!Update().active || !vertices || count <= 0 || prim == PrimType::None)
        return false;
    // Null indices are allowed here and mean the vertices are drawn in order; the indexed entry
    // point rejects null itself, before calling.
    if (indices && !IndicesValid(indices, indexCount, count))
        return false;
    RenderDevice* d = Device();
    if (!d)
        return false;
    DrawCall call;
    call.prim = prim;
    call.vertices = vertices;
    call.numVertices = count;
    call.indices = indices;
    call.numIndices = indices ? indexCount : 0;
    d->Draw2D(call);
    return true;
}

}  // namespace

DeviceMatrix ToDeviceMatrix(const Matrix& m)
{
    DeviceMatrix d;
    // The kit's rows become the device's columns: right fills m[0..2], up m[4..6], at m[8..10] and
    // position m[12..14]. The fourth element is 0 for the three axes and 1 for the position, so
    // that translation applies to points.
    const V3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int c = 0; c < 4; ++c) {
        d.m[c * 4 + 0] = rows[c]->x;
        d.m[c * 4 + 1] = rows[c]->y;
        d.m[c * 4 + 2] = rows[c]->z;
        d.m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return d;
}

bool Im3DTransform(Im3DVertex* vertices, int32_t count, const Matrix* objectToWorld, uint32_t flags)
{
    if (!objectToWorld)
        return Im3DTransformDevice(vertices, count, nullptr, flags);
    DeviceMatrix d = ToDeviceMatrix(*objectToWorld);
    // Passing the address of a local is fine because Im3DTransformDevice copies the matrix before
    // returning.
    return Im3DTransformDevice(vertices, count, &d, flags);
}

bool Im3DTransformDevice(Im3DVertex* vertices, int32_t count, const DeviceMatrix* objectToWorld, uint32_t flags)
{
    Im3DState& s = Im3D();
    if (!Update().active || !vertices || count <= 0) {
        // A refused transform also drops the previous batch. Otherwise render calls that follow
        // without checking the result would draw the old vertices again.
        s = Im3DState{};
        return false;
    }
    s.vertices = vertices;
    s.count = count;
    s.hasMatrix = objectToWorld != nullptr;
    if (objectToWorld)
        s.world = *objectToWorld;
    s.flags = flags;
    return true;
}

// No indices are passed, so the stored vertices are drawn in order.
bool Im3DRenderPrimitive(PrimType prim) { return Draw3D(prim, nullptr, 0, 2); }

bool Im3DRenderIndexedPrimitive(PrimType prim, const uint16_t* indices, int32_t count)
{
    // Without a batch the count is 0, so any index fails this test.
    if (!IndicesValid(indices, count, Im3D().count))
        return false;
    return Draw3D(prim, indices, count, 2);
}

bool Im3DRenderLine(int32_t a, int32_t b)
{
    // Checked before narrowing to 16 bits: 65536 would otherwise become 0 and quietly name the
    // first vertex. The test against the real vertex count follows in the indexed call.
    if (a < 0 || b < 0 || a > 0xFFFF || b > 0xFFFF)
        return false;
    const uint16_t idx[2] = {uint16_t(a), uint16_t(b)};
    return Im3DRenderIndexedPrimitive(PrimType::LineList, idx, 2);
}

bool Im3DRenderTriangle(int32_t a, int32_t b, int32_t c)
{
    if (a < 0 || b < 0 || c < 0 || a > 0xFFFF || b > 0xFFFF || c > 0xFFFF)
        return false;
    const uint16_t idx[3] = {uint16_t(a), uint16_t(b), uint16_t(c)};
    return Im3DRenderIndexedPrimitive(PrimType::TriList, idx, 3);
}

// Answers whether a batch was set, and forgets the caller's array so that it may be freed or
// reused afterwards.
bool Im3DEnd()
{
    bool had = Im3D().vertices != nullptr;
    Im3D() = Im3DState{};
    return had;
}

bool Im2DRenderPrimitive(PrimType prim, const Im2DVertex* vertices, int32_t count)
{
    return Draw2D(prim, vertices, count, nullptr, 0);
}

bool Im2DRenderIndexedPrimitive(PrimType prim, const Im2DVertex* vertices, int32_t count, const uint16_t* indices,
                                int32_t indexCount)
{
    if (!indices)
        return false;
    return Draw2D(prim, vertices, count, indices, indexCount);
}

bool Im2DRenderLine(const Im2DVertex* vertices, int32_t count, int32_t a, int32_t b)
{
    if (a < 0 || b < 0 || a > 0xFFFF || b > 0xFFFF)
        return false;
    const uint16_t idx[2] = {uint16_t(a), uint16_t(b)};
    return Draw2D(PrimType::LineList, vertices, count, idx, 2);
}

bool Im2DRenderTriangle(const Im2DVertex* vertices, int32_t count, int32_t a, int32_t b, int32_t c)
{
    // The same range test as for 3D triangles, made before the casts; Draw2D then checks the
    // indices against count.
    if (a < 0 || b < 0 || c < 0 || a > 0xFFFF || b > 0xFFFF || c > 0xFFFF)
        return false;
    const uint16_t idx[3] = {uint16_t(a), uint16_t(b), uint16_t(c)};
    return Draw2D(PrimType::TriList, vertices, count, idx, 3);
}

float Im2DGetNearScreenZ() { return 0.0f; }
float Im2DGetFarScreenZ() { return 1.0f; }

float Im2DScreenZ(float cameraZ)
{
    const UpdateState& u = Update();
    float n = u.view.nearClip, f = u.view.farClip;
    // An empty or reversed clip range would make the divisions below meaningless or divide by
    // zero.
    if (f <= n)
        return 0.0f;
    float z;
    // Depth is linear in a parallel view and hyperbolic in perspective. With near 1, far 5 and
    // cameraZ 2, parallel gives 1 / 4 = 0.25 and perspective 5 * 1 / (4 * 2) = 0.625. Both give 0
    // at the near plane and 1 at the far one.
    if (u.parallel)
        z = (cameraZ - n) / (f - n);
    else if (cameraZ <= 0.0f)
        z = 0.0f;
    else
        z = f * (cameraZ - n) / ((f - n) * cameraZ);
    return z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
}

float Im2DRecipZ(float cameraZ)
{
    if (Update().parallel || cameraZ <= 0.0f)
        return 0.0f;
    return 1.0f / cameraZ;
}

bool BeginRenderUpdate(const RenderTarget& target, const ViewSetup& view, bool parallel)
{
    UpdateState& u = Update();
    RenderDevice* d = Device();
    // Updates do not nest: a second begin fails and leaves the first untouched. The device is
    // asked last, and state is stored only once it accepts, so a failed begin needs no matching
    // end.
    if (u.active || !d || !d->BeginUpdate(target, view))
        return false;
    u.active = true;
    u.parallel = parallel;
    u.target = target;
    u.view = view;
    return true;
}

void EndRenderUpdate()
{
    UpdateState& u = Update();
    if (!u.active)
        return;
    // An unfinished 3D batch ends with the update, so its borrowed vertex pointer cannot carry
    // over into the next one.
    Im3D() = Im3DState{};
    // Only the flag is cleared. The view and projection kind remain, so Im2DScreenZ keeps
    // answering from the last update.
    u.active = false;
    if (RenderDevice* d = Device())
        d->EndUpdate();
}

bool InRenderUpdate() { return Update().active; }

// The pointer leads into shared state that the next successful begin overwrites, so callers that
// need the target for longer should copy it.
const RenderTarget* CurrentRenderTarget() { return Update().active ? &Update().target : nullptr; }

const ViewSetup* CurrentViewSetup() { return Update().active ? &Update().view : nullptr; }

// Takes the call as prepared and ignores the stored 3D batch. Indices are not checked against the
// vertex count here, so the caller must keep them in range.
bool SubmitDraw3D(const DrawCall& call)
{
    RenderDevice* d = Device();
    if (!Update().active || !d || !call.vertices || call.numVertices <= 0)
        return false;
    d->Draw3D(call);
    return true;
}

}  // namespace kit
