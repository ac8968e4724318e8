#include "gractor.h"

#include "bklink.h"
#include "bkref.h"
#include "grpython.h"
#include "w3dnode.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

BK_LINK_HOOK(gractor)
BK_IMPLEMENT_CLASS(GrActor, BkRoot)

GrActor::GrActor() = default;

GrActor::~GrActor() = default;

void GrSetNodeOwner(W3dNode* node, GrActor* actor)
{
    if (node)
        node->SetOwner(static_cast<BkRoot*>(actor));
}

GrActor* GrActorOfNode(W3dNode* node)
{
    return node ? BkCast<GrActor>(static_cast<BkRoot*>(node->GetOwner())) : nullptr;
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

PyType_Spec g_linkSpec = {"ActorLink", sizeof(LinkObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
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
    return actor;
}

GrActor* GrActorArgument(PyObject* scriptObject)
{
    GrActor* actor = GrActorOfScriptObject(scriptObject);
    if (!actor)
        PyErr_SetString(PyExc_TypeError, "This object is not an actor");
    return actor;
}
