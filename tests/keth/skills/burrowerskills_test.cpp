// The burrowing creature's skills on a creature with its real effects: the
// straight move's distances, speeds, directions and exact landing, the
// seeded screams, what each variant switches (particle modes, thunders,
// bulges, torus, sounds, camera shakes), the wait, and a camera that is not
// the game camera.
#include "burrowerrig.h"
#include "traversalrig.h"

#include "keburrowercollapse.h"
#include "keburrowerdiveaftergetout.h"
#include "keburrowergetintosand.h"
#include "keburrowergetoutofsand.h"
#include "keburrowergetoutofsandcurved.h"
#include "keburrowermove.h"
#include "keburrowermoveoversand.h"
#include "keburrowermoveunderground.h"
#include "keburrowerwait.h"

#include "camera/kecamera.h"
#include "sfx/kecreaturefx.h"
#include "sfx/w3dburrowerdeformation.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dthunders.h"
#include "weapons/keeffecthooks.h"

#include "bkrandom.h"
#include "grspy.h"
#include "pusoundsource.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The creature with its animation controller replaced by a recording one, so that tests can read
// from its calls which animations the skills started.
class TestBurrower : public KeBurrower {
public:
    RdAnimController* GetAnimController() override { return recorder; }
    animtest::RecordingAnimController* recorder = nullptr;
};

// Fixture that puts creatures with their real effects on a flat floor under a game camera. A test
// makes one with Creature, adds a skill, writes the move's parameters with Move and drives the
// skill with Step, which advances the clock 0.1 s unless told otherwise; then it reads the
// effects, sounds, shakes and recorded animations. Add comes before Move because both write number
// slot 0: the animation speed is read from it when the skill is added, the travel speed when it
// runs.
class BurrowerSkills : public traversaltest::TraversalRig {
public:
    void SetUp() override
    {
        TraversalRig::SetUp();
        // Copied before the install replaces them, so that TearDown can put them back for other
        // tests. The install comes before the first creature, as the tests want its real effects.
        m_savedHooks = KeGetEffectHooks();
        KeInstallCreatureEffectHooks();
        GrSpy::GetInstance()->SetScene(m_scene);
        soup::Soup floor;
        floor.Floor(-20000, -20000, 20000, 20000, 0, 1);
        Use(floor);
        Animation("T_MOVE_ANM", 1.0f);
        Animation("T_SCREAM_ANM", 1.5f);
        Animation("T_WAIT_ANM", 2.0f);
        m_camera = new KeCamera();
        BkRefCounted::AddRef(m_camera);
        GrSpy::GetInstance()->SetCamera(m_camera);
    }
    void TearDown() override
    {
        // Leaving the current skill comes first, while the creature still has its node, effects
        // and camera to switch off. Then the body leaves the scene and the creature, and the
        // test's reference goes.
        for (TestBurrower* creature : m_creatures) {
            if (GrSkillSet* set = creature->GetSkillSet())
                set->ChangeSkill("MS_DO_NOTHING");
            if (W3dNode* node = creature->GetNode(); node && node->GetParent())
                node->GetParent()->RemoveChild(node);
            creature->SetNode(nullptr);
            BkRefCounted::Release(creature);
        }
        m_creatures.clear();
        // The spy forgets the camera before the reference to it is dropped. The hooks are restored
        // through the reference that KeGetEffectHooks returns, and the base class takes its world
        // down last.
        GrSpy::GetInstance()->SetCamera(nullptr);
        BkRefCounted::Release(m_camera);
        GrSpy::GetInstance()->SetScene(nullptr);
        KeGetEffectHooks() = m_savedHooks;
        TraversalRig::TearDown();
    }

    // A creature with its effects in the scene, on a body of its own at the
    // position, facing +z.
    TestBurrower* Creature(const kit::V3d& position = {0, 0, 0})
    {
        W3dAnimObject* body = Load("T_WALK_PRS");
        EXPECT_NE(body, nullptr) << m_loadOutput;
        if (!body)
            return nullptr;
        auto* creature = new TestBurrower();
        BkRefCounted::AddRef(creature);
        m_recorders.push_back(std::make_unique<animtest::RecordingAnimController>(body));
        creature->recorder = m_recorders.back().get();
        creature->SetNode(body);
        if (body->GetParent())
            body->GetParent()->RemoveChild(body);
        m_scene->GetRootNode()->AddChild(body);
        body->SetWorldPosition(position);
        m_creatures.push_back(creature);
        return creature;
    }
    // The skill added with the creature's configuration.
    template <class Skill>
    Skill* Add(GrActor* creature, float animSpeed = 1.0f)
    {
        WriteNumber(creature, 0, animSpeed);
        return AddSkill<Skill>(creature, {{0, "T_MOVE_ANM"}, {1, "T_SCREAM_ANM"}});
    }
    // The move's parameters, as any move-type script function writes them.
    static void Move(GrActor* creature, const kit::V3d& direction, const kit::V3d& orientation, float speed,
                     float distance)
    {
        WriteVector(creature, 0, direction);
        WriteVector(creature, 1, orientation);
        WriteNumber(creature, 0, speed);
        WriteNumber(creature, 1, distance);
    }
    static W3dBurrowerParticlesSet* Particles(KeBurrower* c) { return BkCast<W3dBurrowerParticlesSet>(c->GetParticles()); }
    static W3dThunders* Thunders(KeBurrower* c) { return BkCast<W3dThunders>(c->GetLightning()); }
    static W3dBurrowerTorus* Torus(KeBurrower* c) { return BkCast<W3dBurrowerTorus>(c->GetTorus()); }
    static W3dBurrowerDeformation* Under(KeBurrower* c)
    {
        return BkCast<W3dBurrowerDeformation>(c->GetUnderSandDeformation());
    }
    static W3dBurrowerDeformation* GetOut(KeBurrower* c)
    {
        return BkCast<W3dBurrowerDeformation>(c->GetBreakOutDeformation());
    }
    static BkInt32 Playing(KeBurrower* c, KeBurrower::Sound s) { return c->GetSound(s)->m_playRequest; }
    static BkUInt32 Status(GrActor* a) { return a->GetSkillSet()->m_status; }

    // As a member it stands from before SetUp until after TearDown, so it outlasts the creatures.
    burrowertest::CreatureResources m_resources;
    KeEffectHooks m_savedHooks;
    KeCamera* m_camera = nullptr;
    std::vector<TestBurrower*> m_creatures;
};

TEST_F(BurrowerSkills, TheCreatureCarriesItsRealEffects)
{
    TestBurrower* c = Creature();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(Particles(c), nullptr);
    EXPECT_NE(Thunders(c), nullptr);
    EXPECT_NE(Torus(c), nullptr);
    ASSERT_NE(Under(c), nullptr);
    ASSERT_NE(GetOut(c), nullptr);
    EXPECT_NEAR(GetOut(c)->m_durations[0], 1.2f, 1e-5f) << "the break-out runs slower";
    // Placing the creature places its effects with their own offsets.
    kit::V3d at{300, 500, 400};
    // The offsets show in the results: from y 500 the thunders lie 400 lower and the particle set
    // 600 lower, and from z 400 the bulge lies 500 further back. The torus is measured from the
    // ground, not from the creature.
    c->SetPosition(&at);
    EXPECT_NEAR(Torus(c)->GetPosition().y, 500.0f, 1e-2f) << "ground at 0, ring 500 up";
    kit::V3d p;
    Thunders(c)->GetPosition(&p);
    EXPECT_NEAR(p.y, 100.0f, 1e-2f);
    Particles(c)->GetPosition(&p);
    EXPECT_NEAR(p.y, -100.0f, 1e-2f);
    EXPECT_NEAR(Under(c)->GetPosition().z, -100.0f, 1e-2f);
}

TEST_F(BurrowerSkills, ShortDistancesSucceedWithoutMovingAndDegenerateParametersHaveDefaults)
{
    // What the rows rest on: at 4.9 and below nothing moves and the first step already succeeds,
    // though 4.9 still turns the creature while 0 and -1 do not. A negative speed becomes 1 unit a
    // second, 0.1 in the 0.1 s frame. A zero direction falls back on +z, the way the creature
    // faces, 100 x 0.1 = 10, and an orientation as short as 0.001 leaves the facing as it was.
    const struct {
        const char* what;
        kit::V3d direction, orientation;
        float speed, distance;
        BkInt32 firstStep;   // the first step's result
        kit::V3d after;      // where one frame of 0.1 s puts the creature
        kit::V3d facing;
    } cases[] = {
        {"4.9", {1, 0, 0}, {1, 0, 0}, 100, 4.9f, 0, {0, 0, 0}, {1, 0, 0}},
        {"0", {1, 0, 0}, {1, 0, 0}, 100, 0.0f, 0, {0, 0, 0}, {0, 0, 1}},
        {"-1", {1, 0, 0}, {1, 0, 0}, 100, -1.0f, 0, {0, 0, 0}, {0, 0, 1}},
        {"negative speed", {1, 0, 0}, {1, 0, 0}, -50, 100.0f, 1, {0.1f, 0, 0}, {1, 0, 0}},
        {"zero vectors", {0, 0, 0}, {0.001f, 0, 0}, 100, 100.0f, 1, {0, 0, 10}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestBurrower* creature = Creature();
        Add<BurrowerMoveSkill>(creature);
        Move(creature, c.direction, c.orientation, c.speed, c.distance);
        EXPECT_EQ(Step(creature, "MS_BURROWER_MOVE"), c.firstStep);
        if (!c.firstStep) {
            EXPECT_EQ(Status(creature) & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        }
        const kit::V3d p = Where(creature);
        EXPECT_NEAR(p.x, c.after.x, 1e-3f);
        EXPECT_NEAR(p.z, c.after.z, 1e-3f);
        const kit::V3d f = Facing(creature);
        EXPECT_NEAR(f.x, c.facing.x, 1e-3f);
        EXPECT_NEAR(f.z, c.facing.z, 1e-3f);
    }
}

TEST_F(BurrowerSkills, TheLastStepLandsExactlyOnTheDistance)
{
    TestBurrower* c = Creature({100, 0, 0});
    Add<BurrowerMoveSkill>(c);
    // The direction is two units long and yet the step is 300 x 0.1 = 30, so just its heading
    // counts. After 90 a full step would reach 120; it is cut to 10 to land on 100.
    Move(c, {0, 0, 2}, {0, 0, 1}, 300, 100);
    const float expected[] = {30, 60, 90, 100};
    for (float z : expected) {
        ASSERT_EQ(Step(c, "MS_BURROWER_MOVE"), 1) << z;
        EXPECT_NEAR(Where(c).z, z, 1e-3f);
    }
    // The landing step still answers 1; the one after it finds nothing left to go and reports the
    // success.
    EXPECT_EQ(Step(c, "MS_BURROWER_MOVE"), 0);
    EXPECT_EQ(Status(c) & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR(Where(c).z, 100.0f, 1e-3f);
    EXPECT_NEAR(Where(c).x, 100.0f, 1e-3f);
}

TEST_F(BurrowerSkills, AHugeSpeedStillLandsExactlyOnTheDistance)
{
    // The velocity's squared length overflows a float at these speeds.
    const float speeds[] = {1e20f, 1e30f, 3e38f};
    for (float speed : speeds) {
        SCOPED_TRACE(speed);
        TestBurrower* c = Creature({100, 0, 0});
        Add<BurrowerMoveSkill>(c);
        // 1e20 squared is 1e40, past the largest float of about 3.4e38, so a length worked out
        // through the square would be infinite. The result wanted is the plain one: the whole 100
        // in one step, then success.
        Move(c, {0, 0, 1}, {0, 0, 1}, speed, 100);
        ASSERT_EQ(Step(c, "MS_BURROWER_MOVE"), 1);
        EXPECT_NEAR(Where(c).z, 100.0f, 1e-3f);
        EXPECT_NEAR(Where(c).x, 100.0f, 1e-3f);
        EXPECT_EQ(Step(c, "MS_BURROWER_MOVE"), 0);
        EXPECT_EQ(Status(c) & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    }
}

TEST_F(BurrowerSkills, AMissingMovementAnimationFailsBeforeMoving)
{
    TestBurrower* c = Creature();
    WriteNumber(c, 0, 1.0f);
    AddSkill<BurrowerMoveSkill>(c, {{0, "NO_SUCH_ANM"}, {1, "T_SCREAM_ANM"}});
    Move(c, {1, 0, 0}, {1, 0, 0}, 100, 1000);
    EXPECT_EQ(Step(c, "MS_BURROWER_MOVE"), 0);
    EXPECT_EQ(Status(c) & MS_FAILED, BkUInt32(MS_FAILED));
    // The failure comes in the very first step, before the 100 x 0.1 = 10 units that step would
    // have moved.
    EXPECT_NEAR(Where(c).x, 0.0f, 1e-4f);
}

TEST_F(BurrowerSkills, ScreamsComeAtTheSeededTimesAndPlayTheScreamEachTime)
{
    TestBurrower* c = Creature();
    auto* move = Add<BurrowerMoveSkill>(c);
    EXPECT_EQ(BkRandom::s_uniformState, 3000u) << "reseeded at creation";
    EXPECT_EQ(move->m_screamLength, KeTicks(1.5));
    // The first scream 0 to 2 s after Enter (the first step's frame), each
    // next 2 to 4 s after the previous one ended, by the seeded stream.
    Move(c, {1, 0, 0}, {1, 0, 0}, 10, 100000);
    PuSoundSource* scream = c->GetSound(KeBurrower::kScream);
    // The test's own copy of the random stream, started from the same seed as the skill's.
    BkUInt32 stream = 3000;
    // Draws with the real generator but on the test's state: the global state is swapped out and
    // put back, so the skill's next draw is the one it would have had anyway.
    auto draw = [&stream] {
        const BkUInt32 saved = BkRandom::s_uniformState;
        BkRandom::s_uniformState = stream;
        const double u = BkRandom::DrawUniform();
        stream = BkRandom::s_uniformState;
        BkRandom::s_uniformState = saved;
        return u;
    };
    ASSERT_EQ(Step(c, "MS_BURROWER_MOVE", 10), 1);
    const BkInt64 enter = KeNow();
    const double second = double(BkCounterFrequency);
    double expected = double(enter) / second + draw() * 2.0;
    std::vector<double> screams;
    while (screams.size() < 3) {
        ASSERT_EQ(Step(c, "MS_BURROWER_MOVE", 10), 1);
        // Three screams come 13 s after Enter at the latest, 2 + 2 x (1.5 + 4), so reaching 20 s
        // means that one is missing; the check keeps the loop from running on.
        ASSERT_LT(KeNow(), enter + Ms(20000)) << "no scream came";
        if (!scream->m_playRequest)
            continue;
        const double t = double(KeNow()) / second;
        // The scream starts in the first step at or after its time, hence up to one 10 ms step
        // late; the extra millisecond on both sides takes up rounding.
        EXPECT_GT(t, expected - 0.0011) << screams.size();
        EXPECT_LE(t, expected + 0.011) << screams.size();
        screams.push_back(t);
        scream->m_playRequest = 0;  // as a sound that played to its end
        // The next one waits for the 1.5 s animation to end, then 2 s and a draw of up to 2 more,
        // so two starts lie 3.5 to 5.5 s apart. Without clearing the request above, the following
        // step would be taken for another scream.
        expected = t + 1.5 + 2.0 + draw() * 2.0;
    }
    const auto& calls = c->recorder->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start T_SCREAM_ANM 25"), 3);
}

TEST_F(BurrowerSkills, AScreamWithoutAnimationIsNoScream)
{
    TestBurrower* c = Creature();
    WriteNumber(c, 0, 1.0f);
    auto* move = AddSkill<BurrowerMoveSkill>(c, {{0, "T_MOVE_ANM"}, {1, "NO_SCREAM_ANM"}});
    EXPECT_EQ(move->m_screamLength, 0);
    Move(c, {1, 0, 0}, {1, 0, 0}, 10, 100000);
    // 100 steps make 10 s, well past the 2 s in which a first scream would be due.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Step(c, "MS_BURROWER_MOVE"), 1);
    EXPECT_EQ(c->GetSound(KeBurrower::kScream)->m_playRequest, 0);
}

TEST_F(BurrowerSkills, EachVariantSwitchesItsEffectsSoundsAndShakes)
{
    using Adder = void (*)(BurrowerSkills*, GrActor*);
    // One row per skill with what it must switch. The lambdas capture nothing and so convert to
    // the plain function pointer Adder, which lets one table add skills of different classes. A
    // row without shakes leaves its arrays empty, which makes them all 0; the four values are
    // amplitude, frequency, damping and delay.
    const struct {
        const char* skill;
        Adder add;
        BkUInt8 mode;                // the particle set's mode once woken
        int sound;                   // the sound it starts (-1: none)
        float roll[4], vertical[4];  // the shakes (all 0: none)
        bool torus;
    } cases[] = {
        {"MS_BURROWER_MOVEUNDERGROUND", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerMoveUndergroundSkill>(c); },
         0, KeBurrower::kMoveUnder, {2, 1000, 0.6f, 0}, {60, 2000, 1.3f, 0}, false},
        {"MS_BURROWER_MOVEOVERSAND", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerMoveOverSandSkill>(c); }, 4,
         KeBurrower::kMoveOver, {1, 800, 0.1f, 0}, {10, 2000, 0.2f, 0}, false},
        {"MS_BURROWER_GETOUTOFSAND", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerGetOutOfSandSkill>(c); }, 1,
         KeBurrower::kGetOut, {}, {}, false},
        {"MS_BURROWER_GETOUTOFSANDCURVED",
         [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerGetOutOfSandCurvedSkill>(c); }, 1, -1, {}, {}, false},
        {"MS_BURROWER_DIVEAFTERGETOUT", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerDiveAfterGetOutSkill>(c); },
         5, -1, {}, {}, true},
        {"MS_BURROWER_GETINTOSAND", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerGetIntoSandSkill>(c); }, 5,
         KeBurrower::kGetIn, {3, 800, 1, 1.5f}, {60, 1000, 2, 1.5f}, true},
        {"MS_BURROWER_COLLAPSE", [](BurrowerSkills* f, GrActor* c) { f->Add<BurrowerCollapseSkill>(c); }, 2,
         KeBurrower::kCollapse, {6, 800, 1.7f, 1.15f}, {90, 1000, 1.7f, 1.25f}, false},
    };
    for (const auto& v : cases) {
        SCOPED_TRACE(v.skill);
        TestBurrower* c = Creature();
        v.add(this, c);
        // A camera of its own for each row, so that a shake left by the row before cannot be taken
        // for this one's.
        auto* camera = new KeCamera();
        BkRefCounted::AddRef(camera);
        GrSpy::GetInstance()->SetCamera(camera);
        Particles(c)->Start();  // woken from here on: the skill switches its mode
        Move(c, {1, 0, 0}, {1, 0, 0}, 100, 1000);
        ASSERT_EQ(Step(c, v.skill), 1);
        EXPECT_EQ(Particles(c)->GetMode(), v.mode);
        // Goes through all the sounds, so one that starts without belonging to the skill fails
        // too; with -1 none may play.
        for (int s = 0; s < KeBurrower::kSoundCount; ++s)
            EXPECT_EQ(Playing(c, KeBurrower::Sound(s)), s == v.sound ? 1 : 0) << "sound " << s;
        const KeCameraShake& roll = camera->GetRollShake();
        const KeCameraShake& vertical = camera->GetVerticalShake();
        EXPECT_EQ(roll.active, v.roll[0] != 0.0f ? 1 : 0);
        EXPECT_EQ(vertical.active, v.vertical[0] != 0.0f ? 1 : 0);
        if (roll.active) {
            EXPECT_EQ((std::vector<float>{roll.amplitude, roll.frequency, roll.damping, roll.delay}),
                      (std::vector<float>{v.roll[0], v.roll[1], v.roll[2], v.roll[3]}));
            EXPECT_EQ((std::vector<float>{vertical.amplitude, vertical.frequency, vertical.damping, vertical.delay}),
                      (std::vector<float>{v.vertical[0], v.vertical[1], v.vertical[2], v.vertical[3]}));
        }
        EXPECT_EQ(Torus(c)->IsRunning(), v.torus ? 1 : 0);
        // Leaving stops its sound and its torus.
        c->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        if (v.sound >= 0) {
            EXPECT_EQ(Playing(c, KeBurrower::Sound(v.sound)), 0);
        }
        EXPECT_EQ(Torus(c)->IsRunning(), 0);
        GrSpy::GetInstance()->SetCamera(m_camera);
        BkRefCounted::Release(camera);
    }
}

TEST_F(BurrowerSkills, TheFirstSkillStartsTheParticleSetInTheModeItHas)
{
    TestBurrower* c = Creature();
    Add<BurrowerCollapseSkill>(c);
    Move(c, {1, 0, 0}, {1, 0, 0}, 100, 1000);
    ASSERT_EQ(Step(c, "MS_BURROWER_COLLAPSE"), 1);
    EXPECT_EQ(Particles(c)->IsActive(), 1);
    // The same skill puts a set that is already awake into mode 2, as in the table above; here the
    // set was asleep, so it is started and stays in mode 0.
    EXPECT_EQ(Particles(c)->GetMode(), 0);
}

TEST_F(BurrowerSkills, UnderTheGroundThenOverTheSandSwitchesTheThundersAndFreezesTheBulge)
{
    TestBurrower* c = Creature();
    Add<BurrowerMoveUndergroundSkill>(c);
    Add<BurrowerMoveOverSandSkill>(c);
    Move(c, {0, 0, 1}, {0, 0, 1}, 100, 100000);
    ASSERT_EQ(Step(c, "MS_BURROWER_MOVEUNDERGROUND"), 1);
    W3dThunders* thunders = Thunders(c);
    W3dBurrowerDeformation* bulge = Under(c);
    EXPECT_EQ(thunders->m_active, 1);
    // The offset tells the two modes apart: -100 for the run under the ground, 5000 for the one
    // over the sand.
    EXPECT_EQ(thunders->GetZOffset(), -100.0f);
    ASSERT_EQ(bulge->GetParent(), m_scene->GetRootNode());
    EXPECT_EQ(bulge->m_bob, 1);
    EXPECT_EQ(bulge->m_running, 1u);
    EXPECT_EQ(bulge->m_rangeFirst, 1);
    EXPECT_EQ(bulge->m_rangeLast, 8);
    // The thunders, the set and the bulge follow the creature.
    ASSERT_EQ(Step(c, "MS_BURROWER_MOVEUNDERGROUND"), 1);
    const kit::V3d p = Where(c);
    kit::V3d centre;
    thunders->GetPosition(&centre);
    // Where gives the creature after the step, 100 x 0.1 = 10 further on than the spot the effects
    // were placed by; the bulge lies another 500 behind.
    EXPECT_NEAR(centre.z, p.z - 10.0f, 1e-2f) << "placed where the step started";
    EXPECT_NEAR(bulge->GetPosition().z, p.z - 10.0f - 500.0f, 1e-2f);
    c->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(thunders->m_active, 0) << "off when leaving";
    EXPECT_EQ(bulge->m_bob, 0);
    EXPECT_EQ(bulge->m_running, 0u);
    EXPECT_EQ(bulge->GetParent(), m_scene->GetRootNode()) << "frozen where it was";
    Move(c, {0, 0, 1}, {0, 0, 1}, 100, 100000);  // a new run
    ASSERT_EQ(Step(c, "MS_BURROWER_MOVEOVERSAND"), 1);
    EXPECT_EQ(thunders->m_active, 1) << "on again";
    EXPECT_EQ(thunders->GetZOffset(), 5000.0f);
}

// The storm faces the way the creature does: on the run under the ground,
// and when the crossing switches it to its far mode, whatever way it goes,
// so that its strikes fall ahead of the creature rather than along world +z.
TEST_F(BurrowerSkills, TheStormFacesTheWayTheCreatureGoes)
{
    TestBurrower* c = Creature();
    Add<BurrowerMoveUndergroundSkill>(c);
    Add<BurrowerMoveOverSandSkill>(c);
    W3dThunders* thunders = Thunders(c);
    const struct {
        const char* skill;
        kit::V3d heading;
    } phases[] = {
        {"MS_BURROWER_MOVEUNDERGROUND", {0, 0, 1}},
        {"MS_BURROWER_MOVEOVERSAND", {-1, 0, 0}},
        {"MS_BURROWER_MOVEUNDERGROUND", {0, 0, -1}},
        {"MS_BURROWER_MOVEOVERSAND", {0.6f, 0, -0.8f}},
    };
    for (const auto& phase : phases) {
        SCOPED_TRACE(std::string(phase.skill) + " towards x " + std::to_string(phase.heading.x) + ", z " +
                     std::to_string(phase.heading.z));
        // Each phase is entered anew, because the thunders go off on leaving and are switched on
        // and turned by the skill that follows.
        c->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        Move(c, phase.heading, phase.heading, 100, 100000);
        ASSERT_EQ(Step(c, phase.skill), 1);
        ASSERT_EQ(thunders->m_active, 1);
        thunders->Update();  // the scene walk's
        // The world matrix, whose at axis is the way the storm faces. The headings have length 1,
        // also (0.6, 0, -0.8), so they compare with it directly.
        const kit::Matrix* frame = thunders->GetFrame()->GetLTM();
        EXPECT_NEAR(frame->at.x, phase.heading.x, 1e-4f);
        EXPECT_NEAR(frame->at.y, 0.0f, 1e-4f);
        EXPECT_NEAR(frame->at.z, phase.heading.z, 1e-4f);
        EXPECT_NEAR(frame->up.y, 1.0f, 1e-4f) << "upright";
    }
}

TEST_F(BurrowerSkills, TheUnderSandBulgeLeavesAfterFiveSecondsWhileTheRestGoesOn)
{
    TestBurrower* c = Creature();
    Add<BurrowerMoveUndergroundSkill>(c);
    Move(c, {0, 0, 1}, {0, 0, 1}, 100, 100000);
    W3dBurrowerDeformation* bulge = Under(c);
    // 55 steps of 0.1 s make 5.5 s, just past the bulge's five. Step drives the skill but not the
    // scene, so the bulge is updated by hand.
    for (int frame = 0; frame < 55; ++frame) {
        ASSERT_EQ(Step(c, "MS_BURROWER_MOVEUNDERGROUND"), 1);
        bulge->Update();  // the scene walk's
    }
    EXPECT_EQ(bulge->GetParent(), nullptr);
    EXPECT_EQ(Thunders(c)->m_active, 1);
    EXPECT_EQ(Playing(c, KeBurrower::kMoveUnder), 1);
    EXPECT_EQ(Particles(c)->IsActive(), 1);
}

TEST_F(BurrowerSkills, TheBreakOutBulgeIsNotRestartedWhileItPlays)
{
    TestBurrower* c = Creature();
    Add<BurrowerGetOutOfSandSkill>(c);
    Move(c, {1, 0, 0}, {1, 0, 0}, 10, 100000);
    W3dBurrowerDeformation* bulge = GetOut(c);
    ASSERT_EQ(Step(c, "MS_BURROWER_GETOUTOFSAND"), 1);
    ASSERT_EQ(bulge->GetParent(), m_scene->GetRootNode());
    const double firstRise = bulge->m_riseStart;
    EXPECT_EQ(bulge->m_rangeLast, 4);
    // The bulge stands 800 along x and 200 along z off the creature.
    ASSERT_EQ(Step(c, "MS_BURROWER_GETOUTOFSAND"), 1);
    const kit::V3d at = Where(c);
    // At 10 units a second the creature has moved 1 since the bulge was placed. In z the 500 that
    // the bulge lies back comes off the 200.
    EXPECT_NEAR(bulge->GetPosition().x, at.x - 1.0f + 800.0f, 1e-2f);
    EXPECT_NEAR(bulge->GetPosition().z, at.z + 200.0f - 500.0f, 1e-2f);
    auto walk = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            Frame(100);
            bulge->Update();
        }
    };
    // After the second step and these ten frames 1.1 s have passed, so the next Enter comes at
    // about 1.2 s, while the bulge is still up.
    walk(10);
    c->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Move(c, {1, 0, 0}, {1, 0, 0}, 10, 100000);
    ASSERT_EQ(Step(c, "MS_BURROWER_GETOUTOFSAND"), 1);
    EXPECT_EQ(bulge->m_riseStart, firstRise) << "entered again within 3.5 s";
    // Thirty more frames reach 4.2 s after the first Enter. The bulge is gone by then, which it
    // would not be if the second Enter had started the 3.5 s again at 1.2 s.
    walk(30);
    EXPECT_EQ(bulge->GetParent(), nullptr) << "sunk 3.5 s after its Enter";
    c->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Move(c, {1, 0, 0}, {1, 0, 0}, 10, 100000);
    ASSERT_EQ(Step(c, "MS_BURROWER_GETOUTOFSAND"), 1);
    EXPECT_EQ(bulge->GetParent(), m_scene->GetRootNode());
    EXPECT_GT(bulge->m_riseStart, firstRise) << "rises anew";
}

TEST_F(BurrowerSkills, ACameraThatIsNotTheGameCameraIsNeitherShakenNorChecked)
{
    W3dNode* node = skilltest::FrameNode::Create();
    auto* other = new skilltest::NodeActor(node, nullptr);
    BkRefCounted::AddRef(other);
    // An actor of another class, then none at all. The casts give both entries one type, which the
    // braced list needs.
    for (GrActor* camera : {static_cast<GrActor*>(other), static_cast<GrActor*>(nullptr)}) {
        GrSpy::GetInstance()->SetCamera(camera);
        TestBurrower* c = Creature();
        Add<BurrowerCollapseSkill>(c);
        Add<BurrowerGetOutOfSandSkill>(c);
        Move(c, {1, 0, 0}, {1, 0, 0}, 100, 1000);
        // Collapse would shake a game camera, and both skills must still run their step without
        // one; the sound checked below shows that the rest of the skill was carried out.
        EXPECT_EQ(Step(c, "MS_BURROWER_COLLAPSE"), 1);
        Move(c, {1, 0, 0}, {1, 0, 0}, 100, 1000);
        EXPECT_EQ(Step(c, "MS_BURROWER_GETOUTOFSAND"), 1);
        EXPECT_EQ(Playing(c, KeBurrower::kGetOut), 1);
    }
    EXPECT_EQ(m_camera->GetRollShake().active, 0);
    GrSpy::GetInstance()->SetCamera(m_camera);
    BkRefCounted::Release(other);
}

TEST_F(BurrowerSkills, TheWaitCalmsTheSandAndEndsAfterItsDelay)
{
    TestBurrower* c = Creature();
    // Number slot 1 is the animation speed while the skill is added; slot 0, written below, is the
    // delay read when it runs.
    WriteNumber(c, 1, 2.0f);
    auto* wait = AddSkill<BurrowerWaitSkill>(c, {{0, "T_WAIT_ANM"}, {1, "T_SCREAM_ANM"}});
    EXPECT_EQ(wait->m_animSpeed, 2.0f);
    EXPECT_EQ(BkRandom::s_uniformState, 3000u);
    Particles(c)->Start();
    WriteNumber(c, 0, 0.35f);
    const kit::V3d start = Where(c);
    // The first step enters the wait, so the steps see 0, 0.1, 0.2 and 0.3 s gone and go on; the
    // fifth sees 0.4, past the 0.35, and ends it.
    const BkInt32 expected[] = {1, 1, 1, 1, 0};
    for (BkInt32 result : expected)
        EXPECT_EQ(Step(c, "MS_BURROWER_WAIT"), result);
    EXPECT_EQ(Status(c) & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_EQ(Particles(c)->GetMode(), 3);
    EXPECT_EQ(Particles(c)->IsEmerging(), 0);
    EXPECT_NEAR(Where(c).x, start.x, 1e-4f);
    const auto& calls = c->recorder->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start T_WAIT_ANM 1"), calls.end());
    RdAnimChannelData* data = c->GetAnimController()->GetAnimChannelData(wait->m_channelId);
    ASSERT_NE(data, nullptr);
    EXPECT_NEAR(data->GetSpeedFactor(), 2.0f, 1e-5f);
}

}  // namespace
