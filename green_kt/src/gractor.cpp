#include "gractor.h"
#include "gractorcallscope.h"

#include "bkframe.h"
#include "bkgametimer.h"
#include "bkhandletable.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkref.h"
#include "bkvector.h"
#include "gractorevent.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grsenses.h"
#include "grskillset.h"
#include "grspy.h"
#include "gruthread.h"
#include "rdskeletoninstance.h"
#include "resourcemanager.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "wcollision.h"
#include "wscene.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <vector>

BK_LINK_HOOK(gractor)
BK_IMPLEMENT_CLASS(GrActor, BkRoot)

namespace {

BkInt64 GameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

kit::Frame* FrameOf(W3dNode* node) { return node ? node->GetFrame() : nullptr; }

// One line of the renderer's print lines (cut to the line's 99 characters).
void PrintInfoLine(const BkString& text)
{
    if (char* line = W3dNextPrintLine())
        std::snprintf(line, 100, "%s", text.c_str());
}

BkString Format(const char* format, const char* text)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, text);
    return buffer;
}

}  // namespace

GrActor::GrActor() = default;

GrActor::~GrActor()
{
    ReleaseScriptLinks();
    // Entries first leave the list, so that a callable's finaliser that
    // reaches this actor finds no entry half-deleted.
    EventList events;
    events.swap(m_events);
    m_eventCursor.active = false;
    for (GrActorEventEntry* entry : events)
        delete entry;
}

void GrActor::Dispose() { ReleaseScriptLinks(); }

void GrActor::ReleaseScriptLinks()
{
    // Gone for every checked reference before any script code can run: the
    // handle's index is not ours any more (it may be handed out again once
    // its last reference goes), so the destructor must not invalidate it.
    if (m_handle) {
        BkHandleTable::Instance()->Invalidate(m_handle);
        m_handle = 0;
    }
    // The behaviour ends while the actor is whole; a thread still held
    // elsewhere is ended all the same.
    if (PyObject* thread = m_behaviourThread.Get())
        GrUthread::End(thread);
    m_behaviourThread.Reset();
    m_scriptObject.Reset();
    m_stateChange.Reset();
    m_behaviour.Reset();
}

void GrActor::GetPosition(kit::V3d* out)
{
    if (!out)
        return;
    if (W3dNode* node = GetNode())
        node->GetWorldPosition(out);
    else
        *out = kit::V3d{};
}

void GrActor::SetPosition(const kit::V3d& point)
{
    // The node moves by the difference from where it stands: a point that is
    // not a number would leave it there for good.
    if (!BkIsFinite(point))
        return;
    if (W3dNode* node = GetNode())
        node->SetWorldPosition(point);
}

const kit::Matrix* GrActor::GetMatrix()
{
    kit::Frame* frame = FrameOf(GetNode());
    return frame ? frame->GetLTM() : nullptr;
}

void GrActor::SetHeading(kit::V3d* d)
{
    if (!d)
        return;
    d->y = 0.0f;
    if (std::fabs(d->x) > 0.01f || std::fabs(d->z) > 0.01f) {
        kit::V3dNormalize(d, *d);
        if (kit::Frame* frame = FrameOf(GetNode()))
            BkFrameTurnAtTowardFlat(frame, *d);
    }
}

namespace {

// Re-parents the node under `parent` (its frame under `parentFrame`) and
// puts its world matrix back, so that it does not move.
BkInt32 Reparent(W3dNode* node, W3dNode* parent, kit::Frame* parentFrame)
{
    kit::Frame* frame = FrameOf(node);
    if (!frame || !parent)
        return 0;
    // A node put under itself or under one of its own children would be taken
    // off its parent and then refused by the new one: it would leave the scene.
    for (W3dNode* a = parent; a; a = a->GetParent())
        if (a == node)
            return 0;
    const kit::Matrix world = *frame->GetLTM();
    // The node keeps a reference of its own while it changes parent.
    BkRefCounted::AddRef(node);
    if (W3dNode* old = node->GetParent(); old && old != parent)
        old->RemoveChild(node);
    parent->AddChild(node, parentFrame);
    BkFrameSetWorldMatrix(frame, world);
    BkRefCounted::Release(node);
    return 1;
}

}  // namespace

BkInt32 GrActor::AttachTo(GrActor* other)
{
    W3dNode* parent = other ? other->GetNode() : nullptr;
    return Reparent(GetNode(), parent, FrameOf(parent));
}

BkInt32 GrActor::Detach()
{
    GrSpy* spy = GrSpy::GetInstance();
    WScene* scene = spy ? spy->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    return Reparent(GetNode(), root, nullptr);
}

void GrActor::RefreshHeroDistance()
{
    const BkInt64 now = GameTime();
    if (m_heroDistanceStamp == now)
        return;
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* node = GetNode();
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!node || !node->GetScene() || !heroNode)
        return;
    m_heroDistance = BkObjectDistanceSquared(heroNode, node);
    m_heroDistanceStamp = now;
}

float GrActor::GetDistanceToReference()
{
    RefreshHeroDistance();
    return m_heroDistance;
}

BkInt32 GrActor::IsLockable()
{
    W3dNode* node = GetNode();
    if (!m_lockable || !node || !node->m_visible)
        return 0;
    RefreshHeroDistance();
    return m_heroDistance < 9000000.0f && IsVisible() ? 1 : 0;
}

BkInt32 GrActor::IsVisible()
{
    const BkInt64 now = GameTime();
    if (m_visibilityStamp == now)
        return m_visibility;
    m_visibility = 0;
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    kit::Frame* heroFrame = FrameOf(heroNode);
    if (!heroFrame)
        return 0;
    kit::V3d at, heroPosition, position;
    heroNode->GetWorldAt(&at);
    heroNode->GetWorldPosition(&heroPosition);
    GetPosition(&position);
    const kit::V3d d = position - heroPosition;
    if (kit::V3dDot(at, d) > 0.0f)
        m_visibility = W3dIsNodeVisibleFromFrame(heroNode->GetScene(), GetNode(), heroFrame, heroNode);
    m_visibilityStamp = now;
    return m_visibility;
}

BkInt32 GrActor::IsVisibleFrom(BkRef viewer, BkUInt32 maxSquaredDistance)
{
    W3dNode* node = viewer.Handle() ? BkCast<W3dNode>(viewer.Get()) : nullptr;
    if (!node || m_hitPoints <= 0)
        return 0;
    RefreshHeroDistance();
    if (!(m_heroDistance < float(maxSquaredDistance)))
        return 0;
    return GrActorSeesActor(node->GetFrame(), this, node);
}

BkInt32 GrActor::DumpInfo()
{
    char address[64];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(this));
    PrintInfoLine(Format("Actor Infos for actor %s", address));
    PrintInfoLine(Format("C++ Actor class : %s", GetClassRecord()->Name()));
    if (PyObject* object = GetScriptObject(); object && GrPython::IsRunning()) {
        PyObject* args = PyTuple_Pack(1, object);
        auto ask = [&](const char* function, const char* format) {
            BkString text;
            if (args && SpyCallModuleFunction("spyServices", function, args, text))
                PrintInfoLine(Format(format, text.c_str()));
        };
        // The kinds with an entry, in the order of the kind table.
        auto events = [&](bool stateOnly) {
            BkString line = stateOnly ? "Registered State Events : (" : "Registered Actor Events : (";
            GrForEachNamedEventKind([&](BkInt32 kind, const char* name) {
                GrActorEventEntry* entry = FindEvent(kind);
                if (!entry)
                    return;
                const bool state = entry->m_state.callable.Get() != nullptr;
                const bool actor = entry->m_actor.callable.Get() != nullptr;
                if (stateOnly ? state : (state || actor)) {
                    line += name;
                    line += ",";
                }
            });
            PrintInfoLine(line + ")");
        };
        ask("getClassNameFromActor", "Spy Actor Class : %s");
        ask("getNameFromActor", "Spy Actor Name : %s");
        ask("getBehaviourNameFromActor", "Spy Behaviour  : %s");
        events(false);
        ask("getStateNameFromActor", "Spy State  : %s");
        events(true);
        Py_XDECREF(args);
        if (PyErr_Occurred())
            GrPython::ReportError();
    }
    if (GrSkillSet* set = GetSkillSet()) {
        GrMSState* current = set->GetCurrent();
        PrintInfoLine(Format("Skill : %s", current ? current->GetName().c_str() : ""));
    } else {
        PrintInfoLine("This actor can't handle skills");
    }
    return 1;
}

BkInt32 GrActor::GetGroundHeight(const kit::V3d& position, float* height, float factor, BkUInt32** triangleData,
                                 kit::V3d* normal, WRayHitInfo* hit)
{
    GET_GROUND_HEIGHT.Start();
    // A record of the call's own when the caller gives none: never a buffer
    // of an earlier caller.
    WRayHitInfo own;
    WRayHitInfo* record = hit ? hit : &own;
    BkGameTimer* clock = BkGameTimer::Get();
    const float frameSeconds = clock ? clock->m_frameTime : 0.0f;
    const float reach = frameSeconds * m_groundProbeScale * factor + m_groundProbeReach;
    W3dNode* node = GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    float found = 0.0f;
    BkUInt32* data = nullptr;
    BkInt32 result = 0;
    // Only surfaces facing up are ground a character stands on.
    if (scene && W3dGetGroundHeightCached(scene, position, reach, -reach, &found, &data, record, true)) {
        if (height)
            *height = found;
        if (triangleData)
            *triangleData = data;
        if (normal) {
            if (record->m_kind == WRayHitInfo::kNodeHit)
                record->m_nodeHit.GetNormal(normal);
            else if (record->m_kind == WRayHitInfo::kWorldHit)
                record->m_worldHit.GetNormal(normal);
        }
        result = 1;
    }
    GET_GROUND_HEIGHT.Stop();
    return result;
}

BkInt32 GrActor::SetFamily(BkInt32 family)
{
    if (!GrFamilyRegistry::IsValidFilter(family))
        return 0;
    m_family = family;
    return 1;
}

GrActorEventEntry* GrActor::FindEvent(BkInt32 kind)
{
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        // The entry removed during its own dispatch is gone already.
        if (m_eventCursor.active && m_eventCursor.removed && it == m_eventCursor.position)
            continue;
        if ((*it)->m_kind == kind)
            return *it;
    }
    return nullptr;
}

BkInt32 GrActor::AddEvent(GrActorEventEntry* entry)
{
    if (!entry || !GrPython::IsRunning())
        return 0;
    PyObject* actor = entry->m_actor.callable.Get();
    PyObject* state = entry->m_state.callable.Get();
    if (!(actor && PyCallable_Check(actor)) && !(state && PyCallable_Check(state)))
        return 0;
    entry->m_owner = this;
    m_events.push_back(entry);
    return 1;
}

void GrActor::RemoveEvent(GrActorEventEntry* entry)
{
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if (*it != entry)
            continue;
        if (m_eventCursor.active && it == m_eventCursor.position) {
            m_eventCursor.removed = 1;
            return;
        }
        m_events.erase(it);
        delete entry;
        return;
    }
}

void GrSetNodeOwner(W3dNode* node, GrActor* actor)
{
    if (node)
        node->SetOwner(static_cast<BkRoot*>(actor));
}

GrActor* GrActorOfNode(W3dNode* node)
{
    return node ? BkCast<GrActor>(static_cast<BkRoot*>(node->GetOwner())) : nullptr;
}

BkInt32 GrSetNodeFromResource(GrActor* actor, const char* resourceId)
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* resource = actor && resources && resourceId ? resources->GetLoadedResource(resourceId) : nullptr;
    if (!resource)
        return 0;
    actor->SetNode(resource);
    if (resource->m_refCount <= 0)
        delete resource;  // not kept: nobody holds it
    return 1;
}

kit::Frame* GrEndOfFirstChildChain(kit::Frame* frame)
{
    while (kit::Frame* child = frame ? RdFrameGetFirstChild(frame) : nullptr)
        frame = child;
    return frame;
}

namespace {

const char* const kLinkAttribute = "__actor__";

// The hidden attribute's value: a checked reference to the actor.
struct LinkObject {
    PyObject_HEAD
    BkRef actor;
};

PyTypeObject* g_linkType = nullptr;     // made once for the interpreter's life
BkUInt32 g_linkGeneration = 0;

// Open call scopes live on the stacks of the greenlets that opened them, and
// each greenlet has its own chain of them (innermost first). The chain of
// one greenlet is loaded (g_callScope, of g_chainStack); the others' wait in
// g_parkedChains. Whatever switches greenlets (uthread's steps, a script's own
// greenlets), a scope's chain is made the loaded one whenever the scope opens
// or closes and before a hold is taken, so a chain only ever holds scopes of
// the stack that runs.
GrActorCallScope* g_callScope = nullptr;
const void* g_chainStack = nullptr;
std::unordered_map<const void*, GrActorCallScope*> g_parkedChains;
const void* (*g_stackProbe)() = nullptr;

const void* RunningStack() { return g_stackProbe ? g_stackProbe() : nullptr; }

void LoadChainOf(const void* stack)
{
    if (stack == g_chainStack)
        return;
    if (g_callScope)
        g_parkedChains[g_chainStack] = g_callScope;
    g_callScope = nullptr;
    const auto parked = g_parkedChains.find(stack);
    if (parked != g_parkedChains.end()) {
        g_callScope = parked->second;
        g_parkedChains.erase(parked);
    }
    g_chainStack = stack;
}

void LinkDealloc(PyObject* self)
{
    reinterpret_cast<LinkObject*>(self)->actor.~BkRef();
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* LinkRepr(PyObject* self)
{
    BkRoot* actor = reinterpret_cast<LinkObject*>(self)->actor.Get();
    return actor ? PyUnicode_FromFormat("<actor %p>", static_cast<void*>(actor)) : PyUnicode_FromString("<dead actor>");
}

PyType_Slot g_linkSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(LinkDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(LinkRepr)},
    {0, nullptr},
};

PyType_Spec g_linkSpec = {"actors.ActorLink", sizeof(LinkObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                          g_linkSlots};

PyTypeObject* LinkType()
{
    if (!g_linkType || g_linkGeneration != GrPython::Generation()) {
        g_linkType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_linkSpec));
        g_linkGeneration = GrPython::Generation();
    }
    return g_linkType;
}

}  // namespace

BkInt32 GrLinkScriptObject(PyObject* scriptObject, GrActor* actor)
{
    if (!scriptObject || !actor || !GrPython::IsRunning())
        return 0;
    PyTypeObject* type = LinkType();
    if (!type)
        return 0;
    PyObject* link = type->tp_alloc(type, 0);
    if (!link)
        return 0;
    new (&reinterpret_cast<LinkObject*>(link)->actor) BkRef(actor);
    const int stored = PyObject_SetAttrString(scriptObject, kLinkAttribute, link);
    Py_DECREF(link);
    if (stored < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "a %.100s object cannot stand for an actor: it has no attributes of its own",
                     Py_TYPE(scriptObject)->tp_name);
        return 0;
    }
    return 1;
}

GrActor* GrActorOfScriptObject(PyObject* scriptObject)
{
    if (!scriptObject || !g_linkType || !GrPython::IsRunning())
        return nullptr;
    PyObject* link = PyObject_GetAttrString(scriptObject, kLinkAttribute);
    if (!link) {
        PyErr_Clear();
        return nullptr;
    }
    GrActor* actor = nullptr;
    if (Py_IS_TYPE(link, g_linkType))
        actor = BkCast<GrActor>(reinterpret_cast<LinkObject*>(link)->actor.Get());
    Py_DECREF(link);
    if (actor) {
        LoadChainOf(RunningStack());
        if (g_callScope)
            g_callScope->Hold(actor);
    }
    return actor;
}

GrActorCallScope::GrActorCallScope() : m_stack(RunningStack())
{
    LoadChainOf(m_stack);
    m_outer = g_callScope;
    g_callScope = this;
}

GrActorCallScope::~GrActorCallScope()
{
    // A scope closes on the stack that opened it: its own chain is loaded,
    // and the scope taken out of it, wherever it stands in it.
    LoadChainOf(m_stack);
    for (GrActorCallScope** link = &g_callScope; *link; link = &(*link)->m_outer)
        if (*link == this) {
            *link = m_outer;
            break;
        }
    // One at a time, out of the list first: a last release may run script
    // code that calls again.
    while (!m_holds.empty()) {
        GrActor* actor = m_holds.back();
        m_holds.pop_back();
        BkRefCounted::Release(actor);
    }
    while (m_inPlaceCount > 0)
        BkRefCounted::Release(m_inPlace[--m_inPlaceCount]);
}

void GrActorCallScope::SetStackProbe(const void* (*probe)()) { g_stackProbe = probe; }

void GrActorCallScope::Hold(GrActor* actor)
{
    BkRefCounted::AddRef(actor);
    if (m_inPlaceCount < kInPlace && m_holds.empty())
        m_inPlace[m_inPlaceCount++] = actor;
    else
        m_holds.push_back(actor);
}

GrActor* GrActorArgument(PyObject* scriptObject)
{
    GrActor* actor = GrActorOfScriptObject(scriptObject);
    if (!actor)
        PyErr_SetString(PyExc_TypeError, "This object is not an actor");
    return actor;
}

void GrKeepActorNode(W3dNode*& slot, W3dNode* node, GrActor* owner)
{
    if (node)
        BkRefCounted::AddRef(node);  // before the old one goes: it may be the same
    GrDropActorNode(slot, owner);
    if (!node)
        return;
    slot = node;
    kit::Frame::NotePlacementChange();  // the actor stands where its new node is
    GrSetNodeOwner(node, owner);
    if (WScene* scene = GrSpy::GetInstance()->GetScene())
        if (W3dNode* root = scene->GetRootNode())
            root->AddChild(node, root->GetFrame());
}

void GrDropActorNode(W3dNode*& slot, GrActor* owner)
{
    W3dNode* node = slot;
    if (!node)
        return;
    slot = nullptr;
    if (W3dNode* parent = node->GetParent())
        parent->RemoveChild(node);
    GrReleaseActorNode(node, owner);
}

void GrReleaseActorNode(W3dNode* node, GrActor* actor)
{
    // Called whenever an actor's node slot changed (GrHoldActorNode, and
    // GrDropActorNode when the slot held one).
    kit::Frame::NotePlacementChange();
    if (!node)
        return;
    if (node->GetOwner() == static_cast<BkRoot*>(actor))
        node->SetOwner(nullptr);
    BkRefCounted::Release(node);
}
