// The collapse of a pillar or a wall: the record's defaults, the emitters a
// record builds and their values scaled by the energy, the start box of the
// late smoke and the sand without the smoke, where the emitters are after a
// second (side clouds drifting apart, the upper debris sinking), the late
// smoke joining after 0.2T, the camera shake (a game camera only), the node
// leaving with its emitters at T; its making through the effect requests and
// the console commands without a hero.
#include "effectsworld.h"
#include "expectv3d.h"

#include "camera/kecamera.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dsfxdestructiveobject.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bkcommand.h"
#include "bkref.h"
#include "grcamera.h"
#include "grspy.h"

#include "kit/frame.h"

#include <limits>
#include <string>

namespace {

// Turns seconds into counter ticks at the fixture's frequency. The cast cuts off any fraction of a
// tick, and ExpectRow compares the results exactly, so an emitter has to match to the tick.
BkInt64 Seconds(double s) { return BkInt64(s * double(effectsworld::kFrequency)); }

kit::V3d WorldPosition(W3dNode* node)
{
    kit::V3d p{};
    node->GetWorldPosition(&p);
    return p;
}

// Holds the tests' shared helpers. Attach puts a collapse into the world, Sized gives the record
// from which the expected numbers are worked out, and MakeCamera lends cameras that live until
// TearDown.
class Destruction : public effectsworld::EffectsWorld {
protected:
    void TearDown() override
    {
        // The camera is taken from the singleton before the references go, so that it does not go
        // on naming a camera this test has let go of.
        GrSpy::GetInstance()->SetCamera(nullptr);
        for (GrActor* camera : m_cameras)
            BkRefCounted::Release(camera);
        EffectsWorld::TearDown();
    }
    // A collapse of the record attached at (1000, 0, 2000) under the root.
    W3dSfxDestructiveObject* Attach(const DestructiveObjectParams& params)
    {
        W3dSfxDestructiveObject* node = W3dSfxDestructiveObject::Create();
        EXPECT_NE(node, nullptr);
        // The record goes in before the node joins the tree, and the position is set last, as a
        // world position. The expected positions in the tests are therefore offsets from x 1000
        // and z 2000.
        node->Setup(params);
        Root()->AddChild(node, Root()->GetFrame());
        node->SetWorldPosition({1000.0f, 0.0f, 2000.0f});
        return node;
    }
    // W 100, H 400, D 60, E 2, T 10 s.
    static DestructiveObjectParams Sized()
    {
        // The four part flags are left as the record's constructor sets them, which is all on. A
        // test that wants a part missing clears its flag on the copy it gets.
        DestructiveObjectParams p;
        p.size[0] = 100.0f;
        p.size[1] = 400.0f;
        p.size[2] = 60.0f;
        p.energy = 2.0f;
        p.duration = Ticks(10.0);
        return p;
    }
    // Makes a camera of the given kind and takes one reference to it, which TearDown gives back.
    // Making one does not make it current; the test passes it to GrSpy itself.
    template <class Camera>
    Camera* MakeCamera()
    {
        auto* camera = new Camera();
        BkRefCounted::AddRef(camera);
        m_cameras.push_back(camera);
        return camera;
    }
    // A missing emitter counts as not attached, so a null pointer fails the expectation instead of
    // being followed.
    static bool Attached(W3dNode* emitter, W3dNode* node) { return emitter && emitter->GetParent() == node; }

    std::vector<GrActor*> m_cameras;
};

// One emitter's expected record.
struct Row {
    const char* what;
    const W3dSmokeParticlesEmitterAutoStop* emitter;
    float rate;
    // The corners are compared in this order, and boxA need not be the lower one: the wide boxes
    // start from their positive corner, the small ones from their negative corner.
    kit::V3d boxA, boxB;
    // Lifetime and emission are in seconds and are turned into ticks for the comparison. Lifetime
    // is checked against the emitter's parameters, emission against its own m_duration.
    double lifetime;
    float rise, sway, size, growth;
    int alphaStart, alphaEnd;
    double emission;
};

// Compares one emitter with its row. A null emitter ends only this call, so the remaining rows are
// still checked, and the trace names the row that failed.
void ExpectRow(const Row& r)
{
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.emitter, nullptr);
    const W3dSmokeEmitterParams& p = r.emitter->GetParameters();
    EXPECT_FLOAT_EQ(p.rate, r.rate);
    EXPECT_V3D(p.boxA, r.boxA.x, r.boxA.y, r.boxA.z);
    EXPECT_V3D(p.boxB, r.boxB.x, r.boxB.y, r.boxB.z);
    EXPECT_EQ(p.lifetime, Seconds(r.lifetime));
    EXPECT_FLOAT_EQ(p.rise, r.rise);
    EXPECT_FLOAT_EQ(p.swayAmplitude, r.sway);
    // The sway frequency and the full red of the start colour are the same for all eight emitters,
    // so they are written here and not in the rows.
    EXPECT_FLOAT_EQ(p.swayFrequency, 0.6f);
    EXPECT_FLOAT_EQ(p.size, r.size);
    EXPECT_FLOAT_EQ(p.growth, r.growth);
    EXPECT_EQ(p.colourStart.a, r.alphaStart);
    EXPECT_EQ(p.colourEnd.a, r.alphaEnd);
    EXPECT_EQ(p.colourStart.r, 255);
    EXPECT_EQ(r.emitter->m_duration, Seconds(r.emission));
}

}  // namespace

TEST_F(Destruction, TheRecordsDefaults)
{
    DestructiveObjectParams p;
    // A height and a flag are spoiled first, so the test shows that Init writes the defaults
    // itself and does not rely on what the constructor left.
    p.size[1] = 1.0f;
    p.withSmoke = 0;
    p.Init();
    EXPECT_EQ(p.size[0], 200.0f);
    EXPECT_EQ(p.size[1], 500.0f);
    EXPECT_EQ(p.size[2], 200.0f);
    EXPECT_EQ(p.duration, Ticks(7.0));
    EXPECT_EQ(p.energy, 1.0f);
    EXPECT_EQ(p.smokeTexture, "DE_SMOKE_TEX");
    EXPECT_EQ(p.deepSandTexture, "DE_DEEPSAND_SMOKE_TEX");
    EXPECT_EQ(p.fragmentTexture, "DE_FRAG_TEX");
    // With flags of 0 or 1 a sum of 4 means that all four parts are on, including the smoke
    // switched off above.
    EXPECT_EQ(p.withSmoke + p.withDeepSand + p.withFragments + p.withLateSmoke, 4);
}

TEST_F(Destruction, EightEmittersScaledByTheEnergyAllButTheLateSmokeAttached)
{
    W3dSfxDestructiveObject* node = Attach(Sized());
    // The small box reaches a tenth of each size either way: 10, 40 and 6 for 100 x 400 x 60. The
    // wide box reaches half the width and depth but still a tenth of the height: 50, 40 and 30.
    const kit::V3d small{10, 40, 6}, wideA{50, 40, 30}, wideB{-50, -40, -30};
    // The rate of 24 is 12 times the energy of 2. The last column is each emitter's share of the
    // 10 s: 0.25 gives 2.5 s for the smoke, 0.30 gives 3 s for the late smoke, 0.40 gives 4 s for
    // the sand and 0.60 gives 6 s for the debris.
    const Row rows[] = {
        {"smoke 1", node->GetSmoke(0), 24, -small, small, 4.0, 200, 160, 400, 800, 150, 0, 2.5},
        {"smoke 2", node->GetSmoke(1), 24, -small, small, 4.0, 200, 160, 400, 800, 150, 0, 2.5},
        {"smoke 3", node->GetSmoke(2), 24, wideA, wideB, 4.0, 60, 240, 600, 400, 150, 0, 2.5},
        {"late smoke", node->GetLateSmoke(), 24, wideA, wideB, 3.0, 200, 140, 800, 1200, 120, 0, 3.0},
        {"sand 1", node->GetSand(0), 24, wideA, wideB, 8.0, 800, 140, 400, 200, 120, 0, 4.0},
        {"sand 2", node->GetSand(1), 24, wideA, wideB, 8.0, 800, 140, 400, 200, 120, 0, 4.0},
        {"debris 1", node->GetDebris(0), 60, wideA, wideB, 4.0, 400, 500, 70, 2, 255, 150, 6.0},
        {"debris 2", node->GetDebris(1), 24, wideA, wideB, 4.0, 20, 20, 90, 2, 255, 150, 6.0},
    };
    for (const Row& r : rows)
        ExpectRow(r);
    for (int i = 0; i < 2; ++i) {
        // Only the sand and the debris are of the gravity kind, so the fall values are read from
        // these four and not from the smoke.
        for (const W3dSmokeGravityParticlesEmitterAutoStop* e : {node->GetSand(i), node->GetDebris(i)}) {
            EXPECT_FLOAT_EQ(e->GetFallGravity(), -9.81f);
            EXPECT_FLOAT_EQ(e->GetFallScale(), 20.0f);
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Attached(node->GetSmoke(i), node)) << i;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Attached(node->GetSand(i), node)) << i;
        EXPECT_TRUE(Attached(node->GetDebris(i), node)) << i;
    }
    // The late smoke is built with the others and the node already hands it out, but it has no
    // parent until its time comes.
    EXPECT_EQ(node->GetLateSmoke()->GetParent(), nullptr);
    EXPECT_FALSE(node->IsLateSmokeAttached());
}

TEST_F(Destruction, WithoutTheSmokeTheLateSmokeAndTheSandStartFromTheSmallBox)
{
    DestructiveObjectParams p = Sized();
    p.withSmoke = 0;
    W3dSfxDestructiveObject* node = Attach(p);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(node->GetSmoke(i), nullptr);
    // The cast gives both list entries the same type, since the sand's getter returns the derived
    // gravity emitter.
    for (const W3dSmokeParticlesEmitterAutoStop* e : {static_cast<W3dSmokeParticlesEmitterAutoStop*>(node->GetSand(0)),
                                                      node->GetLateSmoke()}) {
        ASSERT_NE(e, nullptr);
        // With the smoke present these two start from the wide box, 50, 40, 30 to its negative.
        // Without it they take the box of the first two smokes, a tenth of each size.
        EXPECT_V3D(e->GetParameters().boxA, -10, -40, -6);
        EXPECT_V3D(e->GetParameters().boxB, 10, 40, 6);
    }
    // The debris keep their own wide box.
    EXPECT_V3D(node->GetDebris(0)->GetParameters().boxA, 50, 40, 30);
    // Each part can be left out.
    p = Sized();
    p.withDeepSand = p.withFragments = p.withLateSmoke = 0;
    W3dSfxDestructiveObject* smokeOnly = Attach(p);
    // The three children are the three smoke emitters. A full record would give seven, as the late
    // smoke does not count before it joins.
    EXPECT_EQ(smokeOnly->GetChildren().size(), 3u);
    EXPECT_EQ(smokeOnly->GetLateSmoke(), nullptr);
    EXPECT_EQ(smokeOnly->GetSand(0), nullptr);
    EXPECT_EQ(smokeOnly->GetDebris(1), nullptr);
}

TEST_F(Destruction, AfterOneSecondTheSideCloudsHaveDriftedAndTheUpperDebrisSunk)
{
    W3dSfxDestructiveObject* node = Attach(Sized());
    const struct {
        double seconds;
        float smokeX;   // the side clouds at -x and +x
        float debrisY;  // the upper debris source
    } cases[] = {{0.0, 30.0f, 360.0f}, {1.0, 130.0f, 320.0f}, {2.5, 280.0f, 260.0f}};
    // The side clouds move outwards by 100 a second from 30, so 2.5 s gives 30 + 250 = 280. The
    // upper debris sinks by 40 a second from 360, so 2.5 s gives 360 - 100 = 260. The steps are
    // uneven, so a move by a fixed amount per update would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The clock is set before the tree is updated, because the update places the emitters for
        // the time it finds.
        Now(c.seconds);
        Root()->UpdateTree();
        EXPECT_V3D(WorldPosition(node->GetSmoke(0)), 1000 - c.smokeX, 0, 2000);
        EXPECT_V3D(WorldPosition(node->GetSmoke(1)), 1000 + c.smokeX, 0, 2000);
        EXPECT_V3D(WorldPosition(node->GetDebris(0)), 1000, c.debrisY, 2000);
        // Those that do not move.
        EXPECT_V3D(WorldPosition(node->GetSmoke(2)), 1000, 400, 2000);
        EXPECT_V3D(WorldPosition(node->GetDebris(1)), 1000, 400, 2000);
        EXPECT_V3D(WorldPosition(node->GetSand(0)), 970, 0, 2000);
        EXPECT_V3D(WorldPosition(node->GetSand(1)), 1030, 0, 2000);
    }
    // The high smoke hangs upside down.
    const kit::Matrix* ltm = node->GetSmoke(2)->GetFrame()->GetLTM();
    EXPECT_NEAR(ltm->up.y, -1.0f, 1e-5f);
}

TEST_F(Destruction, TheLateSmokeJoinsAfterAFifthOfTheDuration)
{
    W3dSfxDestructiveObject* node = Attach(Sized());  // T = 10 s
    const struct {
        double seconds;
        bool attached;
    } cases[] = {{1.0, false}, {2.0, false}, {2.000001, true}, {5.0, true}};
    // The limit is 0.2 x 10 s = 2 s and it is strict: at exactly 2 s the smoke is still apart, and
    // a microsecond later it has joined.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Now(c.seconds);
        Root()->UpdateTree();
        EXPECT_EQ(node->IsLateSmokeAttached() != 0, c.attached);
        // The parent is checked only in the early row. The late smoke emits for 3 s, so by 5 s it
        // is near its own end, and that row asks only for the flag, which stays set.
        if (c.attached && c.seconds < 4.0)
            EXPECT_EQ(node->GetLateSmoke()->GetParent(), node);
    }
}

TEST_F(Destruction, TheNodeLeavesAtTheDurationAndItsEmittersGoWithIt)
{
    W3dSfxDestructiveObject* node = Attach(Sized());
    W3dNode* debris = node->GetDebris(1);
    // This reference keeps the debris emitter in existence after the node is gone, so that its
    // parent and count can still be read.
    BkRefCounted::AddRef(debris);
    // BkRef does not keep the node alive; it turns null when the node is destroyed, which is how
    // the test sees it leave.
    BkRef alive(node);
    // The end is strict as well: at exactly 10 s the node is still there, and the first update
    // past it removes the node.
    for (double t : {1.0, 5.0, 9.0, 10.0}) {
        Now(t);
        Root()->UpdateTree();
        ASSERT_NE(alive.Get(), nullptr) << t;
    }
    Now(10.000001);
    Root()->UpdateTree();
    EXPECT_EQ(alive.Get(), nullptr);
    EXPECT_EQ(RootChildren(), 0u);
    EXPECT_EQ(debris->GetParent(), nullptr);
    EXPECT_EQ(debris->m_refCount, 1) << "the node's reference went with it";
    BkRefCounted::Release(debris);
}

TEST_F(Destruction, OnlyTheGamesCameraShakes)
{
    auto* game = MakeCamera<KeCamera>();
    GrSpy::GetInstance()->SetCamera(game);
    DestructiveObjectParams p = Sized();
    // A start other than zero lets the check of startTime tell a time that was really set from a
    // cleared field.
    Now(3.0);
    Attach(p);
    const KeCameraShake& roll = game->GetRollShake();
    EXPECT_EQ(roll.active, 1);
    EXPECT_FLOAT_EQ(roll.amplitude, 12.0f);  // 6E
    EXPECT_FLOAT_EQ(roll.frequency, 800.0f);
    EXPECT_FLOAT_EQ(roll.damping, 1.7f);
    EXPECT_FLOAT_EQ(roll.delay, 0.5f);
    EXPECT_EQ(roll.startTime, Ticks(3.0));
    EXPECT_EQ(game->GetVerticalShake().active, 0);

    // Another kind of camera: nothing shakes (and nothing fails).
    auto* still = MakeCamera<KeCamera>();
    GrSpy::GetInstance()->SetCamera(MakeCamera<GrCamera>());
    EXPECT_NE(Attach(p)->GetParent(), nullptr);
    EXPECT_EQ(still->GetRollShake().active, 0);
    // And none at all.
    GrSpy::GetInstance()->SetCamera(nullptr);
    EXPECT_NE(Attach(p)->GetParent(), nullptr);
}

TEST_F(Destruction, TheEffectRequestMakesACollapseOfItsSizeDurationAndEnergy)
{
    KeSfxRequest request;
    request.kind = KeSfxKind::Destruction;
    request.destruction.sizeX = 300.0f;
    request.destruction.sizeY = 10.0f;
    request.destruction.sizeZ = 300.0f;
    request.destruction.duration = Ticks(5.0);
    request.destruction.energy = 0.5f;
    W3dNode* made = KeCreateSfx(request);
    auto* node = BkCast<W3dSfxDestructiveObject>(made);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetSize()[1], 10.0f);
    EXPECT_EQ(node->GetDuration(), Ticks(5.0));
    // The rate is again 12 times the energy, 12 x 0.5 = 6, which shows that the request's energy
    // reached the emitters.
    EXPECT_FLOAT_EQ(node->GetSmoke(0)->GetParameters().rate, 6.0f);
    EXPECT_EQ(node->GetChildren().size(), 7u);
    // The created node has no owner yet, so taking a reference and giving it back destroys it
    // together with its emitters.
    BkRefCounted::AddRef(node);
    BkRefCounted::Release(node);
}

// A collapse of 160 million seconds at the game counter's 1 GHz, or one of a
// saturated duration: each emitter still emits for its share of it (a
// product of the whole ticks would wrap round: debris at once, no smoke).
TEST_F(Destruction, ALongCollapseKeepsEachEmittersShareOfItsDuration)
{
    const BkInt64 longest = std::numeric_limits<BkInt64>::max();
    // The first duration is 1.6e17 ticks. Multiplied by 60 for a percentage it would be 9.6e18,
    // past the 64-bit limit of about 9.22e18, while 25 times it still fits. The second overflows
    // with any such factor.
    const BkInt64 durations[] = {BkInt64(1.6e8 * 1.0e9), longest};
    for (BkInt64 duration : durations) {
        SCOPED_TRACE(duration);
        DestructiveObjectParams p = Sized();
        p.duration = duration;
        W3dSfxDestructiveObject* node = Attach(p);
        const struct {
            const char* what;
            const W3dSmokeParticlesEmitterAutoStop* emitter;
            double share;
        } rows[] = {{"smoke", node->GetSmoke(0), 0.25},
                    {"late smoke", node->GetLateSmoke(), 0.30},
                    {"deep sand", node->GetSand(0), 0.40},
                    {"debris", node->GetDebris(0), 0.60}};
        for (const auto& r : rows) {
            ASSERT_NE(r.emitter, nullptr) << r.what;
            EXPECT_GT(r.emitter->m_duration, 0) << r.what;
            // The share is compared as a ratio of doubles with a small tolerance, because a double
            // cannot hold every tick count of this size exactly.
            EXPECT_NEAR(double(r.emitter->m_duration) / double(duration), r.share, 1e-9) << r.what;
        }
        Root()->RemoveChild(node);
    }
}

TEST_F(Destruction, TheConsoleCommandsWithoutAHeroOrCameraMakeNothing)
{
    const std::pair<const char*, const char*> commands[] = {
        {"sfxdestructpillar", "destructive pillar sfx"},
        {"sfxdestructwall", "destructive wall sfx"},
    };
    for (const auto& [name, help] : commands) {
        BkCommand* command = BkCommandRegistry::Instance()->Find(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(std::string(command->Help().c_str()), help);
        BkCommandArgs args(name);
        // The fixture sets no hero, so each command has nowhere to place its collapse and reports
        // 0; the root must then still be empty.
        EXPECT_EQ(command->Execute(args), 0) << name;
    }
    EXPECT_EQ(RootChildren(), 0u);
}
