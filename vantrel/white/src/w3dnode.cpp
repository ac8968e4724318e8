/*
 * Implements the base node of the scene tree: parent and child links, joining and leaving a scene,
 * placement through the kit frame, debug displays and the recursive frame walks. AddChild and
 * RemoveChild keep the child list, the reference counts and the frame hierarchy in step, and hand
 * the parent's scene down through SetScene and ClearScene. UpdateTree, PreRenderTree and
 * RenderTree act on a node's children and then recurse into them, using counted snapshots so that
 * callbacks may add or remove nodes meanwhile. The snapshots share one stack, a walk serial and a
 * depth without locking, so walks must stay on one thread. Iteration over clumps, atomics and
 * frames visits nothing at this level.
 */
#include "w3dnode.h"

#include "bklink.h"
#include "bkvector.h"
#include "w3dscenehooks.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"

#include <cstdint>
#include <cstdio>

BK_LINK_HOOK(w3dnode)

BK_IMPLEMENT_CLASS(W3dNode, W3dBase)

namespace {

// One print line holds 99 characters and the NUL.
constexpr size_t kPrintLineSize = 100;

constexpr kit::Rgba kWireframeColour{255, 192, 255, 255};
constexpr kit::Rgba kBoxColour{0, 0, 255, 255};
constexpr kit::Rgba kMeshColour{255, 0, 255, 255};
constexpr BkUInt32 kLogicalMaterialArgb = 0xFFFF0000;  // opaque red

// The walks' snapshots of child lists, stacked: each walk level pushes the
// children it is about to visit and pops them when it is done, so nested and
// re-entered walks share one buffer and a frame allocates nothing once the
// buffer has grown.
std::vector<W3dNode*>& WalkStack()
{
    static std::vector<W3dNode*> stack;
    return stack;
}

// The walk running now: a serial number, new for each outermost walk, and
// the depth of the walks nested in it.
uint64_t g_walkSerial = 0;
// Serials start at 1, which leaves 0 free in m_joinedWalk for a node that joined while no walk was
// running.
int g_walkDepth = 0;

// A counted snapshot of a node's children. Visits skip a child that has left
// the parent since the snapshot was taken, and one that joined it during the
// walk (a node moved into a later sibling's subtree would be visited twice);
// the references keep every child alive until the snapshot ends.
class ChildSnapshot {
public:
    // Takes one reference for each child. The parent is not counted, so whoever starts the walk
    // must keep it alive; on deeper levels the snapshot above does that.
    explicit ChildSnapshot(W3dNode* parent) : m_parent(parent)
    {
        if (g_walkDepth++ == 0)
            ++g_walkSerial;
        std::vector<W3dNode*>& stack = WalkStack();
        m_base = stack.size();
        for (W3dNode* child : parent->GetChildren()) {
            BkRefCounted::AddRef(child);
            stack.push_back(child);
        }
        m_end = stack.size();
    }
    ~ChildSnapshot()
    {
        std::vector<W3dNode*>& stack = WalkStack();
        // A release may delete a node, whose destructor may walk its own
        // children above m_end: index afresh each time.
        for (size_t i = m_base; i < m_end; ++i)
            BkRefCounted::Release(stack[i]);
        // Waits for the releases, because a walk begun in a destructor pushes above m_end and pops
        // back to it. Dropping everything from m_base up also means that nested snapshots must end
        // before the ones they started in.
        stack.resize(m_base);
        --g_walkDepth;
    }
    ChildSnapshot(const ChildSnapshot&) = delete;
    ChildSnapshot& operator=(const ChildSnapshot&) = delete;

    template <class F>
    void ForEach(F visit)
    {
        for (size_t i = m_base; i < m_end; ++i) {
            // Looked up by index on each pass, as a visit may start a nested walk whose pushes
            // move the buffer.
            W3dNode* child = WalkStack()[i];
            if (child->GetParent() == m_parent && !child->JoinedDuringWalk())
                visit(child);
        }
    }

private:
    W3dNode* m_parent;
    // Positions in the shared stack, not pointers, since the vector may reallocate while the
    // snapshot lives.
    size_t m_base = 0;
    size_t m_end = 0;
};

// The negative test has to come before the unsigned comparison. A geometry with 3 meshes accepts 0
// to 2, and one without a mesh header accepts none.
bool HasMesh(kit::Geometry* geometry, BkInt32 index)
{
    if (!geometry || index < 0)
        return false;
    const kit::MeshHeader* header = geometry->GetMeshHeader();
    return header && BkUInt32(index) < header->meshCount;
}

// The pointers carry no references, so the list is good only while the node keeps its atomics. On
// a class that does not override ForAllAtomics the list is empty.
std::vector<kit::Atomic*> CollectAtomics(W3dNode* node)
{
    std::vector<kit::Atomic*> atomics;
    node->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            static_cast<std::vector<kit::Atomic*>*>(data)->push_back(atomic);
            return 1;
        },
        &atomics);
    return atomics;
}

// Skips atomics without a geometry and returns a borrowed pointer; HoldGeometry is what takes a
// reference.
kit::Geometry* FirstAtomicGeometry(W3dNode* node)
{
    for (kit::Atomic* atomic : CollectAtomics(node))
        if (atomic && atomic->GetGeometry())
            return atomic->GetGeometry();
    return nullptr;
}

// Swaps the geometry that a slot owns one reference to; passing null just gives the old one up.
// The new reference is taken before the old one is dropped, and setting the same geometry again
// changes no count.
void HoldGeometry(kit::Geometry*& slot, kit::Geometry* geometry)
{
    if (slot == geometry)
        return;
    if (geometry)
        geometry->AddRef();
    if (slot)
        slot->Destroy();
    slot = geometry;
}

// Meant for printing only: where unsigned long has 32 bits and pointers have 64, the upper half is
// cut off.
unsigned long Address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

W3dNode::W3dNode() : m_collisionSet(this) {}

W3dNode::~W3dNode()
{
    // The owners of callbacks hear of the end first, while the children and held geometries are
    // still there. The subclass part is already gone, so a virtual call on the node from here
    // reaches the version of this class.
    m_hierarchyCallbacks.ForEach([this](const auto& e) {
        if (e.record->onDestroy)
            e.record->onDestroy(this, e.data);
    });
    m_hierarchyCallbacks.Clear();
    m_frameCallbacks.Clear();
    // Children that a subclass left behind are let go without callbacks.
    RemoveAllChildren();
    HoldGeometry(m_viewedGeometry, nullptr);
    HoldGeometry(m_logicalMaterialGeometry, nullptr);
}

BkInt32 W3dNode::Init()
{
    Initialise();
    return 1;
}

kit::Frame* W3dNode::GetReferenceFrame() { return GetFrame(); }
// The defaults visit nothing and return 1, so code such as CollectAtomics and Dump works on a node
// without any clump, atomic or frame.
BkInt32 W3dNode::ForAllClumps(W3dNodeClumpCallback, void*) { return 1; }
BkInt32 W3dNode::ForAllAtomics(W3dNodeAtomicCallback, void*) { return 1; }
BkInt32 W3dNode::ForAllFrames(W3dNodeFrameCallback, void*) { return 1; }
void W3dNode::Update() {}
void W3dNode::PreRender() {}
void W3dNode::Render() {}
void W3dNode::AddToWorld() {}
void W3dNode::RemoveFromWorld() {}
void W3dNode::Initialise() { InitCollision(); }
void W3dNode::DrawCollisionSet() { m_collisionSet.DrawVolumes(); }

void W3dNode::ShowSelected()
{
    if (char* line = W3dNextPrintLine())
        std::snprintf(line, kPrintLineSize, "Selected : %s", GetClassRecord()->Name());
}

void W3dNode::Dump()
{
    std::printf("\n\nW3DNODE %lx\n\n", Address(this));
    std::printf("  type: %s\n\n", GetClassRecord()->Name());
    std::printf("CLUMPS\n");
    ForAllClumps(
        [](W3dNode*, kit::Clump* clump, void*) -> BkInt32 {
            W3dDumpClump(clump);
            return 1;
        },
        nullptr);
    std::printf("ATOMICS\n");
    ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void*) -> BkInt32 {
            W3dDumpAtomic(atomic);
            return 1;
        },
        nullptr);
    std::printf("FRAMES\n");
    ForAllFrames(
        [](W3dNode*, kit::Frame* frame, void*) -> BkInt32 {
            W3dDumpFrame(frame);
            return 1;
        },
        nullptr);
    int clumps = 0, atomics = 0, frames = 0;
    // The count travels through the data pointer; the comma expression raises it and then returns
    // 1 as the visitors above do.
    ForAllClumps([](W3dNode*, kit::Clump*, void* n) -> BkInt32 { return ++*static_cast<int*>(n), 1; }, &clumps);
    ForAllAtomics([](W3dNode*, kit::Atomic*, void* n) -> BkInt32 { return ++*static_cast<int*>(n), 1; }, &atomics);
    ForAllFrames([](W3dNode*, kit::Frame*, void* n) -> BkInt32 { return ++*static_cast<int*>(n), 1; }, &frames);
    std::printf("total - %i clumps\n", clumps);
    std::printf("total - %i atomics\n", atomics);
    std::printf("total - %i frames\n", frames);
}

void W3dNode::InitCollision()
{
    // Cleared before the frame test, so a node that has lost its frame ends with an empty set and
    // not with volumes tied to the old one.
    m_collisionSet.Clear();
    kit::Frame* frame = GetFrame();
    if (!frame)
        return;
    m_collisionSet.AddVisibilityFrame(frame);
    m_collisionSet.m_frames[0] = frame;
    m_collisionSet.m_frames[1] = frame;
    // Without a bounding sphere the set keeps its frames but gets no root volume.
    if (const kit::Sphere* sphere = GetBoundingSphere())
        m_collisionSet.SetRootVolume(new WCollisionVolume(frame, *sphere));
}

// Tree and scene.

BkInt32 W3dNode::AddChild(W3dNode* child, kit::Frame* frame)
{
    if (!child)
        return 0;
    // Adding a child again succeeds without doing anything, so a different frame argument does not
    // move it.
    if (child->m_parent == this)
        return 1;
    // A node under itself would make every walk endless.
    for (W3dNode* a = this; a; a = a->m_parent)
        if (a == child)
            return 0;
    // Taken before the old parent lets go, whose reference may be the last one. It becomes this
    // parent's reference and is given back in RemoveChild.
    BkRefCounted::AddRef(child);
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    child->m_parent = this;
    // Marks the child as a newcomer to the running walk, so that JoinedDuringWalk makes the
    // snapshots skip it until that walk is over.
    child->m_joinedWalk = g_walkDepth > 0 ? g_walkSerial : 0;
    m_children.push_back(child);
    kit::Frame* childFrame = child->GetFrame();
    // A caller may hang the child under a particular frame, for example one inside a clump;
    // otherwise it goes under the node's own frame.
    kit::Frame* under = frame ? frame : GetFrame();
    if (childFrame && under)
        under->AddChild(childFrame);
    // Comes after the frames are linked, so what runs on joining the scene finds the child in its
    // new place.
    if (m_scene)
        child->SetScene(m_scene);
    // Called last, when the tree, the frames and the scene agree. The callbacks receive the
    // parent, not the child.
    m_hierarchyCallbacks.ForEach([this](const auto& e) {
        if (e.record->onChildAdded)
            e.record->onChildAdded(this, e.data);
    });
    return 1;
}

BkInt32 W3dNode::RemoveChild(W3dNode* child)
{
    if (!child || child->m_parent != this)
        return 0;
    // Held while the callbacks and the scene run, which may act on it too.
    BkRefCounted::AddRef(child);
    m_hierarchyCallbacks.ForEach([this](const auto& e) {
        if (e.record->onChildRemoved)
            e.record->onChildRemoved(this, e.data);
    });
    // Tested again because a callback may have removed or moved the child already; unlinking twice
    // would release the parent's reference twice.
    if (child->m_parent == this) {
        // Leaving the scene comes before the frame is detached, so onLeaveScene callbacks can
        // still ask for the child's world position.
        if (m_scene)
            child->ClearScene();
        if (kit::Frame* f = child->GetFrame())
            f->RemoveChild();
        std::erase(m_children, child);
        child->m_parent = nullptr;
        BkRefCounted::Release(child);  // the parent's reference
        // The child is still alive here thanks to the reference taken at the top, even if the
        // parent held the last other one.
        ChildLeft(child);
    }
    BkRefCounted::Release(child);
    return 1;
}

void W3dNode::RemoveAllChildren()
{
    // Takes the front entry afresh each time, since the callbacks of RemoveChild may change the
    // list and would upset an iterator.
    while (!m_children.empty()) {
        W3dNode* child = m_children.front();
        // RemoveChild refuses an entry whose parent is another node; erasing it here keeps the
        // loop from meeting it forever.
        if (!RemoveChild(child))
            m_children.erase(m_children.begin());
    }
}

void W3dNode::SetScene(WScene* scene)
{
    // Set first, because AddToWorld and the callbacks may rely on the scene, and GetWorldPosition
    // answers zero without one.
    m_scene = scene;
    kit::Frame::NotePlacementChange();  // a node out of a scene has no position
    AddToWorld();
    if (kit::Frame* frame = GetFrame())
        W3dRegisterFrame(frame);
    // The temporary snapshot lives to the end of this statement, so its references cover the whole
    // recursion. The node itself is in the world before its children follow.
    ChildSnapshot(this).ForEach([scene](W3dNode* child) { child->SetScene(scene); });
    if (kit::Clump* clump = m_collisionSet.GetLowResolutionClump())
        W3dAddClumpToSceneWorld(scene, clump);
    m_hierarchyCallbacks.ForEach([this](const auto& e) {
        if (e.record->onJoinScene)
            e.record->onJoinScene(this, e.data);
    });
}

void W3dNode::ClearScene()
{
    // Runs SetScene's steps backwards: callbacks first, then the low-resolution clump, the
    // children, the frame and the world. m_scene is cleared near the end because the clump's
    // removal needs it and callbacks may still ask for positions.
    m_hierarchyCallbacks.ForEach([this](const auto& e) {
        if (e.record->onLeaveScene)
            e.record->onLeaveScene(this, e.data);
    });
    if (kit::Clump* clump = m_collisionSet.GetLowResolutionClump())
        W3dRemoveClumpFromSceneWorld(m_scene, clump);
    ChildSnapshot(this).ForEach([](W3dNode* child) { child->ClearScene(); });
    if (kit::Frame* frame = GetFrame())
        W3dUnregisterFrame(frame);
    RemoveFromWorld();
    m_scene = nullptr;
    kit::Frame::NotePlacementChange();
}

// Placement.

void W3dNode::GetWorldPosition(kit::V3d* out)
{
    // A node outside a scene answers the origin, even if its frame has a matrix of its own.
    kit::Frame* frame = GetFrame();
    *out = (m_scene && frame) ? frame->GetLTM()->pos : kit::V3d{};
}

kit::Frame* W3dNode::SetWorldPosition(const kit::V3d& point)
{
    kit::Frame* frame = GetFrame();
    if (!frame)
        return nullptr;
    // The point is set, not reached by a move from where the node stands: a
    // difference from a far place would lose the point to rounding. The
    // modelling matrix is in the parent's axes.
    kit::V3d local = point;
    if (kit::Frame* parent = frame->Parent()) {
        kit::Matrix toParent;
        // With the parent at (10, 0, 0), unrotated and unscaled, the world point (12, 0, 0)
        // becomes the local position (2, 0, 0).
        if (kit::MatrixInvert(&toParent, *parent->GetLTM())) {
            local = kit::V3dTransformPoint(point, toParent);
        } else {
            // A parent without an inverse: the move in world axes, as it stands.
            kit::V3d current;
            GetWorldPosition(&current);
            local = frame->GetMatrix()->pos + (point - current);
        }
    }
    kit::Matrix* modelling = frame->GetMatrix();  // marks the world matrices out of date
    if (!(local == modelling->pos))
        modelling->flags &= ~kit::MatrixIdentity;  // a matrix that moves is no identity
    modelling->pos = local;
    return frame;
}

void W3dNode::GetWorldAt(kit::V3d* out)
{
    // Needs only a frame, unlike GetWorldPosition, which also wants a scene; without a frame the
    // result is a zero vector.
    kit::Frame* frame = GetFrame();
    *out = frame ? frame->GetLTM()->at : kit::V3d{};
}

void W3dNode::TurnTowards(const kit::V3d& point)
{
    kit::Frame* frame = GetFrame();
    if (!frame)
        return;
    // Copied by value, because the frame is rotated further down.
    const kit::Matrix world = *frame->GetLTM();
    kit::Matrix inverse;
    if (!kit::MatrixInvert(&inverse, world))
        return;
    // Both vectors are brought into the node's own axes, where the node stands at the origin and
    // the transformed point is itself the direction to face. For an unrotated node at the origin
    // and the point (5, 0, 0), that is a quarter turn from z to x. The axis is local too, which is
    // why the rotation is precombined.
    kit::V3d target = kit::V3dTransformPoint(point, inverse);
    kit::V3d at = kit::V3dTransformVector(world.at, inverse);
    kit::V3d axis{0, 1, 0};
    float angle = BkAngleBetween(at, target, &axis);
    frame->Rotate(axis, angle, kit::Combine::Precombine);
}

const kit::Sphere& W3dNode::UpdateWorldBoundingSphere()
{
    const kit::Sphere* local = GetBoundingSphere();
    kit::Frame* frame = GetFrame();
    // Without a bounding sphere or a frame, the sphere from an earlier call is returned unchanged.
    if (local && frame) {
        const kit::Matrix* ltm = frame->GetLTM();
        m_worldSphere.center = kit::V3dTransformPoint(local->center, *ltm);
        // The scale is read from the right axis alone, which fits uniform scaling: a radius of 2
        // with a right vector of length 3 gives 6.
        m_worldSphere.radius = local->radius * kit::V3dLength(ltm->right);
    }
    return m_worldSphere;
}

// Accessors and callback sets.

W3dNodeUpdateCallback W3dNode::SetUpdateCallback(W3dNodeUpdateCallback callback)
{
    // The former callback is returned so that a caller can restore it or call it from its own.
    W3dNodeUpdateCallback previous = m_updateCallback;
    m_updateCallback = callback;
    return previous;
}

void* W3dNode::SetOwner(void* owner)
{
    // Only the pointer is kept; no reference is taken on the owner.
    void* previous = m_owner;
    m_owner = owner;
    return previous;
}

void W3dNode::SetPicked()
{
    m_picked = 1;
    // Starts the highlight at opaque black; RenderDebugDisplays steps it from there.
    m_pickColour = {0, 0, 0, 255};
}

BkInt32 W3dNode::AddFrameCallbacks(const W3dNodeFrameCallbacks* record, void* data)
{
    return m_frameCallbacks.Add(record, data);
}

BkInt32 W3dNode::RemoveFrameCallbacks(const W3dNodeFrameCallbacks* record, void* data)
{
    return m_frameCallbacks.Remove(record, data);
}

BkInt32 W3dNode::AddHierarchyCallbacks(const W3dNodeHierarchyCallbacks* record, void* data)
{
    return m_hierarchyCallbacks.Add(record, data);
}

BkInt32 W3dNode::RemoveHierarchyCallbacks(const W3dNodeHierarchyCallbacks* record, void* data)
{
    return m_hierarchyCallbacks.Remove(record, data);
}

// Debug switches.

void W3dNode::ToggleBoundingBox()
{
    // Flips each node's own flag and does not copy this node's state down, so a subtree with mixed
    // flags stays mixed. The other two toggles work the same way.
    m_showBoundingBox = !m_showBoundingBox;
    for (W3dNode* child : m_children)
        child->ToggleBoundingBox();
}

void W3dNode::ToggleWireframe()
{
    m_showWireframe = !m_showWireframe;
    for (W3dNode* child : m_children)
        child->ToggleWireframe();
}

void W3dNode::ToggleCollisionSetDisplay()
{
    m_showCollisionSet = !m_showCollisionSet;
    for (W3dNode* child : m_children)
        child->ToggleCollisionSetDisplay();
}

void W3dNode::SetViewedGeometry(kit::Geometry* geometry) { HoldGeometry(m_viewedGeometry, geometry); }

void W3dNode::SetLogicalMaterialGeometry(kit::Geometry* geometry)
{
    HoldGeometry(m_logicalMaterialGeometry, geometry);
}

void W3dNode::SetViewMesh(BkInt32 on)
{
    // Stays set only if a mesh is found below. Switching off returns early and leaves the viewed
    // geometry held, until another is set or the node is destroyed.
    m_showMesh = on;
    if (!on)
        return;
    // Only the first geometry found is considered; if it has no mesh, later atomics are not tried.
    kit::Geometry* geometry = FirstAtomicGeometry(this);
    if (HasMesh(geometry, 0)) {
        SetViewedGeometry(geometry);
        m_viewedMesh = 0;
    } else {
        m_showMesh = 0;
        SetViewedGeometry(nullptr);
        m_viewedMesh = 0;
    }
}

void W3dNode::CycleMesh()
{
    if (!m_viewedGeometry)
        return;
    ++m_viewedMesh;
    if (HasMesh(m_viewedGeometry, m_viewedMesh))
        return;
    // Mesh 0 of the next atomic after the current geometry's that has one,
    // going round to the first after the last.
    std::vector<kit::Atomic*> atomics = CollectAtomics(this);
    const size_t n = atomics.size();
    // n stands for not found, the case when the viewed geometry no longer belongs to any atomic of
    // the node; the search then starts at atomic 0.
    size_t current = n;
    for (size_t i = 0; i < n; ++i)
        if (atomics[i] && atomics[i]->GetGeometry() == m_viewedGeometry) {
            current = i;
            break;
        }
    for (size_t step = 1; step <= n; ++step) {
        // With 3 atomics and the current one at 1, the steps try 2, 0 and 1; with none current
        // they try 0, 1 and 2. Ending on the current atomic lets a lone geometry go back to its
        // mesh 0.
        size_t i = current == n ? step - 1 : (current + step) % n;
        kit::Geometry* geometry = atomics[i] ? atomics[i]->GetGeometry() : nullptr;
        if (HasMesh(geometry, 0)) {
            SetViewedGeometry(geometry);
            m_viewedMesh = 0;
            return;
        }
    }
}

void W3dNode::SetViewLogicalMaterial(BkInt32 on, BkInt32 index)
{
    m_showLogicalMaterial = on;
    m_logicalMaterial = index;
    if (!on)
        return;
    kit::Geometry* geometry = FirstAtomicGeometry(this);
    // A geometry without meshes is dropped, and DrawLogicalMaterialTriangles then returns at once.
    SetLogicalMaterialGeometry(HasMesh(geometry, 0) ? geometry : nullptr);
}

void W3dNode::DrawLogicalMaterialTriangles()
{
    kit::Geometry* geometry = m_logicalMaterialGeometry;
    if (!geometry || geometry->TriangleCount() <= 0)
        return;
    const kit::MorphTarget* target = geometry->GetMorphTarget(0);
    const BkUInt32* words = W3dGetGeometryTriangleWords(geometry);
    if (!target || !target->positions || !words)
        return;
    const BkUInt32 triangles = BkUInt32(geometry->TriangleCount());
    // Room is taken for every triangle, as the number of matches is not known yet. With 100
    // triangles and 12 matches, 300 vertices are allocated and 36 are drawn.
    void* vertices = W3dAllocFrameVertices(3 * triangles);
    if (!vertices)
        return;  // the pool is short this frame
    const kit::Triangle* tris = geometry->GetTriangles();
    const BkUInt32 vertexCount = BkUInt32(geometry->VertexCount());
    BkUInt32 written = 0;
    for (BkUInt32 t = 0; t < triangles; ++t) {
        // The low byte of a triangle's word is its logical material, so 0x0305 matches index 5,
        // and an index outside 0 to 255 matches nothing.
        if (BkInt32(words[t] & 0xFF) != m_logicalMaterial)
            continue;
        const kit::Triangle& tri = tris[t];
        // Guards the reads from positions, which has one entry for each vertex.
        if (tri.v[0] >= vertexCount || tri.v[1] >= vertexCount || tri.v[2] >= vertexCount)
            continue;
        for (int k = 0; k < 3; ++k)
            W3dWriteFrameVertex(vertices, written++, target->positions[tri.v[k]], kLogicalMaterialArgb);
    }
    if (written)
        W3dDrawFrameTriangleList(vertices, written);
}

// Frame walks.

void W3dNode::ResetVisibility()
{
    // Hides the node unless it is always visible. PreRenderTree and RenderTree skip it until
    // m_visible is set again, so the reset has to come before visibility is worked out for a
    // frame.
    m_visible = m_alwaysVisible ? 1 : 0;
    m_drawn = 0;
    for (W3dNode* child : m_children)
        child->ResetVisibility();
}

// The depth test matters because the serial keeps its value after a walk ends. A node that joined
// in walk 7 is skipped until that walk is over; the next outermost walk is number 8.
bool W3dNode::JoinedDuringWalk() const { return g_walkDepth > 0 && m_joinedWalk == g_walkSerial; }

void W3dNode::UpdateTree()
{
    // One snapshot serves both passes: all direct children are updated before any grandchild. The
    // starting node's own Update is not called. ForEach checks parentage again in the second pass,
    // so a child removed by an update is not descended into.
    ChildSnapshot children(this);
    children.ForEach([this](W3dNode* child) {
        if (child->m_updateCallback)
            child->m_updateCallback(child);
        // The records are those registered on the child, but they receive the parent whose walk is
        // running.
        child->m_frameCallbacks.ForEach([this](const auto& e) {
            if (e.record->onUpdate)
                e.record->onUpdate(this, e.data);
        });
        child->Update();
    });
    children.ForEach([](W3dNode* child) { child->UpdateTree(); });
}

void W3dNode::PreRenderTree()
{
    ChildSnapshot children(this);
    children.ForEach([this](W3dNode* child) {
        // Skips only this child's own work; the second pass still descends into it, so visible
        // nodes under a hidden or disabled one are reached.
        if (!child->m_visible || !child->m_enabled)
            return;
        child->m_frameCallbacks.ForEach([this](const auto& e) {
            if (e.record->onPreRender)
                e.record->onPreRender(this, e.data);
        });
        child->PreRender();
    });
    children.ForEach([](W3dNode* child) { child->PreRenderTree(); });
}

void W3dNode::RenderTree(BkInt32 pass)
{
    ChildSnapshot children(this);
    children.ForEach([this, pass](W3dNode* child) {
        // The pass number is tested node by node while the recursion below is not filtered, so a
        // node of pass 1 under a parent of pass 0 is still drawn in pass 1.
        if (!child->m_visible || !child->m_enabled || child->m_renderPass != pass)
            return;
        child->m_frameCallbacks.ForEach([this](const auto& e) {
            if (e.record->onRender)
                e.record->onRender(this, e.data);
        });
        child->Render();
        child->RenderDebugDisplays();
    });
    children.ForEach([pass](W3dNode* child) { child->RenderTree(pass); });
}

void W3dNode::RenderDebugDisplays()
{
    // One combined test lets a node with no debug display on return before its world matrix is
    // fetched.
    if (!(m_showWireframe | m_showBoundingBox | m_picked | m_showCollisionSet | m_showMesh | m_showLogicalMaterial))
        return;
    kit::Frame* frame = GetFrame();
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;

    if (m_showWireframe)
        ForAllAtomics(
            [](W3dNode*, kit::Atomic* atomic, void*) -> BkInt32 {
                W3dDrawAtomicWireframe(atomic, kWireframeColour);
                return 1;
            },
            nullptr);

    if (m_showBoundingBox || m_picked) {
        if (const kit::Sphere* sphere = GetBoundingSphere()) {
            kit::Rgba colour = kBoxColour;
            if (m_picked) {
                // The stored colour steps every frame (bytes wrap).
                m_pickColour.r = BkUInt8(m_pickColour.r + 10);
                m_pickColour.g = BkUInt8(m_pickColour.g + 10);
                m_pickColour.b = BkUInt8(m_pickColour.b + 10);
                colour = m_pickColour;
            }
            // The box is the cube around the sphere in the node's own space: radius 2 at the
            // origin spans -2 to 2 on each axis, and the world matrix places it.
            kit::V3d r{sphere->radius, sphere->radius, sphere->radius};
            W3dDrawBox(sphere->center - r, sphere->center + r, colour, world);
        }
    }

    if (m_showCollisionSet)
        DrawCollisionSet();

    // The mesh number is checked again at drawing time, because CycleMesh can leave it past the
    // last mesh when no atomic offers another.
    if (m_showMesh && m_viewedGeometry && world && HasMesh(m_viewedGeometry, m_viewedMesh)) {
        const kit::MeshHeader* header = m_viewedGeometry->GetMeshHeader();
        W3dDrawGeometryMesh(kMeshColour, world, m_viewedGeometry, m_viewedMesh, 0);
        // Mesh numbers count from 0, so the last of three shows as 2/3. Without a free print line
        // the text is left out but the mesh is still drawn.
        if (char* line = W3dNextPrintLine())
            std::snprintf(line, kPrintLineSize, "mesh displayed: %i/%i of geometry %#lx - num indices = %i",
                          int(m_viewedMesh), int(header->meshCount), Address(m_viewedGeometry),
                          int(header->meshes[m_viewedMesh].indexCount));
    }

    if (m_showLogicalMaterial)
        DrawLogicalMaterialTriangles();
}
