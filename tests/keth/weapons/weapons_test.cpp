// The game's weapons: their registration and answers, the knife's trail
// modes and strikes, the charge's detonation, the firearms' shot effects and
// sounds, and the laser's muzzle dressing; with the effects present (a
// recording double) and without them.
#include "sfx/w3dexplosion.h"
#include "weapons/ktfirearms.h"
#include "weapons/ktweaponexplosion.h"
#include "weapons/ktweaponskarn.h"

#include "effecthookstandin.h"
#include "gameactorworld.h"
#include "herostandin.h"
#include "resourcetestdouble.h"
#include "sfxrecorder.h"
#include "skillstandin.h"
#include "weaponstandin.h"

#include "grinventoryitem.h"
#include "grscripttables.h"
#include "grspy.h"
#include "pusoundsource.h"
#include "w3dcrossquad.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using effecttest::RecordedEffects;

// A body for a target actor: a frame node whose collision set is a chain of
// three spheres of `radius` at its origin (depths 0, 1, 2), as a character's
// body down to its limbs.
skilltest::FrameNode* Body(float radius)
{
    skilltest::FrameNode* node = skilltest::FrameNode::Create({0, 0, 0}, radius);
    kit::Frame* frame = node->GetFrame();
    auto* root = new WCollisionVolume(frame, kit::Sphere{{0, 0, 0}, radius});
    auto* limb = new WCollisionVolume(frame, kit::Sphere{{0, 0, 0}, radius});
    root->AddChild(limb);
    limb->AddChild(new WCollisionVolume(frame, kit::Sphere{{0, 0, 0}, radius}));
    node->GetCollisionSet().SetRootVolume(root);
    return node;
}

class Weapons : public gameactortest::GameActorWorld {
protected:
    void SetUp() override
    {
        GameActorWorld::SetUp();
        Describe({"KNIFE_TSTW"});
    }

    // A weapon of class W with the test model (frame, and a first child 50
    // ahead: the blade tip or muzzle), its node in the scene at `position`
    // and a collision sphere of radius 10 around the tip.
    template <class W>
    W* Armed(const kit::V3d& position = {0, 0, 0})
    {
        W* weapon = Keep(new W());
        EXPECT_EQ(weapon->SetNodeByName("KNIFE_TSTW"), 1);
        W3dNode* node = weapon->GetNode();
        node->GetCollisionSet().SetRootVolume(new WCollisionVolume(node->GetFrame(), kit::Sphere{{0, 0, 50}, 10}));
        m_scene->GetRootNode()->AddChild(node);
        node->SetWorldPosition(position);
        GrSetNodeOwner(node, weapon);
        m_spy->AddActor(weapon);
        return weapon;
    }

    // An actor of the family whose body of `radius` stands at `position`.
    skilltest::NodeActor* Target(BkInt32 family, const kit::V3d& position, float radius = 20)
    {
        auto* actor = Keep(new skilltest::NodeActor(Body(radius), m_scene));
        actor->SetFamily(family);
        actor->GetNode()->SetWorldPosition(position);
        m_spy->AddActor(actor);
        return actor;
    }

    bktest::ScopedResourceType m_models{"TSTW", weapontest::GunModel::Create};
};

// --- registration and answers --------------------------------------------------------

TEST_F(Weapons, EachClassIsCreatedByItsNameAndAnswersItsKindsAndHands)
{
    struct Case {
        const char* name;
        BkInt32 kind;
        const char* record;
        BkInt32 shotKind;
        BkInt32 oneHanded;  // -1: not a firearm
    };
    const Case cases[] = {
        // Each class has a record of its own, of the name the factory knows
        // (an inventory's save makes its weapons again by it).
        {"KtWeaponExplosion", KtWeaponExplosion::s_kind, "KtWeaponExplosion", 6, -1},
        {"KtWeaponSkarn", KtWeaponSkarn::s_kind, "KtWeaponSkarn", 6, -1},
        {"KtWeaponLaser", KtWeaponLaser::s_kind, "KtWeaponLaser", 4, 1},
        {"KtWeaponVexel", KtWeaponVexel::s_kind, "KtWeaponVexel", 5, 1},
        {"KtPerforatingGun", KtPerforatingGun::s_kind, "KtPerforatingGun", 4, 1},
        {"KtPerforatingRifle", KtPerforatingRifle::s_kind, "KtPerforatingRifle", 4, 0},
    };
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    ASSERT_NE(factory, nullptr);
    for (const Case& c : cases) {
        ASSERT_GT(c.kind, 0) << c.name;
        GrActor* actor = factory->Create(c.kind);
        ASSERT_NE(actor, nullptr) << c.name;
        Keep(actor);
        BkRefCounted::Release(actor);
        EXPECT_STREQ(actor->GetClassRecord()->Name(), c.record) << c.name;
        EXPECT_STREQ(actor->GetClassRecord()->Name(), c.name) << c.name;
        auto* weapon = BkCast<GrWeapon>(actor);
        ASSERT_NE(weapon, nullptr) << c.name;
        EXPECT_EQ(weapon->GetShotKind(), c.shotKind) << c.name;
        if (auto* firearm = BkCast<GrWeaponShoot>(actor))
            EXPECT_EQ(firearm->IsOneHanded(), c.oneHanded) << c.name;
        else
            EXPECT_EQ(c.oneHanded, -1) << c.name;
    }
    // The knife starts unarmed, trail-less, with its damage.
    auto* knife = Keep(new KtWeaponSkarn());
    EXPECT_EQ(knife->GetTrailMode(), 0);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    EXPECT_EQ(knife->GetDamage(), 100);
    EXPECT_EQ(knife->GetBladeTrail(), nullptr);
    EXPECT_TRUE(knife->GetTrackedObjects().m_entries.empty());
}

// A hero whose item in use can be dropped while the hand keeps its object.
class ItemHero : public stagetest::StandInHero {
public:
    using GrHeroActor::HoldCurrentItem;
};

TEST_F(Weapons, TheHeldKnifeIsFoundOnlyInAHerosHandWithAnItemInUse)
{
    ItemHero* hero = Keep(new ItemHero());
    auto* knife = Keep(new KtWeaponSkarn());
    auto* pistol = Keep(new KtWeaponVexel());
    ASSERT_EQ(knife->SetNodeByName("KNIFE_TSTW"), 1);
    ASSERT_EQ(pistol->SetNodeByName("KNIFE_TSTW"), 1);
    EXPECT_EQ(KtGetHeldSkarn(hero), nullptr);
    EXPECT_EQ(KtGetHeldSkarn(nullptr), nullptr);
    EXPECT_EQ(KtGetHeldSkarn(knife), nullptr) << "not a hero";
    for (GrActor* weapon : {static_cast<GrActor*>(pistol), static_cast<GrActor*>(knife)}) {
        auto* item = new GrInventoryItem(weapon, "item");
        BkRefCounted::AddRef(item);
        hero->SelectItem(item);
        BkRefCounted::Release(item);
        ASSERT_EQ(hero->GetObjectInHand(), weapon);
        EXPECT_EQ(KtGetHeldSkarn(hero), weapon == knife ? knife : nullptr);
    }
    // The knife in hand with no item in use is not the hero's weapon.
    hero->HoldCurrentItem(nullptr);
    EXPECT_EQ(KtGetHeldSkarn(hero), nullptr);
    hero->SelectItem(nullptr);
}

// --- the knife's trail ----------------------------------------------------------------

TEST_F(Weapons, TheTrailShowsAtTheBladeTipInModeOneAndChangesItsLengthByMode)
{
    RecordedEffects effects;
    KtWeaponSkarn* knife = Armed<KtWeaponSkarn>();
    W3dNode* trail = knife->GetBladeTrail();
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(effects.log, (std::vector<std::string>{"create trail 0,0,-20 0.25 SK_BLADE_TEX 50",
                                                     "duration trail 0.25 50"}));
    EXPECT_EQ(knife->GetTrailMode(), 1);
    EXPECT_EQ(trail->GetParent(), knife->GetNode());
    EXPECT_EQ(trail->GetFrame()->Parent(), knife->GetTipFrame());
    ASSERT_NE(knife->GetTipFrame(), knife->GetModelFrame());

    struct Step {
        BkInt32 mode;
        bool shown;
        const char* duration;  // the duration call, or none
    };
    const Step steps[] = {
        {2, true, "duration trail 0.4 200"}, {1, true, "duration trail 0.25 50"}, {0, false, nullptr},
        {0, false, nullptr},                 {2, true, "duration trail 0.4 200"}, {0, false, nullptr},
        {1, true, "duration trail 0.25 50"},
    };
    for (const Step& s : steps) {
        effects.log.clear();
        knife->SetTrailMode(s.mode);
        EXPECT_EQ(knife->GetTrailMode(), s.mode);
        EXPECT_EQ(trail->GetParent(), s.shown ? knife->GetNode() : nullptr) << s.mode;
        EXPECT_EQ(effects.log, s.duration ? std::vector<std::string>{s.duration} : std::vector<std::string>{})
            << s.mode;
    }
    // Adding it once only: the node holds the trail once whatever the modes did.
    EXPECT_EQ(std::count(knife->GetNode()->GetChildren().begin(), knife->GetNode()->GetChildren().end(), trail), 1);
}

TEST_F(Weapons, AKnifeWithoutEffectsOrModelKeepsItsModeAndNothingMore)
{
    // No effects: the modes are kept, nothing is shown.
    KtWeaponSkarn* knife = Armed<KtWeaponSkarn>();
    EXPECT_EQ(knife->GetBladeTrail(), nullptr);
    EXPECT_EQ(knife->GetTrailMode(), 1);
    for (BkInt32 mode : {2, 0, 1}) {
        knife->SetTrailMode(mode);
        EXPECT_EQ(knife->GetTrailMode(), mode);
    }
    EXPECT_TRUE(knife->GetNode()->GetChildren().empty());

    // A model that does not load: no node, no trail.
    RecordedEffects effects;
    auto* bare = Keep(new KtWeaponSkarn());
    EXPECT_EQ(bare->SetNodeByName("NO_SUCH_TSTW"), 0);
    EXPECT_EQ(bare->GetNode(), nullptr);
    EXPECT_EQ(bare->GetBladeTrail(), nullptr);
    EXPECT_TRUE(effects.made.empty());
    bare->SetStrikeFlag(1);
    EXPECT_EQ(bare->EvaluateState(), 1);
    EXPECT_EQ(bare->GetStrikeFlag(), 1);

    // A second model takes a new trail; the first leaves with the first blade.
    KtWeaponSkarn* twice = Armed<KtWeaponSkarn>();
    W3dNode* firstModel = twice->GetNode();
    ASSERT_EQ(firstModel->GetChildren().size(), 1u);
    const size_t made = effects.made.size();
    ASSERT_EQ(twice->SetNodeByName("KNIFE_TSTW"), 1);
    EXPECT_EQ(effects.made.size(), made + 1);
    EXPECT_TRUE(firstModel->GetChildren().empty());
    EXPECT_EQ(twice->GetBladeTrail()->GetParent(), twice->GetNode());
    EXPECT_EQ(twice->GetBladeTrail()->m_refCount, 2) << "the knife's and the blade's";
    m_scene->GetRootNode()->RemoveChild(firstModel);
}

// --- the knife's strike ----------------------------------------------------------------

TEST_F(Weapons, AStrikeHitsOneEnemyInReachAndDisarms)
{
    KtWeaponSkarn* knife = Armed<KtWeaponSkarn>();
    // The blade tip is at (0, 0, 50); a body of radius 20 at z = 65 touches it.
    struct Candidate {
        BkInt32 family;
        kit::V3d position;
        float radius;
        bool strikable;
    };
    // Enemies are struck; the hero's side, weapons and the undefined are not.
    const Candidate candidates[] = {
        {WeaponFamily, {0, 0, 65}, 20, false},                      // touching, a weapon
        {HeroFriendFamily, {0, 0, 65}, 20, false},                  // touching, a friend
        {UndefinedFamily, {0, 0, 65}, 20, false},                   // touching, no family
        {HeroEnemyFamily | WeaponFamily, {0, 0, 250}, 300, false},  // touching, but 250 away
        {HeroEnemyFamily, {0, 0, 150}, 20, false},                  // in reach, not touching
        {HeroEnemyFamily, {0, 0, 65}, 20, true},                    // touching
        {HeroEnemyFamily | WeaponFamily, {0, 5, 60}, 20, true},     // touching too
    };
    for (const Candidate& c : candidates) {
        m_spy->UnloadLevel();
        m_spy->AddActor(knife);
        GrActor* target = Target(c.family, c.position, c.radius);
        EXPECT_EQ(knife->FindStruckActor(), c.strikable ? target : nullptr) << c.position.z << " " << c.family;
    }

    // Armed, with nobody touching: the search goes on every frame, armed.
    m_spy->UnloadLevel();
    m_spy->AddActor(knife);
    knife->SetStrikeFlag(1);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(knife->EvaluateState(), 1);
    EXPECT_EQ(knife->GetStrikeFlag(), 1);
    EXPECT_EQ(m_spy->QueuedEventCount(), 0u);

    // Two actors in contact: the first one found is hit, once; the flag drops.
    GrActor* first = Target(HeroEnemyFamily, {0, 0, 65});
    Target(HeroEnemyFamily, {0, 0, 40});
    EXPECT_EQ(knife->FindStruckActor(), first);
    EXPECT_EQ(knife->EvaluateState(), 1);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    EXPECT_EQ(m_spy->QueuedEventCount(), 1u);
    EXPECT_EQ(knife->EvaluateState(), 1);
    EXPECT_EQ(m_spy->QueuedEventCount(), 1u) << "disarmed: no second hit";
}

TEST_F(Weapons, AStrikeFlaresAtTheBladeTip)
{
    RecordedEffects effects;
    KtWeaponSkarn* knife = Armed<KtWeaponSkarn>();
    Target(HeroEnemyFamily, {0, 0, 65});
    effects.log.clear();
    knife->SetStrikeFlag(1);
    knife->EvaluateState();
    EXPECT_EQ(effects.log, std::vector<std::string>{"create autoflare 255,255,255,255 SK_FLARE_TEX 0.1 no camera 0.3 00 "
                                                    "for 0.3"});
    W3dNode* flare = effects.made.back().node;
    EXPECT_EQ(flare->GetParent(), knife->GetNode());
    EXPECT_EQ(flare->GetFrame()->Parent(), knife->GetTipFrame());
    EXPECT_EQ(flare->m_refCount, 1) << "the knife's node holds the flare; the knife keeps none";
    EXPECT_EQ(m_spy->QueuedEventCount(), 1u);
}

// --- the charge ------------------------------------------------------------------------

TEST_F(Weapons, TheDetonatedChargeLeavesTheSceneAndItsExplosionStaysInPlace)
{
    {
        sfxtest::SfxRecorder effects;
        KtWeaponExplosion* charge = Armed<KtWeaponExplosion>({300, 0, -40});
        W3dNode* explosion = charge->GetExplosion();
        ASSERT_NE(explosion, nullptr);
        ASSERT_EQ(effects.made.size(), 1u);
        const KeSfxRequest& asked = effects.made[0].request;
        EXPECT_EQ(asked.kind, KeSfxKind::Explosion);
        EXPECT_EQ(asked.explosion.kind, 0);
        EXPECT_EQ(asked.explosion.duration, 3 * KeExplosionParams::ForKind(0).duration);
        EXPECT_EQ(explosion->GetParent(), nullptr) << "not in the scene before it goes off";
        W3dNode* node = charge->GetNode();
        EXPECT_EQ(charge->Shoot(50.0f, 100.0f), 1);
        EXPECT_EQ(node->GetParent(), nullptr);
        EXPECT_EQ(node->GetScene(), nullptr);
        EXPECT_EQ(explosion->GetParent(), m_scene->GetRootNode());
        kit::V3d at;
        explosion->GetWorldPosition(&at);
        EXPECT_NEAR(at.x, 300.0f, 1e-3f);
        EXPECT_NEAR(at.z, -40.0f, 1e-3f);
        // The charge goes; the explosion plays on in the scene.
        m_spy->UnloadLevel();
        m_actors.erase(std::find(m_actors.begin(), m_actors.end(), charge));
        BkRefCounted::Release(charge);
        EXPECT_EQ(explosion->GetParent(), m_scene->GetRootNode());
        EXPECT_EQ(explosion->m_refCount, 1);
        m_scene->GetRootNode()->RemoveChild(explosion);
    }
    // With the game's own explosion the charge leaves the scene to it.
    KtWeaponExplosion* charge = Armed<KtWeaponExplosion>();
    W3dNode* explosion = charge->GetExplosion();
    ASSERT_NE(BkCast<W3dSfxExplosion>(explosion), nullptr);
    EXPECT_EQ(charge->Shoot(50.0f, 100.0f), 1);
    EXPECT_EQ(charge->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(m_scene->GetRootNode()->GetChildren(), std::vector<W3dNode*>{explosion});
}

// --- firearms --------------------------------------------------------------------------

TEST_F(Weapons, EachFirearmFiresItsShotKindWithTheHitMode)
{
    RecordedEffects effects;
    struct Case {
        GrWeaponShoot* weapon;
        BkInt32 effectKind;
    };
    const Case cases[] = {
        {Armed<KtWeaponLaser>(), 4},
        {Armed<KtWeaponVexel>(), 5},
        {Armed<KtPerforatingGun>(), 0},
        {Armed<KtPerforatingRifle>(), 1},
    };
    for (const Case& c : cases)
        for (BkInt32 mode : {GrImpactScenery, GrImpactNothing, GrImpactCharacter}) {
            effects.log.clear();
            c.weapon->OnImpact({0, 0, 50}, {0, 0, 500}, {0, 0, 1}, mode);
            EXPECT_EQ(effects.log, std::vector<std::string>{"shot " + std::to_string(c.effectKind) + " mode " +
                                                            std::to_string(mode) + " in scene"});
        }
    // Without the effects a shot still fires: ammunition and the ray are the base's.
    KeGetEffectHooks() = KeEffectHooks();
    auto* gun = Keep(new KtPerforatingGun());
    ASSERT_EQ(gun->SetNodeByName("KNIFE_TSTW"), 1);
    EXPECT_EQ(gun->Shoot(10.0f, 0.0f), 1);
    EXPECT_EQ(gun->GetAmmunition(), 99);
}

TEST_F(Weapons, APerforatingFirearmPlaysItsHitSoundOnlyForACharacterHit)
{
    for (GrWeaponShoot* weapon : {static_cast<GrWeaponShoot*>(Keep(new KtPerforatingGun())),
                                  static_cast<GrWeaponShoot*>(Keep(new KtPerforatingRifle()))}) {
        auto* firearm = static_cast<KtPerforatingFirearm*>(weapon);
        ASSERT_NE(firearm->GetShotSound(), nullptr);
        ASSERT_NE(firearm->GetHitSound(), nullptr);
        struct Case {
            BkInt32 ammunition, mode;
            BkInt32 shot, hit;
        };
        const Case cases[] = {
            {10, GrImpactScenery, 1, 0},   {10, GrImpactNothing, 1, 0}, {10, GrImpactCharacter, 1, 1},
            {0, GrImpactCharacter, 0, 0},  {-1, GrImpactCharacter, 1, 1},
        };
        for (const Case& c : cases) {
            firearm->GetShotSound()->Stop();
            firearm->GetHitSound()->Stop();
            firearm->SetAmmunition(c.ammunition);
            firearm->OnShotDone(c.mode);
            EXPECT_EQ(firearm->GetShotSound()->m_playRequest, c.shot) << c.ammunition << " " << c.mode;
            EXPECT_EQ(firearm->GetHitSound()->m_playRequest, c.hit) << c.ammunition << " " << c.mode;
        }
    }
}

// --- the laser's muzzle ----------------------------------------------------------------

TEST_F(Weapons, TheLaserDressesItsMuzzleWithCoreTrailAndFlareInThatOrder)
{
    {
        RecordedEffects effects;
        KtWeaponLaser* laser = Armed<KtWeaponLaser>();
        EXPECT_EQ(effects.log, (std::vector<std::string>{
                                   "create flare 255,150,150,255 TI_LASER_FLARE_TEX 20 no camera 2 11",
                                   "create trail 0,0,4 0.2 TI_LASER_BLUR_TEX 50",
                               }));
        const std::vector<W3dNode*> expected{laser->GetBeamCore(), laser->GetBeamTrail(), laser->GetLensFlare()};
        EXPECT_EQ(laser->GetNode()->GetChildren(), expected);
        for (W3dNode* effect : expected)
            EXPECT_EQ(effect->GetFrame()->Parent(), laser->GetMuzzleFrame());
        auto* core = BkCast<W3dTexturedCrossQuad>(laser->GetBeamCore());
        ASSERT_NE(core, nullptr);
        EXPECT_FLOAT_EQ(core->m_halfWidth, 0.5f);
        const kit::Matrix* m = core->GetFrame()->GetMatrix();
        EXPECT_FLOAT_EQ(m->right.x, 3.0f);
        EXPECT_FLOAT_EQ(m->up.y, 3.0f);
        EXPECT_FLOAT_EQ(m->at.z, 3.0f);
        // A new model: the old dressing goes with the old one.
        W3dNode* oldModel = laser->GetNode();
        ASSERT_EQ(laser->SetNodeByName("KNIFE_TSTW"), 1);
        EXPECT_TRUE(oldModel->GetChildren().empty());
        EXPECT_EQ(laser->GetNode()->GetChildren().size(), 3u);
        m_scene->GetRootNode()->RemoveChild(oldModel);
    }
    // Without the effects only the beam core; without a model nothing.
    KtWeaponLaser* plain = Armed<KtWeaponLaser>();
    EXPECT_EQ(plain->GetLensFlare(), nullptr);
    EXPECT_EQ(plain->GetBeamTrail(), nullptr);
    EXPECT_EQ(plain->GetNode()->GetChildren(), std::vector<W3dNode*>{plain->GetBeamCore()});
    auto* bare = Keep(new KtWeaponLaser());
    EXPECT_EQ(bare->SetNodeByName("NO_SUCH_TSTW"), 0);
    EXPECT_EQ(bare->GetBeamCore(), nullptr);
}

}  // namespace
