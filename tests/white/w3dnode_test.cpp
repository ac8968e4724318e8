#include "w3dnode.h"

#include "white_testutil.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace whitetest {
BK_IMPLEMENT_CLASS(TestNode, W3dNode)
}

using whitetest::Log;
using whitetest::Name;
using whitetest::TestNode;
using Strings = std::vector<std::string>;

namespace {

class SceneNodes : public whitetest::WhiteTest {
protected:
    // root -> {a -> {a1, a2}, b -> {b1}}, the root held by the test.
    void BuildTree()
    {
        root = TestNode::Create("root");
        BkRefCounted::AddRef(root);
        a = TestNode::Create("a");
        b = TestNode::Create("b");
        a1 = TestNode::Create("a1");
        a2 = TestNode::Create("a2");
        b1 = TestNode::Create("b1");
        root->AddChild(a);
        root->AddChild(b);
        a->AddChild(a1);
        a->AddChild(a2);
        b->AddChild(b1);
        Log().clear();
    }
    void TearDown() override
    {
        if (root)
            BkRefCounted::Release(root);
        WhiteTest::TearDown();
    }
    TestNode* root = nullptr;
    TestNode *a = nullptr, *b = nullptr, *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
    // A stand-in scene: nodes only compare and pass the pointer.
    WScene* scene = reinterpret_cast<WScene*>(0x5CE0E);
};

bool Near(const kit::V3d& p, const kit::V3d& q, float tol = 1e-3f)
{
    return std::fabs(p.x - q.x) < tol && std::fabs(p.y - q.y) < tol && std::fabs(p.z - q.z) < tol;
}

// Logging callback records: "<what> <node it was called with> <tag>".
void LogCall(const char* what, W3dNode* node, void* data)
{
    Log().push_back(std::string(what) + " " + Name(node) + " " + static_cast<const char*>(data));
}
const W3dNodeFrameCallbacks kFrameLog{
    [](W3dNode* n, void* d) { LogCall("cb-update", n, d); },
    [](W3dNode* n, void* d) { LogCall("cb-prerender", n, d); },
    [](W3dNode* n, void* d) { LogCall("cb-render", n, d); },
};
const W3dNodeHierarchyCallbacks kHierarchyLog{
    [](W3dNode* n, void* d) { LogCall("join", n, d); },
    [](W3dNode* n, void* d) { LogCall("leave", n, d); },
    [](W3dNode* n, void* d) { LogCall("added", n, d); },
    [](W3dNode* n, void* d) { LogCall("removed", n, d); },
    [](W3dNode* n, void* d) { LogCall("destroy", n, d); },
};

}  // namespace

TEST_F(SceneNodes, ClassRecordsAndInitialState)
{
    EXPECT_STREQ(W3dBase::s_classRecord.Name(), "W3dBase");
    EXPECT_EQ(W3dBase::s_classRecord.Parent(), &BkRoot::s_classRecord);
    EXPECT_STREQ(W3dNode::s_classRecord.Name(), "W3dNode");
    EXPECT_EQ(W3dNode::s_classRecord.Parent(), &W3dBase::s_classRecord);
    W3dBase base;
    EXPECT_EQ(base.m_visible, 1);

    TestNode* n = TestNode::Create("n");
    BkRefCounted::AddRef(n);
    EXPECT_TRUE(BkIsKindOf<W3dNode>(n));
    EXPECT_EQ(n->m_refCount, 1);
    EXPECT_EQ(n->m_visible, 1);
    EXPECT_EQ(n->m_drawn, 0);
    EXPECT_EQ(n->m_enabled, 1);
    EXPECT_EQ(n->m_renderPass, 0);
    EXPECT_EQ(n->m_alwaysVisible, 0);
    EXPECT_EQ(n->m_picked, 0);
    EXPECT_EQ(n->m_showBoundingBox | n->m_showWireframe | n->m_showCollisionSet | n->m_showMesh, 0);
    EXPECT_EQ(n->m_showLogicalMaterial, 0);
    EXPECT_EQ(n->GetParent(), nullptr);
    EXPECT_EQ(n->GetScene(), nullptr);
    EXPECT_EQ(n->GetOwner(), nullptr);
    EXPECT_EQ(n->GetUpdateCallback(), nullptr);
    EXPECT_TRUE(n->GetChildren().empty());
    EXPECT_EQ(n->GetCollisionSet().GetOwner(), n);
    BkRefCounted::Release(n);
}

TEST_F(SceneNodes, DefaultOperations)
{
    TestNode* n = TestNode::Create("n");
    BkRefCounted::AddRef(n);
    EXPECT_EQ(n->GetReferenceFrame(), n->GetFrame());
    // The base class iterates nothing; only ForAllAtomics is overridden here.
    auto never = [](W3dNode*, auto*, void*) -> BkInt32 {
        ADD_FAILURE() << "callback called";
        return 1;
    };
    EXPECT_EQ(n->W3dNode::ForAllClumps(never, nullptr), 1);
    EXPECT_EQ(n->W3dNode::ForAllAtomics(never, nullptr), 1);
    EXPECT_EQ(n->W3dNode::ForAllFrames(never, nullptr), 1);
    n->W3dNode::Update();
    n->W3dNode::PreRender();
    n->W3dNode::Render();
    n->W3dNode::AddToWorld();
    n->W3dNode::RemoveFromWorld();
    EXPECT_TRUE(Log().empty());

    n->ShowSelected();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(LineText(0), "Selected : TestNode");

    EXPECT_EQ(n->SetUpdateCallback(+[](W3dNode*) {}), nullptr);
    EXPECT_NE(n->SetUpdateCallback(nullptr), nullptr);
    int owner = 0;
    EXPECT_EQ(n->SetOwner(&owner), nullptr);
    EXPECT_EQ(n->SetOwner(nullptr), &owner);
    n->m_pickColour = {9, 9, 9, 9};
    n->SetPicked();
    EXPECT_EQ(n->m_picked, 1);
    EXPECT_EQ(n->m_pickColour.r + n->m_pickColour.g + n->m_pickColour.b, 0);
    EXPECT_EQ(n->m_pickColour.a, 255);
    n->ClearPicked();
    EXPECT_EQ(n->m_picked, 0);
    BkRefCounted::Release(n);
}

TEST_F(SceneNodes, InitBuildsTheCollisionSet)
{
    struct Case {
        const char* what;
        bool frame;
        bool sphere;
        size_t visibilityFrames;
        bool volume;
    };
    const Case cases[] = {
        {"frame and sphere", true, true, 1, true},
        {"frame only", true, false, 1, false},
        {"no frame", false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestNode* n = c.frame ? TestNode::Create("n", c.sphere) : TestNode::CreateFrameless("n");
        BkRefCounted::AddRef(n);
        WCollisionSet& set = n->GetCollisionSet();
        EXPECT_EQ(set.GetVisibilityFrames().size(), c.visibilityFrames);
        EXPECT_EQ(set.m_frames[0], n->GetFrame());
        EXPECT_EQ(set.m_frames[1], n->GetFrame());
        ASSERT_EQ(set.GetRootVolume() != nullptr, c.volume);
        if (c.volume) {
            WCollisionVolume* v = set.GetRootVolume();
            EXPECT_EQ(v->m_kind, WCollisionVolume::KindSphere);
            EXPECT_EQ(v->m_frame, n->GetFrame());
            EXPECT_TRUE(Near(v->m_localSphere.center, {1, 2, 3}));
            EXPECT_FLOAT_EQ(v->m_localSphere.radius, 10);
            EXPECT_EQ(v->m_set, &set);
            ASSERT_NE(set.GetLevel(0), nullptr);
            EXPECT_EQ(set.GetLevel(0)->size(), 1u);
        }
        // A second initialisation rebuilds rather than adds.
        n->Init();
        EXPECT_EQ(set.GetVisibilityFrames().size(), c.visibilityFrames);
        BkRefCounted::Release(n);
    }
}

TEST_F(SceneNodes, ChildrenHoldOneReferenceAndFollowFrames)
{
    BuildTree();
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(root->GetChildren(), (std::vector<W3dNode*>{a, b}));
    EXPECT_EQ(a->GetFrame()->Parent(), root->GetFrame());
    EXPECT_EQ(a1->GetFrame()->Parent(), a->GetFrame());

    // Adding a child again changes nothing.
    EXPECT_EQ(root->AddChild(a), 1);
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(root->GetChildren().size(), 2u);

    // A child's frame may hang under another frame than the parent's.
    TestNode* c = TestNode::Create("c");
    root->AddChild(c, a1->GetFrame());
    EXPECT_EQ(c->GetParent(), root);
    EXPECT_EQ(c->GetFrame()->Parent(), a1->GetFrame());

    // Removing drops the reference: the last one deletes the child and its
    // subtree, and its frame leaves the parent frame.
    EXPECT_EQ(root->RemoveChild(a1), 0);
    EXPECT_EQ(root->RemoveChild(nullptr), 0);
    BkRefCounted::AddRef(c);
    EXPECT_EQ(root->RemoveChild(c), 1);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(c->GetFrame()->Parent(), nullptr);
    BkRefCounted::Release(c);
    EXPECT_EQ(Log(), (Strings{"~c"}));
    Log().clear();
    EXPECT_EQ(root->RemoveChild(a), 1);
    EXPECT_EQ(Log(), (Strings{"~a1", "~a2", "~a"}));
    EXPECT_EQ(root->GetChildren(), (std::vector<W3dNode*>{b}));
}

TEST_F(SceneNodes, CyclesAreRefused)
{
    BuildTree();
    EXPECT_EQ(a1->AddChild(root), 0);
    EXPECT_EQ(a1->AddChild(a), 0);
    EXPECT_EQ(a->AddChild(a), 0);
    EXPECT_EQ(a->AddChild(nullptr), 0);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(a1->GetChildren().size(), 0u);
    EXPECT_EQ(a->m_refCount, 1);
}

TEST_F(SceneNodes, MovingANodeRunsTheFormerParentsCallbacksFirst)
{
    BuildTree();
    static char tagA[] = "A", tagB[] = "B", tagA1[] = "A1";
    a->AddHierarchyCallbacks(&kHierarchyLog, tagA);
    b->AddHierarchyCallbacks(&kHierarchyLog, tagB);
    a1->AddHierarchyCallbacks(&kHierarchyLog, tagA1);
    EXPECT_EQ(b->AddChild(a1), 1);
    EXPECT_EQ(Log(), (Strings{"removed a A", "added b B"}));
    EXPECT_EQ(a1->GetParent(), b);
    EXPECT_EQ(a1->m_refCount, 1);
    EXPECT_EQ(a1->GetFrame()->Parent(), b->GetFrame());
    EXPECT_EQ(a->GetChildren(), (std::vector<W3dNode*>{a2}));

    // A node's destruction runs its on-destruction callbacks, with itself.
    Log().clear();
    b->RemoveChild(a1);
    EXPECT_EQ(Log(), (Strings{"removed b B", "~a1", "destroy a1 A1"}));
}

TEST_F(SceneNodes, CallbackEntriesAreASet)
{
    TestNode* n = TestNode::Create("n");
    BkRefCounted::AddRef(n);
    static char x[] = "x", y[] = "y";
    EXPECT_EQ(n->AddFrameCallbacks(&kFrameLog, x), 1);
    EXPECT_EQ(n->AddFrameCallbacks(&kFrameLog, x), 0);
    EXPECT_EQ(n->AddFrameCallbacks(&kFrameLog, y), 1);
    EXPECT_EQ(n->AddFrameCallbacks(nullptr), 0);
    EXPECT_EQ(n->RemoveFrameCallbacks(&kFrameLog, x), 1);
    EXPECT_EQ(n->RemoveFrameCallbacks(&kFrameLog, x), 0);
    EXPECT_EQ(n->AddHierarchyCallbacks(&kHierarchyLog, x), 1);
    EXPECT_EQ(n->AddHierarchyCallbacks(&kHierarchyLog, x), 0);
    EXPECT_EQ(n->RemoveHierarchyCallbacks(&kHierarchyLog, x), 1);
    BkRefCounted::Release(n);
}

TEST_F(SceneNodes, JoiningAndLeavingASceneWalksTheSubtree)
{
    BuildTree();
    static char tag[] = "h";
    a->AddHierarchyCallbacks(&kHierarchyLog, tag);
    a1->AddHierarchyCallbacks(&kHierarchyLog, tag);
    root->RemoveChild(b);
    Log().clear();

    root->SetScene(scene);
    EXPECT_EQ(Log(), (Strings{"addtoworld root", "registerframe", "addtoworld a", "registerframe", "addtoworld a1",
                              "registerframe", "join a1 h", "addtoworld a2", "registerframe", "join a h"}));
    for (W3dNode* n : {static_cast<W3dNode*>(root), static_cast<W3dNode*>(a), static_cast<W3dNode*>(a1),
                       static_cast<W3dNode*>(a2)})
        EXPECT_EQ(n->GetScene(), scene);

    // Removing a child of a node in a scene takes its subtree out of it.
    Log().clear();
    root->RemoveChild(a);
    // Then a, released, removes its own children (its callbacks see that)
    // and is destroyed.
    EXPECT_EQ(Log(), (Strings{"leave a h", "leave a1 h", "unregisterframe", "removefromworld a1", "unregisterframe",
                              "removefromworld a2", "unregisterframe", "removefromworld a", "removed a h", "~a1",
                              "destroy a1 h", "removed a h", "~a2", "~a", "destroy a h"}));
}

TEST_F(SceneNodes, AChildAddedUnderANodeInASceneJoinsIt)
{
    BuildTree();
    root->SetScene(scene);
    TestNode* c = TestNode::Create("c");
    TestNode* c1 = TestNode::Create("c1");
    c->AddChild(c1);
    Log().clear();
    b1->AddChild(c);
    EXPECT_EQ(c->GetScene(), scene);
    EXPECT_EQ(c1->GetScene(), scene);
    EXPECT_EQ(Logged("addtoworld"), (Strings{"addtoworld c", "addtoworld c1"}));

    // Moving a node within the scene: it leaves and joins again.
    Log().clear();
    a->AddChild(c);
    EXPECT_EQ(Logged("removefromworld"), (Strings{"removefromworld c1", "removefromworld c"}));
    EXPECT_EQ(Logged("addtoworld"), (Strings{"addtoworld c", "addtoworld c1"}));
    EXPECT_EQ(c->GetScene(), scene);
    root->ClearScene();
    EXPECT_EQ(c1->GetScene(), nullptr);
    EXPECT_EQ(root->GetScene(), nullptr);
}

TEST_F(SceneNodes, TheLowResolutionCollisionClumpFollowsTheScene)
{
    static std::vector<std::pair<std::string, kit::Clump*>> calls;
    calls.clear();
    W3dGetSceneHooks().addClumpToSceneWorld = [](WScene*, kit::Clump* c) { calls.push_back({"add", c}); };
    W3dGetSceneHooks().removeClumpFromSceneWorld = [](WScene*, kit::Clump* c) { calls.push_back({"remove", c}); };
    BuildTree();
    kit::Clump* clump = kit::Clump::Create();
    a->GetCollisionSet().SetLowResolutionClump(clump);
    root->SetScene(scene);
    root->ClearScene();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("add"), clump));
    EXPECT_EQ(calls[1], std::make_pair(std::string("remove"), clump));
    clump->Destroy();
}

TEST_F(SceneNodes, PlacementInTheWorld)
{
    BuildTree();
    root->GetFrame()->Rotate({0, 1, 0}, 90, kit::Combine::Replace);
    root->GetFrame()->Translate({100, 0, 0}, kit::Combine::Postcombine);
    a->GetFrame()->Translate({0, 0, 10}, kit::Combine::Replace);

    // Out of any scene the world position is the origin, whatever the frame.
    kit::V3d p;
    a->GetWorldPosition(&p);
    EXPECT_TRUE(Near(p, {0, 0, 0}));
    root->SetScene(scene);
    a->GetWorldPosition(&p);
    EXPECT_TRUE(Near(p, {110, 0, 0}));

    a1->SetWorldPosition({5, 6, 7});
    a1->GetWorldPosition(&p);
    EXPECT_TRUE(Near(p, {5, 6, 7}));

    // Turning towards a point makes the world at vector point at it.
    for (kit::V3d target : {kit::V3d{110, 0, 50}, kit::V3d{0, 40, 0}, kit::V3d{110, 0, -30}}) {
        a->TurnTowards(target);
        kit::V3d at, pos;
        a->GetWorldAt(&at);
        a->GetWorldPosition(&pos);
        kit::V3d want = target - pos;
        kit::V3dNormalize(&want, want);
        kit::V3dNormalize(&at, at);
        EXPECT_TRUE(Near(at, want)) << at.x << " " << at.y << " " << at.z;
    }

    // The world sphere: the centre placed, the radius scaled by the frame.
    b->GetFrame()->SetIdentity();
    b->GetFrame()->Scale({2, 2, 2}, kit::Combine::Replace);
    const kit::Sphere& s = b->UpdateWorldBoundingSphere();
    EXPECT_FLOAT_EQ(s.radius, 20);
    kit::V3d centre = kit::V3dTransformPoint({1, 2, 3}, *b->GetFrame()->GetLTM());
    EXPECT_TRUE(Near(s.center, centre));
    EXPECT_TRUE(Near(b->GetWorldBoundingSphere().center, centre));
    root->ClearScene();
}

TEST_F(SceneNodes, UpdateWalkOrder)
{
    BuildTree();
    static char tag[] = "f";
    for (TestNode* n : {a, b, a1, b1})
        n->AddFrameCallbacks(&kFrameLog, tag);
    a->SetUpdateCallback([](W3dNode* n) { Log().push_back("own " + Name(n)); });
    // Invisible and disabled nodes are updated too.
    b->m_visible = 0;
    b->m_enabled = 0;
    root->UpdateTree();
    // Children before grandchildren; a node's per-frame callbacks get its
    // parent, its update callback gets itself.
    EXPECT_EQ(Log(), (Strings{"own a", "cb-update root f", "update a", "cb-update root f", "update b",
                              "cb-update a f", "update a1", "update a2", "cb-update b f", "update b1"}));
}

TEST_F(SceneNodes, PreRenderAndRenderFollowVisibilityEnabledAndPass)
{
    BuildTree();
    static char tag[] = "f";
    a1->AddFrameCallbacks(&kFrameLog, tag);
    a->m_alwaysVisible = 1;
    a1->m_alwaysVisible = 1;
    b1->m_alwaysVisible = 1;
    a1->m_renderPass = 1;
    b->m_alwaysVisible = 1;
    b->m_enabled = 0;
    a1->m_drawn = 1;
    root->ResetVisibility();
    EXPECT_EQ(root->m_visible, 0);
    EXPECT_EQ(a->m_visible, 1);
    EXPECT_EQ(a2->m_visible, 0);
    EXPECT_EQ(a1->m_drawn, 0);
    // The world render marks what it met in rendered sectors.
    a2->m_visible = 1;
    a2->m_drawn = 1;

    root->PreRenderTree();
    // The disabled b is skipped; its visible child still is pre-rendered.
    EXPECT_EQ(Log(), (Strings{"prerender a", "cb-prerender a f", "prerender a1", "prerender a2", "prerender b1"}));
    Log().clear();
    root->RenderTree(0);
    EXPECT_EQ(Log(), (Strings{"render a", "render a2", "render b1"}));
    Log().clear();
    root->RenderTree(1);
    EXPECT_EQ(Log(), (Strings{"cb-render a f", "render a1"}));

    // Without the always-visible flag a node is skipped, its children walked.
    a->m_alwaysVisible = 0;
    root->ResetVisibility();
    Log().clear();
    root->RenderTree(1);
    EXPECT_EQ(Log(), (Strings{"cb-render a f", "render a1"}));
    Log().clear();
    root->PreRenderTree();
    EXPECT_EQ(Log(), (Strings{"cb-prerender a f", "prerender a1", "prerender b1"}));
}

TEST_F(SceneNodes, DebugFlagsToggleEachNodeOfTheSubtree)
{
    BuildTree();
    a1->m_showWireframe = 1;
    a->ToggleWireframe();
    EXPECT_EQ(a->m_showWireframe, 1);
    EXPECT_EQ(a1->m_showWireframe, 0);
    EXPECT_EQ(a2->m_showWireframe, 1);
    EXPECT_EQ(b->m_showWireframe, 0);
    root->ToggleBoundingBox();
    root->ToggleCollisionSetDisplay();
    for (TestNode* n : {root, a, b, a1, a2, b1}) {
        EXPECT_EQ(n->m_showBoundingBox, 1);
        EXPECT_EQ(n->m_showCollisionSet, 1);
    }
}

// Tree edits from inside the walks.

TEST_F(SceneNodes, ANodeRemovingItselfDuringTheUpdateWalk)
{
    BuildTree();
    a->onUpdate = [](TestNode* self) { self->GetParent()->RemoveChild(self); };
    root->UpdateTree();
    // a is kept alive until the walk has left it; its siblings are updated and
    // its subtree, no longer in the tree, is not walked.
    EXPECT_EQ(Log(), (Strings{"update a", "update b", "update b1", "~a1", "~a2", "~a"}));
    EXPECT_EQ(root->GetChildren(), (std::vector<W3dNode*>{b}));
}

TEST_F(SceneNodes, NodesRemovedOrAddedDuringAWalk)
{
    BuildTree();
    // a removes its later sibling b and adds a new node c to the root.
    a->onUpdate = [this](TestNode*) {
        root->RemoveChild(b);
        root->AddChild(TestNode::Create("c"));
    };
    root->UpdateTree();
    // b, held by the walk, goes when the walk has left the root's children.
    EXPECT_EQ(Log(), (Strings{"update a", "update a1", "update a2", "~b1", "~b"}));
    // c is walked from the next walk on.
    a->onUpdate = nullptr;
    Log().clear();
    root->UpdateTree();
    EXPECT_EQ(Log(), (Strings{"update a", "update c", "update a1", "update a2"}));

    // The same holds in the render walks: a render callback detaching the
    // node's next sibling.
    static TestNode* victim;
    static TestNode* parent;
    victim = a2;
    parent = a;
    static const W3dNodeFrameCallbacks detach{nullptr, nullptr, [](W3dNode*, void*) { parent->RemoveChild(victim); }};
    a1->AddFrameCallbacks(&detach);
    root->ResetVisibility();
    for (W3dNode* n : root->GetChildren())
        n->m_visible = 1;
    a1->m_visible = a2->m_visible = 1;
    Log().clear();
    root->RenderTree(0);
    EXPECT_EQ(Log(), (Strings{"render a", "render c", "render a1", "~a2"}));
}

// One rule for every walk: a node that joins a parent during the walk (added,
// or moved from elsewhere) is walked from the next walk on, so no node is
// visited twice and none added under a child not yet walked is visited early.
TEST_F(SceneNodes, NodesJoiningDuringAWalkWaitForTheNextOne)
{
    static TestNode* mover;
    static TestNode* target;
    // Either walk sees a, b, a1, a2, b1 while the edit is made; the next walk
    // differs by the edit.
    const Strings first{"a", "b", "a1", "a2", "b1"};
    struct Case {
        const char* what;
        bool preRender;  // the pre-render walk, else the update walk
        bool moveA1;     // a1 moves itself under b, else a adds "n" under b
        Strings second;  // the nodes the next walk visits
    } cases[] = {
        {"update: added under a later sibling", false, false, {"a", "b", "a1", "a2", "b1", "n"}},
        {"update: moved into a later sibling's subtree", false, true, {"a", "b", "a2", "b1", "a1"}},
        {"pre-render: added under a later sibling", true, false, {"a", "b", "a1", "a2", "b1", "n"}},
        {"pre-render: moved into a later sibling's subtree", true, true, {"a", "b", "a2", "b1", "a1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (root)
            BkRefCounted::Release(root);
        BuildTree();
        mover = c.moveA1 ? a1 : a;
        target = b;
        // The edit, once, from inside the walk.
        static bool done;
        done = false;
        static void (*const edit)() = [] {
            if (done)
                return;
            done = true;
            target->AddChild(mover->m_name == "a1" ? mover : TestNode::Create("n"));
        };
        static const W3dNodeFrameCallbacks onPreRender{nullptr, [](W3dNode*, void*) { edit(); }, nullptr};
        if (c.preRender)
            mover->AddFrameCallbacks(&onPreRender);
        else
            mover->onUpdate = [](TestNode*) { edit(); };
        auto walk = [&] {
            Log().clear();
            if (c.preRender) {
                for (TestNode* n : {a, b, a1, a2, b1})
                    n->m_alwaysVisible = 1;
                root->ResetVisibility();
                for (W3dNode* n : b->GetChildren())
                    n->m_visible = 1;
                root->PreRenderTree();
            } else {
                root->UpdateTree();
            }
            const std::string prefix = c.preRender ? "prerender " : "update ";
            Strings walked;
            for (const std::string& line : Log())
                if (line.rfind(prefix, 0) == 0)
                    walked.push_back(line.substr(prefix.size()));
            return walked;
        };
        EXPECT_EQ(walk(), first);
        EXPECT_EQ(walk(), c.second);
        mover->onUpdate = nullptr;
        mover->RemoveFrameCallbacks(&onPreRender);
    }
}

TEST_F(SceneNodes, CallbacksRemovedDuringAWalkAreNotCalledAgain)
{
    BuildTree();
    static std::vector<std::string> calls;
    calls.clear();
    static TestNode* carrier;
    carrier = a;
    static const W3dNodeFrameCallbacks second{[](W3dNode*, void*) { calls.push_back("second"); }};
    // The first entry removes itself and the second one; a third, added
    // during the walk, is called from the next walk on.
    static const W3dNodeFrameCallbacks third{[](W3dNode*, void*) { calls.push_back("third"); }};
    static const W3dNodeFrameCallbacks first{[](W3dNode*, void*) {
        calls.push_back("first");
        carrier->RemoveFrameCallbacks(&first);
        carrier->RemoveFrameCallbacks(&second);
        carrier->AddFrameCallbacks(&third);
    }};
    a->AddFrameCallbacks(&first);
    a->AddFrameCallbacks(&second);
    root->UpdateTree();
    EXPECT_EQ(calls, (Strings{"first"}));
    root->UpdateTree();
    EXPECT_EQ(calls, (Strings{"first", "third"}));
}

// Debug displays.

namespace {

// A geometry of `materials` materials with one triangle each (so as many
// meshes), vertices at (t, 0, 0), (t, 1, 0), (t, 0, 1) for triangle t.
kit::Geometry* MakeGeometry(int materials)
{
    kit::Geometry* g = kit::Geometry::Create(3 * materials, materials, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    for (int t = 0; t < materials; ++t) {
        kit::V3d* p = g->GetMorphTarget(0)->positions;
        p[3 * t] = {float(t), 0, 0};
        p[3 * t + 1] = {float(t), 1, 0};
        p[3 * t + 2] = {float(t), 0, 1};
        g->SetTriangleVertexIndices(t, 3 * t, 3 * t + 1, 3 * t + 2);
        kit::Material* m = kit::Material::Create();
        g->SetTriangleMaterial(t, m);
        m->Destroy();
    }
    g->Unlock();
    return g;
}

}  // namespace

TEST_F(SceneNodes, BoundingBoxAndPickedBox)
{
    BuildTree();
    a->m_alwaysVisible = 1;
    a->GetFrame()->Translate({0, 5, 0}, kit::Combine::Replace);
    a->m_showBoundingBox = 1;
    root->ResetVisibility();
    root->RenderTree(0);
    ASSERT_EQ(Boxes().size(), 1u);
    const whitetest::Box& box = Boxes()[0];
    EXPECT_TRUE(Near(box.a, {-9, -8, -7}));
    EXPECT_TRUE(Near(box.b, {11, 12, 13}));
    EXPECT_EQ(box.colour.b, 255);
    EXPECT_EQ(box.colour.r + box.colour.g, 0);
    ASSERT_TRUE(box.placed);
    EXPECT_TRUE(Near(box.matrix.pos, {0, 5, 0}));

    // A picked node's box steps its stored colour by 10 every frame, wrapping.
    a->m_showBoundingBox = 0;
    a->SetPicked();
    for (int frame = 1; frame <= 26; ++frame)
        root->RenderTree(0);
    ASSERT_EQ(Boxes().size(), 27u);
    EXPECT_EQ(Boxes()[1].colour.r, 10);
    EXPECT_EQ(Boxes()[2].colour.g, 20);
    EXPECT_EQ(Boxes()[25].colour.b, 250);
    EXPECT_EQ(Boxes()[26].colour.r, 4);
    EXPECT_EQ(Boxes()[26].colour.a, 255);
    EXPECT_EQ(a->m_pickColour.r, 4);
}

TEST_F(SceneNodes, WireframeAndCollisionSetDisplays)
{
    BuildTree();
    kit::Geometry* g = MakeGeometry(1);
    a->AddAtomic(g);
    a->AddAtomic(g);
    g->Destroy();
    a->m_alwaysVisible = 1;
    a->m_showWireframe = 1;
    a->m_showCollisionSet = 1;
    root->ResetVisibility();
    root->RenderTree(0);
    EXPECT_EQ(Logged("wireframe"), (Strings{"wireframe 255,192,255,255", "wireframe 255,192,255,255"}));
    // The collision set's root volume in red.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].colour.r, 255);
    EXPECT_EQ(Boxes()[0].colour.g, 0);
}

TEST_F(SceneNodes, MeshDisplayCyclesThroughTheAtomicsMeshes)
{
    BuildTree();
    kit::Geometry* two = MakeGeometry(2);
    kit::Geometry* one = MakeGeometry(1);
    kit::Atomic* empty = a->AddAtomic(nullptr);
    a->AddAtomic(two);
    a->AddAtomic(one);
    two->Destroy();
    one->Destroy();
    (void)empty;

    a->SetViewMesh(1);
    EXPECT_EQ(a->m_showMesh, 1);
    EXPECT_EQ(a->GetViewedGeometry(), two);
    EXPECT_EQ(a->m_viewedMesh, 0);
    a->CycleMesh();
    EXPECT_EQ(a->GetViewedGeometry(), two);
    EXPECT_EQ(a->m_viewedMesh, 1);
    a->CycleMesh();
    EXPECT_EQ(a->GetViewedGeometry(), one);
    EXPECT_EQ(a->m_viewedMesh, 0);
    a->CycleMesh();  // past the last atomic: back to the first with a mesh
    EXPECT_EQ(a->GetViewedGeometry(), two);
    EXPECT_EQ(a->m_viewedMesh, 0);

    a->m_alwaysVisible = 1;
    root->ResetVisibility();
    root->RenderTree(0);
    EXPECT_EQ(Logged("mesh"), (Strings{"mesh 0 target 0"}));
    ASSERT_EQ(Lines().size(), 1u);
    char want[100];
    std::snprintf(want, sizeof want, "mesh displayed: 0/2 of geometry %#lx - num indices = 3",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(two)));
    EXPECT_EQ(LineText(0), want);

    // Switching off keeps the selection but draws nothing.
    a->SetViewMesh(0);
    root->RenderTree(0);
    EXPECT_EQ(Logged("mesh").size(), 1u);

    // A node whose atomics have no mesh cannot show one.
    b->SetViewMesh(1);
    EXPECT_EQ(b->m_showMesh, 0);
    EXPECT_EQ(b->GetViewedGeometry(), nullptr);
    b->CycleMesh();
    EXPECT_EQ(b->m_viewedMesh, 0);
}

TEST_F(SceneNodes, LogicalMaterialTriangles)
{
    static std::vector<BkUInt32> words;
    words = {0x0107, 0x0003, 0x0207};  // logical materials 7, 3, 7
    W3dGetSceneHooks().geometryTriangleWords = [](kit::Geometry*) -> const BkUInt32* { return words.data(); };
    BuildTree();
    kit::Geometry* g = MakeGeometry(3);
    a->AddAtomic(g);
    g->Destroy();

    a->SetViewLogicalMaterial(1, 7);
    EXPECT_EQ(a->GetLogicalMaterialGeometry(), g);
    a->m_alwaysVisible = 1;
    root->ResetVisibility();
    root->RenderTree(0);
    EXPECT_EQ(Logged("triangles"), (Strings{"triangles 6"}));
    EXPECT_EQ(PoolUsed(), 9u);  // 3 x T taken from the pool
    // Triangle 2's first vertex, written second, in opaque red.
    float xyz[3];
    BkUInt32 argb;
    std::memcpy(xyz, Pool() + 3 * kW3dFrameVertexSize, sizeof xyz);
    std::memcpy(&argb, Pool() + 3 * kW3dFrameVertexSize + 24, 4);
    EXPECT_EQ(xyz[0], 2.0f);
    EXPECT_EQ(argb, 0xFFFF0000u);

    // A pool that cannot supply 3 x T vertices: nothing is drawn this frame,
    // and the display stays on.
    Log().clear();
    PoolUsed() = 995;
    root->RenderTree(0);
    EXPECT_TRUE(Logged("triangles").empty());
    EXPECT_EQ(a->m_showLogicalMaterial, 1);

    // An index no triangle has: nothing drawn.
    PoolUsed() = 0;
    a->SetViewLogicalMaterial(1, 9);
    root->RenderTree(0);
    EXPECT_TRUE(Logged("triangles").empty());
}

TEST_F(SceneNodes, TheDisplaysKeepTheirGeometryAlive)
{
    BuildTree();
    kit::Geometry* g = MakeGeometry(1);
    kit::Atomic* atomic = a->AddAtomic(g);
    g->Destroy();
    a->SetViewMesh(1);
    a->SetViewLogicalMaterial(1, 0);
    // The atomic gives its geometry up; the displays still hold it.
    atomic->SetGeometry(nullptr);
    EXPECT_EQ(g->RefCount(), 2);
    EXPECT_EQ(a->GetViewedGeometry(), g);
    a->m_alwaysVisible = 1;
    root->ResetVisibility();
    root->RenderTree(0);
    EXPECT_EQ(Logged("mesh").size(), 1u);
}

TEST_F(SceneNodes, DumpPrintsTheNodeAndItsKitObjects)
{
    static int dumped = 0;
    dumped = 0;
    W3dGetSceneHooks().dumpAtomic = [](kit::Atomic*) { ++dumped; };
    BuildTree();
    kit::Geometry* g = MakeGeometry(1);
    a->AddAtomic(g);
    a->AddAtomic(g);
    g->Destroy();
    testing::internal::CaptureStdout();
    a->Dump();
    std::string out = testing::internal::GetCapturedStdout();
    char head[64];
    std::snprintf(head, sizeof head, "\n\nW3DNODE %lx\n\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)));
    EXPECT_EQ(out, std::string(head) +
                       "  type: TestNode\n\nCLUMPS\nATOMICS\nFRAMES\ntotal - 0 clumps\ntotal - 2 atomics\n"
                       "total - 0 frames\n");
    EXPECT_EQ(dumped, 2);
}

TEST_F(SceneNodes, KitIterationAdapters)
{
    BuildTree();
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* frames[3];
    for (kit::Frame*& f : frames) {
        f = kit::Frame::Create();
        kit::Atomic* atomic = kit::Atomic::Create();
        atomic->SetFrame(f);
        clump->AddAtomic(atomic);
    }
    struct Seen {
        std::vector<void*> objects;
        int stopAfter;
    } seen{{}, 2};
    W3dNodeKitIteration<kit::Atomic> it{a, [](W3dNode* node, kit::Atomic* atomic, void* data) -> BkInt32 {
                                            auto* s = static_cast<Seen*>(data);
                                            EXPECT_EQ(Name(node), "a");
                                            s->objects.push_back(atomic);
                                            return BkInt32(s->objects.size()) < s->stopAfter;
                                        },
                                        &seen};
    clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    EXPECT_EQ(seen.objects, (std::vector<void*>{clump->GetAtomic(0), clump->GetAtomic(1)}));
    EXPECT_EQ(it.stopped, 1);

    seen = {{}, 10};
    W3dNodeKitFrameIteration fit{a, [](W3dNode*, kit::Frame* frame, void* data) -> BkInt32 {
                                     auto* s = static_cast<Seen*>(data);
                                     s->objects.push_back(frame);
                                     return 1;
                                 },
                                 &seen};
    clump->ForAllAtomics(&W3dNodeKitFrameCallbackAdapter<kit::Atomic>, &fit);
    EXPECT_EQ(seen.objects, (std::vector<void*>{frames[0], frames[1], frames[2]}));
    EXPECT_EQ(fit.stopped, 0);
    clump->Destroy();
    for (kit::Frame* f : frames)
        f->Destroy();
}
