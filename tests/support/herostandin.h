// A hero for stage tests until the game's hero class exists: the AI layer's
// hero base with nothing of its own, alive (100 hit points), made the
// scheduler's hero and an active actor of the running stage.
#pragma once

#include "grheroactor.h"
#include "grspy.h"

namespace stagetest {

class StandInHero : public GrHeroActor {
public:
    StandInHero() { SetMaxHitPoints(100); }
    void BuildHeroStates() override {}
    BkInt32 IsLowLifeCallPending() override { return 0; }

    // A new hero of the scheduler (which holds it), or null without one.
    static StandInHero* Join()
    {
        GrSpy* spy = GrSpy::GetInstance();
        if (!spy)
            return nullptr;
        auto* hero = new StandInHero();
        BkRefCounted::AddRef(hero);
        spy->AddActor(hero);
        spy->SetHero(hero);
        BkRefCounted::Release(hero);
        return hero;
    }
};

}  // namespace stagetest
