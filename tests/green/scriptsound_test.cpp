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
        {"sound.Create3dOnVector(3)", "TypeError: object is not a vertex"},
        {"sound.Set3dOnVector(s, 3)", "TypeError: object is not a vertex"},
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
    EXPECT_EQ(ErrorOf("sound.SetVolume(l, 0)"), "TypeError: object is not a 2D sound source");
    EXPECT_EQ(ErrorOf("sound.IsPlaying(l)"), "TypeError: object is not a 2D sound source");
    EXPECT_EQ(ErrorOf("sound.Start(l)"), "TypeError: object is not a 2D sound source");
    EXPECT_EQ(ErrorOf("sound.SetSound(l, 'X')"), "TypeError: object is not a 2D sound source");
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

}  // namespace
