// Frames: the kit's transform hierarchy. Each frame has a modelling matrix
// (relative to its parent) and a world matrix (local to world, the product of
// the modelling matrices up to the root: modelling * parent's world). World
// matrices are computed on demand and cached; every kit operation that changes
// a modelling matrix, or the hierarchy, marks the world matrices below it out
// of date, so GetLTM is current right after any such change. Taking the
// writable modelling matrix (GetMatrix) marks them out of date too, so a
// caller may write through it at once; one that keeps the pointer and writes
// later calls UpdateObjects afterwards.
//
// Children keep the order in which they were added; so do the objects
// (atomics, lights, cameras) attached to a frame.
//
// The placement generation is a process-wide count that moves on whenever a
// world matrix may change, and whenever a frame is created, destroyed or
// re-parented or an object changes frames: a reader that copied world
// positions may keep its copies while the count stays the same. Code above
// the kit that changes which frame an object is placed by (a node given
// another clump, an actor given another node) moves it on too.
#pragma once

#include "kit/matrix.h"
#include "kit/memory.h"
#include "kit/plugin.h"

#include <atomic>
#include <cstdint>

namespace kit {

class Frame;

enum class FrameObjectType : uint8_t { Atomic = 1, Light = 2, Camera = 3 };

// Base of the objects that hang from a frame.
class FrameObject : public PluginHost, public Allocated {
public:
    FrameObjectType ObjectType() const { return m_type; }
    Frame* GetFrame() const { return m_frame; }
    FrameObject* NextInFrame() const { return m_frameNext; }

protected:
    explicit FrameObject(FrameObjectType type) : m_type(type) {}
    ~FrameObject();
    // Moves the object to `frame` (null detaches), last in its object list.
    void AttachToFrame(Frame* frame);

private:
    friend class Frame;
    void Link(Frame* frame);
    FrameObjectType m_type;
    Frame* m_frame = nullptr;
    FrameObject* m_frameNext = nullptr;
    FrameObject* m_framePrev = nullptr;
};

class Frame : public PluginHost, public Allocated {
public:
    static Frame* Create();
    // Detaches the frame from its parent, makes its children roots and its
    // objects frameless, then frees it.
    void Destroy();
    // Destroys this frame and all its descendants.
    void DestroyHierarchy();
    // A copy of this frame and its descendants (modelling matrices, child
    // order, plug-in data through the copy callbacks); the copy is a root and
    // carries no objects. Null when memory or a plug-in copy fails.
    Frame* CloneHierarchy() const;

    Frame* Parent() const { return m_parent; }
    Frame* Root();
    Frame* FirstChild() const { return m_firstChild; }
    Frame* NextSibling() const { return m_next; }
    // Appends `child` last among this frame's children, taking it from its
    // former parent; its modelling matrix is kept. Refused (null) when the
    // child is this frame or one of its ancestors.
    Frame* AddChild(Frame* child);
    // Detaches this frame from its parent (it becomes a root).
    Frame* RemoveChild();
    // Frames in this hierarchy, this one included.
    int CountHierarchy() const;
    // The frame after this one in a pre-order walk of `top`'s hierarchy
    // (parents before children, children in order); null at the end.
    Frame* NextInHierarchy(const Frame* top) const;
    // Calls `callback` on each child in order until it answers null.
    Frame* ForAllChildren(Frame* (*callback)(Frame* child, void* data), void* data);
    // Calls `callback` on each attached object in order until it answers null.
    Frame* ForAllObjects(FrameObject* (*callback)(FrameObject* object, void* data), void* data);
    FrameObject* FirstObject() const { return m_firstObject; }
    int ObjectCount() const;

    // The modelling matrix, writable: the world matrices of this frame's
    // subtree are marked out of date as it is handed out (see above).
    Matrix* GetMatrix()
    {
        UpdateObjects();
        return &m_modelling;
    }
    const Matrix* GetMatrix() const { return &m_modelling; }
    // The world (local-to-world) matrix, brought up to date when needed.
    const Matrix* GetLTM();
    // Marks the world matrices of this frame and its descendants out of date.
    Frame* UpdateObjects();
    // Recomputes every out-of-date world matrix of this hierarchy now, parents
    // before children.
    Frame* SyncHierarchy();

    Frame* Translate(const V3d& t, Combine how);
    Frame* Rotate(const V3d& axis, float degrees, Combine how);
    Frame* Scale(const V3d& s, Combine how);
    Frame* Transform(const Matrix& m, Combine how);
    Frame* SetIdentity();
    // Rebuilds the modelling matrix as an orthonormal basis around its at
    // vector; null (matrix unchanged) when it cannot.
    Frame* Orthonormalize();

    // The placement generation (see above) and the call that moves it on.
    static uint64_t PlacementGeneration() { return s_placement.load(std::memory_order_relaxed); }
    static void NotePlacementChange()
    {
        // Only its changing matters: a plain increment, no locked one.
        s_placement.store(s_placement.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

private:
    friend class FrameObject;
    Frame();
    ~Frame();
    void Unlink();
    void MarkDirty();

    Matrix m_modelling;
    Matrix m_ltm;
    Frame* m_parent = nullptr;
    Frame* m_firstChild = nullptr;
    Frame* m_lastChild = nullptr;
    Frame* m_next = nullptr;
    Frame* m_prev = nullptr;
    FrameObject* m_firstObject = nullptr;
    FrameObject* m_lastObject = nullptr;
    // The cached world matrix is out of date (non-root frames). Invariant: the
    // descendants of an out-of-date frame are out of date too.
    bool m_dirty = false;

    static inline std::atomic<uint64_t> s_placement{1};
};

}  // namespace kit
