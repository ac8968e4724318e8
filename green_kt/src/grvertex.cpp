/*
 * Implements a Python heap type holding three 32-bit floats, with attribute access, comparison,
 * hashing and arithmetic, plus a built-in function that creates instances. GrVertexInit must
 * succeed first, because it fills the one shared type pointer that creation and type checks read.
 * Script calls and arithmetic results then go through GrVertexNew, the single place where
 * instances are allocated. C++ callers read the components back through GrVertexGet.
 */
#include "grvertex.h"

#include "bklink.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(grvertex)

namespace {

struct VertexObject {
    PyObject_HEAD
    float x, y, z;
};

PyTypeObject* g_vertexType = nullptr;  // held for the interpreter's life

VertexObject* AsVertex(PyObject* o) { return reinterpret_cast<VertexObject*>(o); }

PyObject* Make(double x, double y, double z)
{
    // Results are computed in double and stored back as 32-bit floats.
    return GrVertexNew(float(x), float(y), float(z));
}

void VertexDealloc(PyObject* self)
{
    // The type is read before the free because self is gone afterwards. Each instance of a heap
    // type owns a reference to its type, taken by tp_alloc, and the last line gives it back.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* VertexRepr(PyObject* self)
{
    VertexObject* v = AsVertex(self);
    // The largest float prints as 39 digits, a point and 6 decimals, 47 characters with a sign.
    // Three of these with two spaces, the brackets and the terminator need 146, so nothing is cut
    // off.
    char text[160];
    std::snprintf(text, sizeof(text), "<%f %f %f>", double(v->x), double(v->y), double(v->z));
    return PyUnicode_FromString(text);
}

// The old three-way comparison: equal when every component is; otherwise the
// smaller squared length is the smaller, and on a tie the left operand is.
int Compare(const VertexObject* a, const VertexObject* b)
{
    if (a->x == b->x && a->y == b->y && a->z == b->z)
        return 0;
    // The squares are taken in double because a float product would overflow for components above
    // about 1.8e19.
    double la = double(a->x) * a->x + double(a->y) * a->y + double(a->z) * a->z;
    double lb = double(b->x) * b->x + double(b->y) * b->y + double(b->z) * b->z;
    // This is no strict ordering: (1,2,2) and (3,0,0) both have squared length 9, so each is less
    // than the other. A NaN component also ends here with -1, so such a vertex is unequal even to
    // itself.
    return la > lb ? 1 : -1;
}

PyObject* VertexRichCompare(PyObject* a, PyObject* b, int op)
{
    // NotImplemented lets the interpreter try the other operand; after that == falls back to
    // identity and < raises TypeError.
    if (!GrVertexCheck(a) || !GrVertexCheck(b))
        Py_RETURN_NOTIMPLEMENTED;
    int c = Compare(AsVertex(a), AsVertex(b));
    bool r = false;
    switch (op) {
    case Py_LT: r = c < 0; break;
    case Py_LE: r = c <= 0; break;
    case Py_EQ: r = c == 0; break;
    case Py_NE: r = c != 0; break;
    case Py_GT: r = c > 0; break;
    case Py_GE: r = c >= 0; break;
    default: Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong(r);
}

// The float hash of x. A NaN x hashes to 0, as a NaN float did before the
// interpreter hashed NaNs by their object: a hash of a new float each call
// would give one vertex a new hash each time.
Py_hash_t VertexHash(PyObject* self)
{
    // Equal vertices have equal x and therefore equal hashes, as dictionaries require. Vertices
    // that differ only in y or z collide, which costs speed but not correctness.
    const float value = AsVertex(self)->x;
    if (std::isnan(value))
        return 0;
    PyObject* x = PyFloat_FromDouble(double(value));
    if (!x)
        return -1;
    Py_hash_t h = PyObject_Hash(x);
    Py_DECREF(x);
    return h;
}

// Returns a pointer into the object, so reading and writing share one name lookup. Null sets no
// Python error; the callers raise it.
float* Component(VertexObject* v, PyObject* name)
{
    if (!PyUnicode_Check(name))
        return nullptr;
    if (PyUnicode_CompareWithASCIIString(name, "x") == 0)
        return &v->x;
    if (PyUnicode_CompareWithASCIIString(name, "y") == 0)
        return &v->y;
    if (PyUnicode_CompareWithASCIIString(name, "z") == 0)
        return &v->z;
    return nullptr;
}

bool IsSpecialName(PyObject* name)
{
    const char* s = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    return s && std::strncmp(s, "__", 2) == 0;
}

PyObject* VertexGetAttr(PyObject* self, PyObject* name)
{
    // The float is widened exactly, so a component set to 0.1 reads back as about 0.10000000149.
    if (float* c = Component(AsVertex(self), name))
        return PyFloat_FromDouble(double(*c));
    // The interpreter's own protocol names (__class__, __reduce_ex__, ...) stay reachable.
    if (IsSpecialName(name))
        return PyObject_GenericGetAttr(self, name);
    PyErr_Format(PyExc_AttributeError, "'vertex' object has no attribute '%U'", name);
    return nullptr;
}

int VertexSetAttr(PyObject* self, PyObject* name, PyObject* value)
{
    float* c = Component(AsVertex(self), name);
    if (!c) {
        PyErr_Format(PyExc_AttributeError, "'vertex' object has no attribute '%U'", name);
        return -1;
    }
    // Python calls this same slot with a null value for `del v.x`.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "can't delete vertex attributes");
        return -1;
    }
    double d = PyFloat_AsDouble(value);
    // -1.0 is both a valid component and the error marker, so only a pending exception means
    // failure. The component is then left unchanged.
    if (d == -1.0 && PyErr_Occurred())
        return -1;
    *c = float(d);
    return 0;
}

PyObject* VertexAdd(PyObject* a, PyObject* b)
{
    if (!GrVertexCheck(a) || !GrVertexCheck(b))
        Py_RETURN_NOTIMPLEMENTED;
    VertexObject *u = AsVertex(a), *v = AsVertex(b);
    return Make(double(u->x) + v->x, double(u->y) + v->y, double(u->z) + v->z);
}

PyObject* VertexSubtract(PyObject* a, PyObject* b)
{
    if (!GrVertexCheck(a) || !GrVertexCheck(b))
        Py_RETURN_NOTIMPLEMENTED;
    VertexObject *u = AsVertex(a), *v = AsVertex(b);
    return Make(double(u->x) - v->x, double(u->y) - v->y, double(u->z) - v->z);
}

PyObject* VertexNegative(PyObject* self)
{
    VertexObject* v = AsVertex(self);
    return GrVertexNew(-v->x, -v->y, -v->z);
}

// Returns the same object, not a copy, so assigning to a component of +v also changes v.
PyObject* VertexPositive(PyObject* self) { return Py_NewRef(self); }

// Works per component and is not the length: abs of (-3,4,0) is (3,4,0), not 5.
PyObject* VertexAbsolute(PyObject* self)
{
    VertexObject* v = AsVertex(self);
    return GrVertexNew(std::fabs(v->x), std::fabs(v->y), std::fabs(v->z));
}

int VertexBool(PyObject* self)
{
    VertexObject* v = AsVertex(self);
    return v->x != 0.0f || v->y != 0.0f || v->z != 0.0f;
}

PyType_Slot g_vertexSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(VertexDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(VertexRepr)},
    {Py_tp_str, reinterpret_cast<void*>(VertexRepr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(VertexRichCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(VertexHash)},
    {Py_tp_getattro, reinterpret_cast<void*>(VertexGetAttr)},
    {Py_tp_setattro, reinterpret_cast<void*>(VertexSetAttr)},
    {Py_nb_add, reinterpret_cast<void*>(VertexAdd)},
    {Py_nb_subtract, reinterpret_cast<void*>(VertexSubtract)},
    {Py_nb_negative, reinterpret_cast<void*>(VertexNegative)},
    {Py_nb_positive, reinterpret_cast<void*>(VertexPositive)},
    {Py_nb_absolute, reinterpret_cast<void*>(VertexAbsolute)},
    {Py_nb_bool, reinterpret_cast<void*>(VertexBool)},
    {0, nullptr},
};

// Scripts can't instantiate the type by calling it, only through the built-in function. Without
// the base-type flag it can't be subclassed either, so the exact type test in GrVertexCheck is
// enough.
PyType_Spec g_vertexSpec = {"vertex", sizeof(VertexObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_vertexSlots};

// A number with a conversion to float.
bool HasFloatConversion(PyObject* o)
{
    if (PyFloat_Check(o) || PyLong_Check(o))
        return true;
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    return nb && (nb->nb_float || nb->nb_index);
}

PyObject* BuiltinVertex(PyObject*, PyObject* args)
{
    PyObject* parts[3];
    if (!PyArg_ParseTuple(args, "OOO:vertex", &parts[0], &parts[1], &parts[2]))
        return nullptr;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        // Checked first so that a string, for example, gets this function's own message.
        // Conversion can still fail afterwards, as with an integer too large for a double, and
        // that error is passed on.
        if (!HasFloatConversion(parts[i])) {
            PyErr_SetString(PyExc_TypeError, "vertex() argument can't be converted to vertex");
            return nullptr;
        }
        values[i] = PyFloat_AsDouble(parts[i]);
        if (values[i] == -1.0 && PyErr_Occurred())
            return nullptr;
    }
    return Make(values[0], values[1], values[2]);
}

// Must stay static, because the function object keeps a pointer to this definition.
PyMethodDef g_vertexBuiltin = {"vertex", BuiltinVertex, METH_VARARGS,
                               "vertex(x,y,z) -> vertex 3d\n\nCreate a vertex 3d with is 3 float compoment."};

}  // namespace

BkInt32 GrVertexInit()
{
    if (g_vertexType)
        return 1;
    g_vertexType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_vertexSpec));
    if (!g_vertexType)
        return 0;
    PyObject* function = PyCFunction_NewEx(&g_vertexBuiltin, nullptr, nullptr);
    if (!function)
        return 0;
    int r = PyDict_SetItemString(PyEval_GetBuiltins(), "vertex", function);
    // The dictionary holds its own reference, so this one is dropped whether or not the insertion
    // worked.
    Py_DECREF(function);
    return r == 0 ? 1 : 0;
}

PyObject* GrVertexNew(float x, float y, float z)
{
    if (!g_vertexType) {
        PyErr_SetString(PyExc_SystemError, "vertex type not ready");
        return nullptr;
    }
    PyObject* o = g_vertexType->tp_alloc(g_vertexType, 0);
    if (!o)
        return PyErr_Occurred() ? nullptr : PyErr_NoMemory();
    VertexObject* v = AsVertex(o);
    v->x = x;
    v->y = y;
    v->z = z;
    return o;
}

bool GrVertexCheck(PyObject* object) { return object && g_vertexType && Py_IS_TYPE(object, g_vertexType); }

BkInt32 GrVertexGet(PyObject* object, float& x, float& y, float& z)
{
    if (!GrVertexCheck(object)) {
        // The outputs are zeroed but no Python exception is set, so a caller that reports failure
        // to a script must raise its own.
        x = y = z = 0.0f;
        return 0;
    }
    VertexObject* v = AsVertex(object);
    x = v->x;
    y = v->y;
    z = v->z;
    return 1;
}
