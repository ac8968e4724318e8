/*
 * Connects a level's scenario database with its scripts. The spy creates and feeds the manager
 * through the hook table, and the manager owns the database, the sector index over it and the
 * named requests that search through that index. Script functions find the current manager through
 * the spy at each call, look up marks, paths or requests by name, and answer with vertices or
 * tuples of names. They report failure in the Python way, by a null result with an error set.
 * Without a database the manager stays empty, and its methods allow for that.
 */
#include "grscenaricmanager.h"

#include "bklink.h"
#include "gractor.h"
#include "grpython.h"
#include "grspy.h"
#include "gruthread.h"
#include "grvertex.h"
#include "resourcemanager.h"
#include "yorequest.h"
#include "yorequestfilter.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"
#include "yoscenaricsectorindex.h"

#include <Python.h>

#include <cstring>
#include <string>
#include <unordered_set>

BK_LINK_HOOK(grscenaricmanager)

namespace {

// The set is a local static, so it exists from the first call on, whatever the order of static
// initialisation. The constructor adds each manager and the destructor takes it out, which keeps
// FromRoot's answer true.
std::unordered_set<GrScenaricManager*>& LiveManagers()
{
    static std::unordered_set<GrScenaricManager*> live;
    return live;
}

// --- the spy's hooks --------------------------------------------------------------

const GrScenaricHooks kHooks = {
    [](const char* id, W3dLevel* level) -> BkRoot* { return new GrScenaricManager(id, level); },
    [](BkRoot* manager, W3dLevel* level) {
        // The hooks get a plain root object, so each one passes it through FromRoot first and does
        // nothing for an object that is not a live manager.
        if (GrScenaricManager* m = GrScenaricManager::FromRoot(manager))
            m->SetLevel(level);
    },
    [](BkRoot* manager, const char* name, const float matrix[16]) {
        GrScenaricManager* m = GrScenaricManager::FromRoot(manager);
        if (!m || !name || !matrix)
            return;
        // The 16 words are the kit matrix as it lies in memory (rows with their flag words).
        kit::Matrix placement;
        // The copy below is only right while the matrix is exactly 16 floats, 64 bytes; a change
        // of its layout stops the build here.
        static_assert(sizeof(placement) == 16 * sizeof(float));
        std::memcpy(static_cast<void*>(&placement), matrix, sizeof placement);
        auto* mark = new DofMark(name, placement);
        // This reference keeps the mark alive through AddMark, which still reads its name after
        // the database has answered. If the database did not keep the mark, the release below
        // frees it.
        BkRefCounted::AddRef(mark);
        m->AddMark(mark);
        BkRefCounted::Release(mark);
    },
};

struct HookInstaller {
    HookInstaller() { GrSpy::SetScenaricHooks(&kHooks); }
};
// Constructing this object during static initialisation installs the hooks. It must stay below
// kHooks, whose address it hands over.
const HookInstaller g_hooks;

// --- script functions -------------------------------------------------------------

PyObject* TypeError(const std::string& text)
{
    // The null result lets a caller set the error and leave in a single return statement.
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return nullptr;
}

// The text of a name argument, or null with the error given.
const char* NameOf(PyObject* object, const char* error)
{
    // The text belongs to the string object and is valid only as long as that object lives; here
    // the argument tuple holds it for the length of the call.
    const char* name = PyUnicode_Check(object) ? PyUnicode_AsUTF8(object) : nullptr;
    if (!name) {
        // A string that cannot be encoded as UTF-8 has already set an error of its own, which is
        // dropped in favour of the caller's message.
        PyErr_Clear();
        TypeError(error);
    }
    return name;
}

YoScenaricDataBase* CurrentDatabase()
{
    GrScenaricManager* manager = GrScenaricManager::Current();
    return manager ? manager->GetDatabase() : nullptr;
}

// Finds the mark named by the single argument of a script call. Null always comes with a Python
// error set, so callers just return null. With no scenario data loaded the script gets the same
// "not found" error as for an unknown name.
YoScenaricMark* MarkArgument(PyObject* args, const char* format)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    const char* name = NameOf(object, "Object must be a mark");
    if (!name)
        return nullptr;
    YoScenaricDataBase* database = CurrentDatabase();
    YoScenaricMark* mark = database ? database->FindMark(name) : nullptr;
    if (!mark)
        TypeError(std::string("The mark ") + name + " not found !");
    return mark;
}

PyObject* VertexOf(const kit::V3d& v)
{
    PyObject* vertex = GrVertexNew(v.x, v.y, v.z);
    if (!vertex) {
        // The vertex module's own error gives way to this message, so a script sees a TypeError.
        PyErr_Clear();
        return TypeError("GetMarkPosition : Cannot get mark's position");
    }
    return vertex;
}

PyObject* GetMarkPosition(PyObject*, PyObject* args)
{
    YoScenaricMark* mark = MarkArgument(args, "O:GetMarkPosition");
    return mark ? VertexOf(mark->GetPosition()) : nullptr;
}

PyObject* GetMarkOrientation(PyObject*, PyObject* args)
{
    YoScenaricMark* mark = MarkArgument(args, "O:GetMarkPosition");
    return mark ? VertexOf(mark->GetOrientation()) : nullptr;
}

// Shared body of the two script functions. A mark of another class is an error for the script, not
// a silent no-op.
PyObject* LockOrUnlock(PyObject* args, bool lock)
{
    YoScenaricMark* mark = MarkArgument(args, "O:Lock");
    if (!mark)
        return nullptr;
    auto* semaphore = BkCast<YoScenaricMarkSemaphore>(mark);
    if (!semaphore)
        return TypeError("The mark " + mark->GetScenarioName() + " is not a semaphore !");
    if (lock)
        semaphore->Lock();
    else
        semaphore->Unlock();
    Py_RETURN_NONE;
}

PyObject* Lock(PyObject*, PyObject* args) { return LockOrUnlock(args, true); }
PyObject* Unlock(PyObject*, PyObject* args) { return LockOrUnlock(args, false); }

PyObject* GetPathMark(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetPathMark", &object))
        return nullptr;
    const char* name = NameOf(object, "Object must be a path");
    if (!name)
        return nullptr;
    YoScenaricDataBase* database = CurrentDatabase();
    YoScenaricPath* path = database ? database->FindPath(name) : nullptr;
    if (!path)
        return TypeError(std::string("The path ") + name + " not found!");
    const auto& marks = path->GetMarks();
    // A path without marks gives an empty tuple. If the tuple cannot be made, the loop is skipped
    // and null is returned with Python's error still set.
    PyObject* tuple = PyTuple_New(Py_ssize_t(marks.size()));
    for (size_t i = 0; tuple && i < marks.size(); ++i) {
        const kit::V3d p = marks[i]->GetPosition();
        PyObject* vertex = GrVertexNew(p.x, p.y, p.z);
        if (!vertex) {
            // Dropping the half-filled tuple also frees the vertices already stored; the slots not
            // yet filled are null, which Python allows for.
            Py_DECREF(tuple);
            return nullptr;
        }
        // PyTuple_SET_ITEM takes over the reference, so the vertex must not be released here.
        PyTuple_SET_ITEM(tuple, Py_ssize_t(i), vertex);
    }
    return tuple;
}

// The request functions: the request of the function's own name.
PyObject* RunRequest(PyObject* args, const char* requestName, const char* format, bool withActor)
{
    PyObject* centre = nullptr;
    PyObject* actorObject = nullptr;
    float radius = 0.0f;
    const char* kind = nullptr;
    // The number of pointers passed must match the format: "Ofs" fills three and "OfsO" four. A
    // mismatch would have Python write through an argument that was never given.
    const bool parsed = withActor ? PyArg_ParseTuple(args, format, &centre, &radius, &kind, &actorObject)
                                  : PyArg_ParseTuple(args, format, &centre, &radius, &kind);
    if (!parsed)
        return nullptr;
    float x, y, z;
    if (!GrVertexGet(centre, x, y, z))
        return TypeError("param 1 must be a vertex");
    GrScenaricManager* manager = GrScenaricManager::Current();
    YoScenaricRequestSet* requests = manager ? manager->GetRequests() : nullptr;
    auto* request = requests ? BkCast<YoScenaricMarkRequestDistanceIn>(requests->Find(requestName)) : nullptr;
    // This comes before the actor is looked at, so without scenario data even a wrong actor
    // argument gives an empty tuple and no error.
    if (!request)
        return PyTuple_New(0);  // no scenario data: nothing found
    GrActor* actor = nullptr;
    // GrActorArgument's null is passed straight on to Python as the failure of this call.
    if (withActor && !(actor = GrActorArgument(actorObject)))
        return nullptr;
    // The request object belongs to the manager and is used again by later calls, so centre,
    // radius and kind are all set anew each time; one left out would keep the value of the
    // previous search.
    request->SetRadius(radius);
    request->SetCentre({x, y, z});
    request->SetKind(kind);
    // The plain DistanceIn request is not a GrMarkRequestAll, so the cast gives null and no
    // observer is set.
    if (auto* all = BkCast<GrMarkRequestAll>(request))
        all->SetObserver(actor ? actor->GetNode() : nullptr);
    std::vector<YoScenaricMark*> found;
    request->Evaluate(found, -1);
    PyObject* tuple = PyTuple_New(Py_ssize_t(found.size()));
    for (size_t i = 0; tuple && i < found.size(); ++i) {
        // Scripts get names and not mark objects, and can pass them on to GetMarkPosition, Lock
        // and the like, which look the mark up again.
        PyObject* name = PyUnicode_FromString(found[i]->GetScenarioName().c_str());
        if (!name) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, Py_ssize_t(i), name);
    }
    return tuple;
}

// The second argument must match a name given in BuildRequests; an unknown one finds no request
// and gives an empty tuple.
PyObject* DistanceIn(PyObject*, PyObject* a) { return RunRequest(a, "DistanceIn", "Ofs:DistanceIn", false); }
PyObject* Visible(PyObject*, PyObject* a) { return RunRequest(a, "Visible", "OfsO:Visible", true); }
PyObject* NotVisible(PyObject*, PyObject* a) { return RunRequest(a, "NotVisible", "OfsO:Visible", true); }
PyObject* Front(PyObject*, PyObject* a) { return RunRequest(a, "Front", "OfsO:Front", true); }
PyObject* Behind(PyObject*, PyObject* a) { return RunRequest(a, "Behind", "OfsO:Front", true); }
PyObject* FrontNotVisible(PyObject*, PyObject* a)
{
    return RunRequest(a, "FrontNotVisible", "OfsO:FrontNotVisible", true);
}

// The row of nulls ends the table: NewModule stops at the first entry without a name.
PyMethodDef g_markFunctions[] = {
    {"GetMarkPosition", GetMarkPosition, METH_VARARGS, nullptr},
    {"GetMarkOrientation", GetMarkOrientation, METH_VARARGS, nullptr},
    {"Lock", Lock, METH_VARARGS, nullptr},
    {"Unlock", Unlock, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_requestFunctions[] = {
    {"DistanceIn", DistanceIn, METH_VARARGS, nullptr},
    {"Visible", Visible, METH_VARARGS, nullptr},
    {"NotVisible", NotVisible, METH_VARARGS, nullptr},
    {"Front", Front, METH_VARARGS, nullptr},
    {"Behind", Behind, METH_VARARGS, nullptr},
    {"FrontNotVisible", FrontNotVisible, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_pathFunctions[] = {
    {"GetPathMark", GetPathMark, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A new module with the functions (null without functions); a new reference.
PyObject* NewModule(const char* name, PyMethodDef* functions)
{
    PyObject* module = PyModule_New(name);
    PyObject* moduleName = module ? PyModule_GetNameObject(module) : nullptr;
    for (PyMethodDef* entry = functions; moduleName && entry && entry->ml_name; ++entry) {
        PyObject* function = GrUthread::NewEngineFunction(*entry, nullptr, moduleName);
        // PyModule_AddObjectRef takes a reference of its own, so ours is dropped whether or not
        // the function was added.
        const bool added = function && PyModule_AddObjectRef(module, entry->ml_name, function) == 0;
        Py_XDECREF(function);
        if (!added) {
            // A module that lacks one of its functions is not handed out: it is freed and the
            // caller gets null. The Python error stays set until BuildModules clears it at its
            // end.
            Py_CLEAR(module);
            break;
        }
    }
    Py_XDECREF(moduleName);
    return module;
}

// Sets `name` in the module to the text of the name itself.
void SetName(PyObject* module, const BkString& name)
{
    if (!module)
        return;
    // With a mark called Door7, the script expression mark.Door7 gives the text "Door7", ready to
    // use as a name argument, while a misspelt one raises an AttributeError. A name that Python
    // cannot take is left out without an error.
    PyObject* text = PyUnicode_FromString(name.c_str());
    if (!text || PyObject_SetAttrString(module, name.c_str(), text) != 0)
        PyErr_Clear();
    Py_XDECREF(text);
}

// Stores `module` in `owner` under `name` (the owner holds it) and keeps a reference in `ref`.
void Place(PyObject* owner, const char* name, PyObject* module, GrPyRef& ref)
{
    // When the owner was not made, the reference stays empty and the module is freed by the
    // caller's own release.
    if (!owner || !module)
        return;
    if (PyObject_SetAttrString(owner, name, module) != 0)
        PyErr_Clear();
    ref.Hold(module);
}

}  // namespace

// The order matters: the index is built over the database and the requests over the index, so each
// must exist before the next. When the resource is missing or of another class, all three pointers
// stay null and no modules are made.
GrScenaricManager::GrScenaricManager(const char* databaseId, W3dLevel* level)
{
    LiveManagers().insert(this);
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* loaded = resources && databaseId ? resources->GetLoadedResource(databaseId) : nullptr;
    m_database = BkCast<YoScenaricDataBase>(loaded);
    if (!m_database) {
        YoDropIfUnheld(loaded);  // not a scenario database
        return;
    }
    // The manager's own count on the database, given back in the destructor; the index and the
    // request set are held the same way.
    BkRefCounted::AddRef(m_database);
    m_index = new YoScenaricMarkSectorIndex(m_database, level);
    BkRefCounted::AddRef(m_index);
    m_requests = new YoScenaricRequestSet();
    BkRefCounted::AddRef(m_requests);
    BuildRequests();
    BuildModules();
}

// Leaves the live set first, so FromRoot no longer knows this manager while its parts are
// released, in the reverse order of their making.
GrScenaricManager::~GrScenaricManager()
{
    LiveManagers().erase(this);
    BkRefCounted::Release(m_requests);
    BkRefCounted::Release(m_index);
    BkRefCounted::Release(m_database);
}

GrScenaricManager* GrScenaricManager::FromRoot(BkRoot* object)
{
    // The cast pointer serves only as a key for the set and is not followed, so an object of
    // another class, or one already gone, is simply not found.
    auto* manager = static_cast<GrScenaricManager*>(object);
    return object && LiveManagers().count(manager) ? manager : nullptr;
}

// Asked afresh on every use and not stored, since the spy may change or drop its manager between
// two script calls.
GrScenaricManager* GrScenaricManager::Current()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? FromRoot(spy->GetScenaricManager()) : nullptr;
}

YoScenaricMark* GrScenaricManager::FindMark(const BkString& name) const
{
    return m_database ? m_database->FindMark(name) : nullptr;
}

YoScenaricBox* GrScenaricManager::FindBox(const BkString& name) const
{
    return m_database ? m_database->FindBox(name) : nullptr;
}

BkInt32 GrScenaricManager::AddMark(YoScenaricMark* mark)
{
    if (!m_database || !mark)
        return 0;
    const BkInt32 added = m_database->AddMark(mark);
    // Without an interpreter no Python call may be made. With one, the dof module can still be
    // absent if it was not built with the manager; SetName then does nothing.
    if (GrPython::IsRunning())
        SetName(m_dofModule.Get(), mark->GetScenarioName());
    return added;
}

void GrScenaricManager::SetLevel(W3dLevel* level)
{
    if (m_index)
        m_index->SetLevel(level);
}

// Builds the filter tree of each named request. Every request gets new filter objects, while the
// index is shared by all. The "not" wraps only the sight or front test, so a mark turned down by
// the semaphore or distance filter is found by neither Visible nor NotVisible.
void GrScenaricManager::BuildRequests()
{
    // Every combination is "and", its first filter asked first.
    auto both = [](YoRequestFilterAbstract* a, YoRequestFilterAbstract* b) {
        return new YoRequestFilterCombination(a, b, YoRequestFilterCombination::And);
    };
    auto semaphore = [] { return new YoScenaricMarkFilterSemaphore(); };
    auto distance = [] { return new YoScenaricMarkFilterDistanceIn(); };
    auto visible = [] { return new GrMarkFilterVisible(); };
    auto front = [] { return new GrMarkFilterFront(); };
    auto no = [](YoRequestFilterAbstract* f) { return new YoRequestFilterNot(f); };

    m_requests->Add(new YoScenaricMarkRequestDistanceIn("DistanceIn", both(semaphore(), distance()), m_index));
    m_requests->Add(new GrMarkRequestAll("Visible", both(semaphore(), both(distance(), visible())), m_index));
    m_requests->Add(new GrMarkRequestAll("NotVisible", both(semaphore(), both(distance(), no(visible()))), m_index));
    m_requests->Add(new GrMarkRequestAll("Front", both(semaphore(), both(distance(), front())), m_index));
    m_requests->Add(new GrMarkRequestAll("Behind", both(semaphore(), both(distance(), no(front()))), m_index));
    // Read from the outside in, this asks semaphore, distance, front and then not visible: four
    // conditions need three nested pairs.
    m_requests->Add(new GrMarkRequestAll(
        "FrontNotVisible", both(semaphore(), both(distance(), both(front(), no(visible())))), m_index));
}

void GrScenaricManager::BuildModules()
{
    GrSpy* spy = GrSpy::GetInstance();
    // A manager made without a spy, a running interpreter or a location module works all the same
    // for the engine, only without script modules.
    PyObject* location = spy && GrPython::IsRunning() ? spy->GetLocationModule() : nullptr;
    if (!location)
        return;
    // The names are set after the functions (a mark named like a function
    // replaces it), and the entries request and dof after the names.
    PyObject* mark = NewModule("mark", g_markFunctions);
    // A null module is let through by Place, by SetName and by the releases at the end, so one
    // failed module does not stop the others from being built.
    Place(location, "mark", mark, m_markModule);
    for (const auto& entry : m_database->GetMarks().Entries())
        SetName(mark, entry.first);
    PyObject* request = NewModule("request", g_requestFunctions);
    Place(mark, "request", request, m_requestModule);
    // Starts with no functions and no names; AddMark fills it as marks are added, while the marks
    // already in the database are named in the mark module above.
    PyObject* dof = NewModule("dof", nullptr);
    Place(mark, "dof", dof, m_dofModule);
    PyObject* path = NewModule("path", g_pathFunctions);
    Place(location, "path", path, m_pathModule);
    for (const auto& entry : m_database->GetPaths().Entries())
        SetName(path, entry.first);
    PyObject* box = NewModule("box", nullptr);
    Place(location, "box", box, m_boxModule);
    for (const auto& entry : m_database->GetBoxes().Entries())
        SetName(box, entry.first);
    // These drop the references from creation. A module that was placed lives on through its owner
    // and the manager's GrPyRef member.
    Py_XDECREF(mark);
    Py_XDECREF(request);
    Py_XDECREF(dof);
    Py_XDECREF(path);
    Py_XDECREF(box);
    // An error left by a module that could not be built must not surface in some unrelated Python
    // call later.
    PyErr_Clear();
}
