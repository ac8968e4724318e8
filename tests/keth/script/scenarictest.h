// The fixture of the script module's tests: a stage with a scene under the
// scheduler, the game's `scenaric` module, and frames driven by hand.
#pragma once

#include "greentest.h"

#include "bkgametimer.h"
#include "grspyprivate.h"
#include "gractor.h"
#include "grpython.h"
#include "grspy.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/engine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>

struct ScenaricTest : testing::Test {
    WScene* scene = nullptr;
    BkGameTimer* clock = nullptr;
    GrSpy* spy = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        clock = BkGameTimer::Instance();
        clock->m_total = 1;
        clock->m_frameTime = 0.0f;
        spy = GrSpy::GetInstance();
        StartBareStage();
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        scene->GetRootNode()->SetScene(scene);
        spy->SetScene(scene);
        Script("import scenaric, actors_type, family, event\n"
               "class Actor: pass\n");
    }
    void TearDown() override
    {
        spy->Shutdown();
        BkRefCounted::Release(scene);
        kit::Terminate();
        clock->Reset();
    }
    void Frames(int n, float seconds = 0.1f)
    {
        for (int i = 0; i < n; ++i) {
            clock->m_frameTime = seconds;
            clock->m_total += BkInt64(double(seconds) * double(BkCounterFrequencyValue()));
            spy->Update();
        }
    }
    // The actor joins the scheduler, linked to a new script object of
    // __main__ of that name (the scheduler holds the actor).
    template <class T>
    T* Join(T* actor, const char* name)
    {
        BkRefCounted::AddRef(actor);
        Script((std::string(name) + " = Actor()\n").c_str());
        EXPECT_EQ(GrLinkScriptObject(MainObject(name), actor), 1);
        spy->AddActor(actor);
        BkRefCounted::Release(actor);
        return actor;
    }
    // The live actor of a script object of __main__, or null.
    GrActor* ActorOf(const char* name) { return GrActorOfScriptObject(MainObject(name)); }
    size_t ActiveCount() { return spy->GetActiveActors().size(); }
};
