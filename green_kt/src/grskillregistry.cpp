/*
 * Keeps the skills and script functions that registration callbacks announce, and a separate table
 * of logical material handlers. Skills are stored by id and by name, published as constants in the
 * spy's skills module, and later created through their stored function. Script functions are
 * gathered until BuildMethodTable turns them into an array for Python and empties the list. The
 * registry is made on first use and destroyed through the exit callbacks.
 */
#include "grskillregistry.h"

#include "bklink.h"
#include "grspy.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

BK_LINK_HOOK(grskillregistry)

namespace {

GrSkillRegistry* g_registry = nullptr;
// Stays true after Destroy, so Instance then answers null instead of making a second registry;
// Queue drops its callback in that case.
bool g_registryCreated = false;

BkString Location(const char* file, BkInt32 line)
{
    char text[32];
    std::snprintf(text, sizeof(text), "(%d)", int(line));
    return BkString(file ? file : "") + text;
}

// The conflicts of the registration are fatal.
[[noreturn]] void Conflict()
{
    BkErrorBox("You have 2 skills with similar ID\n", "Vantrel Error");
    std::exit(1);
}

// The copy has its own heap block, so its address stays the same while the vector that owns it
// grows. The extra byte holds the terminator.
std::unique_ptr<char[]> Copy(const BkString& text)
{
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

GrMethodTable::GrMethodTable() = default;
GrMethodTable::~GrMethodTable() = default;
const PyMethodDef* GrMethodTable::Entries() const { return m_entries.data(); }
// The closing null entry is not counted.
size_t GrMethodTable::FunctionCount() const { return m_entries.empty() ? 0 : m_entries.size() - 1; }

GrSkillRegistry* GrSkillRegistry::Instance()
{
    if (!g_registryCreated) {
        g_registryCreated = true;
        g_registry = new GrSkillRegistry();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&GrSkillRegistry::Destroy);
    }
    return g_registry;
}

GrSkillRegistry* GrSkillRegistry::Get() { return g_registry; }

void GrSkillRegistry::Destroy()
{
    // Cleared while g_registry is still set, so code run by the releases can still reach the
    // registry through Get. The destructor's own call then finds nothing left.
    if (g_registry)
        g_registry->ClearSkills();
    delete g_registry;
    g_registry = nullptr;
}

GrSkillRegistry::~GrSkillRegistry() { ClearSkills(); }

bool GrSkillRegistry::Queue(InitCallbackList::Callback callback)
{
    if (GrSkillRegistry* registry = Instance())
        registry->m_registrations.Add(callback);
    return true;
}

void GrSkillRegistry::RegisterSkill(BkUInt32 id, const char* name, GrSkillCreate create, const char* file,
                                    BkInt32 line)
{
    // Id 0 is refused because GetSkillIdByName answers 0 for an unknown name.
    if (id == 0)
        std::exit(1);
    BkString location = Location(file, line);
    if (m_byId.count(id))
        Conflict();
    auto* record = new GrSkillRecord();
    record->m_skillName = name ? name : "";
    record->m_id = id;
    record->m_create = create;
    record->m_location = location;
    // One reference for each map that holds the record, matched by one Release for each map in
    // ClearSkills.
    BkRefCounted::AddRef(record);
    m_byId[id] = record;
    // When two ids share a name, the first keeps the name lookup; both are still found by id.
    if (!m_byName.count(record->m_skillName)) {
        BkRefCounted::AddRef(record);
        m_byName[record->m_skillName] = record;
    }
    // Skill IDs are exported as signed 32-bit values, as scripts pass them
    // back through 32-bit integer arguments.
    RegisterSkillConstant(record->m_skillName.c_str(), BkInt32(id));
}

void GrSkillRegistry::RegisterSpyFunction(GrSpyNative function, const char* name, const char* doc, const char* file,
                                          BkInt32 line)
{
    BkString location = Location(file, line);
    BkString key = name ? name : "";
    if (m_spyFunctions.count(key))
        Conflict();
    GrSpyFunction& entry = m_spyFunctions[key];
    entry.m_function = function;
    entry.m_name = key;
    entry.m_doc = doc ? doc : "";
    entry.m_location = location;
}

void GrSkillRegistry::RegisterSkillConstant(const char* name, BkInt32 value)
{
    GrSpy* spy = GrSpy::GetInstance();
    PyObject* skills = spy ? spy->GetSkillsModule() : nullptr;
    if (!skills || !name)
        return;
    PyObject* number = PyLong_FromLong(value);
    // The dictionary takes its own reference, so ours is dropped below. A failure is cleared so
    // that no Python exception stays pending.
    if (!number || PyDict_SetItemString(PyModule_GetDict(skills), name, number) < 0)
        PyErr_Clear();
    Py_XDECREF(number);
}

GrMSState* GrSkillRegistry::CreateSkill(BkUInt32 id, GrActor* actor, PyObject* configuration)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        std::printf("No skill correspond to this Id number");
        return nullptr;
    }
    return it->second->m_create ? it->second->m_create(actor, configuration) : nullptr;
}

BkUInt32 GrSkillRegistry::GetSkillIdByName(const char* name)
{
    auto it = m_byName.find(name ? name : "");
    if (it == m_byName.end()) {
        std::printf("No skill correspond to this Id name");
        return 0;
    }
    return it->second->m_id;
}

const BkString* GrSkillRegistry::GetSkillNameById(BkUInt32 id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        std::printf("No skill correspond to this Id id");
        return nullptr;
    }
    // Points into the record, so it is good only while the record lives; copy it to keep it past
    // ClearSkills.
    return &it->second->m_skillName;
}

std::shared_ptr<GrMethodTable> GrSkillRegistry::BuildMethodTable()
{
    // The entries point at texts owned by the same table, and Python function objects keep
    // pointers to their entries, so the table has to outlive every function made from it.
    auto table = std::make_shared<GrMethodTable>();
    table->m_entries.reserve(m_spyFunctions.size() + 1);
    for (const auto& [name, function] : m_spyFunctions) {
        PyMethodDef entry{};
        table->m_texts.push_back(Copy(function.m_name));
        entry.ml_name = table->m_texts.back().get();
        entry.ml_meth = function.m_function;
        entry.ml_flags = METH_VARARGS;
        if (!function.m_doc.empty()) {
            table->m_texts.push_back(Copy(function.m_doc));
            entry.ml_doc = table->m_texts.back().get();
        }
        table->m_entries.push_back(entry);
    }
    // Python finds the end of the array by this null name.
    table->m_entries.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    // A second call without new registrations gives a table with just the closing entry.
    m_spyFunctions.clear();
    m_methodTable = table;
    return table;
}

void GrSkillRegistry::ClearSkills()
{
    std::map<BkUInt32, GrSkillRecord*> byId;
    std::map<BkString, GrSkillRecord*> byName;
    // The maps are emptied before any record is released, so code run by a release finds no
    // half-cleared registry.
    byId.swap(m_byId);
    byName.swap(m_byName);
    for (auto& entry : byId)
        BkRefCounted::Release(entry.second);
    for (auto& entry : byName)
        BkRefCounted::Release(entry.second);
    // Spy functions registered but never built into a table (a list run
    // outside a stage) go too: the next run registers them again.
    m_spyFunctions.clear();
    m_methodTable.reset();
}

// ---------------------------------------------------------------------------

GrLogicalMaterialTable::GrLogicalMaterialTable() : m_handlers(size_t(kSlots), nullptr) {}

namespace {
GrLogicalMaterialTable* g_logicalMaterialTable = nullptr;
}

void GrSetLogicalMaterialTable(GrLogicalMaterialTable* table) { g_logicalMaterialTable = table; }

GrLogicalMaterialTable* GrGetLogicalMaterialTable() { return g_logicalMaterialTable; }

GrLogicalMaterialTable::~GrLogicalMaterialTable()
{
    // Another table may have been installed since; that one stays in place.
    if (g_logicalMaterialTable == this)
        g_logicalMaterialTable = nullptr;  // never a dangling installed table
    Clear();
}

// Takes ownership of the handler whatever the outcome: on a bad index or a filled slot it is
// deleted, so the caller must not use it after a 0.
BkInt32 GrLogicalMaterialTable::Register(BkInt32 index, GrLogicalMaterialHandler* handler)
{
    if (index < 0 || index >= kSlots) {
        std::printf("Error when trying to register logical material \n slot %d does not exist\n", int(index));
        delete handler;
        return 0;
    }
    if (m_handlers[size_t(index)]) {
        std::printf("Error when trying to register  logical material \n slot %d is not empty\n", int(index));
        delete handler;
        return 0;
    }
    m_handlers[size_t(index)] = handler;
    return 1;
}

void GrLogicalMaterialTable::Clear()
{
    for (GrLogicalMaterialHandler*& handler : m_handlers) {
        // The slot is emptied before the delete, so a handler's destructor that looks itself up
        // gets null.
        GrLogicalMaterialHandler* gone = handler;
        handler = nullptr;
        delete gone;
    }
}

GrLogicalMaterialHandler* GrLogicalMaterialTable::Get(BkInt32 index) const
{
    return index >= 0 && index < kSlots ? m_handlers[size_t(index)] : nullptr;
}
