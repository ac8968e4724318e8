// The special-effect functions: Sfx with its sixteen effects, the screen
// fader and the strips.
#include "expectv3d.h"
#include "scenarictest.h"
#include "scenaricleveldata.h"

#include "script/kescenaric.h"

#include "frontend/kefrontend.h"

#include "bkstopwatch.h"
#include "s2dwipe.h"
#include "grspyprivate.h"
#include "resourcetestdouble.h"
#include "sfx/w3dexplosion.h"
#include "sfx/kealarmlight.h"
#include "sfx/kefxtime.h"
#include "sfx/w3dsmokegravityemitter.h"
#include "sfxrecorder.h"
#include "skillstandin.h"
#include "w3dmaterialdata.h"
#include "w3dparticlesemitter.h"
#include "wanimatedmaterial.h"

#include "kit/light.h"
#include "kit/material.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Factory that the fixture registers for its test model type, so a script can give an actor a real
// scene node without loading a model. The node's collision is initialised before it is handed out,
// so whoever receives it gets it complete.
BkRoot* NewTestNode()
{
    W3dNode* node = skilltest::FrameNode::Create();
    node->InitCollision();
    return node;
}

// Seconds to counter ticks. The product is formed in double and then cut towards zero, so a
// fraction of a tick is dropped: 0.25 s is a quarter of the counter frequency, rounded down.
// Callers comparing with a number that went through a single-precision real must pass that real
// widened to double, as the alarm test does.
BkInt64 TicksOf(double seconds) { return BkInt64(double(BkCounterFrequencyValue()) * seconds); }

// Fixture for the effect functions. A script call goes through the scenaric module, and the
// outcome is read in two places: the recorder's list of requests, with the node made for each, and
// the children of the scene's root. Two marks and the actor named a are ready for use, so a case
// can vary a single parameter.
struct Effects : ScenaricTest {
    bktest::ScopedResourceType models{"TSTNODE", NewTestNode};
    std::unique_ptr<scenarictest::LevelData> data;
    // While this object lives, the effects that go through it are logged in its made list. It is
    // held by pointer so that a test can drop it part way and run the built-in creation instead.
    std::unique_ptr<sfxtest::SfxRecorder> recorder = std::make_unique<sfxtest::SfxRecorder>();

    // The base set-up comes first because the script at the end needs the interpreter and the
    // scene it provides. The marks are loaded before any effect asks for one by name.
    void SetUp() override
    {
        ScenaricTest::SetUp();
        data = std::make_unique<scenarictest::LevelData>("scenaric-sfx");
        data->LoadZones({scenarictest::Zone(0, 0, 400, 400)});
        // A quarter turn about the vertical axis: up keeps its identity value (0, 1, 0), and right
        // (0, 0, -1) crossed with up gives at (1, 0, 0), so the matrix stays orthonormal. An
        // effect that ignored the mark's turn would show at as (0, 0, 1), which is how the tests
        // below tell the two apart.
        kit::Matrix turned = kit::MatrixIdentityValue();
        turned.right = {0, 0, -1};
        turned.at = {1, 0, 0};
        turned.pos = {30, 5, 40};
        // BLAST is a mark given by its place alone, PILLAR one with a full matrix. Tests of
        // position can use either, tests of orientation need PILLAR.
        data->LoadMarks({scenarictest::Mark("BLAST", 100, 0, 200), {"PILLAR", turned}});
        // The variable a stays defined in the script's namespace, where the beam calls use it and
        // ActorOf("a") finds it. The model gives the actor a node for a beam to hang from.
        Script("a = Actor()\n"
               "scenaric.CreateActor(a, actors_type.GrDof, None)\n"
               "scenaric.SetModel(a, '_TSTNODE')\n");
    }
    // The reverse of the set-up: the recorder goes before the scene is taken down, and the level
    // data goes last, so it outlives the base class's tear-down. Resetting a recorder that a test
    // has already dropped does nothing.
    void TearDown() override
    {
        recorder.reset();
        ScenaricTest::TearDown();
        data.reset();
    }
    W3dNode* Root() { return scene->GetRootNode(); }
    // Compared before and after a call, this count tells whether a node was added to the scene,
    // including nodes that bypass the recorder.
    size_t RootChildren() { return Root()->GetChildren().size(); }
    // Requires at least one recorded effect, since back() on an empty vector is undefined. The
    // reference is good until the made list grows or is cleared.
    const sfxtest::Made& Last() { return recorder->made.back(); }
    // Null once the node has been destroyed, because the record does not keep it alive. The cast
    // is unchecked and relies on each effect's node being a W3dNode.
    W3dNode* LastNode() { return static_cast<W3dNode*>(recorder->made.back().node.Get()); }
};


// Reads the place in world space rather than relative to the parent, so the expected numbers are
// the mark's own coordinates.
kit::V3d WorldPosition(W3dNode* node)
{
    kit::V3d p{};
    node->GetWorldPosition(&p);
    return p;
}

}  // namespace

TEST_F(Effects, BadParametersRaiseTheirTextsAndTouchNothing)
{
    // A running alarm puts an effect in the scene before the bad calls, so the checks at the end
    // also show that an existing effect is left alone. Its record is cleared to let the list start
    // empty.
    Script("scenaric.Sfx('StartAlarm', (1.0, 1.0, 1.0, 1.0, 0.0, 0.0))\n");
    recorder->made.clear();
    // Counted after the alarm has joined the root, so its node is part of the baseline.
    const size_t children = RootChildren();
    // Each case pairs a call with the text expected after the TypeError prefix. Effect names are
    // case-sensitive: explosion in lower case is unknown. Where two parameters are bad, the text
    // shows which is reported: energy 0.0 with duration 0.0 names the duration. A NaN size fails
    // the test for being above zero and so gets the dimensions text, whereas an infinite one
    // passes it and is refused as invalid in the next test.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.Sfx('Alarm', ())", "This is an unknow sfx !"},
        {"scenaric.Sfx('explosion', ())", "This is an unknow sfx !"},
        {"scenaric.Sfx('Smoke', 5)", "Smoke needs a tuple of parameters"},
        {"scenaric.Sfx('AtomicExplosion', (3,))", "vertex is invalid"},
        {"scenaric.Sfx('Missile', (3, vertex(0, 0, 0), 1.0))", "start vertex is invalid"},
        {"scenaric.Sfx('Missile', (vertex(0, 0, 0), 3, 1.0))", "end vertex is invalid"},
        {"scenaric.Sfx('Missile', (vertex(0, 0, 0), vertex(1, 0, 0), 0.0))", "speed must be  > 0.0"},
        {"scenaric.Sfx('Destruction', ('NOWHERE', 1.0, 1.0, 1.0, 1.0, 1.0))", "The mark NOWHERE can not be found!"},
        // Sizes are tested before the duration.
        {"scenaric.Sfx('Destruction', ('PILLAR', 0.0, 1.0, 1.0, 1.0, 0.0))", "dimensions must be > 0.0"},
        {"scenaric.Sfx('Destruction', ('PILLAR', 1.0, float('nan'), 1.0, 1.0, 1.0))", "dimensions must be > 0.0"},
        {"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, 0.0, 0.0))", "duration must be > 0.0"},
        {"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, -1.0, 2.0))", "energy factor must be > 0.0"},
        {"scenaric.Sfx('AttachLaserBeam', (a, 3, 0, 0, 1.0, 1.0, 0, 0, 0, 'T'))", "Offset Vector (vertex) is invalid"},
        {"scenaric.Sfx('AttachLaserBeam', (5, vertex(0, 0, 1), 0, 0, 1.0, 1.0, 0, 0, 0, 'T'))", "emitter Actor is invalid"},
        {"scenaric.Sfx('AttachLaserBeam', (a, vertex(0, 0, 1), 7, 1, 1.0, 1.0, 0, 0, 0, 'T'))", "beam mode is invalid"},
        {"scenaric.Sfx('LensFlareCreate', (1.0, 2.0, 3.0))", "No camera in Spy yet !"},
        {"scenaric.ScreenFade('Blink', ())", "This is an unknow ScreenFade function !"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), std::string("TypeError: ") + c.error) << c.call;
    // The parser's own error for a wrong tuple names the effect's format.
    EXPECT_NE(ErrorOf("scenaric.Sfx('Sparks', ('BLAST', 1.0))").find("Sparks"), std::string::npos);
    // The tenth parameter is 1 here, so the last one is read as a tuple of three texture names.
    // That inner tuple has its own format name, and with one name instead of three the error must
    // point at it and not at the outer tuple.
    EXPECT_NE(ErrorOf("scenaric.Sfx('Explosion', ('BLAST', 1, 1.0, 1, 1, 1, 1, 1, 1, 1, ('a',)))")
                  .find("ExplosionOptions"),
              std::string::npos);
    EXPECT_TRUE(recorder->made.empty());
    EXPECT_EQ(RootChildren(), children);
}

// A number that is not finite (NaN or infinite) in an effect's point, size,
// energy, time, width or colour raises the TypeError of a point that is no
// number, before anything is made.
TEST_F(Effects, NumbersThatAreNotFiniteRaiseTheirTextsAndTouchNothing)
{
    Script("scenaric.Sfx('StartAlarm', (1.0, 1.0, 1.0, 1.0, 0.0, 0.0))\n");
    recorder->made.clear();
    const size_t children = RootChildren();
    // Each call has exactly one number that is not finite and is otherwise well formed, so the
    // text identifies the parameter that was refused. The lens flare case also fixes an order: a
    // bad position is reported before the missing camera, which is what the same call with finite
    // numbers raises.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.Sfx('Missile', (vertex(float('inf'), 0, 0), vertex(1, 0, 0), 1.0))", "start vertex is invalid"},
        {"scenaric.Sfx('AtomicExplosion', (vertex(0, float('nan'), 0),))", "vertex is invalid"},
        {"scenaric.Sfx('AtomicExplosion', (vertex(0, 0, float('-inf')),))", "vertex is invalid"},
        {"scenaric.Sfx('Destruction', ('PILLAR', float('inf'), 1.0, 1.0, 1.0, 1.0))", "size is invalid"},
        {"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, float('inf'), 1.0))", "energy factor is invalid"},
        {"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, 1.0, float('inf')))", "duration is invalid"},
        {"scenaric.Sfx('AttachLaserBeam', (a, vertex(float('nan'), 0, 1), 0, 0, 1.0, 1.0, 0, 0, 0, 'T'))",
         "Offset Vector (vertex) is invalid"},
        {"scenaric.Sfx('AttachLaserBeam', (a, vertex(0, 0, 1), 0, 0, float('nan'), 1.0, 0, 0, 0, 'T'))",
         "length is invalid"},
        {"scenaric.Sfx('AttachLaserBeam', (a, vertex(0, 0, 1), 0, 0, 1.0, float('inf'), 0, 0, 0, 'T'))",
         "width is invalid"},
        {"scenaric.Sfx('Sparks', ('BLAST', float('inf'), 1.0, 'T'))", "intensity is invalid"},
        {"scenaric.Sfx('Sparks', ('BLAST', 1.0, float('nan'), 'T'))", "duration is invalid"},
        {"scenaric.Sfx('LensFlareCreate', (float('nan'), 2.0, 3.0))", "position is invalid"},
        {"scenaric.Sfx('StartAlarm', (1.0, 1.0, 1.0, float('nan'), 0.0, 0.0))", "colour is invalid"},
        {"scenaric.Sfx('StartAlarm', (1.0, float('inf'), 1.0, 1.0, 0.0, 0.0))", "phase is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), std::string("TypeError: ") + c.error) << c.call;
    EXPECT_TRUE(recorder->made.empty());
    EXPECT_EQ(RootChildren(), children);
    // Beyond the world's range: refused as well; at its end: made.
    for (const Case& c : {Case{"scenaric.Sfx('Destruction', ('PILLAR', 1.0e30, 1.0, 1.0, 1.0, 1.0))", "size is invalid"},
                          Case{"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, 3e38, 1.0))",
                               "energy factor is invalid"},
                          Case{"scenaric.Sfx('Destruction', ('PILLAR', 1.0, 1.0, 1.0, 1.0, 1e7))", "duration is invalid"},
                          Case{"scenaric.Sfx('Smoke', ('PILLAR', 1., 1., 1., -3e38, 1., 1., 1., 1., 0, 0, 0, 0, 0, 0, "
                               "0, 0, 'T'))",
                               "smoke parameter is invalid"}})
        EXPECT_EQ(ErrorOf(c.call), std::string("TypeError: ") + c.error) << c.call;
    EXPECT_TRUE(recorder->made.empty());
    // The limit itself is inside the range: a million is accepted for the sizes, the energy and
    // the duration together, while 1e7 for the duration was refused above. ErrorOf gives an empty
    // string when the call raises nothing.
    EXPECT_EQ(ErrorOf("scenaric.Sfx('Destruction', ('PILLAR', 1.0e6, 1.0e6, 1.0e6, 1.0e6, 1.0e6))"), "");
    EXPECT_EQ(recorder->made.size(), 1u);
}

TEST_F(Effects, AnExplosionTakesTheDefaultsOfItsKindAndStandsAtItsMark)
{
    // A missing mark: nothing, no error.
    EXPECT_EQ(Repr("scenaric.Sfx('Explosion', ('NOWHERE', 1, 2.0, 1, 1, 1, 1, 1, 1, 0, None))"), "None");
    EXPECT_TRUE(recorder->made.empty());
    // The four numbers after the energy fill switches[0] to switches[3]: 1, 0, 1, 1 puts 0 in
    // switches[1] and 1 in switches[3]. The tenth parameter decides whether the last one is used:
    // with 0 it may be None and the default textures apply, with 1 its three names replace them.
    struct Case {
        const char* params;
        BkInt32 kind;
        const char* flame;
        BkInt32 switch4;
    } cases[] = {
        {"('BLAST', 2, 2.5, 1, 0, 1, 1, 0, 1, 0, None)", 1, "EX_FLAME_TEX", 1},  // air, the default textures
        {"('BLAST', 1, 2.5, 1, 0, 1, 0, 0, 1, 0, None)", 0, "EX_FLAME_TEX", 0},
        {"('BLAST', 7, 2.5, 1, 0, 1, 0, 0, 1, 0, None)", 0, "EX_FLAME_TEX", 0},  // another type: the ground's
        {"('BLAST', 1, 2.5, 1, 0, 1, 0, 0, 1, 1, ('F_TEX', 'P_TEX', 'M_TEX'))", 0, "F_TEX", 0},
    };
    for (const Case& c : cases) {
        Script((std::string("scenaric.Sfx('Explosion', ") + c.params + ")\n").c_str());
        ASSERT_FALSE(recorder->made.empty()) << c.params;
        const KeExplosionParams& p = Last().request.explosion;
        EXPECT_EQ(Last().request.kind, KeSfxKind::Explosion);
        EXPECT_EQ(p.kind, c.kind) << c.params;
        EXPECT_FLOAT_EQ(p.energy, 2.5f);
        EXPECT_EQ(p.flameTexture, c.flame) << c.params;
        // No parameter of the script sets this length; the seven seconds are the same for each
        // kind tried here.
        EXPECT_EQ(p.duration, TicksOf(7.0));
        EXPECT_EQ(p.switches[1], 0);
        EXPECT_EQ(p.switches[3], c.switch4) << c.params;
        ASSERT_NE(LastNode(), nullptr);
        EXPECT_EQ(LastNode()->GetParent(), Root());
        EXPECT_V3D(WorldPosition(LastNode()), 100, 0, 200);
    }
    // Last() still refers to the final case, whose tuple supplied the textures: its second name
    // goes to the plate and its third to the mark.
    EXPECT_EQ(Last().request.explosion.plateTexture, "P_TEX");
    EXPECT_EQ(Last().request.explosion.markTexture, "M_TEX");
    // One record for each of the four cases, and none from the missing mark at the start.
    EXPECT_EQ(recorder->made.size(), 4u);
}

TEST_F(Effects, TheOtherSceneEffectsCarryTheirRecords)
{
    Script("scenaric.Sfx('AtomicExplosion', (vertex(1, 2, 3),))\n");
    EXPECT_EQ(Last().request.kind, KeSfxKind::AtomicExplosion);
    EXPECT_FLOAT_EQ(Last().request.atomicSetup, 3.0f);
    EXPECT_V3D(WorldPosition(LastNode()), 1, 2, 3);

    Script("scenaric.Sfx('Missile', (vertex(0, 0, 0), vertex(0, 0, 500), 250.0))\n");
    EXPECT_EQ(Last().request.kind, KeSfxKind::Missile);
    EXPECT_V3D(Last().request.missileEnd, 0, 0, 500);
    EXPECT_FLOAT_EQ(Last().request.missileSpeed, 250.0f);
    EXPECT_EQ(LastNode()->GetParent(), Root());

    // The destruction takes the mark's whole matrix.
    Script("scenaric.Sfx('Destruction', ('PILLAR', 100.0, 300.0, 50.0, 1.5, 2.0))\n");
    // A reference into the recorder's list, so no further effect may be made while it is in use.
    const KeDestructionParams& d = Last().request.destruction;
    EXPECT_FLOAT_EQ(d.sizeY, 300.0f);
    EXPECT_FLOAT_EQ(d.energy, 1.5f);
    EXPECT_EQ(d.duration, TicksOf(2.0));
    EXPECT_V3D(WorldPosition(LastNode()), 30, 5, 40);
    // PILLAR's at axis, not the identity's (0, 0, 1), shows that the turn arrived along with the
    // place.
    kit::V3d at{};
    LastNode()->GetWorldAt(&at);
    EXPECT_V3D(at, 1, 0, 0);
}

// Sparks have no request kind of their own: they are translated into a gravity smoke with fixed
// box, gravity and fall scale. With 30 particles a second each living 2 seconds, about 60 are
// alive at once, and 120 are emitted over the 4 seconds.
TEST_F(Effects, SparksAskForAGravitySmokeOfTheirIntensityAndDuration)
{
    EXPECT_EQ(Repr("scenaric.Sfx('Sparks', ('NOWHERE', 2.0, 4.0, 'SPARK_TEX'))"), "None");
    EXPECT_TRUE(recorder->made.empty());
    Script("scenaric.Sfx('Sparks', ('PILLAR', 2.0, 4.0, 'SPARK_TEX'))\n");
    ASSERT_EQ(recorder->made.size(), 1u);
    EXPECT_EQ(Last().request.kind, KeSfxKind::GravitySmoke);
    const KeGravitySmokeParams& g = Last().request.gravitySmoke;
    EXPECT_FLOAT_EQ(g.smoke.rate, 30.0f);                  // 30 a second
    EXPECT_EQ(g.smoke.duration, TicksOf(4.0));             // for 4 seconds
    EXPECT_EQ(g.smoke.lifetime, TicksOf(2.0));             // each living 2
    EXPECT_FLOAT_EQ(g.smoke.rise, 200.0f);
    EXPECT_V3D(g.smoke.boxA, -10, -10, -10);
    EXPECT_V3D(g.smoke.boxB, 10, 10, 10);
    EXPECT_EQ(g.smoke.colourEnd.a, 0);
    EXPECT_EQ(g.textures, std::vector<std::string>{"SPARK_TEX"});
    // The place is left out of the orientation because the node itself stands at the mark, as the
    // last check shows; the matrix only turns the particles.
    EXPECT_V3D(g.orientation.at, 1, 0, 0);  // the mark's turn without its place
    EXPECT_V3D(g.orientation.pos, 0, 0, 0);
    EXPECT_FLOAT_EQ(g.gravity, -9.81f);
    EXPECT_FLOAT_EQ(g.fallScale, 1.0f);
    EXPECT_V3D(WorldPosition(LastNode()), 30, 5, 40);
}

// Smoke is checked through the scene instead of the request list: the emitter is the newest child
// of the root, and its own parameters are read back.
TEST_F(Effects, SmokeStartsASelfStoppingEmitterAtItsMark)
{
    const size_t children = RootChildren();
    EXPECT_EQ(Repr("scenaric.Sfx('Smoke', ('NOWHERE', 5.0, 10.0, 3.0, 40.0, 2.0, 1.0, 8.0, 4.0, "
                   "200, 200, 200, 255, 100, 100, 100, 0, 'SMOKE_TEX'))"),
              "None");
    EXPECT_EQ(RootChildren(), children);
    // The red of 456 is out of range on purpose. It raises no error and keeps its low byte, 456 -
    // 256 = 200.
    Script("scenaric.Sfx('Smoke', ('PILLAR', 5.0, 10.0, 3.0, 40.0, 2.0, 1.0, 8.0, 4.0, "
           "456, 200, 200, 255, 100, 100, 100, 0, 'SMOKE_TEX'))\n");
    ASSERT_EQ(RootChildren(), children + 1);
    // BkCast gives null for a node of another class, so the assertion below also proves that the
    // self-stopping kind was made.
    auto* emitter = BkCast<W3dSmokeParticlesEmitterAutoStop>(Root()->GetChildren().back());
    ASSERT_NE(emitter, nullptr);
    const W3dSmokeEmitterParams& p = emitter->GetParameters();
    EXPECT_FLOAT_EQ(p.rate, 10.0f);
    EXPECT_EQ(p.lifetime, TicksOf(3.0));
    EXPECT_FLOAT_EQ(p.rise, 40.0f);
    EXPECT_FLOAT_EQ(p.size, 8.0f);
    EXPECT_EQ(p.colourStart.r, 456 & 0xFF);  // colours cut to their low byte
    EXPECT_EQ(p.colourEnd.a, 0);
    EXPECT_V3D(p.boxB, 0.5f, 0.5f, 0.5f);
    // The first number after the mark is how long the emitter runs; the third, checked above as
    // the lifetime, is how long a single particle lives.
    EXPECT_EQ(emitter->m_duration, TicksOf(5.0));
    ASSERT_NE(emitter->GetOrientationMatrix(), nullptr);
    EXPECT_V3D(emitter->GetOrientationMatrix()->at, 1, 0, 0);
    EXPECT_V3D(WorldPosition(emitter), 30, 5, 40);
    EXPECT_TRUE(recorder->made.empty());  // the engine's own emitter
}

TEST_F(Effects, ABeamIsAttachedToItsEmitterAndItsModeCountsOnlyWhenItDetects)
{
    // Fetched before the beam is made, to compare with the beam's parent. The beam hangs from the
    // actor's node and not from the root, so it follows the actor.
    W3dNode* emitterNode = ActorOf("a")->GetNode();
    // The fourth parameter turns detection on. With 0 the mode is not examined, so 7 passes here
    // although the same mode with detection on raises an error in the bad-parameter test.
    Script("scenaric.Sfx('AttachLaserBeam', (a, vertex(0, 10, 0), 7, 0, 500.0, 4.0, 300, 0, 0, 'BEAM_TEX'))\n");
    ASSERT_EQ(recorder->made.size(), 1u);
    EXPECT_EQ(Last().request.beam.eventKind, 0);  // a purely visual beam
    // The actor is still used for attachment; it is just not recorded in the request when the beam
    // detects nothing.
    EXPECT_EQ(Last().request.beam.emitter, nullptr);
    // Colours keep their low byte, so 300 becomes 44. The script passes three components, and the
    // alpha is set to opaque.
    EXPECT_EQ(Last().request.beam.colour.r, 300 & 0xFF);
    EXPECT_EQ(Last().request.beam.colour.a, 255);
    EXPECT_V3D(Last().request.beam.offset, 0, 10, 0);
    EXPECT_EQ(LastNode()->GetParent(), emitterNode);
    // With detection on, mode 0 maps to event kind 8 and mode 1 to event kind 10, and the request
    // carries the emitting actor as well.
    for (int mode : {0, 1}) {
        Script(("scenaric.Sfx('AttachLaserBeam', (a, vertex(0, 0, 1), " + std::to_string(mode) +
                ", 1, 500.0, 4.0, 0, 0, 0, 'BEAM_TEX'))\n")
                   .c_str());
        EXPECT_EQ(Last().request.beam.eventKind, mode == 0 ? 8 : 10);
        EXPECT_EQ(Last().request.beam.emitter, ActorOf("a"));
    }
}

// The scene remembers a single alarm. A second start replaces that reference without removing the
// first light, so a stop reaches the second one and the first stays in the world.
TEST_F(Effects, AnAlarmStartedTwiceLeavesTheFirstAndStopsOnlyTheSecond)
{
    EXPECT_EQ(ErrorOf("scenaric.Sfx('StopAlarm', None)"), "TypeError: No alarm launched !");
    Script("scenaric.Sfx('StartAlarm', (0.5, 0.25, 1.0, 1.0, 0.5, 0.0))\n"
           "scenaric.Sfx('StartAlarm', (0.5, 0.25, 1.0, 0.0, 0.0, 1.0))\n");
    ASSERT_EQ(recorder->made.size(), 2u);
    // The first three numbers are the phases in seconds and the next three the colour. 0.25 is
    // exact in single precision, so the tick counts can be compared directly.
    EXPECT_EQ(recorder->made[0].request.alarm.phases[1], TicksOf(0.25));
    // The script gives no alpha, so this value comes from the effect.
    EXPECT_FLOAT_EQ(recorder->made[1].request.alarm.alpha, 1.0f);
    auto* first = static_cast<W3dNode*>(recorder->made[0].node.Get());
    auto* second = static_cast<W3dNode*>(recorder->made[1].node.Get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetParent(), Root());
    // The parameters are a bare string here, and None or an empty tuple elsewhere in this test,
    // with no complaint about their form.
    Script("scenaric.Sfx('StopAlarm', 'anything')\n");  // its parameters are not read
    EXPECT_EQ(recorder->made[1].node.Get(), nullptr);    // gone with the scene's reference
    EXPECT_EQ(first->GetParent(), Root());
    // The first alarm is still under the root, yet the call raises: what counts is the remembered
    // alarm, not whether a light exists.
    EXPECT_EQ(ErrorOf("scenaric.Sfx('StopAlarm', ())"), "TypeError: No alarm launched !");
}

TEST_F(Effects, WithoutASceneEffectsRaiseBeforeMakingAnything)
{
    // The calls in the table have valid parameters, so the missing scene is the one thing they can
    // be refused for. Each effect names itself in its text except the alarm, whose text is
    // general.
    spy->SetScene(nullptr);
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.Sfx('AtomicExplosion', (vertex(0, 0, 0),))", "No scene in Spy yet to attach atomic explosion!"},
        {"scenaric.Sfx('Missile', (vertex(0, 0, 0), vertex(1, 0, 0), 2.0))", "No scene in Spy yet to attach missile!"},
        {"scenaric.Sfx('StartAlarm', (1.0, 1.0, 1.0, 1.0, 0.0, 0.0))", "No scene in Spy yet !"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), std::string("TypeError: ") + c.error) << c.call;
    // No scene, no scenario data: the marked effects quietly do nothing.
    EXPECT_EQ(Repr("scenaric.Sfx('Explosion', ('BLAST', 1, 2.0, 1, 1, 1, 1, 1, 1, 0, None))"), "None");
    EXPECT_EQ(Repr("scenaric.Sfx('Sparks', ('BLAST', 1.0, 1.0, 'T'))"), "None");
    EXPECT_TRUE(recorder->made.empty());
}

TEST_F(Effects, TheBuiltInExplosionsJoinTheSceneAndAnEnergyThatIsNoNumberIsRefused)
{
    recorder.reset();  // the built-in creation
    const size_t children = RootChildren();
    // Output is captured to show that building both effects prints nothing, neither a script error
    // nor a warning.
    const std::string out = CaptureOut([] {
        Script("scenaric.Sfx('Explosion', ('BLAST', 1, 2.0, 1, 1, 1, 1, 1, 1, 0, None))\n"
               "scenaric.Sfx('AtomicExplosion', (vertex(0, 0, 0),))\n");
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(RootChildren(), children + 2);
    // Children are appended in the order of the calls, so the old count is the index of the
    // explosion and the one after it is the atomic explosion.
    auto* explosion = BkCast<W3dSfxExplosion>(Root()->GetChildren()[children]);
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->GetFlameCount(), 16);
    EXPECT_NE(BkCast<W3dSfxAtomicExplosion>(Root()->GetChildren()[children + 1]), nullptr);
    // The energy of an explosion has its own text, unlike the "is invalid" ones of the other
    // effects.
    for (const char* energy : {"float('nan')", "float('inf')"})
        EXPECT_EQ(ErrorOf((std::string("scenaric.Sfx('Explosion', ('BLAST', 1, ") + energy +
                           ", 1, 1, 1, 1, 1, 1, 0, None))")
                              .c_str()),
                  "TypeError: The explosion's energy is not a finite number")
            << energy;
    // Still the two nodes from above: a refused energy leaves no partly built explosion under the
    // root.
    EXPECT_EQ(RootChildren(), children + 2);
}

TEST_F(Effects, TheBuiltInAlarmIsAPulsingAmbientLightThatStopAlarmTakesOutOfTheWorld)
{
    recorder.reset();  // the built-in creation
    const size_t children = RootChildren();
    Script("scenaric.Sfx('StartAlarm', (0.3, 0.2, 0.5, 1.0, 0.0, 0.0))\n");
    ASSERT_EQ(RootChildren(), children + 1);
    auto* alarm = BkCast<KeAlarmLight>(Root()->GetChildren().back());
    ASSERT_NE(alarm, nullptr);
    // The script's numbers are single-precision reals.
    EXPECT_EQ(alarm->GetRise(), TicksOf(double(0.3f)));
    EXPECT_EQ(alarm->GetHold(), TicksOf(double(0.2f)));
    EXPECT_EQ(alarm->GetFall(), TicksOf(double(0.5f)));
    EXPECT_FLOAT_EQ(alarm->GetAlarmColour().r, 1.0f);
    EXPECT_FLOAT_EQ(alarm->GetAlarmColour().g, 0.0f);
    EXPECT_FLOAT_EQ(alarm->GetAlarmColour().a, 1.0f);
    // Entering the world made it light atomics and the world.
    EXPECT_EQ(alarm->GetKitLight()->GetFlags(), BkUInt32(kit::LightLightsAtomics | kit::LightLightsWorld));
    Script("scenaric.Sfx('StopAlarm', ())\n");
    // Stopping removes the node from the root, not merely its light, and the next call finds no
    // alarm to stop.
    EXPECT_EQ(RootChildren(), children);
    EXPECT_EQ(ErrorOf("scenaric.Sfx('StopAlarm', ())"), "TypeError: No alarm launched !");
}

// The counterpart of the recorded sparks test: the same call must end up as a live emitter holding
// the same rate, duration, gravity and orientation that the request carried there.
TEST_F(Effects, SparksOfTheBuiltInCreationAreAFallingSmokeAtTheirMark)
{
    recorder.reset();  // the built-in creation
    const size_t children = RootChildren();
    Script("scenaric.Sfx('Sparks', ('PILLAR', 2.0, 4.0, 'SPARK_TEX'))\n");
    ASSERT_EQ(RootChildren(), children + 1);
    auto* sparks = BkCast<W3dSmokeGravityParticlesEmitterAutoStop>(Root()->GetChildren().back());
    ASSERT_NE(sparks, nullptr);
    EXPECT_FLOAT_EQ(sparks->GetParameters().rate, 30.0f);
    EXPECT_EQ(sparks->m_duration, TicksOf(4.0));
    EXPECT_FLOAT_EQ(sparks->GetFallGravity(), -9.81f);
    EXPECT_FLOAT_EQ(sparks->GetFallScale(), 1.0f);
    ASSERT_NE(sparks->GetOrientationMatrix(), nullptr);  // turned as the mark
    EXPECT_V3D(sparks->GetOrientationMatrix()->at, 1, 0, 0);
    EXPECT_V3D(WorldPosition(sparks), 30, 5, 40);
}

TEST_F(Effects, AnimatedMaterialsAreDrivenByNameAndUnknownNamesAreIgnored)
{
    // The material data is registered before the material is created, so that W3dGetMaterialData
    // has a block to return for it.
    ASSERT_EQ(W3dMaterialDataRegister(), 1);
    WAnimatedMaterialManager manager;
    kit::Material* material = kit::Material::Create();
    W3dMaterialData* d = W3dGetMaterialData(material);
    // The first text is the name the script uses to find the animation. The record and the flag
    // are both in place before the material is given to the manager.
    d->record = new W3dAnimatedMaterialRecord{"screen", "ID_NOWHERE_WAT", 1};
    d->flags |= kW3dMaterialAnimated;
    // The script calls below pass just a name; they reach this local manager without being handed
    // it.
    WAnimatedMaterial* screen = manager.Add(material);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_manual, 0);
    // The auto mode is the opposite of m_manual: 0 sets manual to 1, and the 2 used further down
    // sets it back to 0.
    Script("scenaric.Sfx('AnimatedMaterialSetAutoMode', ('screen', 0))\n");
    EXPECT_EQ(screen->m_manual, 1);  // frozen on frame 0
    EXPECT_EQ(screen->m_frameIndex, 0);
    Script("scenaric.Sfx('AnimatedMaterialSetAutoMode', ('screen', 2))\n");
    EXPECT_EQ(screen->m_manual, 0);  // running again
    Script("scenaric.Sfx('AnimatedMaterialNextFrame', ('screen',))\n");
    // Stepping by hand also takes the animation out of automatic running, which the call before
    // had just restored.
    EXPECT_EQ(screen->m_manual, 1);
    for (const char* call : {"scenaric.Sfx('AnimatedMaterialSetFrame', ('nothing', 3))",
                             "scenaric.Sfx('AnimatedMaterialNextFrame', ('nothing',))",
                             "scenaric.Sfx('AnimatedMaterialSetAutoMode', ('nothing', 0))"})
        EXPECT_EQ(Repr(call), "None") << call;
    // The material is taken out of the manager before it is destroyed, so the manager is not left
    // holding a dead pointer.
    manager.Remove(material);
    material->Destroy();
}

// A script may call these before the hero, the lens flare or the stage exists, so they return None
// instead of raising, unlike the effects that need a scene.
TEST_F(Effects, WithoutAHeroOrAStageTheirEffectsDoNothing)
{
    for (const char* call : {"scenaric.Sfx('ShadowHeroEnable', (1,))", "scenaric.Sfx('ShadowHeroSetDirection', (0.0, -1.0, 0.0))",
                             "scenaric.Sfx('LensFlareEnable', (1,))", "scenaric.StripsAppear()",
                             "scenaric.StripsDisappear(1, 2)"})
        EXPECT_EQ(Repr(call), "None") << call;
}

TEST_F(Effects, ScreenFadeDrivesTheFrontEndsFader)
{
    // The front end is a shared instance that outlives the test, so the fader created here is
    // released at the end to leave none for later tests.
    KeFrontend* frontend = KeFrontend::Instance();
    frontend->CreateScreenFader();
    S2dWipe* fader = frontend->GetScreenFader();
    ASSERT_NE(fader, nullptr);
    Script("scenaric.ScreenFade('Fade', (5, 1.0, 1))\n");  // any direction but 0 fades out
    EXPECT_EQ(frontend->m_faderCovering, 1);
    Script("scenaric.ScreenFade('Fade', (0, 1.0, 1))\n");
    EXPECT_EQ(frontend->m_faderCovering, 0);
    // The four numbers are red, green, blue and alpha. The colour is applied to all four corners
    // of the brush, and the alpha of 300 keeps its low byte, 44.
    Script("scenaric.ScreenFade('Color', (10, 20, 30, 300))\n");
    kit::Rgba corners[4];
    fader->BrushColours(corners);
    for (const kit::Rgba& c : corners) {
        EXPECT_EQ(c.r, 10);
        EXPECT_EQ(c.b, 30);
        EXPECT_EQ(c.a, 300 & 0xFF);
    }
    // A texture that cannot be found is no script error.
    EXPECT_EQ(Repr("scenaric.ScreenFade('Texture', ('NO_TEX',))"), "None");
    // The tuple lacks its third element, and the parser's error names the function whose format
    // was not met.
    EXPECT_NE(ErrorOf("scenaric.ScreenFade('Fade', (0, 1.0))").find("Fade"), std::string::npos);
    frontend->ReleaseScreenFader();
}

// A script's length keeps its sign as counter ticks up to the world's range
// (a million seconds); a length beyond it, or that is no number, is refused
// and the fade keeps the length it had.
TEST_F(Effects, FadeLengthsBeyondTheWorldsRangeAreRefused)
{
    KeFrontend* frontend = KeFrontend::Instance();
    frontend->CreateScreenFader();
    S2dWipe* fader = frontend->GetScreenFader();
    ASSERT_NE(fader, nullptr);
    Script("scenaric.ScreenFade('Fade', (1, 1e6, 1))\n");
    EXPECT_EQ(fader->GetDuration(), KeFxTicks(1e6));
    // A negative length is accepted and keeps its sign. It also leaves a distinctive value in the
    // fader, which the refusals below must not change.
    Script("scenaric.ScreenFade('Fade', (1, -2.5, 1))\n");
    EXPECT_EQ(fader->GetDuration(), KeFxTicks(-2.5));
    // The last value lies just above the limit of a million. Even narrowed to single precision it
    // becomes 1000000.125, so it cannot round down to the limit and slip through.
    for (const char* seconds : {"1e30", "float('inf')", "-1e30", "float('nan')", "1000000.1"}) {
        EXPECT_EQ(ErrorOf((std::string("scenaric.ScreenFade('Fade', (1, ") + seconds + ", 1))").c_str()),
                  "TypeError: length is invalid")
            << seconds;
        // Checked after each refusal, so a length that was stored before being tested would be
        // caught at the value that did it.
        EXPECT_EQ(fader->GetDuration(), KeFxTicks(-2.5)) << seconds;
    }
    frontend->ReleaseScreenFader();
}
