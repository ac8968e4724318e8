/*
 * Holds the constants and resource IDs that scripts see as module attributes, and writes them into
 * a module's dictionary on request. Families register themselves here at static start-up, and
 * actor classes do so through the header's macro. Both go through AddEntry, which keeps names and
 * values unique. Each table is built inside its Instance() on first use, so registration does not
 * depend on the order in which source files are initialised.
 */
#include "grscripttables.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "gractor.h"
#include "grpython.h"
#include "resourcemanager.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(grscripttables)

BkInt32 GrScriptConstantTable::IsValidEntry(const Entry& entry)
{
    return IsValidName(entry.name) && IsValidValue(entry.value) ? 1 : 0;
}

BkInt32 GrScriptConstantTable::AddEntry(const BkString& name, BkInt32 value)
{
    for (const Entry& e : m_entries) {
        if (e.name == name || e.value == value)
            return 0;
    }
    Entry entry{name, value};
    if (IsValidEntry(entry))
        m_entries.push_back(entry);
    // Also reached when IsValidEntry refused the entry, so a 1 does not prove that it was stored.
    return 1;
}

BkInt32 GrScriptConstantTable::ExportEntries(const char* moduleName)
{
    // An empty table returns before AddModule and so does not create the module.
    if (!moduleName || m_entries.empty())
        return 0;
    PyObject* module = GrPython::AddModule(moduleName);
    if (!module)
        return 0;
    PyObject* dict = PyModule_GetDict(module);
    for (const Entry& e : m_entries) {
        PyObject* value = PyLong_FromLong(e.value);
        // A failed entry is skipped and its error cleared; the rest are still written. The
        // dictionary takes its own reference, so the local one is released either way.
        if (!value || PyDict_SetItemString(dict, e.name.c_str(), value) < 0)
            PyErr_Clear();
        Py_XDECREF(value);
    }
    return 1;
}

// ---------------------------------------------------------------------------

namespace {

// The three tables are made on first use; their deletion joins the exit list.
GrFamilyRegistry* g_families = nullptr;
GrActorClassFactory* g_factory = nullptr;
GrScriptResourceTable* g_resources = nullptr;

void FreeFamilies() { delete g_families; g_families = nullptr; }
void FreeFactory() { delete g_factory; g_factory = nullptr; }
void FreeResources() { delete g_resources; g_resources = nullptr; }

// The flag outlives the table: once the exit callback has deleted it, the pointer is null but
// `made` stays set, so a late caller gets null, not a second table. No lock is taken here.
template <class T>
T* Make(T*& instance, bool& made, void (*free)())
{
    if (!made) {
        made = true;
        instance = new T();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(free);
    }
    return instance;
}

// Constant-initialised, like the pointers above, so they are already valid when another source
// file's initialiser calls Instance().
bool g_familiesMade = false;
bool g_factoryMade = false;
bool g_resourcesMade = false;

// Answers true whatever AddEntry says, because a false would end the && chain below and leave the
// later families unregistered.
bool RegisterFamily(const char* name, BkInt32 value)
{
    if (GrFamilyRegistry* families = GrFamilyRegistry::Instance())
        families->AddEntry(name, value);
    return true;
}

const bool g_familiesRegistered = RegisterFamily("UndefinedFamily", UndefinedFamily) &&
                                  RegisterFamily("HeroFamily", HeroFamily) &&
                                  RegisterFamily("HeroFriendFamily", HeroFriendFamily) &&
                                  RegisterFamily("HeroEnemyFamily", HeroEnemyFamily) &&
                                  RegisterFamily("WeaponFamily", WeaponFamily) &&
                                  RegisterFamily("HeroWeaponFamily", HeroWeaponFamily);

}  // namespace

GrFamilyRegistry* GrFamilyRegistry::Get() { return g_families; }

GrFamilyRegistry* GrFamilyRegistry::Instance() { return Make(g_families, g_familiesMade, FreeFamilies); }

BkInt32 GrFamilyRegistry::IsValidFilter(BkInt32 mask)
{
    BkInt32 all = 0;
    if (GrFamilyRegistry* families = Get()) {
        for (const Entry& e : families->Entries())
            all |= e.value;
    }
    // The six families give all = 31: mask 5 passes, while mask 32 leaves bit 32 over and fails.
    // Without a registry only 0 passes.
    return (mask & ~all) == 0 ? 1 : 0;
}

BkInt32 GrFamilyRegistry::IsValidValue(BkInt32 value)
{
    const BkInt32 low = value & 0xF;
    // Clearing the lowest set bit must leave nothing: 8 & 7 is 0 and passes, 12 & 11 is 8 and
    // fails. For 16 the low part is 0, which passes too.
    return (low & (low - 1)) == 0 ? 1 : 0;
}

GrActorClassFactory* GrActorClassFactory::Get() { return g_factory; }

GrActorClassFactory* GrActorClassFactory::Instance() { return Make(g_factory, g_factoryMade, FreeFactory); }

BkInt32 GrActorClassFactory::Register(GrActorCreator* creator, const char* name, BkInt32 kind, BkInt32 inventory)
{
    if (!creator || !name || !AddEntry(name, kind))
        return 0;
    // The pointer is kept but not owned, so the creator must live as long as Create can be called;
    // the macro uses a function-local static.
    m_creators[BkUInt32(kind)] = creator;
    if (inventory)
        m_inventoryKinds.insert(kind);
    return 1;
}

GrActor* GrActorClassFactory::Create(BkInt32 kind)
{
    auto it = m_creators.find(BkUInt32(kind));
    // Looked up with find, so an unknown kind does not add an empty slot to the map.
    return it == m_creators.end() ? nullptr : it->second->Create();
}

GrScriptResourceTable* GrScriptResourceTable::Instance() { return Make(g_resources, g_resourcesMade, FreeResources); }

BkInt32 GrScriptResourceTable::ExportToModule(const char* moduleName)
{
    if (!moduleName)
        return 0;
    PyObject* module = GrPython::AddModule(moduleName);
    if (!module)
        return 0;
    PyObject* dict = PyModule_GetDict(module);
    if (ResourceManager* resources = ResourceManager::Get()) {
        resources->ForEachDescribedId([dict](const BkString& id) {
            PyObject* text = GrPython::NewText(id.data(), id.size());
            // One string object is both key and value, so `resource.ID` reads as "ID". An ID that
            // fails is skipped.
            if (!text || PyDict_SetItem(dict, text, text) < 0)
                PyErr_Clear();
            Py_XDECREF(text);
        });
    }
    return 1;
}
