#include "grspy.h"

#include "bklink.h"
#include "bkmemory.h"
#include "bkprofilernodes.h"
#include "bkprofiler.h"
#include "gractor.h"
#include "grfootsteprelay.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grstatemachine.h"
#include "gruthread.h"
#include "pulistener.h"
#include "puscriptsound.h"
#include "pusoundmanager.h"
#include "w3dlevel.h"
#include "w3dparticlesemitter.h"
#include "wrenderer.h"
#include "wscene.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "resourcemanager.h"

BK_LINK_HOOK(grspy)

namespace {

GrSpy* g_spyInstance = nullptr;

// The particle test commands hang their emitters under the current hero's node.
W3dNode* CurrentHeroNode()
{
    GrActor* hero = g_spyInstance ? g_spyInstance->GetHero() : nullptr;
    return hero ? hero->GetNode() : nullptr;
}

[[maybe_unused]] const bool g_heroNodeQueryInstalled = [] {
    W3dSetHeroNodeQuery(&CurrentHeroNode);
    return true;
}();

// The level script's file as the resource descriptions give it.
BkString DescribedResourceFile(const char* id)
{
    ResourceManager* resources = ResourceManager::Get();
    return resources ? resources->GetFilePath(id) : BkString();
}

GrSpy::ResourceFileFunction g_resourceFile = DescribedResourceFile;
const GrScenaricHooks* g_scenaricHooks = nullptr;

// The event kinds the scripts see, in the order the module gets them; no kind
// has the value 9.
const struct {
    const char* name;
    long value;
} kEventKinds[] = {
    {"distanceIn", 1},  {"distanceOut", 2},  {"inBox", 12},         {"see", 3},
    {"sound", 4},       {"voice", 13},       {"smell", 5},          {"fell", 6},
    {"dialog", 7},      {"collision", 8},    {"hit", 10},           {"use", 11},
    {"timer1", 256},    {"timer2", 257},     {"timer3", 258},       {"timer4", 259},
    {"contextUse", 512}, {"contextAction", 513}, {"contextTalk", 514}, {"contextNeutralise", 515},
};

void SetInteger(PyObject* module, const char* name, long value)
{
    PyObject* number = module ? PyLong_FromLong(value) : nullptr;
    if (!number || PyDict_SetItemString(PyModule_GetDict(module), name, number) < 0)
        PyErr_Clear();
    Py_XDECREF(number);
}

// A new module stored in the module table under its name; the table holds
// the only reference (borrowed result; null on failure).
PyObject* NewSystemModule(const char* name)
{
    PyObject* module = PyModule_New(name);
    if (!module || PyDict_SetItemString(PyImport_GetModuleDict(), name, module) < 0) {
        Py_XDECREF(module);
        GrPython::ReportError();
        return nullptr;
    }
    Py_DECREF(module);
    return module;
}

// Keeps a method table alive for the script functions made from it.
void ReleaseTableCapsule(PyObject* capsule)
{
    delete static_cast<std::shared_ptr<GrMethodTable>*>(PyCapsule_GetPointer(capsule, "GrMethodTable"));
}

// The spy functions of the table join `module`: each function holds the
// table (through a capsule as its self), so the table lives as long as any
// of them, whatever stage made it.
void AddMethodTable(PyObject* module, const std::shared_ptr<GrMethodTable>& table)
{
    if (!module || !table)
        return;
    auto* holder = new std::shared_ptr<GrMethodTable>(table);
    PyObject* capsule = PyCapsule_New(holder, "GrMethodTable", ReleaseTableCapsule);
    if (!capsule) {
        delete holder;
        GrPython::ReportError();
        return;
    }
    PyObject* moduleName = PyModule_GetNameObject(module);
    PyObject* dict = PyModule_GetDict(module);
    const PyMethodDef* entries = table->Entries();
    for (size_t i = 0; i < table->FunctionCount(); ++i) {
        PyObject* function = GrUthread::NewEngineFunction(entries[i], capsule, moduleName);
        if (!function || PyDict_SetItemString(dict, entries[i].ml_name, function) < 0)
            GrPython::ReportError();
        Py_XDECREF(function);
    }
    Py_XDECREF(moduleName);
    Py_DECREF(capsule);
}

// The level module's name: the file name after its folder, cut at its last point.
void SplitLevelFile(const BkString& file, BkString& folder, BkString& module)
{
    size_t slash = file.find_last_of("\\/");
    folder = slash == BkString::npos ? BkString() : file.substr(0, slash);
    module = slash == BkString::npos ? file : file.substr(slash + 1);
    size_t point = module.rfind('.');
    if (point != BkString::npos)
        module.erase(point);
}

// `from <module> import *` into __main__: the names of __all__, or every name
// that does not start with an underscore.
bool CopyPublicNames(PyObject* module, PyObject* target)
{
    PyObject* names = PyObject_GetAttrString(module, "__all__");
    if (!names) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            return false;
        PyErr_Clear();
        PyObject* dict = PyModule_GetDict(module);
        names = dict ? PyDict_Keys(dict) : nullptr;
        if (!names)
            return false;
        bool ok = true;
        for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(names); ++i) {
            PyObject* name = PyList_GET_ITEM(names, i);
            if (!PyUnicode_Check(name) || PyUnicode_READ_CHAR(name, 0) == '_')
                continue;
            PyObject* value = PyDict_GetItemWithError(dict, name);
            ok = value && PyDict_SetItem(target, name, value) == 0;
        }
        Py_DECREF(names);
        return ok;
    }
    PyObject* iterator = PyObject_GetIter(names);
    Py_DECREF(names);
    if (!iterator)
        return false;
    bool ok = true;
    while (PyObject* name = PyIter_Next(iterator)) {
        PyObject* value = ok ? PyObject_GetAttr(module, name) : nullptr;
        ok = value && PyDict_SetItem(target, name, value) == 0;
        Py_XDECREF(value);
        Py_DECREF(name);
        if (!ok)
            break;
    }
    Py_DECREF(iterator);
    return ok && !PyErr_Occurred();
}

PyObject* MainDict()
{
    PyObject* main = PyImport_AddModule("__main__");
    return main ? PyModule_GetDict(main) : nullptr;
}

}  // namespace

namespace {
// The one spy, built with the program's static objects.
GrSpy g_spy;
}  // namespace

GrSpyBase::~GrSpyBase() = default;

GrSpy::GrSpy() { g_spyInstance = this; }

GrSpy::~GrSpy()
{
    delete m_timeBudget;
    m_timeBudget = nullptr;
    delete m_retiredBudget;
    m_retiredBudget = nullptr;
    ClearQueue();
    // At program exit actors may outlive the interpreter: they give nothing back to it.
    ReleaseActors();
    if (m_scene)
        SetScene(nullptr);
    ReleaseStageResources();
    if (g_spyInstance == this)
        g_spyInstance = nullptr;
}

GrSpy* GrSpy::GetInstance() { return g_spyInstance; }

void GrSpy::SetResourceFileFunction(ResourceFileFunction function)
{
    g_resourceFile = function ? function : DescribedResourceFile;
}

void GrSpy::SetScenaricHooks(const GrScenaricHooks* hooks) { g_scenaricHooks = hooks; }

void GrSpy::SetBeginEnd(PyObject* begin, PyObject* end)
{
    m_begin.Hold(begin);
    m_end.Hold(end);
}

void GrSpy::Init(const char* levelScriptId)
{
    // A stage still open ends first, its level unloaded (its end function
    // runs in its own stage; its begin function never runs again).
    if (GrPython::StageActive())
        Shutdown();

    // The script pool (wiped only while no interpreter has used it), and
    // nothing left of an earlier stage's path finder and managers.
    BkResetPythonMemory();
    ReleaseStageResources();
    m_contextAction = 0;
    // The scheduler makes a new time budget at its first frame; a budget
    // asked for from here on (the level script's import included) is kept.
    DiscardTimeBudget();
    // Foot steps reach the actors' skills through the relay, whatever hub the
    // front end made since the last stage.
    GrFootStepRelay::Instance().Listen();

    // The interpreter (started once), and a clean slate for the stage.
    if (!GrPython::Start())
        return;
    GrPython::BeginStage();
    // The stage starts with an empty event queue: the last stage's scripts
    // may have sent events as their names went.
    ClearQueue();

    // The listener script sounds attach to.
    if (!m_listener) {
        m_listener = new Pu2dListener();
        BkRefCounted::AddRef(m_listener);
    }
    if (PuSoundManager* sounds = PuSoundManager::Instance())
        sounds->AddListener(m_listener);

    CreateSystemModules();

    // The thread state; __PythonWin__ is 0 for every script.
    m_threadState = PyThreadState_Get();
    PyObject* zero = PyLong_FromLong(0);
    if (!zero || PyDict_SetItemString(PyEval_GetBuiltins(), "__PythonWin__", zero) < 0)
        GrPython::ReportError();
    Py_XDECREF(zero);

    // The level script.
    BkString file = g_resourceFile(levelScriptId ? levelScriptId : "");
    if (!file.empty())
        ImportLevelScript(file);

    // The begin function.
    if (PyObject* begin = m_begin.Get(); begin && begin != Py_None) {
        m_stopFlag = 0;
        PyObject* result = SpyCallTimed(begin, nullptr);
        Py_XDECREF(result);
        m_begun = 1;
    }
}

void GrSpy::CreateSystemModules()
{
    // location, skills and sound are new modules; `sound` gets its script
    // functions over the stage's listener.
    m_locationModule = NewSystemModule("location");
    m_skillsModule = NewSystemModule("skills");
    m_soundModule = NewSystemModule("sound");
    PuInitScriptSoundModule(m_soundModule, m_listener);

    // Every skill, spy function and MS_ERROR_ code registers (their constants
    // join `skills`), then the status constants and the spy functions.
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    if (registry)
        registry->RegistrationList().CallAll();
    SetInteger(m_skillsModule, "MS_SUCCEEDED", 2);
    SetInteger(m_skillsModule, "MS_FAILED", 8);
    if (registry)
        AddMethodTable(m_skillsModule, registry->BuildMethodTable());

    // The hero and camera state ids.
    m_statesModule = GrPython::AddModule("states");
    GrStateConstants::ExportAll();

    // The event kinds.
    PyObject* events = GrPython::AddModule("event");
    for (const auto& kind : kEventKinds)
        SetInteger(events, kind.name, kind.value);

    // Families, resource IDs and actor kinds.
    if (GrFamilyRegistry* families = GrFamilyRegistry::Instance())
        families->ExportToModule("family");
    if (GrScriptResourceTable* resources = GrScriptResourceTable::Instance())
        resources->ExportToModule("resource");
    if (GrActorClassFactory* factory = GrActorClassFactory::Instance())
        factory->ExportToModule("actors_type");
    if (PyErr_Occurred())
        GrPython::ReportError();
}

void GrSpy::ImportLevelScript(const BkString& file)
{
    std::printf("compiling level : %s ... \n", file.c_str());
    BkString folder, module;
    SplitLevelFile(file, folder, module);
    if (!folder.empty())
        GrPython::AddScriptFolder(folder);

    PyObject* name = PyUnicode_DecodeFSDefaultAndSize(module.data(), Py_ssize_t(module.size()));
    bool valid = name && PyUnicode_IsIdentifier(name) == 1;
    if (!valid) {
        PyErr_Clear();
        Py_XDECREF(name);
        std::printf("level script name is not a module name : %s\n", module.c_str());
        return;
    }
    if (GrPython::IsReservedModuleName(module)) {
        Py_DECREF(name);
        std::printf("level script name is reserved : %s\n", module.c_str());
        return;
    }
    GrUthreadNoYield noYield;
    PyObject* level = PyImport_Import(name);
    Py_DECREF(name);
    PyObject* target = MainDict();
    if (!level || !target || !CopyPublicNames(level, target))
        GrPython::ReportErrorWithTraceback();
    Py_XDECREF(level);
}

void GrSpy::UnloadLevel()
{
    DiscardTimeBudget();
    if (PyObject* end = m_end.Get(); end && end != Py_None) {
        if (!IsStopped()) {
            PyObject* result = SpyCallTimed(end, nullptr);
            Py_XDECREF(result);
        }
    }
    m_begin.Reset();
    m_end.Reset();
    m_begun = 0;
    // Every suspended behaviour ends before the actors go.
    GrUthread::EndAll();
    ReleaseActors();
    SetScene(nullptr);
    // Last: the end function, the behaviours' clean-up and the actors'
    // finalisers may all have sent events.
    ClearQueue();
}

void GrSpy::Shutdown()
{
    UnloadLevel();
    if (m_listener) {
        PuInitScriptSoundModule(nullptr, nullptr);  // script sounds lose the listener
        if (PuSoundManager* sounds = PuSoundManager::Get())
            sounds->RemoveListener(m_listener);
        Pu2dListener* listener = m_listener;
        m_listener = nullptr;
        BkRefCounted::Release(listener);
    }
    GrPython::EndStage();
    m_threadState = nullptr;
    m_skillsModule = m_locationModule = m_statesModule = m_soundModule = nullptr;
    // The next stage registers every skill again.
    if (GrSkillRegistry* registry = GrSkillRegistry::Get())
        registry->ClearSkills();
}

void GrSpy::ReleaseStageResources()
{
    if (BkRoot* aStar = m_aStar) {
        m_aStar = nullptr;
        delete aStar;
    }
    if (BkRoot* manager = m_scenaricManager) {
        m_scenaricManager = nullptr;
        BkRefCounted::Release(manager);
    }
    if (BkRoot* dofs = m_dofManager) {
        m_dofManager = nullptr;
        BkRefCounted::Release(dofs);
    }
}

void GrSpy::SetScene(WScene* scene)
{
    if (scene)
        BkRefCounted::AddRef(scene);  // before the old one goes: it may be the same
    if (WScene* old = m_scene) {
        ReleaseStageResources();
        m_scene = nullptr;
        if (WRenderer* renderer = WRenderer::Get())
            renderer->UnregisterScene(old);
        BkRefCounted::Release(old);
    }
    m_scene = scene;
    if (scene) {
        if (WRenderer* renderer = WRenderer::Get())
            renderer->RegisterScene(scene);
    }
}

BkInt32 GrSpy::LoadLevel(const char* resourceId)
{
    if (!m_scene)
        SetScene(new WScene());
    if (m_scene->GetLevel()) {
        if (m_scenaricManager && g_scenaricHooks)
            g_scenaricHooks->setLevel(m_scenaricManager, nullptr);
        m_scene->SetLevel(nullptr);
    }
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* resource = resources && resourceId ? resources->GetLoadedResource(resourceId) : nullptr;
    W3dLevel* level = BkCast<W3dLevel>(resource);
    if (!level) {
        if (resource && resource->m_refCount <= 0)
            delete resource;  // not a level: nobody holds it
        return 0;
    }
    m_scene->SetLevel(level);
    if (m_scenaricManager && g_scenaricHooks)
        g_scenaricHooks->setLevel(m_scenaricManager, level);
    return 1;
}

BkInt32 GrSpy::LoadAStar(const char* resourceId)
{
    if (!m_scene)
        return 0;
    if (BkRoot* old = m_aStar) {
        m_aStar = nullptr;
        delete old;
    }
    ResourceManager* resources = ResourceManager::Instance();
    m_aStar = resources && resourceId ? resources->GetLoadedResource(resourceId) : nullptr;
    return m_aStar ? 1 : 0;
}

BkInt32 GrSpy::LoadScenaricData(const char* resourceId)
{
    if (!m_scene || !m_aStar)
        return 0;
    if (BkRoot* old = m_scenaricManager) {
        m_scenaricManager = nullptr;
        BkRefCounted::Release(old);
    }
    BkRoot* manager = g_scenaricHooks && resourceId ? g_scenaricHooks->create(resourceId, m_scene->GetLevel()) : nullptr;
    if (!manager)
        return 0;
    BkRefCounted::AddRef(manager);
    m_scenaricManager = manager;
    return 1;
}

BkInt32 GrSpy::LoadDofs(const char* resourceId)
{
    if (BkRoot* old = m_dofManager) {
        m_dofManager = nullptr;
        BkRefCounted::Release(old);
    }
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* dofs = resources && resourceId ? resources->GetLoadedResource(resourceId) : nullptr;
    if (!dofs)
        return 0;
    BkRefCounted::AddRef(dofs);
    m_dofManager = dofs;
    return 1;
}

BkInt32 GrSpy::AddMark(const char* name, const float matrix[16])
{
    if (!m_scenaricManager || !g_scenaricHooks)
        return 0;
    g_scenaricHooks->addMark(m_scenaricManager, name ? name : "", matrix);
    return 1;
}

void GrSpy::RegisterStateConstant(const char* name, BkInt32 value)
{
    GrSpy* spy = GetInstance();
    PyObject* states = spy ? spy->GetStatesModule() : nullptr;
    if (states && name)
        SetInteger(states, name, value);
}

void GrSpy::PythonPrint(const char* text)
{
    if (!GrPython::IsRunning() || !text)
        return;
    std::fflush(stdout);
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    PyObject* line = GrPython::NewText(text, std::strlen(text));
    bool written = out && out != Py_None && line && PyFile_WriteObject(line, out, Py_PRINT_RAW) == 0 &&
                   PyFile_WriteString("\n", out) == 0;
    Py_XDECREF(line);
    if (!written) {
        PyErr_Clear();
        std::printf("%s\n", text);
    }
}

BkInt32 GrSpy::RunScriptString(const char* text)
{
    if (!GrPython::IsRunning() || !text)
        return 0;
    GrUthreadNoYield noYield;
    PyObject* globals = MainDict();
    PyObject* result = globals ? PyRun_StringFlags(text, Py_file_input, globals, globals, nullptr) : nullptr;
    if (!result) {
        GrPython::ReportErrorWithTraceback();
        return 0;
    }
    Py_DECREF(result);
    return 1;
}

PyObject* SpyCallTimed(PyObject* callable, PyObject* argument)
{
    if (!callable || !GrPython::IsRunning())
        return nullptr;
    GrUthreadNoYield noYield;
    // The outermost timed call times the whole: a nested one neither restarts
    // nor stops the stopwatch.
    const bool timing = !SPY_RUNFUNC.m_stopwatch.m_running;
    if (timing)
        SPY_RUNFUNC.Start();
    PyObject* result = argument ? PyObject_CallOneArg(callable, argument) : PyObject_CallNoArgs(callable);
    if (timing && SPY_RUNFUNC.m_stopwatch.m_running)
        SPY_RUNFUNC.Stop();
    if (!result)
        GrPython::ReportError();
    return result;
}

BkInt32 SpyCallModuleFunction(const char* module, const char* function, PyObject* args, BkString& text)
{
    text.clear();
    if (!module || !function || !GrPython::IsRunning())
        return 0;
    GrUthreadNoYield noYield;
    PyObject* m = PyImport_ImportModule(module);
    if (!m) {
        // The module itself missing is "no text"; any other error, a missing
        // module that it imports included, is a script error.
        if (GrPython::IsMissingModuleError(module))
            PyErr_Clear();
        else
            GrPython::ReportError();
        return 0;
    }
    // Whatever the import gave (a script may put any object in the module
    // table under its name), the function is its attribute.
    PyObject* f = PyObject_GetAttrString(m, function);
    Py_DECREF(m);
    if (!f) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            PyErr_Clear();
        else
            GrPython::ReportError();
        return 0;
    }
    PyObject* result = args && PyTuple_Check(args) ? PyObject_Call(f, args, nullptr) : PyObject_CallNoArgs(f);
    Py_DECREF(f);
    if (!result) {
        GrPython::ReportError();
        return 0;
    }
    BkInt32 found = 0;
    if (PyUnicode_Check(result))
        found = GrPython::TextOf(result, text) ? 1 : 0;
    Py_DECREF(result);
    return found;
}

PyObject* SpyCreateMicrothread(PyObject* callable)
{
    if (!callable || !GrPython::IsRunning())
        return nullptr;
    PyObject* thread = GrUthread::Create(callable);
    if (!thread)
        GrPython::ReportError();
    return thread;
}

PyObject* SpyStepMicrothread(PyObject* thread)
{
    if (!thread || !GrPython::IsRunning())
        return nullptr;
    PyObject* result = GrUthread::Step(thread);
    if (!result)
        GrPython::ReportError();
    return result;
}
