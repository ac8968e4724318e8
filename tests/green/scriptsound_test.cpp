// The script module `sound`, driven from script text as a level script would.
#include "greentest.h"
#include "../purple/purple_fixtures.h"

#include "grspy.h"
#include "pulistener.h"
#include "puscriptsound.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "pybkrootobject.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <string>
#include <vector>

using namespace purple_test;

namespace {

struct ScriptSound : testing::Test {
    void SetUp() override
    {
        PuSoundManager* sounds = PuSoundManager::Instance();
        if (sounds->GetState() != kPuStateReady)
            sounds->Init();
        ASSERT_EQ(sounds->GetState(), kPuStateReady);
        RegisterSound("SCRIPT_S2DSB", ShortSound(3));
        StartBareStage();
        Script("import sound\n");
    }
    void TearDown() override { GrSpy::GetInstance()->Shutdown(); }

    Pu2dSoundSource* SourceOf(const char* name)
    {
        return BkCast<Pu2dSoundSource>(PyBkRootObject_AsBkRootPtr(MainObject(name)));
    }
};

TEST_F(ScriptSound, ModuleHoldsTheEighteenFunctions)
{
    EXPECT_EQ(Repr("sorted(n for n in dir(sound) if not n.startswith('_'))"),
              "['Create', 'Create3dOnActor', 'Create3dOnVector', 'GetDefaultFrequency', 'GetDefaultPan', "
              "'GetDefaultVolume', 'GetFrequency', 'GetPan', 'GetVolume', 'IsPlaying', 'Set3dOnActor', "
              "'Set3dOnVector', 'SetFrequency', 'SetPan', 'SetSound', 'SetVolume', 'Start', 'Stop']");
    EXPECT_EQ(PuScriptSoundListener(), GrSpy::GetInstance()->GetListener());
}

// Each row: statements run in __main__ (with `s` a bound source and `u` an
// unbound one), then an expression and its expected repr.
TEST_F(ScriptSound, FunctionsAsATable)
{
    Script("s = sound.Create()\nsound.SetSound(s, 'SCRIPT_S2DSB')\nu = sound.Create()\n");
    struct Row {
        const char* statements;
        const char* expression;
        const char* expected;
    } rows[] = {
        {"", "type(s).__name__", "'PyBkRootObject'"},
        {"", "sound.GetDefaultFrequency(s)", "22050"},
        {"", "sound.GetVolume(s) == sound.GetDefaultVolume(s)", "True"},
        {"sound.SetVolume(s, -500)", "sound.GetVolume(s)", "-500"},
        {"sound.SetVolume(s, 300)", "sound.GetVolume(s)", "0"},
        {"sound.SetVolume(s, -20000)", "sound.GetVolume(s)", "-10000"},
        {"sound.SetPan(s, 20000)", "sound.GetPan(s)", "10000"},
        {"sound.SetPan(s, -20000)", "sound.GetPan(s)", "-10000"},
        {"sound.SetPan(s, 0)", "sound.GetDefaultPan(s)", "0"},
        {"sound.SetFrequency(s, 44100)", "sound.GetFrequency(s)", "44100"},
        {"sound.SetFrequency(s, 5)", "sound.GetFrequency(s)", "100"},
        {"sound.SetFrequency(s, -5)", "sound.GetFrequency(s)", "100"},
        {"sound.SetFrequency(s, 10**6)", "sound.GetFrequency(s)", "100000"},
        {"", "sound.IsPlaying(s)", "0"},
        // An unbound source: getters give None, setters change nothing.
        {"r = sound.SetVolume(u, -100)", "(r, sound.GetVolume(u), sound.GetPan(u), sound.GetFrequency(u))",
         "(None, None, None, None)"},
        {"", "(sound.GetDefaultVolume(u), sound.GetDefaultPan(u), sound.GetDefaultFrequency(u))",
         "(None, None, None)"},
        // The 3D-named functions make and take ordinary 2D sources.
        {"a = sound.Create3dOnActor(None)", "sound.GetVolume(a)", "None"},
        {"v = sound.Create3dOnVector(vertex(1, 2, 3))", "sound.IsPlaying(v)", "0"},
        {"", "(sound.Set3dOnActor(s, 5), sound.Set3dOnVector(s, vertex(0, 0, 0)))", "(None, None)"},
    };
    for (const Row& row : rows) {
        if (*row.statements)
            Script(row.statements);
        EXPECT_EQ(Repr(row.expression), row.expected) << row.statements << " / " << row.expression;
    }
}

TEST_F(ScriptSound, StartAttachesToTheStageListenerAndUpdatesWithdrawTheRequest)
{
    PuSoundManager* sounds = PuSoundManager::Instance();
    Pu2dListener* stage = GrSpy::GetInstance()->GetListener();
    Script("s = sound.Create()\nsound.SetSound(s, 'SCRIPT_S2DSB')\nsound.Start(s)\n");
    Pu2dSoundSource* s = SourceOf("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_listener, stage);
    EXPECT_EQ(Repr("sound.IsPlaying(s)"), "1");
    sounds->Update();
    EXPECT_EQ(Repr("sound.IsPlaying(s)"), "1");
    sounds->Update();
    EXPECT_EQ(Repr("sound.IsPlaying(s)"), "0") << "the request is withdrawn while the sound plays on";

    // Stop before the first update cancels the start.
    Script("sound.Start(s)\nsound.Stop(s)\n");
    EXPECT_EQ(Repr("sound.IsPlaying(s)"), "0");
    sounds->Update();
    EXPECT_EQ(s->m_playing, 0);

    // A source on another listener stays there.
    Pu2dListener other;
    BkRefCounted::AddRef(&other);
    Script("o = sound.Create()\n");
    Pu2dSoundSource* o = SourceOf("o");
    ASSERT_EQ(other.AttachSource(o), 1);
    Script("sound.Start(o)\n");
    EXPECT_EQ(o->m_listener, &other);
    other.DetachAll();

    // An unbound source is attached and stays requested.
    Script("u = sound.Create()\nsound.Start(u)\n");
    sounds->Update();
    sounds->Update();
    EXPECT_EQ(Repr("sound.IsPlaying(u)"), "1");
    EXPECT_EQ(SourceOf("u")->m_listener, stage);
}

TEST_F(ScriptSound, WrongArgumentsFailWithClearErrors)
{
    Script("s = sound.Create()\n");
    struct Row {
        const char* statement;
        const char* error;
    } rows[] = {
        {"sound.Create3dOnVector(3)", "TypeError: Create3dOnVector: object is not a vertex"},
        {"sound.Set3dOnVector(s, 3)", "TypeError: Set3dOnVector: object is not a vertex"},
        {"sound.GetVolume(3)", "TypeError: PyBkRootObject_AsBkRootPtr with non-BkRoot-object"},
        {"sound.Start(None)", "TypeError: PyBkRootObject_AsBkRootPtr with non-BkRoot-object"},
        {"sound.SetVolume(s)", "TypeError: function takes exactly 2 arguments (1 given)"},
        {"sound.SetSound(s, 5)", "TypeError: argument 2 must be str, not int"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ErrorOf(row.statement), row.error) << row.statement;
}

TEST_F(ScriptSound, WrappedObjectOfTheWrongKindIsATypeError)
{
    // A listener wrapped by another module reaches the sound functions.
    auto* listener = new Pu2dListener();
    PyObject* w = PyBkRootObject_FromBkRootPtr(listener, nullptr);
    ASSERT_NE(w, nullptr);
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "l", w);
    Py_DECREF(w);
    // Every function that takes a source names itself in the error.
    for (const char* call : {"SetSound(l, 'X')", "Set3dOnActor(l, 0)", "Set3dOnVector(l, vertex(0, 0, 0))",
                             "Start(l)", "Stop(l)", "SetFrequency(l, 100)", "GetFrequency(l)",
                             "GetDefaultFrequency(l)", "SetVolume(l, 0)", "GetVolume(l)", "GetDefaultVolume(l)",
                             "SetPan(l, 0)", "GetPan(l)", "GetDefaultPan(l)", "IsPlaying(l)"}) {
        const std::string name(call, std::strchr(call, '(') - call);
        EXPECT_EQ(ErrorOf((std::string("sound.") + call).c_str()),
                  "TypeError: " + name + ": object is not a 2D sound source");
    }
    Script("del l\n");
}

TEST_F(ScriptSound, SourcesLiveAsLongAsTheirWrappersAndTheListener)
{
    Script("s = sound.Create()\nsound.SetSound(s, 'SCRIPT_S2DSB')\nsound.Start(s)\n");
    Pu2dSoundSource* s = SourceOf("s");
    BkRefCounted::AddRef(s);
    EXPECT_EQ(s->m_refCount, 3);  // wrapper, listener, test
    Script("del s\n");
    EXPECT_EQ(s->m_refCount, 2);
    GrSpy::GetInstance()->Shutdown();  // the stage's listener goes
    EXPECT_EQ(s->m_refCount, 1);
    EXPECT_EQ(PuScriptSoundListener(), nullptr) << "no listener kept past its stage";
    BkRefCounted::Release(s);
    // A new stage fills the module again, over its new listener.
    StartBareStage();
    EXPECT_EQ(PuScriptSoundListener(), GrSpy::GetInstance()->GetListener());
    EXPECT_EQ(Repr("__import__('sound').IsPlaying(__import__('sound').Create())"), "0");
}

// A long seeded run of script calls, manager updates and stage restarts
// against a model of each source: its wrapper, binding, attachment, request
// and playing mark. Checks the requests scripts see, the marks, the
// reference counts (wrapper + listener) and the listener's and table's
// contents, including sources whose wrappers the script dropped.
TEST_F(ScriptSound, SeededRunAgainstAModel)
{
    RegisterSound("SCRIPT2_S2DSB", ShortSound(1));
    struct Model {
        bool wrapped = true, attached = false, requested = false, playing = false;
        int bound = 0;  // 0 none, 1 SCRIPT_S2DSB, 2 SCRIPT2_S2DSB
    };
    std::vector<Model> model;
    PuSoundManager* sounds = PuSoundManager::Instance();
    Script("L = []\n");
    auto attachedCount = [&] {
        size_t n = 0;
        for (const Model& m : model)
            n += m.attached;
        return n;
    };
    std::mt19937 random(2026);
    // Index 0 names no sound: its tag is not a sound buffer's.
    const char* ids[] = {"NOT_A_SOUND", "SCRIPT_S2DSB", "SCRIPT2_S2DSB"};
    for (int step = 0; step < 3000; ++step) {
        const int op = int(random() % 100);
        const size_t n = model.size();
        const size_t i = n ? random() % n : 0;
        const std::string at = "L[" + std::to_string(i) + "]";
        const bool live = n && model[i].wrapped;
        if (op < 10 || n == 0) {
            Script("L.append(sound.Create())\n");
            model.push_back({});
        } else if (op < 25 && live) {
            const int id = int(random() % 3);
            Script(("sound.SetSound(" + at + ", '" + ids[id] + "')\n").c_str());
            Model& m = model[i];
            if (!(id != 0 && m.bound == id)) {
                m.requested = false;
                m.bound = id;
            }
        } else if (op < 45 && live) {
            Script(("sound.Start(" + at + ")\n").c_str());
            model[i].attached = model[i].requested = true;
        } else if (op < 55 && live) {
            Script(("sound.Stop(" + at + ")\n").c_str());
            model[i].requested = false;
        } else if (op < 60 && live) {
            Script((at + " = None\n").c_str());
            model[i].wrapped = false;
        } else if (op < 62) {
            // The stage ends: its listener stops and drops its sources, and
            // the script's names go with __main__.
            GrSpy::GetInstance()->Shutdown();
            StartBareStage();
            Script("import sound\nL = []\n");
            model.clear();
        } else {
            sounds->Update();
            for (Model& m : model) {
                if (!m.attached)
                    continue;
                if (m.bound && m.playing)
                    m.playing = m.requested = false;
                if (m.playing && !m.requested)
                    m.playing = false;
            }
            for (Model& m : model)
                if (m.attached && m.requested && !m.playing)
                    m.playing = true;
        }

        // Every live wrapper against its model.
        for (size_t k = 0; k < model.size(); ++k) {
            const Model& m = model[k];
            if (!m.wrapped)
                continue;
            const std::string w = "L[" + std::to_string(k) + "]";
            ASSERT_EQ(Repr(("sound.IsPlaying(" + w + ")").c_str()), m.requested ? "1" : "0") << "step " << step;
            auto* source = BkCast<Pu2dSoundSource>(PyBkRootObject_AsBkRootPtr(
                PyList_GetItem(MainObject("L"), Py_ssize_t(k))));
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(source->m_playing != 0, m.playing) << "step " << step << " source " << k;
            ASSERT_EQ(source->m_refCount, 1 + (m.attached ? 1 : 0)) << "step " << step << " source " << k;
            ASSERT_EQ(source->m_buffer != nullptr, m.bound != 0) << "step " << step << " source " << k;
        }
        // Attached sources, dropped wrappers included, are all in the
        // stage's listener and filed in the manager's table.
        Pu2dListener* stage = GrSpy::GetInstance()->GetListener();
        ASSERT_EQ(stage->Sources().size(), attachedCount()) << "step " << step;
        size_t filed = 0;
        for (const auto& [key, source] : sounds->GetTable())
            filed += source->m_listener == stage;
        ASSERT_EQ(filed, attachedCount()) << "step " << step;
    }
}

}  // namespace
