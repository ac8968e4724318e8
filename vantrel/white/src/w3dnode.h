// Scene nodes: the base of every 3D thing placed in a scene (level objects,
// lights, cameras, particle emitters, effects, the bodies of actors). A node
// wraps one kit frame (subclasses add the clumps, atomics, lights or cameras
// hanging from it) and adds what the kit lacks: a tree of reference-counted
// nodes with parent and scene links, the per-frame update, pre-render and
// render walks with their visibility and render-pass rules, a collision set,
// an owner pointer back to the game object, callback sets that other modules
// hook into, and debug displays.
//
// Ownership: a parent holds one reference on each child; the parent link is
// not counted. A node is created with a count of 0 by its class's creation
// function (construct, then Init) and deleted when its last reference goes.
//
// Walks (run by the renderer on a scene's root): every walk visits the
// children of the node it is called on, never that node itself. The tree may
// be edited from inside a walk (a node's Update removing itself from its
// parent, a callback adding nodes): each walk takes a counted snapshot of a
// node's children before visiting them, so a node removed during the walk
// stays alive until the walk has left it, is not visited once it has left its
// parent, and a node added during the walk is visited from the next walk on.
#pragma once

#include "w3dbase.h"
#include "w3dcallbackset.h"
#include "wcollisionset.h"

#include "kit/types.h"

#include <new>
#include <vector>

namespace kit {
class Atomic;
class Clump;
class Frame;
class Geometry;
}  // namespace kit

class W3dNode;
class WScene;

// A callback of a callback record: the node it is called with, and the data
// given with the entry.
using W3dNodeCallbackFunction = void (*)(W3dNode* node, void* data);

// A per-frame callback record; each function is optional (null). They are
// called with the node being walked, that is the parent of the node that
// carries the entry.
struct W3dNodeFrameCallbacks {
    W3dNodeCallbackFunction onUpdate = nullptr;
    W3dNodeCallbackFunction onPreRender = nullptr;
    W3dNodeCallbackFunction onRender = nullptr;
};

// A hierarchy callback record; each function is optional and is called with
// the node that carries the entry.
struct W3dNodeHierarchyCallbacks {
    W3dNodeCallbackFunction onJoinScene = nullptr;
    W3dNodeCallbackFunction onLeaveScene = nullptr;
    W3dNodeCallbackFunction onChildAdded = nullptr;
    W3dNodeCallbackFunction onChildRemoved = nullptr;
    W3dNodeCallbackFunction onDestroy = nullptr;
};

// Callbacks of ForAllClumps, ForAllAtomics and ForAllFrames: nonzero to go on.
using W3dNodeClumpCallback = BkInt32 (*)(W3dNode* node, kit::Clump* clump, void* data);
using W3dNodeAtomicCallback = BkInt32 (*)(W3dNode* node, kit::Atomic* atomic, void* data);
using W3dNodeFrameCallback = BkInt32 (*)(W3dNode* node, kit::Frame* frame, void* data);
// The update callback: called with its own node first in every update walk.
using W3dNodeUpdateCallback = void (*)(W3dNode* node);

class W3dNode : public W3dBase {
    BK_DECLARE_CLASS(W3dNode)
public:
    W3dNode();
    // Calls the on-destruction function of every hierarchy callback, empties
    // both callback sets and releases what remains of the child list.
    // Subclasses call RemoveAllChildren first, while their frame still exists.
    ~W3dNode() override;

    // Calls Initialise and returns 1; every creation function calls it right
    // after construction.
    BkInt32 Init();

    // Node operations, in table order after the root object's.
    // The local bounding sphere, or null when the node has none.
    virtual const kit::Sphere* GetBoundingSphere() = 0;
    virtual kit::Frame* GetFrame() = 0;
    // The frame others aim at; GetFrame by default.
    virtual kit::Frame* GetReferenceFrame();
    // Iterations over the node's kit objects; each answers 0 when a callback
    // stopped it, else 1. By default there is nothing to iterate.
    virtual BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data);
    virtual BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data);
    virtual BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data);
    // Writes "Selected : <class name>" into the next print line.
    virtual void ShowSelected();
    // Prints the node, its clumps, atomics and frames, and their counts.
    virtual void Dump();
    virtual void Update();
    virtual void PreRender();
    virtual void Render();
    // Called when the node joins a scene, and when it leaves it.
    virtual void AddToWorld();
    virtual void RemoveFromWorld();
    // InitCollision by default.
    virtual void Initialise();
    // The collision set's debug drawing.
    virtual void DrawCollisionSet();

    // Rebuilds the collision set: emptied; with a frame, that frame becomes a
    // visibility frame and both frame words, and with a bounding sphere too,
    // one sphere volume of that frame and sphere is the root volume.
    void InitCollision();

    // Tree and scene.
    // Makes `child` a child of this node, its frame attached under `frame`
    // (this node's frame when null). Nothing when this node already is its
    // parent (answers 1); a null child, this node or one of its ancestors is
    // refused (answers 0, nothing changes).
    BkInt32 AddChild(W3dNode* child, kit::Frame* frame = nullptr);
    // 0 when this node is not the child's parent; otherwise detaches it (its
    // subtree leaves the scene), drops the parent's reference and answers 1.
    BkInt32 RemoveChild(W3dNode* child);
    void RemoveAllChildren();
    // Joins a scene with the whole subtree.
    void SetScene(WScene* scene);
    // Leaves the scene with the whole subtree.
    void ClearScene();
    W3dNode* GetParent() const { return m_parent; }
    WScene* GetScene() const { return m_scene; }
    const std::vector<W3dNode*>& GetChildren() const { return m_children; }
    WCollisionSet& GetCollisionSet() { return m_collisionSet; }

    // Placement, through GetFrame.
    // The translation of the frame's world matrix while the node is in a
    // scene; (0, 0, 0) otherwise.
    void GetWorldPosition(kit::V3d* out);
    // Sets the frame's position (in its parent's axes) so that its world
    // position becomes `point`, whatever the place it stood at; answers the
    // frame.
    kit::Frame* SetWorldPosition(const kit::V3d& point);
    // The at (forward) vector of the frame's world matrix.
    void GetWorldAt(kit::V3d* out);
    // Turns the frame (pre-concatenated) so that its at vector points at `point`.
    void TurnTowards(const kit::V3d& point);
    // The local bounding sphere placed by the frame's world matrix (radius
    // scaled by the length of its right vector); stored and answered.
    const kit::Sphere& UpdateWorldBoundingSphere();
    const kit::Sphere& GetWorldBoundingSphere() const { return m_worldSphere; }

    // Accessors.
    W3dNodeUpdateCallback SetUpdateCallback(W3dNodeUpdateCallback callback);
    W3dNodeUpdateCallback GetUpdateCallback() const { return m_updateCallback; }
    void* SetOwner(void* owner);
    void* GetOwner() const { return m_owner; }
    // Picked 1, pick colour opaque black.
    void SetPicked();
    void ClearPicked() { m_picked = 0; }

    // Callback sets. Add answers 1 when the entry {record, data} was added,
    // 0 when it was already there (or the record is null); Remove answers 1
    // when it was there.
    BkInt32 AddFrameCallbacks(const W3dNodeFrameCallbacks* record, void* data = nullptr);
    BkInt32 RemoveFrameCallbacks(const W3dNodeFrameCallbacks* record, void* data = nullptr);
    BkInt32 AddHierarchyCallbacks(const W3dNodeHierarchyCallbacks* record, void* data = nullptr);
    BkInt32 RemoveHierarchyCallbacks(const W3dNodeHierarchyCallbacks* record, void* data = nullptr);

    // Debug switches.
    // Invert the flag on this node and on every descendant, each its own.
    void ToggleBoundingBox();
    void ToggleWireframe();
    void ToggleCollisionSetDisplay();
    // Mesh display: on takes mesh 0 of the first atomic geometry; off stops.
    void SetViewMesh(BkInt32 on);
    // The next mesh; past the last one, mesh 0 of the next atomic's geometry.
    void CycleMesh();
    // Logical-material display of the triangles whose logical material is
    // `index`, on the first atomic geometry.
    void SetViewLogicalMaterial(BkInt32 on, BkInt32 index);
    void DrawLogicalMaterialTriangles();
    kit::Geometry* GetViewedGeometry() const { return m_viewedGeometry; }
    kit::Geometry* GetLogicalMaterialGeometry() const { return m_logicalMaterialGeometry; }

    // Frame walks, called by the renderer on a scene's root.
    // Visible = always visible, drawn counter = 0, on this node and below.
    void ResetVisibility();
    void UpdateTree();
    void PreRenderTree();
    void RenderTree(BkInt32 pass);
    // Whether the node joined its parent during the walk running now: such a
    // node is walked from the next walk on.
    bool JoinedDuringWalk() const;

    // Fields after the base's visible-this-frame flag.
    // Set to 1 with the visible flag by the world render.
    BkInt32 m_drawn = 0;
    BkInt32 m_showBoundingBox = 0;
    BkInt32 m_showWireframe = 0;
    BkInt32 m_showCollisionSet = 0;
    BkInt32 m_showMesh = 0;
    BkInt32 m_viewedMesh = 0;
    BkInt32 m_picked = 0;
    kit::Rgba m_pickColour;
    BkInt32 m_showLogicalMaterial = 0;
    BkInt32 m_logicalMaterial = 0;
    // The visible flag's value at the start of each camera render.
    BkInt32 m_alwaysVisible = 0;
    // A disabled node is neither pre-rendered nor rendered (it is updated).
    BkInt32 m_enabled = 1;
    // 0 or 1: pass 1 is drawn after pass 0, without depth writes.
    BkInt32 m_renderPass = 0;

protected:
    // Called by RemoveChild, which every way out of a parent goes through,
    // once the child has left (it is still held during the call): a node
    // that keeps its own records of its children drops the child there.
    virtual void ChildLeft(W3dNode* child) {}

private:
    void SetViewedGeometry(kit::Geometry* geometry);
    void SetLogicalMaterialGeometry(kit::Geometry* geometry);
    void RenderDebugDisplays();

    // Held with a reference, so a display never points at a freed geometry.
    kit::Geometry* m_viewedGeometry = nullptr;
    kit::Geometry* m_logicalMaterialGeometry = nullptr;
    kit::Sphere m_worldSphere;
    std::vector<W3dNode*> m_children;
    W3dNode* m_parent = nullptr;
    uint64_t m_joinedWalk = 0;  // the walk running when the node last joined a parent, 0 when none
    WScene* m_scene = nullptr;
    WCollisionSet m_collisionSet;
    W3dNodeUpdateCallback m_updateCallback = nullptr;
    void* m_owner = nullptr;
    W3dCallbackSet<W3dNodeFrameCallbacks> m_frameCallbacks;
    W3dCallbackSet<W3dNodeHierarchyCallbacks> m_hierarchyCallbacks;
};

// Constructs a node and initialises it (Init), as every creation function
// does; null when memory or the initialisation fails.
template <class Node>
Node* W3dCreateNode()
{
    Node* node = new (std::nothrow) Node();
    if (node && !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

// Turn a kit iteration into node callbacks: pass the adapter as the kit
// callback and a W3dNodeKitIteration as its data. The kit iteration stops
// when the node callback answers 0 (`stopped` is then 1).
template <class KitObject>
struct W3dNodeKitIteration {
    W3dNode* node;
    BkInt32 (*callback)(W3dNode* node, KitObject* object, void* data);
    void* data;
    BkInt32 stopped = 0;
};

template <class KitObject>
KitObject* W3dNodeKitCallbackAdapter(KitObject* object, void* iteration)
{
    auto* it = static_cast<W3dNodeKitIteration<KitObject>*>(iteration);
    if (it->callback(it->node, object, it->data))
        return object;
    it->stopped = 1;
    return nullptr;
}

// The same, handing the node callback the kit object's frame.
struct W3dNodeKitFrameIteration {
    W3dNode* node;
    W3dNodeFrameCallback callback;
    void* data;
    BkInt32 stopped = 0;
};

template <class KitObject>
KitObject* W3dNodeKitFrameCallbackAdapter(KitObject* object, void* iteration)
{
    auto* it = static_cast<W3dNodeKitFrameIteration*>(iteration);
    if (it->callback(it->node, object->GetFrame(), it->data))
        return object;
    it->stopped = 1;
    return nullptr;
}
