// The `scenaric` functions through which level scripts write and read the
// game's save: the header through the save manager, then the script's own
// strings and integers, the hero record, the inventory and the equipment,
// read back in the order written.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "saves/kesavemanager.h"

#include "bklink.h"
#include "bkstorage.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(kescenaricsaves)

namespace {

PyObject* TypeError(const char* text)
{
    PyErr_SetString(PyExc_TypeError, text);
    return nullptr;
}

// None when the manager's answer is 1, else the TypeError.
PyObject* NoneOr(BkInt32 answer, const char* error)
{
    if (!answer)
        return TypeError(error);
    Py_RETURN_NONE;
}

// The storage the script names, or null with "Save not found !".
BkStorage* NamedStorage(const char* name)
{
    BkStorage* storage = KeSaveManager::Instance()->Find(name);
    if (!storage)
        TypeError("Save not found !");
    return storage;
}

// Parses the one storage-name argument and finds that storage; null with the
// error set otherwise.
BkStorage* ParsedStorage(PyObject* args, const char* format)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, format, &name))
        return nullptr;
    return NamedStorage(name);
}

}  // namespace

PyObject* ScSaveCreate(PyObject* args, const char* format)
{
    const char* stage = nullptr;
    if (!PyArg_ParseTuple(args, format, &stage))
        return nullptr;
    KeSaveManager::Instance()->Create(stage);
    Py_RETURN_NONE;
}

PyObject* ScSaveOpen(PyObject*, const char*) { return PyLong_FromLong(KeSaveManager::Instance()->OpenForRead()); }

PyObject* ScSaveClose(PyObject*, const char*) { return NoneOr(KeSaveManager::Instance()->Close(), "Save Close Failed"); }

PyObject* ScSaveStore(PyObject*, const char*) { return NoneOr(KeSaveManager::Instance()->Store(), "Save storing Failed"); }

PyObject* ScSaveStoreString(PyObject* args, const char* format)
{
    const char* name = nullptr;
    const char* value = nullptr;
    if (!PyArg_ParseTuple(args, format, &name, &value))
        return nullptr;
    BkStorage* storage = NamedStorage(name);
    return storage ? NoneOr(storage->WriteString(value), "String Storage Failed !") : nullptr;
}

PyObject* ScSaveStoreInteger(PyObject* args, const char* format)
{
    const char* name = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, format, &name, &value))
        return nullptr;
    BkStorage* storage = NamedStorage(name);
    const BkInt32 stored = value;
    return storage ? NoneOr(storage->WriteInt32(&stored), "Integer Storage Failed !") : nullptr;
}

PyObject* ScSaveRestoreString(PyObject* args, const char* format)
{
    BkStorage* storage = ParsedStorage(args, format);
    if (!storage)
        return nullptr;
    BkString value;
    if (!storage->ReadString(value))
        return TypeError("String reading Failed !");
    // A save is outside input: bytes that are not UTF-8 are replaced.
    return PyUnicode_DecodeUTF8(value.data(), Py_ssize_t(value.size()), "replace");
}

PyObject* ScSaveRestoreInteger(PyObject* args, const char* format)
{
    BkStorage* storage = ParsedStorage(args, format);
    if (!storage)
        return nullptr;
    BkInt32 value = 0;
    if (!storage->ReadInt32(&value))
        return TypeError("Integer reading Failed !");
    return PyLong_FromLong(value);
}

PyObject* ScSaveHeroData(PyObject* args, const char* format)
{
    int mode = 0;
    if (!PyArg_ParseTuple(args, format, &mode))
        return nullptr;
    KeSaveManager::Instance()->SaveHeroData(mode == 1 ? 1 : 0);
    Py_RETURN_NONE;
}

PyObject* ScLoadHeroData(PyObject*, const char*)
{
    KeSaveManager::Instance()->LoadHeroData();
    Py_RETURN_NONE;
}

PyObject* ScSaveHeroInventory(PyObject*, const char*)
{
    return NoneOr(KeSaveManager::Instance()->SaveHeroInventory(), "Inventory Save Failed");
}

PyObject* ScSaveHeroEquipment(PyObject*, const char*)
{
    return NoneOr(KeSaveManager::Instance()->SaveHeroEquipment(), "Equipment Save Failed");
}

PyObject* ScGetSaveName(PyObject*, const char*)
{
    return PyUnicode_FromString(KeSaveManager::GetStorageName().c_str());
}
