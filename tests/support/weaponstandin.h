// Test doubles of the game's weapons: a shooting weapon and an area weapon
// whose effects (the impact, the end of a shot, the explosion) only record
// their calls, and a weapon model loaded by code: a morph object whose clump
// frame has a muzzle child 50 units ahead. Never linked into the program.
#pragma once

#include "grweapon.h"
#include "w3dmorphobject.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <functional>
#include <vector>

namespace weapontest {

struct Impact {
    kit::V3d muzzle, point, vector;
    BkInt32 kind;
};

class RecordingGun : public GrWeaponShoot {
public:
    BkInt32 GetShotKind() override { return 4; }
    BkInt32 IsOneHanded() override { return 1; }
    void OnImpact(const kit::V3d& muzzle, const kit::V3d& point, const kit::V3d& vector, BkInt32 kind) override
    {
        impacts.push_back({muzzle, point, vector, kind});
        if (onImpact)
            onImpact();
    }
    void OnShotDone(BkInt32 kind) override { shotsDone.push_back(kind); }

    std::vector<Impact> impacts;
    std::vector<BkInt32> shotsDone;
    // Run after each impact is recorded: the game's effect acting on the world.
    std::function<void()> onImpact;
};

class RecordingBlast : public GrWeaponArea {
public:
    BkInt32 GetShotKind() override { return 0; }
    BkInt32 Explode() override { return ++explosions; }

    int explosions = 0;
};

// A weapon model: the clump's frame and a muzzle frame (its first child) at
// (0, 0, 50). Loads from any file.
class GunModel : public W3dMorphObject {
public:
    static BkRoot* Create() { return new GunModel(); }
    // The resource manager's copies are built the same way.
    BkInt32 CloneInto(BkRoot* target) override
    {
        auto* model = dynamic_cast<GunModel*>(target);
        return model ? model->LoadResource(nullptr, nullptr) : 0;
    }
    BkInt32 LoadResource(BkStream*, const char*) override
    {
        m_clump = kit::Clump::Create();
        kit::Frame* root = kit::Frame::Create();
        kit::Frame* muzzle = kit::Frame::Create();
        muzzle->Translate({0.0f, 0.0f, 50.0f}, kit::Combine::Replace);
        root->AddChild(muzzle);
        m_clump->SetFrame(root);
        return 1;
    }
};

}  // namespace weapontest
