// The module's table, its shared rules and the functions that put actors
// under the scheduler.
#include "scenarictest.h"

#include "script/kescenaric.h"

#include "camera/kecamera.h"

#include "granimactor.h"
#include "grcamera.h"
#include "grdof.h"
#include "gruthread.h"
#include "skillstandin.h"
#include "w3danimobject.h"
#include "w3dnode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These tests look at both ends of a call: the Python object by its name in the main module, and
// the actor in the scheduler's lists, which spy lets them read.
struct Scenaric : ScenaricTest {
    // Creates a GrDof actor for each name (module-level objects).
    void Create(std::initializer_list<const char*> names)
    {
        // The name is bound to a new Actor object first, because CreateActor links the actor to an
        // object it is given. The final None means no state change function.
        for (const char* name : names)
            Script((std::string(name) + " = Actor()\nscenaric.CreateActor(" + name + ", actors_type.GrDof, None)\n").c_str());
    }
    bool Contains(const std::vector<GrActor*>& list, GrActor* actor)
    {
        return std::find(list.begin(), list.end(), actor) != list.end();
    }
};

}  // namespace

TEST_F(Scenaric, TheTableHoldsEveryEntryInOrderWithItsFormat)
{
    // The other checks depend on this count: valid indices run from 0 to 124, and 125 is the first
    // one past the end, which must give a null name.
    ASSERT_EQ(KeScenaricEntryCount(), 125);
    EXPECT_STREQ(KeScenaricEntryName(0), "Next");
    EXPECT_STREQ(KeScenaricEntryName(124), "SetBoarcontrolTimerBlink");
    EXPECT_EQ(KeScenaricEntryName(125), nullptr);
    // Odd names and formats that name another function are kept.
    EXPECT_STREQ(KeScenaricEntryFormat(1), "OOOO:StartingDebug");
    EXPECT_STREQ(KeScenaricEntryFormat(5), "OO:SetPosition");
    EXPECT_STREQ(KeScenaricEntryFormat(59), "s:Create2dSound needs a resourceid");
    EXPECT_STREQ(KeScenaricEntryName(117), "PrealoadStageData");
    EXPECT_STREQ(KeScenaricEntryFormat(115), "Of:GetActorsInRange");
    EXPECT_EQ(KeScenaricEntryFormat(42), nullptr);  // LevelComplete: any arguments
    for (BkInt32 i = 0; i < KeScenaricEntryCount(); ++i) {
        const std::string name = KeScenaricEntryName(i);
        EXPECT_EQ(Repr(("callable(scenaric." + name + ")").c_str()), "True") << name;
        // The entries carry no doc string, so Python shows None for it.
        EXPECT_EQ(Repr(("scenaric." + name + ".__doc__").c_str()), "None") << name;
    }
    // Together with the loop above this shows that the module holds the table's names and no
    // others. Two entries with one name would also fail here, since dir lists a name once and the
    // number would drop below 125.
    EXPECT_EQ(Repr("len([n for n in dir(scenaric) if not n.startswith('__')])"), "125");
}

TEST_F(Scenaric, AWrongArgumentCountNamesTheFormatsText)
{
    for (BkInt32 i = 0; i < KeScenaricEntryCount(); ++i) {
        const char* format = KeScenaricEntryFormat(i);
        // A null format means that the entry takes whatever it is given, so it has no wrong count.
        if (!format)
            continue;
        const std::string name = KeScenaricEntryName(i);
        // Seven arguments are meant to be more than a format accepts; the longest ones checked
        // above, such as OOOO, take four.
        const std::string error = ErrorOf(("scenaric." + name + "(1, 2, 3, 4, 5, 6, 7)").c_str());
        // Python puts the text after the colon into its message. For "s:Create2dSound needs a
        // resourceid" that is "Create2dSound needs a resourceid". A format must therefore have a
        // colon, or the pointer arithmetic here starts from null.
        const std::string shown = std::string(std::strchr(format, ':') + 1);
        // rfind with position 0 tests whether the text begins with the prefix.
        EXPECT_EQ(error.rfind("TypeError: ", 0), 0u) << name << ": " << error;
        EXPECT_NE(error.find(shown), std::string::npos) << name << ": " << error;
    }
}

TEST_F(Scenaric, EntriesWithoutAFormatTakeAnyArguments)
{
    // Compared by identity: both calls return the same token object, whatever the arguments are.
    EXPECT_EQ(Repr("scenaric.Next(1, 'two', None) is scenaric.Next()"), "True");
    for (const char* call : {"scenaric.GetGameTime(1, 2)", "scenaric.LevelComplete('x')", "scenaric.SaveOpen(1, 2, 3)",
                             "scenaric.StripsAppear(None)"}) {
        // These calls may fail for other reasons in this bare stage. What is ruled out is a
        // TypeError, the sign that the arguments were refused.
        const std::string error = ErrorOf(call);
        EXPECT_EQ(error.find("TypeError"), std::string::npos) << call << ": " << error;
    }
}

TEST_F(Scenaric, NextAtTheTopLevelReturnsTheUnwindTokenAndSuspendsABehaviour)
{
    EXPECT_EQ(MainObject("scenaric") != nullptr, true);
    Script("token = scenaric.Next()\n");
    // Outside a behaviour there is nothing to suspend, so Next hands back the token itself.
    EXPECT_EQ(MainObject("token"), GrUthread::UnwindToken());
    Create({"a"});
    Script("steps = []\n"
           "def walk():\n"
           "    while True:\n"
           "        steps.append(scenaric.Next())\n"
           "scenaric.SetExecute(a, walk)\n");
    // Four frames give two entries. The first passes before the behaviour runs, the second runs it
    // up to its first Next, and the third and fourth each come back from a Next and append its
    // result.
    Frames(4);
    // The first visit starts the thread, each later one resumes it once; Next gives None.
    EXPECT_EQ(Repr("steps"), "[None, None]");
}

TEST_F(Scenaric, CreateActorChecksTheCallableAndTheKindBeforeAnythingIsMade)
{
    // The expected text is compared as a prefix. Where it is the bare "TypeError", the rest of the
    // message is left open.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.CreateActor(o, actors_type.GrDof, 5)", "TypeError: parameter must be callable"},
        {"scenaric.CreateActor(o, 9999, None)", "TypeError: Actor creation failed"},
        {"scenaric.CreateActor(o, actors_type.GrDof)", "TypeError"},
        {"scenaric.CreateActor(o, 'GrDof', None)", "TypeError"},
        {"scenaric.CreateActor(Slotted(), actors_type.GrDof, None)", "TypeError"},
        // A camera that cannot be linked leaves the scheduler's camera as it was.
        {"scenaric.CreateActor(Slotted(), actors_type.KeCamera, None)", "TypeError"},
    };
    // Instances of Slotted have no dict and one fixed slot, so the link to an actor cannot be
    // stored on them. This makes the call fail at a later step than a bad callable or a bad kind
    // does.
    Script("o = Actor()\n"
           "class Slotted:\n"
           "    __slots__ = ('x',)\n");
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.call);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.call << ": " << error;
        // After each refused call nothing may remain: no actor in the scheduler, no link on o and
        // no camera set.
        EXPECT_EQ(ActiveCount(), 0u) << c.call;
        EXPECT_EQ(ActorOf("o"), nullptr) << c.call;
        EXPECT_EQ(spy->GetCamera(), nullptr) << c.call;
    }
    EXPECT_EQ(Repr("scenaric.CreateActor(o, actors_type.GrDof, None)"), "None");
    GrActor* actor = ActorOf("o");
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(BkIsKindOf<GrDof>(actor));
    // The link goes both ways, from the script object to the actor and back.
    EXPECT_EQ(actor->GetScriptObject(), MainObject("o"));
    // A None from the script is stored as the None object, not as a null pointer.
    EXPECT_EQ(actor->GetStateChange(), Py_None);
    EXPECT_EQ(spy->GetActiveActors(), std::vector<GrActor*>{actor});
}

TEST_F(Scenaric, CreateActorTwiceWithOneObjectRepointsItAndKeepsBoth)
{
    Script("o = Actor()\n"
           "def control(): return 0\n"
           "scenaric.CreateActor(o, actors_type.GrDof, control)\n");
    // Kept for comparison, because after the next call the name o leads to another actor.
    GrActor* first = ActorOf("o");
    Script("scenaric.CreateActor(o, actors_type.GrDof, None)\n");
    GrActor* second = ActorOf("o");
    EXPECT_NE(first, second);
    ASSERT_EQ(ActiveCount(), 2u);
    // The first actor stays in the scheduler with its own control function. Only the script
    // object's link has moved, so scripts can no longer reach the first actor through o.
    EXPECT_EQ(spy->GetActiveActors()[0], first);
    EXPECT_EQ(first->GetStateChange(), MainObject("control"));
    EXPECT_EQ(second->GetStateChange(), Py_None);
}

TEST_F(Scenaric, EveryActorFunctionRefusesANonActorAndADeadActor)
{
    // Each text is a printf format whose %s is replaced by the argument under test; further
    // arguments are valid ones, so that the actor is what gets refused.
    const char* const calls[] = {
        "scenaric.DeleteActor(%s)",         "scenaric.RemoveActorFromGreen(%s)",   "scenaric.AddActorToGreen(%s)",
        "scenaric.SetExecute(%s, None)",    "scenaric.SetControl(%s, None)",       "scenaric.NeedStateUpdate(%s)",
        "scenaric.SetFamily(%s, 4)",        "scenaric.GetFamily(%s)",              "scenaric.RemoveActorFromUpdating(%s)",
        "scenaric.AddActorToUpdating(%s)",
    };
    Create({"dead"});
    Script("scenaric.DeleteActor(dead)\n");
    ASSERT_EQ(ActorOf("dead"), nullptr);  // the scheduler held the only reference
    for (const char* call : calls) {
        // The four are an object whose actor is gone, one that never had an actor, None, and a
        // number. They share one message here, while the hit point functions have a separate one
        // for None.
        for (const char* argument : {"dead", "Actor()", "None", "5"}) {
            char text[200];
            std::snprintf(text, sizeof text, call, argument);
            // For the dead object this depends on the link being emptied when the actor goes, so
            // that the script cannot reach freed memory through it.
            EXPECT_EQ(ErrorOf(text), "TypeError: Actor is invalid") << text;
        }
    }
}

TEST_F(Scenaric, DeleteActorFromInsideItsOwnBehaviour)
{
    Create({"a", "b"});
    Script("log = []\n"
           "def leave():\n"
           "    log.append('before')\n"
           "    scenaric.DeleteActor(a)\n"
           "    log.append('after')\n"
           "    scenaric.Next()\n"
           "    log.append('never')\n"
           "scenaric.SetExecute(a, leave)\n");
    // More frames than the behaviour needs, so a wrong resumption after Next would have time to
    // append 'never'.
    Frames(4);
    // The deletion does not cut the running function short: it goes on to its next suspension and
    // is not resumed after that.
    EXPECT_EQ(Repr("log"), "['before', 'after']");
    EXPECT_EQ(ActorOf("a"), nullptr);
    // The one left is b, which the deletion of its neighbour during the frame must not disturb.
    EXPECT_EQ(ActiveCount(), 1u);
    EXPECT_EQ(ErrorOf("scenaric.GetFamily(a)"), "TypeError: Actor is invalid");
}

TEST_F(Scenaric, BehaviourAndControlAreStoredClearedAndChecked)
{
    Create({"a"});
    Script("calls = []\n"
           "def control():\n"
           "    calls.append('control')\n"
           "    return 1\n"
           "def behaviour():\n"
           "    while True:\n"
           "        calls.append('step')\n"
           "        scenaric.Next()\n"
           "scenaric.SetControl(a, control)\n"
           "scenaric.SetExecute(a, behaviour)\n");
    GrActor* a = ActorOf("a");
    EXPECT_EQ(a->GetBehaviour(), MainObject("behaviour"));
    // The two setters word the same refusal differently, and scripts see the texts as they are
    // here.
    EXPECT_EQ(ErrorOf("scenaric.SetExecute(a, 5)"), "TypeError: parameter must be callable");
    EXPECT_EQ(ErrorOf("scenaric.SetControl(a, 'x')"), "TypeError: parameter must be callable (parameter 2)");
    // The callable is checked before the old one is let go, so a refused call leaves the actor
    // with working functions.
    EXPECT_EQ(a->GetBehaviour(), MainObject("behaviour"));  // errors change nothing
    EXPECT_EQ(a->GetStateChange(), MainObject("control"));
    Frames(3);
    // The control function takes the first frame and the behaviour runs in the two after it.
    EXPECT_EQ(Repr("calls"), "['control', 'step', 'step']");
    Script("calls[:] = []\nscenaric.NeedStateUpdate(a)\n");
    // The call only marks the actor; control is not run before the next frame.
    EXPECT_EQ(a->m_stateUpdatePending, 1);
    Frames(1);
    // One frame gives control and no step.
    EXPECT_EQ(Repr("calls"), "['control']");  // the state change restarts the behaviour next visit
    // Both functions are taken away while an update is asked for, so the visit has to cope with a
    // pending state change that has nothing to call.
    Script("scenaric.SetExecute(a, None)\nscenaric.SetControl(a, None)\ncalls[:] = []\n"
           "scenaric.NeedStateUpdate(a)\n");
    Frames(3);
    EXPECT_EQ(Repr("calls"), "[]");
    // Cleared means the None object here too.
    EXPECT_EQ(a->GetBehaviour(), Py_None);
    EXPECT_EQ(a->GetStateChange(), Py_None);
}

TEST_F(Scenaric, TheSchedulerTakesActorsOutAndBackAndFilesThemByFamily)
{
    Create({"a"});
    GrActor* a = ActorOf("a");
    // Without this hold, taking the actor from the scheduler would drop the last reference and
    // free it, and the checks below would read a dead pointer.
    GrActorHold hold(a);
    Script("scenaric.SetFamily(a, family.HeroEnemyFamily)\n");
    // 4 is the value of family.HeroEnemyFamily.
    EXPECT_EQ(Repr("scenaric.GetFamily(a)"), "4");
    EXPECT_TRUE(Contains(spy->GetEnemies(), a));
    Script("scenaric.RemoveActorFromGreen(a)\n");
    EXPECT_EQ(ActiveCount(), 0u);
    // Leaving the scheduler also takes the actor off the family list; a leftover entry there would
    // outlive the scheduler's reference.
    EXPECT_TRUE(spy->GetEnemies().empty());
    EXPECT_EQ(ActorOf("a"), a);  // the slot is not changed
    // Added twice on purpose: the second call must not list the actor again. The family is kept on
    // the actor, which is how it gets back among the enemies without a new SetFamily.
    Script("scenaric.AddActorToGreen(a)\nscenaric.AddActorToGreen(a)\n");
    EXPECT_EQ(ActiveCount(), 1u);
    EXPECT_TRUE(Contains(spy->GetEnemies(), a));
}

TEST_F(Scenaric, SetBeginEndHandsBothObjectsToTheScheduler)
{
    Script("def begin(): pass\n"
           "scenaric.SetBeginEnd(begin, None)\n");
    EXPECT_EQ(spy->GetBeginFunction(), MainObject("begin"));
    // The missing end function is kept as the None object, like the actors' cleared functions.
    EXPECT_EQ(spy->GetEndFunction(), Py_None);
}

TEST_F(Scenaric, UpdatingTakesTheNodeOutOfTheSceneAndTheActorOutOfTheVisits)
{
    Create({"a"});
    // The cast is unchecked; it holds because Create makes GrDof actors.
    auto* dof = static_cast<GrDof*>(ActorOf("a"));
    W3dNode* node = skilltest::FrameNode::Create();
    dof->SetNode(node);
    W3dNode* root = scene->GetRootNode();
    // The node has to hang in the scene first, or there would be no parent for the removal to take
    // it from.
    root->AddChild(node, root->GetFrame());
    Script("steps = []\n"
           "def walk():\n"
           "    while True:\n"
           "        steps.append(1)\n"
           "        scenaric.Next()\n"
           "scenaric.SetExecute(a, walk)\n");
    // Two frames make one step, as the first one passes before the behaviour runs.
    Frames(2);
    Script("scenaric.RemoveActorFromUpdating(a)\n");
    EXPECT_EQ(node->GetParent(), nullptr);
    // The actor leaves the visits by this flag, while the script object stays linked to it.
    EXPECT_EQ(dof->m_inActiveList, 0);
    Frames(3);
    // Three more frames and still one step.
    EXPECT_EQ(Repr("len(steps)"), "1");
    // Without a parent: no node operation, no failure.
    EXPECT_EQ(Repr("scenaric.RemoveActorFromUpdating(a)"), "None");
    Script("scenaric.AddActorToUpdating(a)\n");
    // The node comes back under the scene's root.
    EXPECT_EQ(node->GetParent(), root);
    EXPECT_EQ(dof->m_inActiveList, 1);
    Frames(1);
    // A single frame is enough for the next step, so returning does not cost the extra frame that
    // a new behaviour needs.
    EXPECT_EQ(Repr("len(steps)"), "2");
}

TEST_F(Scenaric, AddActorToUpdatingNeverFilesAnActorTheSchedulerDoesNotHold)
{
    Create({"a"});
    GrActor* a = ActorOf("a");
    // The hold keeps the deleted actor alive, so the script still reaches it through a. Without it
    // the two later calls would be refused as calls on an invalid actor.
    GrActorHold hold(a);
    Script("scenaric.DeleteActor(a)\n"
           "scenaric.AddActorToUpdating(a)\n"
           "scenaric.SetFamily(a, family.HeroEnemyFamily)\n");
    // The flag stays down, and with it the family change has no list to enter. An actor filed here
    // would be on a list without the scheduler owning it.
    EXPECT_EQ(a->m_inActiveList, 0);
    EXPECT_FALSE(Contains(spy->GetEnemies(), a));
    EXPECT_EQ(ActiveCount(), 0u);
}

TEST_F(Scenaric, AddActorToUpdatingWithoutASceneOnlySetsTheFlag)
{
    Create({"a"});
    auto* dof = static_cast<GrDof*>(ActorOf("a"));
    dof->SetNode(skilltest::FrameNode::Create());
    // Without a scene there is no root to put the node under, and the call must not fail over
    // that.
    spy->SetScene(nullptr);
    EXPECT_EQ(Repr("scenaric.AddActorToUpdating(a)"), "None");
    EXPECT_EQ(dof->GetNode()->GetParent(), nullptr);
    // The part that concerns the visits is done all the same.
    EXPECT_EQ(dof->m_inActiveList, 1);
}

TEST_F(Scenaric, StartDebugKeepsItsObjectsUntilTheStageEnds)
{
    PyObject* probe = PyList_New(0);
    // The count with just the test's own reference, from which the later counts are reckoned.
    const Py_ssize_t alone = Py_REFCNT(probe);
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "probe", probe);
    Script("scenaric.StartDebug(probe, probe, probe, probe)\n"
           "scenaric.StartDebug(probe, probe, probe, probe)\n");  // the second replaces the first
    // One more for the entry in the main module and four for the arguments of the second call. Had
    // the first call's objects been kept as well, it would be eight instead of four.
    EXPECT_EQ(Py_REFCNT(probe), alone + 1 + 4);
    spy->Shutdown();
    // The end of the stage has released the four and the main module's entry too, which leaves the
    // test's own reference.
    EXPECT_EQ(Py_REFCNT(probe), alone);
    Py_DECREF(probe);
    StartBareStage();  // for the fixture's end
}

TEST_F(Scenaric, ALaterArgumentsLookUpThatDeletesAnEarlierActorLeavesNoFreedActorInUse)
{
    // The second argument stands for `w` through an attribute hook that first
    // deletes `v`, the actor the function resolved before it (under the
    // sanitizer, any use of `v` after that is a use after free).
    enum Kind { kDof, kAnim, kCamera, kGameCamera };
    // victim and second are the kinds made for v and w. They are the kinds the function asks for,
    // so that v passes its check and the look-up of the second argument is reached.
    struct Case {
        const char* call;
        Kind victim;
        Kind second;
    } cases[] = {
        {"scenaric.GetDistanceBetweenActors(v, Evil(v, w))", kDof, kDof},
        {"scenaric.GetAngleBetweenActors(v, Evil(v, w))", kDof, kDof},
        {"scenaric.SetPosition(v, Evil(v, w))", kDof, kDof},
        {"scenaric.SetOrientation(v, Evil(v, w))", kDof, kDof},
        {"scenaric.SetCharacterPosition(v, Evil(v, w))", kDof, kDof},
        {"scenaric.AttachActorToAnotherOne(v, Evil(v, w))", kDof, kDof},
        {"scenaric.AttachActorToBoneOfAnimActor(v, Evil(v, w), 'Bip01')", kDof, kAnim},
        {"scenaric.SendEvent(v, Evil(v, w), 11, 1)", kDof, kDof},
        {"scenaric.SetObjectInHand(v, Evil(v, w))", kAnim, kDof},
        {"scenaric.SetCameraFollowedActor(v, Evil(v, w))", kCamera, kAnim},
        {"scenaric.SetCameraPairOfFollowedActors(v, Evil(v, w), w)", kGameCamera, kAnim},
        {"scenaric.SetCameraPairOfFollowedActors(v, w, Evil(v, w))", kGameCamera, kAnim},
        {"skills.DoesActorSeesActor(v, Evil(v, w))", kDof, kDof},
    };
    // Python calls __getattr__ just for names it does not find, so reading self.victim and
    // self.target does not come back here. The hook may run more than once in a call; from the
    // second time on the victim is gone and DeleteActor raises, which is why TypeError is
    // swallowed. It then answers from w, so the argument passes for the real one.
    Script("import skills\n"
           "class Evil:\n"
           "    def __init__(self, victim, target):\n"
           "        self.victim, self.target = victim, target\n"
           "    def __getattr__(self, name):\n"
           "        try:\n"
           "            scenaric.DeleteActor(self.victim)\n"
           "        except TypeError:\n"
           "            pass\n"
           "        return getattr(self.target, name)\n");
    auto make = [&](Kind kind, const char* name) -> GrActor* {
        switch (kind) {
        case kDof:
            return Join(new GrDof(), name);
        case kAnim: {
            auto* actor = Join(new GrAnimActor(), name);
            // Animated actors get a node of the matching kind, as in the camera tests.
            actor->SetNode(W3dAnimObject::Create());
            return actor;
        }
        case kCamera:
            return Join(new GrCamera(), name);
        case kGameCamera:
            return Join(new KeCamera(), name);
        }
        // Reached by no kind in the table; it gives the lambda a result on every path.
        return nullptr;
    };
    for (const Case& c : cases) {
        make(c.victim, "v");
        GrActor* second = make(c.second, "w");
        ASSERT_NE(ActorOf("v"), nullptr) << c.call;
        const std::string error = ErrorOf((std::string("r = ") + c.call).c_str());
        // Both a result and a TypeError will do, since the functions may differ in that. What
        // counts is that the call does not touch a freed actor.
        EXPECT_TRUE(error.empty() || error.rfind("TypeError: ", 0) == 0) << c.call << ": " << error;
        // The call itself must hold v until it returns, and no longer: a hold left behind would
        // show here as a live actor.
        EXPECT_EQ(ActorOf("v"), nullptr) << c.call;  // deleted by the hook, and gone once the call ended
        EXPECT_EQ(ActorOf("w"), second) << c.call;
        // Deletes w and unbinds both names, so that the next case starts without actors or links
        // from this one.
        Script("scenaric.DeleteActor(w)\ndel v, w\n");
    }
    EXPECT_EQ(ActiveCount(), 0u);
}

// Two behaviours each suspended (scenaric.Next from an attribute hook) inside
// a call that holds actors, resumed first in, first out: each call's holds
// belong to its own microthread, and every one is given back at its end.
TEST_F(Scenaric, CallsSuspendedInsideAnArgumentsLookUpKeepTheirHoldsInTheirOwnMicrothread)
{
    GrActor* a = Join(new GrDof(), "a");
    GrActor* b = Join(new GrDof(), "b");
    // The counts before the calls; each stage below has to return to them exactly.
    const BkInt32 refA = a->m_refCount, refB = b->m_refCount;
    // Looking up an attribute of a Y suspends the microthread in the middle of the engine call.
    // two does the same from inside map and sorted, once for each of the two keys, so its stack is
    // deeper and it needs more steps. The first step's result, kept as working, is the mark of a
    // thread that is only suspended; another result means it has ended.
    Script("import uthread\n"
           "class Y:\n"
           "    def __init__(self, t): self.t = t\n"
           "    def __getattr__(self, name):\n"
           "        scenaric.Next()\n"
           "        return getattr(self.t, name)\n"
           "def one():\n"
           "    return scenaric.GetDistanceBetweenActors(a, Y(b))\n"
           "def two():\n"
           "    return list(map(lambda _: sorted([1, 2], key=lambda k: scenaric.GetDistanceBetweenActors(b, Y(a))), [0]))\n"
           "t1 = uthread.thread(one)\n"
           "t2 = uthread.thread(two)\n"
           "working = t1.step()\n"
           "results = {}\n"
           "for _ in range(6):\n"
           "    for name, t in (('two', t2), ('one', t1)):\n"
           "        if name not in results:\n"
           "            r = t.step()\n"
           "            if r is not working:\n"
           "                results[name] = r\n");
    // The distance is 0.0 for both keys, and sorted keeps the order of equal keys, hence [1, 2];
    // map over a single element adds the outer list.
    EXPECT_EQ(ErrorOf("assert results == {'one': 0.0, 'two': [[1, 2]]}, results"), "");
    Frames(3);
    // A hold given back to the wrong microthread would leave one of the two counts too high or too
    // low.
    EXPECT_EQ(a->m_refCount, refA);
    EXPECT_EQ(b->m_refCount, refB);
    // A later plain call, and a look-up from the engine.
    Script("d = scenaric.GetDistanceBetweenActors(a, b)\n");
    // The link still leads to the same actor.
    EXPECT_EQ(ActorOf("a"), a);
    EXPECT_EQ(a->m_refCount, refA);
    // A microthread suspended inside a call and ended from outside gives its
    // holds back as it unwinds.
    Script("t3 = uthread.thread(one)\n"
           "t3.step()\n"
           "del t3\n");
    // Dropping the last reference to t3 ends it in the middle of its call, and the hold on a must
    // go with it.
    EXPECT_EQ(a->m_refCount, refA);
    EXPECT_EQ(b->m_refCount, refB);
    Script("scenaric.DeleteActor(a)\nscenaric.DeleteActor(b)\n");
}

// The same with greenlets a script makes itself, which no uthread step
// switches: two calls suspended inside skills.DoesActorSeesActor's argument
// look-up and resumed in order each keep their holds on their own stack,
// answer for the live actors, and give every hold back at their end; one
// dropped while suspended gives its holds back as it unwinds.
TEST_F(Scenaric, CallsSuspendedInsideAnArgumentsLookUpInAScriptsOwnGreenletsKeepTheirHolds)
{
    GrActor* a = Join(new GrDof(), "a");
    GrActor* b = Join(new GrDof(), "b");
    // Taken before a greenlet runs, as the measure for the checks after each order and after the
    // dropped one.
    const BkInt32 refA = a->m_refCount, refB = b->m_refCount;
    // Each raw switch clears the stack's shadow first, as uthread's do: under
    // AddressSanitizer greenlet's copies of stack slices would otherwise read
    // the instrumented frames' guard zones (nothing without the sanitizer).
    static PyMethodDef clearShadow = {
        "clear_shadow", [](PyObject*, PyObject*) -> PyObject* {
            GrUthread::ClearStackShadow();
            Py_RETURN_NONE;
        },
        METH_NOARGS, nullptr};
    // The function object keeps a pointer to the method definition and does not copy it. That is
    // why clearShadow is static: it must exist for as long as a script could call the function.
    PyObject* clear = PyCFunction_New(&clearShadow, nullptr);
    ASSERT_NE(clear, nullptr);
    ASSERT_EQ(PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "clear_shadow", clear), 0);
    // The main module's dict has its own reference by now.
    Py_DECREF(clear);
    // two() calls from deeper down (through map, sorted and lambdas) and
    // suspends twice, once per key.
    Script("import greenlet, skills\n"
           "class Y:\n"
           "    def __init__(self, t): self.t = t\n"
           "    def __getattr__(self, name):\n"
           "        clear_shadow()\n"
           "        greenlet.getcurrent().parent.switch()\n"
           "        return getattr(self.t, name)\n"
           "def one():\n"
           "    return skills.DoesActorSeesActor(a, Y(b))\n"
           "def two():\n"
           "    return list(map(lambda _: sorted([1, 2], key=lambda k: skills.DoesActorSeesActor(b, Y(a))), [0]))\n"
           "def run(order):\n"
           "    gs = {'one': greenlet.greenlet(one), 'two': greenlet.greenlet(two)}\n"
           "    results = {}\n"
           "    for _ in range(6):\n"
           "        for name in order:\n"
           "            g = gs[name]\n"
           "            if not g.dead:\n"
           "                clear_shadow()\n"
           "                r = g.switch()\n"
           "                if g.dead:\n"
           "                    results[name] = r\n"
           "        if order[0] == 'one':\n"
           "            d = scenaric.GetDistanceBetweenActors(a, b)\n"
           "    return results\n");
    // Resumed first in, first out; then the other way round, with a plain
    // call between the rounds.
    for (const char* order : {"('one', 'two')", "('two', 'one')"}) {
        // Adds the order to a failure message, as both passes run the same lines.
        SCOPED_TRACE(order);
        // Whether a sees b is not the subject, so 0 and 1 are both accepted. The two keys in two
        // ask the same question and come out equal, so the order [1, 2] stays.
        EXPECT_EQ(ErrorOf((std::string("results = run(") + order + ")\n"
                           "assert results['one'] in (0, 1) and results['two'] == [[1, 2]], results")
                              .c_str()),
                  "");
        // Both greenlets have ended by now, so their holds must be gone in either order of
        // resumption.
        EXPECT_EQ(a->m_refCount, refA);
        EXPECT_EQ(b->m_refCount, refB);
    }
    // Dropped while suspended: GreenletExit unwinds the call.
    Script("g3 = greenlet.greenlet(one)\n"
           "clear_shadow()\n"
           "g3.switch()\n");
    // Only a is held at this point: the call is suspended while looking up its second argument and
    // has not reached b yet.
    EXPECT_EQ(a->m_refCount, refA + 1) << "held by the suspended call";
    // Deleting a suspended greenlet switches to it so that it can unwind, so the shadow is cleared
    // before this as before a plain switch.
    Script("clear_shadow()\n"
           "del g3\n");
    EXPECT_EQ(a->m_refCount, refA);
    EXPECT_EQ(b->m_refCount, refB);
    // Giving back the holds must not have cost the actor its link or its life; the scheduler still
    // has it until the deletion below.
    EXPECT_EQ(ActorOf("a"), a);
    Script("scenaric.DeleteActor(a)\nscenaric.DeleteActor(b)\n");
}
