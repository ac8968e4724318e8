#include "kit/frame.h"

#include "kit/atomic.h"
#include "kit/atomicindex.h"

#include <new>
#include <vector>

namespace kit {

namespace {
// The atomics a frame carries may have moved: noted for their worlds' indexes.
void NoteObjectsMoved(const Frame* f)
{
    for (FrameObject* o = f->FirstObject(); o; o = o->NextInFrame())
        if (o->ObjectType() == FrameObjectType::Atomic)
            NoteAtomicMoved(static_cast<Atomic*>(o));
}
}  // namespace

// An object being destroyed has left its world already: nothing to note.
FrameObject::~FrameObject() { Link(nullptr); }

void FrameObject::AttachToFrame(Frame* frame)
{
    if (m_type == FrameObjectType::Atomic)
        NoteAtomicMoved(static_cast<Atomic*>(this));
    Link(frame);
}

void FrameObject::Link(Frame* frame)
{
    Frame::NotePlacementChange();
    if (m_frame) {
        if (m_framePrev)
            m_framePrev->m_frameNext = m_frameNext;
        else
            m_frame->m_firstObject = m_frameNext;
        if (m_frameNext)
            m_frameNext->m_framePrev = m_framePrev;
        else
            m_frame->m_lastObject = m_framePrev;
        m_frameNext = m_framePrev = nullptr;
    }
    m_frame = frame;
    if (frame) {
        m_framePrev = frame->m_lastObject;
        if (frame->m_lastObject)
            frame->m_lastObject->m_frameNext = this;
        else
            frame->m_firstObject = this;
        frame->m_lastObject = this;
    }
}

Frame::Frame() { MatrixSetIdentity(&m_modelling); }

Frame::~Frame() = default;

Frame* Frame::Create()
{
    Frame* f = new (std::nothrow) Frame;
    if (!f)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::Frame, f)) {
        delete f;
        return nullptr;
    }
    NotePlacementChange();
    return f;
}

void Frame::Destroy()
{
    NotePlacementChange();
    Unlink();
    while (m_firstChild)
        m_firstChild->RemoveChild();
    while (m_firstObject)
        m_firstObject->AttachToFrame(nullptr);
    PluginAccess::Destruct(ObjectKind::Frame, this);
    delete this;
}

void Frame::DestroyHierarchy()
{
    // Leaves first, without recursion: hierarchies read from files can be
    // arbitrarily deep.
    Frame* f = this;
    for (;;) {
        while (f->m_lastChild)
            f = f->m_lastChild;
        Frame* parent = f->m_parent;
        bool last = f == this;
        f->Destroy();
        if (last)
            return;
        f = parent;
    }
}

Frame* Frame::CloneHierarchy() const
{
    // Pre-order walk with the path of (source, copy) pairs down to the
    // current frame.
    std::vector<std::pair<const Frame*, Frame*>> path;
    Frame* top = nullptr;
    for (const Frame* src = this; src; src = src->NextInHierarchy(this)) {
        Frame* copy = Create();
        if (copy) {
            copy->m_modelling = src->m_modelling;
            if (!PluginAccess::Copy(ObjectKind::Frame, copy, src)) {
                copy->Destroy();
                copy = nullptr;
            }
        }
        if (!copy) {
            if (top)
                top->DestroyHierarchy();
            return nullptr;
        }
        while (!path.empty() && path.back().first != src->m_parent)
            path.pop_back();
        if (path.empty())
            top = copy;
        else
            path.back().second->AddChild(copy);
        path.push_back({src, copy});
    }
    return top;
}

Frame* Frame::Root()
{
    Frame* f = this;
    while (f->m_parent)
        f = f->m_parent;
    return f;
}

void Frame::Unlink()
{
    if (!m_parent)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_parent->m_firstChild = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        m_parent->m_lastChild = m_prev;
    m_parent = m_next = m_prev = nullptr;
}

Frame* Frame::AddChild(Frame* child)
{
    if (!child || child == this)
        return nullptr;
    // Only a frame with children can be an ancestor of this one; childless
    // frames (every frame a reader or a clone attaches) skip the walk up.
    if (child->m_firstChild)
        for (Frame* a = m_parent; a; a = a->m_parent)
            if (a == child)
                return nullptr;
    child->Unlink();
    child->m_parent = this;
    child->m_prev = m_lastChild;
    if (m_lastChild)
        m_lastChild->m_next = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    child->m_dirty = false;  // so that MarkDirty walks the whole subtree
    child->MarkDirty();
    return this;
}

Frame* Frame::RemoveChild()
{
    if (!m_parent)
        return this;
    Unlink();
    m_dirty = false;
    MarkDirty();  // the descendants' world matrices followed the old parent
    return this;
}

int Frame::CountHierarchy() const
{
    int n = 0;
    for (const Frame* f = this; f; f = f->NextInHierarchy(this))
        ++n;
    return n;
}

Frame* Frame::NextInHierarchy(const Frame* top) const
{
    if (m_firstChild)
        return m_firstChild;
    const Frame* f = this;
    while (f != top && !f->m_next)
        f = f->m_parent;
    return f == top ? nullptr : f->m_next;
}

Frame* Frame::ForAllChildren(Frame* (*callback)(Frame*, void*), void* data)
{
    for (Frame* c = m_firstChild; c;) {
        Frame* next = c->m_next;  // the callback may detach c
        if (!callback(c, data))
            break;
        c = next;
    }
    return this;
}

Frame* Frame::ForAllObjects(FrameObject* (*callback)(FrameObject*, void*), void* data)
{
    for (FrameObject* o = m_firstObject; o;) {
        FrameObject* next = o->m_frameNext;
        if (!callback(o, data))
            break;
        o = next;
    }
    return this;
}

int Frame::ObjectCount() const
{
    int n = 0;
    for (FrameObject* o = m_firstObject; o; o = o->m_frameNext)
        ++n;
    return n;
}

void Frame::MarkDirty()
{
    NotePlacementChange();
    if (m_parent)
        m_dirty = true;
    // The atomics of every frame whose world matrix was up to date may move
    // now (those of an out-of-date frame were noted when it went out of date).
    NoteObjectsMoved(this);
    // Pre-order walk of the descendants without a stack; a frame already out
    // of date has its whole subtree out of date, so the walk skips it.
    Frame* c = m_firstChild;
    while (c) {
        if (!c->m_dirty) {
            c->m_dirty = true;
            NoteObjectsMoved(c);
            if (c->m_firstChild) {
                c = c->m_firstChild;
                continue;
            }
        }
        while (c != this && !c->m_next)
            c = c->m_parent;
        if (c == this)
            break;
        c = c->m_next;
    }
}

const Matrix* Frame::GetLTM()
{
    if (!m_parent)
        return &m_modelling;
    if (!m_dirty)
        return &m_ltm;
    // Bring the out-of-date ancestors up to date from the top down.
    static std::vector<Frame*> chain;
    chain.clear();
    for (Frame* f = this; f->m_parent && f->m_dirty; f = f->m_parent)
        chain.push_back(f);
    for (size_t i = chain.size(); i-- > 0;) {
        Frame* f = chain[i];
        const Frame* p = f->m_parent;
        MatrixMultiply(&f->m_ltm, f->m_modelling, p->m_parent ? p->m_ltm : p->m_modelling);
        f->m_dirty = false;
    }
    return &m_ltm;
}

Frame* Frame::UpdateObjects()
{
    NotePlacementChange();
    if (m_parent && m_dirty)
        return this;  // already out of date, and so is everything below
    m_dirty = false;
    MarkDirty();
    return this;
}

Frame* Frame::SyncHierarchy()
{
    GetLTM();
    Frame* c = m_firstChild;
    while (c) {
        if (c->m_dirty) {
            const Frame* p = c->m_parent;
            MatrixMultiply(&c->m_ltm, c->m_modelling, p->m_parent ? p->m_ltm : p->m_modelling);
            c->m_dirty = false;
        }
        if (c->m_firstChild) {
            c = c->m_firstChild;
            continue;
        }
        while (c != this && !c->m_next)
            c = c->m_parent;
        if (c == this)
            break;
        c = c->m_next;
    }
    return this;
}

Frame* Frame::Translate(const V3d& t, Combine how)
{
    MatrixTranslate(&m_modelling, t, how);
    return UpdateObjects();
}

Frame* Frame::Rotate(const V3d& axis, float degrees, Combine how)
{
    MatrixRotate(&m_modelling, axis, degrees, how);
    return UpdateObjects();
}

Frame* Frame::Scale(const V3d& s, Combine how)
{
    MatrixScale(&m_modelling, s, how);
    return UpdateObjects();
}

Frame* Frame::Transform(const Matrix& m, Combine how)
{
    MatrixTransform(&m_modelling, m, how);
    return UpdateObjects();
}

Frame* Frame::SetIdentity()
{
    MatrixSetIdentity(&m_modelling);
    return UpdateObjects();
}

Frame* Frame::Orthonormalize()
{
    if (!MatrixOrthonormalize(&m_modelling, m_modelling))
        return nullptr;
    return UpdateObjects();
}

}  // namespace kit
