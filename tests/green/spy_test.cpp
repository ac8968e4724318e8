/*
 * Drives the GrSpy singleton through stages and checks what the scripts see, print and leave
 * behind. A test puts script sources into an in-memory reader, calls Init with a resource ID, then
 * looks at the names in __main__, the captured output and the reader's read counts. Shutdown ends
 * a stage, and a second Init in the same test shows whether anything leaked from the first. Other
 * tests call from C++ into Python and watch references, the stopwatch and the script memory pool.
 * The interpreter and the singleton outlive a single test, so the fixture has to close the stage
 * each time.
 */
#include "greentest.h"

#include "bkmemory.h"
#include "bkmemorymanager.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "grpython.h"
#include "grpyref.h"
#include "grspy.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Resource IDs of the level scripts, as resource.dat would map them.
std::map<BkString, BkString> g_resourceFiles;

// Looks up with find rather than operator[], so an unknown ID adds no entry and yields an empty
// name. Init then prints nothing, as the NO_SUCH_ID case expects.
BkString ResourceFile(const char* id)
{
    auto it = g_resourceFiles.find(id);
    return it == g_resourceFiles.end() ? BkString() : it->second;
}

// gtest builds a new fixture for each test, so the scripts and read counts in paks start empty,
// while spy points at the one shared instance.
struct ScriptHost : testing::Test {
    MemoryScriptReader paks;
    GrSpy* spy = GrSpy::GetInstance();

    void SetUp() override
    {
        // The whole map is assigned anew, so IDs that a test adds for itself are gone in the next
        // one. The entries differ in form: backslashes, slashes, no folder, no extension, and a
        // name Python cannot import.
        g_resourceFiles = {
            {"LEVEL_ALPHA_PY", "levels\\alpha\\alpha.py"},
            {"LEVEL_BETA_PY", "levels\\beta\\beta.py"},
            {"LEVEL_GAMMA_PY", "gamma.py"},
            {"LEVEL_DELTA_PY", "levels\\delta\\delta"},
            {"LEVEL_SLASH_PY", "levels/slash/slash.py"},
            {"LEVEL_BADNAME_PY", "levels\\bad-name.py"},
        };
        GrSpy::SetResourceFileFunction(ResourceFile);
        GrPython::SetScriptReader(&paks);
        ASSERT_EQ(GrPython::Start(), 1);
    }
    void TearDown() override
    {
        // Shutdown comes first because closing a stage can still run script code, such as a
        // level's end function. The reader pointer must then be cleared, since paks is destroyed
        // along with the fixture.
        spy->Shutdown();
        GrPython::SetScriptReader(nullptr);
        GrSpy::SetResourceFileFunction(nullptr);
    }
    // Init, returning what it printed.
    std::string InitLevel(const char* id)
    {
        // Init's own result is dropped; tests judge it by this text and by what ends up in
        // __main__.
        return CaptureOut([&] { spy->Init(id); });
    }
};

TEST_F(ScriptHost, LevelScriptImportsFromItsFolderAndFillsMain)
{
    paks.files["levels\\alpha\\alpha.py"] = "import helper, common\n"
                                            "win = __PythonWin__\n"
                                            "origin = (helper.where, common.where)\n"
                                            "_private = 1\n";
    // helper exists only in the level's folder, so finding it proves that the folder is searched.
    // common exists in both places, so its value shows which place is searched first.
    paks.files["levels\\alpha\\helper.py"] = "where = 'level folder'\n";
    paks.files["common.py"] = "where = 'current folder'\n";
    paks.files["levels\\alpha\\common.py"] = "where = 'shadowed'\n";  // "." comes first
    EXPECT_EQ(InitLevel("LEVEL_ALPHA_PY"), "compiling level : levels\\alpha\\alpha.py ... \n");
    EXPECT_EQ(Repr("win, origin"), "(0, ('level folder', 'current folder'))");
    // MainObject gives nullptr for a name that __main__ lacks. The script has no __all__, so a
    // leading underscore keeps a name out.
    EXPECT_EQ(MainObject("_private"), nullptr) << "only public names are copied";
    // The path has single backslashes; repr doubles them, and the C++ literal doubles them again.
    EXPECT_EQ(Repr("__import__('sys').modules['alpha'].__file__"), "'levels\\\\alpha\\\\alpha.py'");
    EXPECT_EQ(Repr("vertex(1, 2, 3)"), "<1.000000 2.000000 3.000000>");
}

TEST_F(ScriptHost, LevelModuleNameAndFolderFromTheFileName)
{
    // _kept is listed in __all__, so it must be copied in spite of its underscore, unlike _private
    // in the test above.
    paks.files["levels\\beta\\beta.py"] = "name = __name__\n__all__ = ['name', '_kept']\n_kept = 1\n";
    paks.files["gamma.py"] = "name = __name__\n";
    paks.files["levels\\delta\\delta.py"] = "name = __name__\n";
    paks.files["levels/slash/slash.py"] = "import near\nname = near.name\n";
    paks.files["levels/slash/near.py"] = "name = 'near slash'\n";
    // The expected texts are reprs, so the inner quotes belong to them. The delta ID names a file
    // without extension, while the reader holds it as delta.py.
    const std::pair<const char*, const char*> cases[] = {
        {"LEVEL_BETA_PY", "'beta'"},
        {"LEVEL_GAMMA_PY", "'gamma'"},
        {"LEVEL_DELTA_PY", "'delta'"},  // a name without a point is imported whole
        {"LEVEL_SLASH_PY", "'near slash'"},
    };
    for (const auto& c : cases) {
        InitLevel(c.first);
        EXPECT_EQ(Repr("name"), c.second) << c.first;
        // Each case reads the same variable, so the stage is closed in between; otherwise a level
        // that failed to load could pass on the value of the one before it.
        spy->Shutdown();
    }
    InitLevel("LEVEL_BETA_PY");
    EXPECT_EQ(Repr("_kept"), "1") << "__all__ decides";
    spy->Shutdown();
    // The "compiling" line is printed before the module name is checked, so a refused name gives
    // both lines. A hyphen cannot be part of a Python identifier.
    EXPECT_EQ(InitLevel("LEVEL_BADNAME_PY"), "compiling level : levels\\bad-name.py ... \n"
                                             "level script name is not a module name : bad-name\n");
    EXPECT_EQ(InitLevel("NO_SUCH_ID"), "") << "no file: nothing printed, nothing imported";
}

TEST_F(ScriptHost, BeginAndEndFunctions)
{
    paks.files["gamma.py"] = "import scenaric\n"
                             "calls = []\n"
                             "def begin(): calls.append('begin')\n"
                             "def end(): calls.append('end')\n"
                             "scenaric.SetBeginEnd(begin, end)\n";
    // The stop is set before Init so that the check below can see the begin function clear it.
    spy->Stop();
    InitLevel("LEVEL_GAMMA_PY");
    EXPECT_EQ(spy->IsStopped(), 0) << "a begin function clears the stop";
    EXPECT_EQ(spy->IsBegun(), 1);
    GrPyRef calls;
    // Hold takes a reference of its own, so the list can still be read after UnloadLevel has run
    // the end function and let the level go.
    calls.Hold(MainObject("calls"));
    spy->UnloadLevel();
    EXPECT_EQ(spy->GetBeginFunction(), nullptr);
    EXPECT_EQ(spy->IsBegun(), 0);
    PyObject* repr = PyObject_Repr(calls.Get());
    EXPECT_STREQ(PyUnicode_AsUTF8(repr), "['begin', 'end']");
    Py_DECREF(repr);
    spy->Shutdown();

    // A stopped scheduler does not run the end function.
    InitLevel("LEVEL_GAMMA_PY");
    calls.Hold(MainObject("calls"));
    // Begin has already run inside Init, so the list holds one entry when the stop is set, and the
    // unload must add nothing to it.
    spy->Stop();
    spy->UnloadLevel();
    repr = PyObject_Repr(calls.Get());
    EXPECT_STREQ(PyUnicode_AsUTF8(repr), "['begin']");
    Py_DECREF(repr);
}

TEST_F(ScriptHost, StopSurvivesIntoALevelWithoutBeginFunction)
{
    paks.files["levels\\beta\\beta.py"] = "x = 1\n";
    // The level below registers no begin function, and Init by itself must not clear a stop made
    // earlier.
    spy->Stop();
    InitLevel("LEVEL_BETA_PY");
    EXPECT_EQ(spy->IsStopped(), 1);
}

TEST_F(ScriptHost, AnErrorInTheLevelScriptIsReportedAndInitGoesOn)
{
    paks.files["gamma.py"] = "import scenaric\n"
                             "def begin(): pass\n"
                             "scenaric.SetBeginEnd(begin, None)\n"
                             "x = 1 / 0\n";
    std::string out = InitLevel("LEVEL_GAMMA_PY");
    EXPECT_EQ(out, "compiling level : gamma.py ... \nError : <module> 4 ZeroDivisionError division by zero\n");
    EXPECT_EQ(spy->IsBegun(), 1) << "the begin function set before the error still runs";
    EXPECT_EQ(spy->RunScriptString("y = 2"), 1) << "the interpreter goes on";
}

TEST_F(ScriptHost, ASecondStageSeesNothingOfTheFirst)
{
    // The script raises a counter inside helper itself. If helper stayed loaded between stages,
    // the second run would find 1 there and report 2.
    paks.files["levels\\alpha\\alpha.py"] = "import helper, uthread, sys, builtins\n"
                                            "helper.loads += 1\n"
                                            "loads = helper.loads\n"
                                            "stage_value = 'first'\n";
    paks.files["levels\\alpha\\helper.py"] = "loads = 0\n";
    InitLevel("LEVEL_ALPHA_PY");
    EXPECT_EQ(Repr("loads"), "1");
    // Leaves damage in several places at once: a name in __main__, a setting inside uthread, an
    // added and a replaced built-in, a longer sys.path and a lost sys.stdout. The second stage is
    // checked against each of them.
    spy->RunScriptString("leftover = 1\n"
                         "uthread.setsteps(0)\n"
                         "builtins.leaked = 1\n"
                         "builtins.len = None\n"
                         "sys.path.append('elsewhere')\n"
                         "sys.stdout = None\n");
    spy->Shutdown();
    EXPECT_EQ(GrPython::ScriptFolders().size(), 0u);

    InitLevel("LEVEL_ALPHA_PY");
    EXPECT_EQ(Repr("loads"), "1") << "the level's modules ran again";
    // One read per stage: the source was fetched again and not taken from a module kept in memory.
    EXPECT_EQ(paks.reads["levels\\alpha\\helper.py"], 2);
    EXPECT_EQ(MainObject("leftover"), nullptr);
    EXPECT_EQ(Repr("'leaked' in dir(builtins), len('ab'), 'elsewhere' in sys.path, sys.stdout is None"),
              "(False, 2, False, False)");
    EXPECT_EQ(Repr("uthread.thread(lambda: 7).step()"), "7") << "a new uthread module: run value back to 200";
}

TEST_F(ScriptHost, TheGamesResourceModuleWins)
{
    // On Unix, Python has a standard module that is also called resource. Only that one has
    // getrusage, so the attribute tells which of the two was imported.
    paks.files["gamma.py"] = "import resource, sys\n"
                             "same = resource is sys.modules['resource']\n"
                             "standard = hasattr(resource, 'getrusage')\n";
    InitLevel("LEVEL_GAMMA_PY");
    EXPECT_EQ(Repr("same, standard"), "(True, False)");
    // Even once dropped from the module table, the finder answers with the host's module.
    spy->RunScriptString("del sys.modules['resource']\nimport resource as again\n");
    EXPECT_EQ(Repr("hasattr(again, 'getrusage'), again is sys.modules['resource']"), "(False, True)");
}

TEST_F(ScriptHost, RunScriptStringAndItsErrorLine)
{
    spy->Init("");
    EXPECT_EQ(spy->RunScriptString("def inner():\n    return nope\ndef outer():\n    return inner()\n"), 1);
    std::string out = CaptureOut([&] { EXPECT_EQ(spy->RunScriptString("outer()"), 0); });
    EXPECT_EQ(out, "Error : inner 2 NameError name 'nope' is not defined\n"
                   "Error : outer 4 NameError name 'nope' is not defined\n"
                   "Error : <module> 1 NameError name 'nope' is not defined\n");
    // Reporting must also consume the exception; one left pending would disturb the next call into
    // the interpreter.
    EXPECT_FALSE(PyErr_Occurred());
    // A script asking to leave the program only fails its run string.
    EXPECT_EQ(spy->RunScriptString("raise SystemExit(3)"), 0);
}

TEST_F(ScriptHost, PythonPrintWritesTheTextAsItIs)
{
    spy->Init("");
    // Holds both kinds of quotes, a triple quote and a backslash followed by n, which would break
    // or change if the text were pasted into Python source. The backslash and n must come out as
    // two characters.
    std::string odd = "say \"hi\" \\n ' \"\"\" end";
    std::string out = CaptureOut([&] { spy->PythonPrint(odd.c_str()); });
    EXPECT_EQ(out, odd + "\n");
    // A long text must arrive whole, with nothing cut off.
    std::string lengthy(3000, 'x');
    out = CaptureOut([&] { spy->PythonPrint(lengthy.c_str()); });
    EXPECT_EQ(out, lengthy + "\n");
}

TEST_F(ScriptHost, ScriptCallFunctions)
{
    paks.files["spyServices.py"] = "def GetInfo(a): return 'info %d' % a\n"
                                   "def NotText(): return 3\n"
                                   "def Fails(): return {}['k']\n";
    spy->Init("");
    // Starts with a value so that the checks can see it replaced on success and emptied after a
    // failure.
    BkString text = "old";
    // The parentheses in the format build a one-element tuple, the argument list of the call. The
    // caller keeps its reference and gives it back below.
    PyObject* args = Py_BuildValue("(i)", 3);
    EXPECT_EQ(SpyCallModuleFunction("spyServices", "GetInfo", args, text), 1);
    EXPECT_EQ(text, "info 3");
    Py_DECREF(args);
    // Three quiet failures: a result that is not text, a function that does not exist and a module
    // that does not exist. Each returns 0 and prints nothing.
    std::string out = CaptureOut([&] {
        EXPECT_EQ(SpyCallModuleFunction("spyServices", "NotText", nullptr, text), 0);
        EXPECT_EQ(SpyCallModuleFunction("spyServices", "Missing", nullptr, text), 0);
        EXPECT_EQ(SpyCallModuleFunction("noSuchModule", "GetInfo", nullptr, text), 0);
    });
    EXPECT_EQ(out, "") << "missing modules and functions are no text, not errors";
    EXPECT_EQ(text, "");
    out = CaptureOut([&] { EXPECT_EQ(SpyCallModuleFunction("spyServices", "Fails", nullptr, text), 0); });
    EXPECT_EQ(out, "Error : Fails 3 KeyError 'k'\n");

    spy->RunScriptString("def double(x): return x * 2\ndef broken(): return 1 / 0\n");
    PyObject* two = PyLong_FromLong(2);
    // The counter belongs to a global profiler node that other calls may already have raised, so
    // only the difference is checked.
    const BkInt32 starts = SPY_RUNFUNC.m_startCount;
    // The argument is passed as a plain object, not as a tuple; a null argument, as for broken
    // below, calls the function without any.
    PyObject* r = SpyCallTimed(MainObject("double"), two);
    EXPECT_EQ(PyLong_AsLong(r), 4);
    EXPECT_EQ(SPY_RUNFUNC.m_startCount, starts + 1) << "timed under SPY_RUNFUNC";
    EXPECT_EQ(SPY_RUNFUNC.m_stopwatch.m_running, 0);
    Py_XDECREF(r);
    Py_DECREF(two);
    out = CaptureOut([&] { EXPECT_EQ(SpyCallTimed(MainObject("broken"), nullptr), nullptr); });
    EXPECT_EQ(out, "Error : broken 2 ZeroDivisionError division by zero\n");
    EXPECT_FALSE(PyErr_Occurred());

    // None cannot be called, so no microthread is made, and no exception may stay pending. What
    // gets printed is not compared.
    out = CaptureOut([&] { EXPECT_EQ(SpyCreateMicrothread(Py_None), nullptr); });
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ScriptHost, ModuleFunctionsOfWhateverTheImportGives)
{
    // A module that puts another object in the module table under its name.
    paks.files["spyServices.py"] = "import sys\n"
                                   "class Services:\n"
                                   "    def GetInfo(self, a): return 'object %d' % a\n"
                                   "sys.modules[__name__] = Services()\n";
    // A module whose own import fails is a script error, not a missing module.
    paks.files["brokenServices.py"] = "import noSuchHelper\n";
    spy->Init("");
    BkString text;
    PyObject* args = Py_BuildValue("(i)", 3);
    std::string out = CaptureOut([&] {
        // The import returns the Services instance, so GetInfo is a bound method and takes only
        // the 3 from the tuple. This works only if the function is looked up as an attribute of
        // whatever the import gave.
        EXPECT_EQ(SpyCallModuleFunction("spyServices", "GetInfo", args, text), 1);
        EXPECT_EQ(text, "object 3");
        EXPECT_EQ(SpyCallModuleFunction("spyServices", "Missing", args, text), 0);
    });
    Py_DECREF(args);
    EXPECT_EQ(out, "");
    // A module that is absent and one whose own import fails both raise ModuleNotFoundError, so
    // the exception type alone cannot separate them. Only the second may be reported.
    out = CaptureOut([&] { EXPECT_EQ(SpyCallModuleFunction("brokenServices", "GetInfo", nullptr, text), 0); });
    EXPECT_EQ(out, "Error : <module> 1 ModuleNotFoundError No module named 'noSuchHelper'\n");
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ScriptHost, InitWhileAStageIsOpenUnloadsItsLevelFirst)
{
    // The functions write to the engine's log on the C++ side, which stays readable after the
    // level's Python objects are gone.
    paks.files["levels\\alpha\\alpha.py"] = "import scenaric\n"
                                            "scenaric.SetBeginEnd(lambda: scenaric.Log('begin alpha'),\n"
                                            "                     lambda: scenaric.Log('end alpha'))\n";
    paks.files["levels\\beta\\beta.py"] = "x = 1\n";
    EngineLog().clear();
    InitLevel("LEVEL_ALPHA_PY");
    // There is no Shutdown in between, so this Init has to run alpha's end function itself and
    // then forget it.
    InitLevel("LEVEL_BETA_PY");
    EXPECT_EQ(EngineLog(), (std::vector<std::string>{"begin alpha", "end alpha"}));
    EXPECT_EQ(spy->GetEndFunction(), nullptr);
    EXPECT_EQ(Repr("x"), "1");
    spy->Shutdown();
    EXPECT_EQ(EngineLog().size(), 2u) << "alpha's end function does not run in beta's stage";
}

TEST_F(ScriptHost, ALevelNamedLikeAStandardModule)
{
    g_resourceFiles["LEVEL_TYPES_PY"] = "levels\\types\\types.py";
    g_resourceFiles["LEVEL_SYS_PY"] = "levels\\sys\\sys.py";
    paks.files["levels\\types\\types.py"] = "import greenlet\n"
                                            "name = 'game types'\n"
                                            "helper = greenlet.name\n";
    paks.files["levels\\types\\greenlet.py"] = "name = 'game greenlet'\n";
    paks.files["levels\\sys\\sys.py"] = "name = 'game sys'\n";
    // gc is compiled into the interpreter, so this file must lose to the built-in module, whereas
    // the game's types and greenlet win over theirs.
    paks.files["gc.py"] = "name = 'game gc'\n";
    // The reference is kept across the stage. That keeps the object alive, so the pointer
    // comparison further down cannot match a new module that happens to sit at the same address.
    PyObject* standardTypes = PyImport_ImportModule("types");
    EXPECT_EQ(InitLevel("LEVEL_TYPES_PY"), "compiling level : levels\\types\\types.py ... \n");
    EXPECT_EQ(Repr("name, helper"), "('game types', 'game greenlet')");
    EXPECT_EQ(paks.reads["levels\\types\\types.py"], 1) << "read through the reader, so a pak being built captures it";
    EXPECT_EQ(ErrorOf("import gc\ngc.name"), "AttributeError: module 'gc' has no attribute 'name'")
        << "the interpreter's compiled-in modules are reserved";
    spy->Shutdown();

    spy->Init("");
    PyObject* types = PyImport_ImportModule("types");
    EXPECT_EQ(types, standardTypes) << "the standard module is back";
    Py_XDECREF(types);
    Py_DECREF(standardTypes);
    EXPECT_EQ(Repr("hasattr(__import__('greenlet'), 'getcurrent')"), "True");
    spy->Shutdown();

    // sys is refused after the "compiling" line, and the level script does not run, so its name
    // never reaches __main__.
    EXPECT_EQ(InitLevel("LEVEL_SYS_PY"), "compiling level : levels\\sys\\sys.py ... \n"
                                         "level script name is reserved : sys\n");
    EXPECT_EQ(MainObject("name"), nullptr);
}

TEST_F(ScriptHost, TheCleanSlateRestoresSysAndDropsWhatAStageLoaded)
{
    // A real folder is used here instead of the reader, so that Python's own path search loads the
    // module and caches the folder. The process ID keeps parallel runs apart.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("vantrel_slate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch / "extra.py") << "value = 'fresh'\n";
    spy->Init("");
    // The starting values are recorded rather than written out, since they depend on the
    // interpreter.
    const std::string limit = Repr("__import__('sys').getrecursionlimit()");
    const std::string hooks = Repr("len(__import__('sys').path_hooks)");
    // sys.path is replaced in the last line because json and extra still have to be found through
    // it.
    const std::string script = "import sys, json\n"
                               "sys.path.insert(0, r'" + scratch.string() + "')\n"
                               "import extra\n"
                               "extra.value = 'changed'\n"
                               "sys.path_hooks.append(lambda path: None)\n"
                               "sys.setrecursionlimit(321)\n"
                               "sys.dont_write_bytecode = False\n"
                               "sys.settrace(lambda *a: None)\n"
                               "sys.modules['types'] = None\n"
                               "sys.path = ['nowhere']\n";
    EXPECT_EQ(spy->RunScriptString(script.c_str()), 1);
    spy->Shutdown();

    spy->Init("");
    EXPECT_EQ(Repr("__import__('sys').getrecursionlimit()"), limit);
    EXPECT_EQ(Repr("len(__import__('sys').path_hooks)"), hooks);
    // Repr takes a single expression, so a lambda gathers the eight answers in one tuple. The
    // fifth is True because the bytecode switch, which the script turned off, must be set again;
    // the seventh shows that types is no longer None.
    const std::string gone = "(lambda sys, folder: (folder in sys.path, folder in sys.path_importer_cache,"
                             " 'extra' in sys.modules, 'json' in sys.modules, sys.dont_write_bytecode,"
                             " sys.gettrace(), sys.modules['types'] is not None, 'nowhere' in sys.path))"
                             "(__import__('sys'), r'" + scratch.string() + "')";
    EXPECT_EQ(Repr(gone.c_str()), "(False, False, False, False, True, None, True, False)");
    std::filesystem::remove_all(scratch);
}

TEST_F(ScriptHost, GameScriptsCompileWhateverScriptsDoToTheBuiltIns)
{
    paks.files["first.py"] = "value = 1\n";
    paks.files["second.py"] = "value = 2\n";
    spy->Init("");
    // first is imported while compile is missing, and second while it is a function returning
    // None. An importer that looked compile up in builtins at that moment would fail both times.
    EXPECT_EQ(spy->RunScriptString("import builtins\n"
                                   "del builtins.compile\n"
                                   "import first\n"
                                   "builtins.compile = lambda *args, **kwargs: None\n"
                                   "import second\n"
                                   "values = first.value, second.value\n"),
              1);
    EXPECT_EQ(Repr("values"), "(1, 2)");
}

TEST_F(ScriptHost, OnlyPlainModuleNamesReachTheScriptFolders)
{
    // The reader really holds a file under each of these names, so an importer that simply added
    // .py to the name would succeed.
    paks.files["/etc/secret.py"] = "x = 1\n";
    paks.files["sub\\secret.py"] = "x = 1\n";
    paks.files["sub/secret.py"] = "x = 1\n";
    spy->Init("");
    for (const char* name : {"/etc/secret", "sub\\\\secret", "sub/secret"}) {
        const std::string line = std::string("import importlib\nimportlib.import_module('") + name + "')\n";
        // rfind with position 0 matches only at the start of the text, so this checks the prefix
        // and ignores the rest of the message.
        EXPECT_EQ(ErrorOf(line.c_str()).rfind("ModuleNotFoundError: ", 0), 0u) << name;
    }
    EXPECT_TRUE(paks.reads.empty());
}

TEST_F(ScriptHost, ANestedTimedCallLeavesTheOuterStopwatchRunning)
{
    // Static because a Python function object keeps a pointer to its definition instead of a copy.
    static PyMethodDef nested = {
        "nested",
        [](PyObject*, PyObject* inner) -> PyObject* {
            // Runs a complete timed call while the outer one is still in progress, then reports
            // whether the shared stopwatch is still running.
            Py_XDECREF(SpyCallTimed(inner, nullptr));
            return PyBool_FromLong(SPY_RUNFUNC.m_stopwatch.m_running);
        },
        METH_O, nullptr};
    spy->Init("");
    spy->RunScriptString("def inner(): return 1\n");
    PyObject* outer = PyCFunction_New(&nested, nullptr);
    PyObject* running = SpyCallTimed(outer, MainObject("inner"));
    EXPECT_EQ(running, Py_True) << "the inner call stopped the outer call's stopwatch";
    EXPECT_EQ(SPY_RUNFUNC.m_stopwatch.m_running, 0);
    Py_XDECREF(running);
    Py_DECREF(outer);
}

// What a __del__ stores through the holder that is releasing it stays held.
TEST_F(ScriptHost, AReferenceStoredWhileTheHolderReleasesStaysHeld)
{
    // The lambda below must convert to a plain C function pointer, so it can capture nothing and
    // reaches the holder through this static.
    static GrPyRef* holder = nullptr;
    static PyMethodDef store = {
        "store",
        [](PyObject*, PyObject* object) -> PyObject* {
            holder->Hold(object);
            Py_RETURN_NONE;
        },
        METH_O, nullptr};
    GrPyRef ref;
    holder = &ref;
    spy->Init("");
    PyObject* function = PyCFunction_New(&store, nullptr);
    // The dictionary takes its own reference, so the one from PyCFunction_New is given back right
    // after. The module and its dictionary are borrowed and must not be released.
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "store", function);
    Py_DECREF(function);
    spy->RunScriptString("class Stores:\n"
                         "    def __init__(self, text): self.text = text\n"
                         "    def __del__(self): store([self.text])\n");
    for (const char* step : {"reset", "adopt"}) {
        // Adopt takes over the only reference, so letting go of the object runs __del__ at once,
        // which calls Hold on the same holder in the middle of its release. In the second round
        // the result must be ['adopt'], not the empty list being adopted.
        PyObject* stores = PyObject_CallFunction(MainObject("Stores"), "s", step);
        ref.Adopt(stores);
        if (std::string(step) == "reset")
            ref.Reset();
        else
            ref.Adopt(PyList_New(0));
        ASSERT_NE(ref.Get(), nullptr) << step;
        PyObject* repr = PyObject_Repr(ref.Get());
        EXPECT_EQ(std::string(PyUnicode_AsUTF8(repr)), std::string("['") + step + "']");
        Py_DECREF(repr);
    }
    ref.Reset();
    holder = nullptr;
}

TEST_F(ScriptHost, EngineTextsPassThroughAsTheirBytes)
{
    // Python's surrogateescape rule turns an undecodable byte into a code point from U+DC80 to
    // U+DCFF, so U+DCE9 stands for the byte E9 and must come back as that one byte.
    paks.files["texts.py"] = "def Latin(): return 'caf\\udce9'\n"
                             "def Accented(): return 'caf\xc3\xa9'\n";
    spy->Init("");
    // The first text is not valid UTF-8 and the second is; both must come out byte for byte.
    for (const char* text : {"caf\xe9", "caf\xc3\xa9"}) {
        std::string out = CaptureOut([&] { spy->PythonPrint(text); });
        EXPECT_EQ(out, std::string(text) + "\n");
    }
    BkString text;
    EXPECT_EQ(SpyCallModuleFunction("texts", "Latin", nullptr, text), 1);
    EXPECT_EQ(text, "caf\xe9");
    EXPECT_EQ(SpyCallModuleFunction("texts", "Accented", nullptr, text), 1);
    EXPECT_EQ(text, "caf\xc3\xa9");
}

TEST_F(ScriptHost, InterpreterMemoryStaysInThePinnedScriptPool)
{
    spy->Init("");
    EXPECT_EQ(BkPythonMemoryPinned(), 1);
    const int blocks = BkScriptPool().AllocatedBlocks();
    EXPECT_GT(blocks, 100) << "the interpreter's heap is in the pool";
    // With an interpreter alive, the reset may clear the counters only. The block count must not
    // change, because those blocks hold live Python objects.
    BkResetPythonMemory();
    EXPECT_EQ(BkScriptPool().AllocatedBlocks(), blocks) << "a live interpreter's memory is not wiped";
    EXPECT_EQ(BkScriptPool().NormalMallocs(), 0) << "only the statistics start again";
    EXPECT_EQ(spy->RunScriptString("big = [str(i) for i in range(20000)]"), 1);
    EXPECT_GT(BkScriptPool().NormalMallocs(), 0);
}

using ScriptHostDeathTest = ScriptHost;

TEST_F(ScriptHostDeathTest, NoReferenceIsGivenBackAfterFinalisation)
{
    // The body runs in a child process, so finalising there leaves the interpreter of the other
    // tests alone. Exit code 2 means that the holder kept its pointer or the interpreter still
    // ran, and a crash fails the exit check as well.
    EXPECT_EXIT(
        {
            spy->Init("");
            GrPyRef held;
            held.Adopt(PyList_New(0));
            spy->Shutdown();
            GrPython::Finalize();
            if (held.Get() != nullptr || GrPython::IsRunning())
                std::exit(2);
            held.Reset();  // dropped: the interpreter is gone
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
