// The scenario manager through the spy, and its script modules `mark`,
// `request`, `dof`, `path` and `box` in `location`; the DOF manager's calls of
// the level script's CreateDof; the commands of the DOF manager's source.
#include "level_testutil.h"

#include "bkcommand.h"
#include "bkstream.h"
#include "gractor.h"
#include "gractorbox.h"
#include "grastarpathfinder.h"
#include "grdofmanager.h"
#include "grpython.h"
#include "grresource.h"
#include "grscenaricmanager.h"
#include "grsenses.h"
#include "grspy.h"
#include "w3ddebugnodes.h"
#include "w3dframe.h"
#include "wscene.h"
#include "yoscenaricbox.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"
#include "yorecords.h"
#include "yoscenaricsectorindex.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds a matrix with identity axes and the given position. The position is written straight into
// the struct, so MatrixUpdate has to follow it.
kit::Matrix At(float x, float y, float z)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.pos = {x, y, z};
    kit::MatrixUpdate(&m);
    return m;
}

// An actor whose node is the test's.
class TestActor : public GrActor {
public:
    // A plain pointer: TestActor takes no reference, so the test must keep the node alive for as
    // long as the actor may be asked for it.
    W3dNode* node = nullptr;
    W3dNode* GetNode() override { return node; }
    void SetNode(BkRoot*) override {}
    // Finds no element whatever the name, so the node changes only when a test assigns the field.
    BkInt32 SetNodeByName(const char*) override { return 0; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }
};

// Starts each test with a loaded level, path zones and scenario database, and with `mark`, `path`
// and `box` imported into __main__. Tests drive the scripts through Run and Eval and compare text,
// so the names and positions written in SetUp are the numbers the expectations rest on.
class ScenarioScripts : public leveltest::LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        ASSERT_EQ(YoRegisterSectorMarksPlugin(), 1);
        WriteRoomWorld("ROOM_W3DWORLD", "room.wld");
        WriteLevel("room.lvl", {{3, {"ROOM_W3DWORLD"}}});
        Resources()->SetDescription("ROOM_W3DLEVEL", Path("room.lvl").c_str(), 0);
        // Only the upper limits are set. The scenario elements written below reach x 200 and z 300
        // at most, so they stay under 400.
        WriteFile("zones.ast", [](BkStream& s) {
            GrAStarPathfinder finder;
            GrAStarPathfinder::Zone zone;
            zone.xMax = zone.zMax = 400;
            finder.SetZones({zone});
            return finder.SaveResource(&s);
        });
        Resources()->SetDescription("ROOM_GRASTAR", Path("zones.ast").c_str(), 0);
        // The marks stand in a row at y 10 and z 50 and differ in x. A request around (60, 10, 50)
        // with radius 25 covers x 35 to 85: A1 and A2 are 10 away, D1 is at the centre, PLAIN is
        // 20 away, while Lock at 30 and request at 35 fall outside.
        WriteFile("room.scd", [](BkStream& s) {
            GrScenaricDataBase db;
            auto mark = [&](YoScenaricMark* m, const char* name, float x) {
                m->SetScenarioName(name);
                *m->GetTransform() = At(x, 10, 50);
                // The direction is set on its own after the position; GetMarkOrientation('A2').z
                // is expected to give this 1 back.
                m->GetTransform()->at = {0, 0, 1};
                db.AddMark(m);
            };
            mark(new AttackMark, "A1", 50);
            mark(new AttackMark, "A2", 70);
            mark(new DefenseMark, "D1", 60);
            mark(new YoScenaricMark, "PLAIN", 80);
            mark(new AttackMark, "Lock", 90);     // named like a function of `mark`
            mark(new AttackMark, "request", 95);  // named like the module entry
            auto* path = new YoScenaricPath;
            path->SetScenarioName("PATROL");
            for (float x : {100.0f, 200.0f}) {
                auto* m = new YoScenaricMark;
                *m->GetTransform() = At(x, 0, 300);
                path->AddMark(m);
            }
            db.AddPath(path);
            // A path without marks: it must be found by name and give an empty tuple, unlike an
            // unknown name, which raises an error.
            auto* empty = new YoScenaricPath;
            empty->SetScenarioName("NOWHERE");
            db.AddPath(empty);
            // The box gets a centre but no size of its own, so the tests of Contains depend on the
            // default extents.
            auto* box = new YoScenaricBox;
            box->SetScenarioName("HALL");
            box->SetTransform(At(200, 100, 200));
            db.AddBox(box);
            return db.SaveResource(&s);
        });
        Resources()->SetDescription("ROOM_SCDATABASE", Path("room.scd").c_str(), 0);

        // The order matters: Init brings up Python, which the scripts need, and the level is
        // loaded before the data that goes with it.
        spy->Init("");
        ASSERT_TRUE(GrPython::IsRunning());
        ASSERT_EQ(spy->LoadLevel("ROOM_W3DLEVEL"), 1);
        ASSERT_EQ(spy->LoadAStar("ROOM_GRASTAR"), 1);
        ASSERT_EQ(spy->LoadScenaricData("ROOM_SCDATABASE"), 1);
        ASSERT_NE(GrScenaricManager::Current(), nullptr);
        // The import comes after LoadScenaricData, and it puts the modules into __main__, where
        // Eval looks names up.
        Run("import location\nfrom location import mark, path, box\n");
    }
    void TearDown() override
    {
        // The spy is a singleton that outlives the fixture, so it is shut down here, before the
        // base class takes down its own part.
        spy->Shutdown();
        LevelTest::TearDown();
    }

    // Writes a file under the test's path through a callback, which must return 1 for success. A
    // failed ASSERT returns from this helper only; the calling test goes on, already marked as
    // failed.
    template <class Writer>
    void WriteFile(const char* name, Writer write)
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open(Path(name).c_str(), "wb"));
        ASSERT_EQ(write(s), 1);
        ASSERT_TRUE(s.Close());
    }

    // Runs statements, not an expression; use Eval to get a value back. A script the spy does not
    // accept is printed with the failure.
    static void Run(const char* text) { ASSERT_EQ(GrSpy::GetInstance()->RunScriptString(text), 1) << text; }

    // repr() of an expression evaluated in __main__, or "<class>: <message>" of its error.
    static std::string Eval(const char* expression)
    {
        // Both calls return borrowed references, so neither the module nor its dictionary is
        // released here.
        PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
        // Py_eval_input accepts a single expression. The result is a new reference, or null with
        // the Python error set.
        PyObject* value = PyRun_String(expression, Py_eval_input, globals, globals);
        std::string out;
        if (!value) {
            PyObject *type, *error, *trace;
            PyErr_Fetch(&type, &error, &trace);
            // A fetched error may still be a bare message or null rather than an exception object;
            // normalizing makes it an instance, so that PyObject_Str yields the message.
            PyErr_NormalizeException(&type, &error, &trace);
            PyObject* text = error ? PyObject_Str(error) : nullptr;
            // The text is copied into the string before the references that own the characters are
            // dropped. For a built-in class tp_name is the bare name, as in "TypeError: Object
            // must be a mark".
            out = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " +
                  (text ? PyUnicode_AsUTF8(text) : "");
            Py_XDECREF(text);
            Py_XDECREF(type);
            Py_XDECREF(error);
            Py_XDECREF(trace);
            return out;
        }
        PyObject* r = PyObject_Repr(value);
        // The UTF-8 buffer belongs to the repr object, so it is copied before the object is
        // released. Strings keep their quotes: the value A1 comes back as 'A1' with the quotes
        // included.
        out = PyUnicode_AsUTF8(r);
        Py_DECREF(r);
        Py_DECREF(value);
        return out;
    }

    // Returns a borrowed reference, or null when __main__ has no such name. A caller that keeps
    // the object past a `del` or an unload must take its own reference.
    static PyObject* MainObjectOrNull(const char* name)
    {
        return PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), name);
    }

    GrSpy* spy = GrSpy::GetInstance();
};

}  // namespace

TEST_F(ScenarioScripts, ModulesNameEveryMarkPathAndBox)
{
    // Each attribute holds the element's own name as a string, so a script can pass mark.A1
    // wherever a mark's name is expected.
    EXPECT_EQ(Eval("mark.A1"), "'A1'");
    EXPECT_EQ(Eval("mark.PLAIN"), "'PLAIN'");
    EXPECT_EQ(Eval("path.PATROL"), "'PATROL'");
    EXPECT_EQ(Eval("box.HALL"), "'HALL'");
    EXPECT_EQ(Eval("mark.Lock"), "'Lock'");  // the name replaced the function
    EXPECT_EQ(Eval("type(mark.request).__name__"), "'module'");  // the module replaced the name
    EXPECT_EQ(Eval("type(mark.dof).__name__"), "'module'");
    EXPECT_EQ(Eval("callable(path.GetPathMark)"), "True");
}

TEST_F(ScenarioScripts, MarkAndPathFunctionsAndTheirErrors)
{
    // A2 was written at (70, 10, 50).
    EXPECT_EQ(Eval("(mark.GetMarkPosition('A2').x, mark.GetMarkPosition('A2').z)"), "(70.0, 50.0)");
    EXPECT_EQ(Eval("mark.GetMarkOrientation('A2').z"), "1.0");
    // An argument that is not a string gets a different error from a string that names no mark, so
    // the two cases are checked apart.
    EXPECT_EQ(Eval("mark.GetMarkPosition(3)"), "TypeError: Object must be a mark");
    EXPECT_EQ(Eval("mark.GetMarkPosition('NOPE')"), "TypeError: The mark NOPE not found !");
    // PLAIN exists but is a base YoScenaricMark. Unlock needs a mark that can be locked, such as
    // an AttackMark.
    EXPECT_EQ(Eval("mark.Unlock('PLAIN')"), "TypeError: The mark PLAIN is not a semaphore !");
    EXPECT_EQ(Eval("path.GetPathMark(3)"), "TypeError: Object must be a path");
    EXPECT_EQ(Eval("path.GetPathMark('NOPE')"), "TypeError: The path NOPE not found!");
    EXPECT_EQ(Eval("[(v.x, v.z) for v in path.GetPathMark('PATROL')]"), "[(100.0, 300.0), (200.0, 300.0)]");
    EXPECT_EQ(Eval("path.GetPathMark('NOWHERE')"), "()");
    EXPECT_NE(Eval("mark.GetMarkOrientation()").find("GetMarkPosition"), std::string::npos);
}

TEST_F(ScenarioScripts, LockedMarksLeaveTheRequestsUntilUnlocked)
{
    // The names are sorted in the script, so the test does not depend on the order in which the
    // request returns them.
    const char* around = "tuple(sorted(mark.request.DistanceIn(vertex(60, 10, 50), 25.0, 'AttackMark')))";
    EXPECT_EQ(Eval(around), "('A1', 'A2')");
    Run("mark.Unlock('A1')\nmark.Unlock('A1')\n");  // unlocking a free mark keeps it free
    EXPECT_EQ(Eval(around), "('A1', 'A2')");
    // D1 lies exactly at the centre and is left out of the AttackMark result, so the class name
    // filters as well as the distance.
    EXPECT_EQ(Eval("mark.request.DistanceIn(vertex(60, 10, 50), 25.0, 'DefenseMark')"), "('D1',)");
    // With radius 0 the nearest AttackMark is still 10 away.
    EXPECT_EQ(Eval("mark.request.DistanceIn(vertex(60, 10, 50), 0.0, 'AttackMark')"), "()");
    // A plain tuple of three numbers does not stand in for a vertex, even with the same values.
    EXPECT_EQ(Eval("mark.request.DistanceIn((60, 10, 50), 25.0, 'AttackMark')"),
              "TypeError: param 1 must be a vertex");
    // `mark.Lock` is the mark named Lock now: the lock is taken from here.
    static_cast<AttackMark*>(GrScenaricManager::Current()->FindMark("A1"))->Lock();
    EXPECT_EQ(Eval(around), "('A2',)");
    // One Unlock undoes the one Lock taken above, and A1 is offered again.
    Run("mark.Unlock('A1')\n");
    EXPECT_EQ(Eval(around), "('A1', 'A2')");
}

TEST_F(ScenarioScripts, ObserverRequestsNeedAnActorAndItsScene)
{
    // The test holds the actor and its node with one AddRef each and gives both back at the end.
    auto* actor = new TestActor();
    BkRefCounted::AddRef(actor);
    actor->node = W3dFrame::Create();
    BkRefCounted::AddRef(actor->node);
    // Only hero is linked to the actor. stone is an object of the same class without a link, which
    // the requests must refuse.
    Run("class Body: pass\nhero = Body()\nstone = Body()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObjectOrNull("hero"), actor), 1);
    // The actor's node is in no scene: nothing is visible, everything free is not.
    EXPECT_EQ(Eval("mark.request.Visible(vertex(60, 10, 50), 25.0, 'AttackMark', hero)"), "()");
    EXPECT_EQ(Eval("tuple(sorted(mark.request.NotVisible(vertex(60, 10, 50), 25.0, 'AttackMark', hero)))"), "('A1', 'A2')");
    EXPECT_EQ(Eval("mark.request.Front(vertex(60, 10, 50), 25.0, 'AttackMark', hero)"), "()");
    EXPECT_EQ(Eval("tuple(sorted(mark.request.Behind(vertex(60, 10, 50), 25.0, 'AttackMark', hero)))"), "('A1', 'A2')");
    // Needs both conditions at once: both marks count as not visible, but none is in front, so the
    // result is empty.
    EXPECT_EQ(Eval("mark.request.FrontNotVisible(vertex(60, 10, 50), 25.0, 'AttackMark', hero)"), "()");
    EXPECT_EQ(Eval("mark.request.Visible(vertex(60, 10, 50), 25.0, 'AttackMark', stone)"),
              "TypeError: This object is not an actor");
    EXPECT_NE(Eval("mark.request.NotVisible(vertex(60, 10, 50))").find("Visible()"), std::string::npos);
    EXPECT_NE(Eval("mark.request.Behind(vertex(60, 10, 50))").find("Front()"), std::string::npos);
    // In the spy's scene, in front of the node, looking along +z from (60, 10, 0).
    spy->GetScene()->GetRootNode()->AddChild(actor->node);
    // Seen from here A1 is at (-10, 0, 50) and A2 at (10, 0, 50). Along the +z view direction both
    // give 50, which is positive, so they are in front.
    actor->node->SetWorldPosition({60, 10, 0});
    EXPECT_EQ(Eval("tuple(sorted(mark.request.Front(vertex(60, 10, 50), 25.0, 'AttackMark', hero)))"), "('A1', 'A2')");
    EXPECT_EQ(Eval("mark.request.Behind(vertex(60, 10, 50), 25.0, 'AttackMark', hero)"), "()");
    // The node is taken out of the spy's scene before the test drops its reference, so the scene
    // does not keep it.
    spy->GetScene()->GetRootNode()->RemoveChild(actor->node);
    BkRefCounted::Release(actor->node);
    BkRefCounted::Release(actor);
}

TEST_F(ScenarioScripts, RequestsCalledFromADyingActorsFinallyReadItAsDeadAndStageEndRefusesThem)
{
    // An actor whose behaviour waits on a semaphore; its finally block names
    // the actor to every observer request and asks for a mark.
    auto* actor = new TestActor();
    BkRefCounted::AddRef(actor);
    // The step runs behave up to s.claim(), which blocks because the semaphore starts at 0.
    // Without it the try block would not have been entered and its finally would not run. report
    // calls the lambda at once, so each lambda still sees the current `name`, and each call adds
    // one line to `seen`.
    Run("import uthread\n"
        "class Body: pass\n"
        "dying = Body()\n"
        "s = uthread.semaphore(0)\n"
        "seen = []\n"
        "def report(call):\n"
        "    try:\n"
        "        call(); seen.append('ran')\n"
        "    except Exception as e:\n"
        "        seen.append('%s: %s' % (type(e).__name__, e))\n"
        "def behave():\n"
        "    try:\n"
        "        s.claim()\n"
        "    finally:\n"
        "        for name in ('Visible', 'NotVisible', 'Front', 'Behind', 'FrontNotVisible'):\n"
        "            report(lambda: getattr(mark.request, name)(vertex(60, 10, 50), 25.0, 'AttackMark', dying))\n"
        "        report(lambda: mark.GetMarkPosition('A1'))\n"
        "t = uthread.thread(behave)\n"
        "t.step()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObjectOrNull("dying"), actor), 1);
    PyObject* thread = MainObjectOrNull("t");
    // The lookup gives a borrowed reference. This one is for AdoptBehaviourThread, and the test
    // does not release it afterwards.
    Py_INCREF(thread);
    actor->AdoptBehaviourThread(thread);
    // Removes the script's own reference to the thread, so that the actor's hold on it decides
    // when the behaviour ends.
    Run("del t\n");
    BkRefCounted::Release(actor);  // the last reference: the behaviour ends now
    const std::string dead = "'TypeError: This object is not an actor'";
    // Five requests name the dying actor and fail; GetMarkPosition takes no actor and still works,
    // which gives the final 'ran'.
    EXPECT_EQ(Eval("seen"), "[" + dead + ", " + dead + ", " + dead + ", " + dead + ", " + dead + ", 'ran']");

    // Ended by the stage's end instead: every location function is refused.
    Run("seen.clear()\n"
        "t = uthread.thread(behave)\n"
        "t.step()\n");
    PyObject* seen = MainObjectOrNull("seen");
    // Keeps the list readable after UnloadLevel, whatever becomes of the names in __main__.
    Py_INCREF(seen);
    spy->UnloadLevel();
    PyObject* repr = PyObject_Repr(seen);
    const std::string refused = "'RuntimeError: engine calls are refused while a stage ends'";
    std::string want = "[";
    // Six entries: the five observer requests and GetMarkPosition, which is refused this time too.
    // The separator goes before each entry but the first, to match Python's list repr.
    for (int i = 0; i < 6; ++i)
        want += (i ? ", " : "") + refused;
    EXPECT_EQ(PyUnicode_AsUTF8(repr), want + "]");
    Py_DECREF(repr);
    Py_DECREF(seen);
}

TEST_F(ScenarioScripts, BoxAndDummyActorsStandOnTheirElements)
{
    EXPECT_EQ(Eval("__import__('actors_type').GrActorBox > 0 and __import__('actors_type').GrDummyActor > 0"),
              "True");
    W3dNode* root = spy->GetScene()->GetRootNode();
    auto* box = new GrActorBox();
    BkRefCounted::AddRef(box);
    const kit::V3d centre{200, 100, 200};
    // Never found: contains nothing, stays at the origin, but joins the scene.
    EXPECT_EQ(box->SetNodeByName("NOWHERE"), 0);
    EXPECT_EQ(box->Contains(centre), 0);
    W3dNode* node = box->GetNode();
    EXPECT_EQ(node->GetParent(), root);
    // Found twice: attached once, at the box's centre.
    EXPECT_EQ(box->SetNodeByName("HALL"), 1);
    EXPECT_EQ(box->SetNodeByName("HALL"), 1);
    EXPECT_EQ(std::count(root->GetChildren().begin(), root->GetChildren().end(), node), 1);
    kit::V3d p;
    box->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 200.0f);
    EXPECT_FLOAT_EQ(p.y, 100.0f);
    EXPECT_EQ(box->Contains(centre), 1);
    // One unit off along z is already outside, because the box was given no size.
    EXPECT_EQ(box->Contains({200, 100, 201}), 0);

    // The scheduler's in-box test asks the box actor.
    TestActor visitor;
    W3dFrame* visitorNode = W3dFrame::Create();
    BkRefCounted::AddRef(visitorNode);
    root->AddChild(visitorNode);
    visitor.node = visitorNode;
    visitorNode->SetWorldPosition(centre);
    float unused = 0;
    // The order of the arguments matters: the box comes first and the visitor second. Swapped, the
    // test gives 0 although the positions are the same.
    EXPECT_EQ(GrInBoxTest(box, &visitor, unused), 1);
    EXPECT_EQ(GrInBoxTest(&visitor, box, unused), 0) << "only a box actor owns in-box events";
    visitorNode->SetWorldPosition({0, 0, 0});
    EXPECT_EQ(GrInBoxTest(box, &visitor, unused), 0);
    root->RemoveChild(visitorNode);
    BkRefCounted::Release(visitorNode);

    auto* dummy = new GrDummyActor();
    BkRefCounted::AddRef(dummy);
    EXPECT_EQ(dummy->SetNodeByName("D1"), 1);
    dummy->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 60.0f);
    EXPECT_FLOAT_EQ(p.z, 50.0f);
    // A failed lookup must leave the dummy where it was, so x is still D1's 60 afterwards.
    EXPECT_EQ(dummy->SetNodeByName("HALL"), 0) << "a box is no mark";
    dummy->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 60.0f);
    // Passing null does not take away the dummy's node.
    dummy->SetNode(nullptr);
    EXPECT_NE(dummy->GetNode(), nullptr);

    // Gone: their nodes leave the scene.
    const size_t before = root->GetChildren().size();
    BkRefCounted::Release(box);
    BkRefCounted::Release(dummy);
    EXPECT_EQ(root->GetChildren().size(), before - 2);
}

TEST_F(ScenarioScripts, WithoutScenarioDataMarksAreNotFoundAndRequestsEmpty)
{
    // A database that does not load: a manager without index, requests or modules.
    Resources()->SetDescription("MISSING_SCDATABASE", Path("missing.scd").c_str(), 0);
    // Loading reports 1 even though the file does not exist; the missing data shows only in the
    // null database.
    ASSERT_EQ(spy->LoadScenaricData("MISSING_SCDATABASE"), 1);
    EXPECT_EQ(GrScenaricManager::Current()->GetDatabase(), nullptr);
    // `mark` and `path` are still bound in __main__ from SetUp, so their functions can be called
    // and now answer from a manager without data.
    EXPECT_EQ(Eval("mark.GetMarkPosition('A1')"), "TypeError: The mark A1 not found !");
    EXPECT_EQ(Eval("path.GetPathMark('PATROL')"), "TypeError: The path PATROL not found!");
    EXPECT_EQ(Eval("mark.request.DistanceIn(vertex(60, 10, 50), 25.0, 'AttackMark')"), "()");
}

TEST_F(ScenarioScripts, DofManagerAddsMarksAndCallsCreateDof)
{
    // The tuple is recorded before the error is raised, so BROKEN appears in `made` even though
    // its call fails.
    Run("made = []\ndef CreateDof(t):\n    made.append(t)\n    if t[1] == 'fail': raise ValueError('no door')\n");
    WriteFile("doors.dof", [](BkStream& s) {
        // The second string decides about the call: exactly "None" skips CreateDof, while "none"
        // counts as a value like any other and is passed on.
        std::vector<GrDofManager::Entry> entries(4);
        entries[0] = {"DOOR", "swing", At(10, 0, 10)};
        entries[1] = {"HATCH", "None", At(20, 0, 20)};
        entries[2] = {"GATE", "none", At(30, 0, 30)};
        entries[3] = {"BROKEN", "fail", At(40, 0, 40)};
        return GrDofManager::Write(&s, entries);
    });
    Resources()->SetDescription("DOORS_GRDOFMANAGER", Path("doors.dof").c_str(), 0);
    // The failing CreateDof may print; the output is captured to keep it out of the test log and
    // is not compared.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(spy->LoadDofs("DOORS_GRDOFMANAGER"), 1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // HATCH is absent, and GATE after it and BROKEN are present: neither a skipped entry nor a
    // later failing one loses the others.
    EXPECT_EQ(Eval("made"), "[('DOOR', 'swing', 'DOOR'), ('GATE', 'none', 'GATE'), ('BROKEN', 'fail', 'BROKEN')]");
    // A mark is added for each entry, whether CreateDof was skipped, succeeded or raised an error.
    for (const char* name : {"DOOR", "HATCH", "GATE", "BROKEN"}) {
        YoScenaricMark* m = GrScenaricManager::Current()->FindMark(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_TRUE(BkIsKindOf<DofMark>(m));
    }
    EXPECT_FLOAT_EQ(GrScenaricManager::Current()->FindMark("GATE")->GetPosition().x, 30.0f);
    EXPECT_EQ(Eval("mark.dof.HATCH"), "'HATCH'");
    // Not a semaphore: no request finds a DOF mark.
    EXPECT_EQ(Eval("mark.request.DistanceIn(vertex(10, 0, 10), 50.0, 'DofMark')"), "()");

    // Without CreateDof: one line each, the marks still join.
    Run("del CreateDof\n");
    WriteFile("more.dof", [](BkStream& s) {
        return GrDofManager::Write(&s, {{"LID", "swing", At(1, 0, 1)}});
    });
    Resources()->SetDescription("MORE_GRDOFMANAGER", Path("more.dof").c_str(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(spy->LoadDofs("MORE_GRDOFMANAGER"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GrDofManager : the level script has no CreateDof for LID\n");
    EXPECT_NE(GrScenaricManager::Current()->FindMark("LID"), nullptr);
    // An empty file of count 0 loads and changes nothing; a file without the chunk does not load.
    WriteFile("none.dof", [](BkStream& s) { return GrDofManager::Write(&s, {}); });
    Resources()->SetDescription("NONE_GRDOFMANAGER", Path("none.dof").c_str(), 0);
    EXPECT_EQ(spy->LoadDofs("NONE_GRDOFMANAGER"), 1);
    // A lone integer is no chunk, so this load returns 0, unlike the valid empty file before it.
    WriteFile("bad.dof", [](BkStream& s) { return s.WriteInt32(7); });
    Resources()->SetDescription("BAD_GRDOFMANAGER", Path("bad.dof").c_str(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(spy->LoadDofs("BAD_GRDOFMANAGER"), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(ScenarioScripts, DofEntriesNotFiniteOrRunningPastTheChunkAreSkipped)
{
    // Entry 1 has a matrix that is not finite; entry 2 ends 28 bytes before
    // the chunk does, and the bytes after the chunk would complete it.
    WriteFile("odd.dof", [](BkStream& s) {
        kit::Matrix bad = At(5, 0, 5);
        // A single infinite component is enough to reject the entry; the rest of the matrix is
        // finite.
        bad.pos.z = std::numeric_limits<float>::infinity();
        s.OpenChunk(0x1031, 0, 0, 3);
        // The count promises three entries, so the reader has to notice by itself that the third
        // does not fit.
        BkInt32 ok = s.WriteInt32(3);
        ok &= BkStreamWriteString(&s, "A_DOF_WITH_A_LONG_NAME_TO_FILL") && BkStreamWriteString(&s, "None") &&
              YoWriteMatrix(&s, At(1, 0, 1));
        ok &= BkStreamWriteString(&s, "NOT_FINITE") && BkStreamWriteString(&s, "None") && YoWriteMatrix(&s, bad);
        ok &= BkStreamWriteString(&s, "CUT") && BkStreamWriteString(&s, "None");
        // Five reals, 20 bytes, begin the matrix of CUT. The seven written after CloseChunk add
        // the missing 28 bytes, so a reader that ignored the chunk's end would read a complete,
        // finite matrix and accept the entry.
        for (int i = 0; i < 5; ++i)
            ok &= s.WriteReal(1.0f);
        s.CloseChunk();
        for (int i = 0; i < 7; ++i)
            ok &= s.WriteReal(1.0f);
        return ok;
    });
    Resources()->SetDescription("ODD_GRDOFMANAGER", Path("odd.dof").c_str(), 0);
    testing::internal::CaptureStdout();
    // Bad entries do not fail the load: it returns 1 and the entry before them is kept.
    EXPECT_EQ(spy->LoadDofs("ODD_GRDOFMANAGER"), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(GrScenaricManager::Current()->FindMark("A_DOF_WITH_A_LONG_NAME_TO_FILL"), nullptr);
    EXPECT_EQ(GrScenaricManager::Current()->FindMark("NOT_FINITE"), nullptr);
    EXPECT_EQ(GrScenaricManager::Current()->FindMark("CUT"), nullptr);
    EXPECT_NE(printed.find("GrDofManager : entry NOT_FINITE of ODD_GRDOFMANAGER has a value that is not finite: skipped"),
              std::string::npos)
        << printed;
    // Entries are counted from 0, so the third one, CUT, is reported as entry 2.
    EXPECT_NE(printed.find("GrDofManager : entry 2 of ODD_GRDOFMANAGER cut short"), std::string::npos) << printed;
}

TEST_F(ScenarioScripts, CommandsOfTheScenarioSources)
{
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    // The text after the command name runs in __main__, which is why Eval can read x.
    commands->ExecuteLine("pyexec x = 41 + 1");
    EXPECT_EQ(Eval("x"), "42");
    testing::internal::CaptureStdout();
    commands->ExecuteLine("pyexec");  // runs an empty text
    commands->ExecuteLine("PyDir");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("'x'"), std::string::npos) << printed;
    const BkInt32 before = GrGetBoxDisplaySwitch();
    commands->ExecuteLine("toggleGrBox");
    // The switch takes the values 0 and 1, so 1 - before is the other one. The second toggle
    // restores it, as the value would otherwise carry over to later tests.
    EXPECT_EQ(GrGetBoxDisplaySwitch(), 1 - before);
    commands->ExecuteLine("toggleGrBox");
    EXPECT_EQ(GrGetBoxDisplaySwitch(), before);
}

// Feeds GrMark::Load a record built in memory, lets Show add its arrow under a holder node, and
// compares the arrow's matrix with the record. It needs no level, so it runs without the fixture.
TEST(GrResourceShow, AMarkShowsAnArrowAtItsPositionAlongItsDirection)
{
    struct Case {
        kit::V3d position, direction;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 0, 0}},
        {{-5, 0, 7}, {0, 0, 1}},
        {{0, 4, 0}, {0, 0, -1}},
        {{2, 2, 2}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        // The record is a zero-terminated name followed by six floats, position first and then
        // direction: 2 + 24 = 26 bytes.
        std::vector<unsigned char> bytes = {'m', 0};
        for (float v : {c.position.x, c.position.y, c.position.z, c.direction.x, c.direction.y, c.direction.z}) {
            unsigned char word[4];
            // Copies the float's bytes as they lie in memory, without a pointer cast.
            std::memcpy(word, &v, 4);
            bytes.insert(bytes.end(), word, word + 4);
        }
        BkMemoryStream stream(bytes.size() + 1);
        stream.Open(nullptr, nullptr);
        stream.GetDevice()->Write(bytes.data(), bytes.size());
        // Writing left the position at the end, so Load would find nothing to read without this
        // seek.
        stream.GetDevice()->Seek(0, SEEK_SET);
        GrMark mark;
        ASSERT_EQ(mark.Load(&stream), 1);

        W3dBoxNode* holder = W3dBoxNode::Create();
        ASSERT_NE(holder, nullptr);
        // The test's own reference keeps the holder alive until the Release at the end of the
        // loop.
        BkRefCounted::AddRef(holder);
        mark.Show(holder);
        ASSERT_EQ(holder->GetChildren().size(), 1u);
        auto* arrow = BkCast<W3dArrowNode>(holder->GetChildren()[0]);
        ASSERT_NE(arrow, nullptr);
        const kit::Matrix* m = arrow->GetFrame()->GetMatrix();
        // The arrow's axis is expected at unit length whatever the record holds. For the direction
        // (0, 1, 1) the length is about 1.414, so y and z become about 0.707.
        const float length = std::sqrt(c.direction.x * c.direction.x + c.direction.y * c.direction.y +
                                       c.direction.z * c.direction.z);
        EXPECT_NEAR(m->pos.x, c.position.x, 1e-4f);
        EXPECT_NEAR(m->pos.y, c.position.y, 1e-4f);
        EXPECT_NEAR(m->pos.z, c.position.z, 1e-4f);
        EXPECT_NEAR(m->at.x, c.direction.x / length, 1e-4f);
        EXPECT_NEAR(m->at.y, c.direction.y / length, 1e-4f);
        EXPECT_NEAR(m->at.z, c.direction.z / length, 1e-4f);

        // A box without a display node adds nothing; no holder, nothing.
        GrBox box;
        box.Show(holder);
        mark.Show(nullptr);
        EXPECT_EQ(holder->GetChildren().size(), 1u);
        BkRefCounted::Release(holder);
    }
}
