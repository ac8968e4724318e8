// What skills share: the skill clock, starting and fading animations on the
// owner's controller, and the foot-step relay.
#include "greentest.h"
#include "skillstandin.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grfootsteprelay.h"
#include "grskillanim.h"
#include "grskillclock.h"
#include "grskillset.h"
#include "rdeventhub.h"
#include "w3danimobject.h"

#include "kit/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The game timer is shared by the whole program, so TearDown resets it after each test has moved
// its time.
struct SkillClock : testing::Test {
    BkGameTimer* clock = BkGameTimer::Instance();
    void TearDown() override { clock->Reset(); }
    // Moves the game time by hand, with seconds turned into counter ticks, so no test has to wait
    // for real time to pass.
    void Advance(double seconds) { clock->m_total += BkInt64(seconds * double(BkCounterFrequency)); }
};

TEST_F(SkillClock, TheStepOfOneUpdateIsBoundedTo0_3Seconds)
{
    GrSkillClock c;
    // Reset has no earlier update to measure from, so it takes this value as its first step.
    clock->m_frameTime = 0.02f;
    c.Reset();
    EXPECT_FLOAT_EQ(c.m_delta, 0.02f) << "a fresh measure starts from the frame delta";
    Advance(0.1);
    c.Update();
    EXPECT_FLOAT_EQ(c.m_delta, 0.1f);
    // An update at the same game time keeps the last step of 0.1 and does not fall to zero.
    c.Update();
    EXPECT_FLOAT_EQ(c.m_delta, 0.1f) << "no game time passed: delta unchanged";
    Advance(0.5);
    c.Update();
    EXPECT_FLOAT_EQ(c.m_delta, 0.3f) << "a long frame is clamped";
    // The clamp does not carry the rest over: of the 0.5 seconds 0.3 were given, and the missing
    // 0.2 are not added to this 0.1.
    Advance(0.1);
    c.Update();
    EXPECT_FLOAT_EQ(c.m_delta, 0.1f) << "only the long frame: the next measures from then";
    // Negative time gives 0, unlike no time at all, which keeps the last step.
    clock->m_total -= BkInt64(10 * double(BkCounterFrequency));
    c.Update();
    EXPECT_EQ(c.m_delta, 0.0f) << "a game clock set back gives no step back";
}

// A controller of a few channels: the ops the skills use, recorded.
struct FakeChannel {
    BkUInt16 id;
    std::string name;
    float weight;
    BkInt32 loop = 0;
};
// Channels live in a std::map because its elements stay in place when others are added, so the
// pointers handed out remain valid. IDs begin at 1, since 0 stands for no channel.
struct FakeController {
    std::map<BkUInt16, FakeChannel> channels;
    std::vector<std::string> library{"walk", "run"};
    std::vector<std::string> calls;
    BkUInt16 nextId = 1;
};

// The fake travels as a pointer to the engine's type and is turned back here. That holds only as
// long as the controller is reached through kFakeOps.
FakeController* Ctl(RdAnimController* c) { return reinterpret_cast<FakeController*>(c); }
FakeChannel* Data(RdAnimChannelData* d) { return reinterpret_cast<FakeChannel*>(d); }
RdAnimChannelData* AsData(FakeChannel* c) { return reinterpret_cast<RdAnimChannelData*>(c); }

// The entries are matched to the members of GrAnimControllerOps by position, so their order must
// follow that type.
const GrAnimControllerOps kFakeOps = {
    [](RdAnimController* c, const BkString& name, BkInt32) -> BkUInt16 {
        for (auto& [id, ch] : Ctl(c)->channels)
            if (ch.name == name)
                return id;
        return 0;
    },
    [](RdAnimController* c, BkString name, BkInt32, float start) -> RdAnimChannelData* {
        FakeController* f = Ctl(c);
        // Logged before the library is searched, so a start with an unknown name leaves an entry
        // too.
        f->calls.push_back("start " + name + " at " + std::to_string(int(start)));
        if (std::find(f->library.begin(), f->library.end(), name) == f->library.end())
            return nullptr;
        const BkUInt16 id = f->nextId++;
        // A new channel has weight 1, yet the first ramp is expected to begin at 0.00, so that
        // start cannot have been read from the channel.
        f->channels[id] = FakeChannel{id, name, 1.0f};
        return AsData(&f->channels[id]);
    },
    [](RdAnimController* c, BkUInt16 id, float from, float to, BkInt64 ticks) -> BkUInt16 {
        // to_string writes six decimals, and four characters keep two of them: 0.5 becomes "0.50".
        // The ramp is only logged and the channel's weight does not move, so the tests set weights
        // themselves.
        Ctl(c)->calls.push_back("ramp " + std::to_string(id) + " " + std::to_string(from).substr(0, 4) + " -> " +
                                std::to_string(to).substr(0, 4) + " in " + std::to_string(ticks));
        return BkUInt16(100 + id);  // the ramp's own channel: not the one the skill keeps
    },
    [](RdAnimController* c, BkUInt16 id, BkInt32 part) -> BkInt32 {
        Ctl(c)->calls.push_back("profile " + std::to_string(id) + " " + std::to_string(part));
        return 0;
    },
    [](RdAnimController* c, BkUInt16 id) -> RdAnimChannelData* {
        auto it = Ctl(c)->channels.find(id);
        return it == Ctl(c)->channels.end() ? nullptr : AsData(&it->second);
    },
    [](RdAnimChannelData* d) -> BkUInt16 { return Data(d)->id; },
    [](RdAnimChannelData* d) -> float { return Data(d)->weight; },
    [](RdAnimChannelData* d, BkInt32 loop) { Data(d)->loop = loop; },
};

struct SkillAnimations : testing::Test {
    FakeController controller;
    // The actor is a plain member, not made with new. Its count starts at 1 so that a balanced
    // AddRef and Release inside the tested code does not bring it to zero and delete it.
    skilltest::SkillActor actor;
    const GrAnimControllerOps* previous = nullptr;
    void SetUp() override
    {
        actor.m_refCount = 1;
        actor.m_controller = reinterpret_cast<RdAnimController*>(&controller);
        // The table of operations is shared by the whole program. The old one is kept and put back
        // in TearDown.
        previous = GrSetAnimControllerOps(&kFakeOps);
    }
    void TearDown() override { GrSetAnimControllerOps(previous); }
};

TEST_F(SkillAnimations, APlayingAnimationKeepsItsChannel)
{
    BkUInt16 walk = 0;
    EXPECT_NE(GrPlaySkillAnim(&actor, walk, "walk", 250, 1, 1, 1.0f), nullptr);
    EXPECT_EQ(walk, 1);
    controller.channels[walk].weight = 0.5f;
    controller.calls.clear();
    // The ID goes in as 0, so the running channel can only have been found by its name.
    BkUInt16 again = 0;
    RdAnimChannelData* data = GrPlaySkillAnim(&actor, again, "walk", 250, 1, 0, 0.75f);
    EXPECT_EQ(again, walk) << "the running channel's id, not the ramp's";
    EXPECT_EQ(Data(data)->loop, 0);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"profile 1 1", "ramp 1 0.50 -> 0.75 in 250"}))
        << "ramped from its present weight";
    EXPECT_EQ(controller.channels.size(), 1u);
}

TEST_F(SkillAnimations, NewChannelsUnknownNamesAndFadingOut)
{
    BkUInt16 run = 0;
    RdAnimChannelData* data = GrPlayAnimByName(&actor, run, "run", 100, 2, 3.0f, 1, 1.0f);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"start run at 3", "ramp 1 0.00 -> 1.00 in 100"}));
    EXPECT_EQ(Data(data)->loop, 1);
    // A stale ID must not survive a failed start, or a later stop would fade a channel that
    // belongs to something else.
    BkUInt16 missing = 77;
    EXPECT_EQ(GrPlaySkillAnim(&actor, missing, "swim", 100, 1, 1, 1.0f), nullptr);
    EXPECT_EQ(missing, 0);
    controller.calls.clear();
    BkUInt16 none = 0;
    EXPECT_EQ(GrStopSkillAnim(&actor, none, 100), 1);
    EXPECT_TRUE(controller.calls.empty()) << "channel 0: nothing";
    // The fade begins at the channel's present weight. The ID is then set to 0, so stopping a
    // second time does nothing.
    controller.channels[run].weight = 0.8f;
    EXPECT_EQ(GrStopSkillAnim(&actor, run, 100), 1);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"ramp 1 0.80 -> 0.00 in 100"}));
    // Without a controller nothing plays.
    actor.m_controller = nullptr;
    BkUInt16 id = 5;
    EXPECT_EQ(GrPlaySkillAnim(&actor, id, "walk", 1, 1, 1, 1.0f), nullptr);
    EXPECT_EQ(id, 0);
}

// Records the foot-step events it hears.
class FootSkill : public GrMSState {
public:
    using GrMSState::GrMSState;
    void Start() override {}
    void Enter() override {}
    void Leave() override {}
    BkInt32 Update() override { return Running(); }
    BkInt32 IsCompatible(GrActor*) override { return 1; }
    void OnAnimEvent(BkInt32 event) override
    {
        // Recorded before the release, which may end the actor while this method is still running.
        events.push_back(event);
        if (dropActor)
            BkRefCounted::Release(GetActor());
    }
    std::vector<BkInt32> events;
    bool dropActor = false;
};

TEST(FootStepRelay, TheOwningActorsCurrentSkillHearsTheStep)
{
    ASSERT_TRUE(kit::Init(nullptr, 0));
    skilltest::FrameNode* node = skilltest::FrameNode::Create();
    BkRefCounted::AddRef(node);
    auto* actor = new skilltest::SkillActor(node);
    // This reference is the one the skill drops later in OnAnimEvent, so the test has no release
    // of its own for the actor.
    BkRefCounted::AddRef(actor);
    auto* skill = new FootSkill(actor);
    skill->SetName("MS_FOOT");
    BkRefCounted::AddRef(skill);  // this test reads it after the actor went
    actor->GetSkillSet()->InsertSkill(skill);
    // Only the current skill hears foot steps, so inserting it is not enough.
    actor->GetSkillSet()->ChangeSkill("MS_FOOT");

    const float foot[3] = {1, 2, 3};
    GrFootStepRelay::Instance().OnFootStep(foot, node);
    EXPECT_EQ(skill->events, std::vector<BkInt32>{0});
    const float* point = GrSkillSet::GetFootStepPoint(actor);
    EXPECT_EQ(point[0], 1.0f);
    EXPECT_EQ(point[2], 3.0f);

    // A node whose owner is no actor: nothing.
    skilltest::FrameNode* loose = skilltest::FrameNode::Create();
    BkRefCounted::AddRef(loose);
    GrFootStepRelay::Instance().OnFootStep(foot, loose);
    GrFootStepRelay::Instance().OnFootStep(foot, nullptr);
    EXPECT_EQ(skill->events.size(), 1u);

    // The skill drops its actor while it answers.
    skill->dropActor = true;
    // The actor goes while the relay is still delivering the step. The relay must get through
    // that, and the node must no longer name the actor as its owner for the next step.
    GrFootStepRelay::Instance().OnFootStep(foot, node);
    EXPECT_EQ(skill->events.size(), 2u);
    EXPECT_EQ(node->GetOwner(), nullptr);
    GrFootStepRelay::Instance().OnFootStep(foot, node);
    EXPECT_EQ(skill->events.size(), 2u);

    BkRefCounted::Release(skill);
    BkRefCounted::Release(loose);
    BkRefCounted::Release(node);
    kit::Terminate();
}

TEST(FootStepRelay, HearsTheFootStepHub)
{
    ASSERT_TRUE(kit::Init(nullptr, 0));
    // The relay listens from the start: a foot step posted for an animated
    // object reaches its actor's current skill.
    ASSERT_NE(RdFootStepHub::Get(), nullptr);
    W3dAnimObject* body = W3dAnimObject::Create();
    ASSERT_NE(body, nullptr);
    BkRefCounted::AddRef(body);
    auto* actor = new skilltest::SkillActor(body);
    BkRefCounted::AddRef(actor);
    auto* skill = new FootSkill(actor);
    skill->SetName("MS_FOOT");
    BkRefCounted::AddRef(skill);
    actor->GetSkillSet()->InsertSkill(skill);
    actor->GetSkillSet()->ChangeSkill("MS_FOOT");

    // The poster is bound to the body, which is how the relay finds the actor.
    RdEventPoster poster(body);
    poster.PostFootStep({4.0f, 5.0f, 6.0f});
    EXPECT_EQ(skill->events, std::vector<BkInt32>{0});
    const float* point = GrSkillSet::GetFootStepPoint(actor);
    EXPECT_EQ(point[0], 4.0f);
    EXPECT_EQ(point[1], 5.0f);
    EXPECT_EQ(point[2], 6.0f);
    // An event without an object reaches nobody.
    RdEventPoster().PostFootStep({1.0f, 1.0f, 1.0f});
    EXPECT_EQ(skill->events.size(), 1u);

    // Hubs deleted (the front end's shutdown) and made again: the relay
    // listens to the new hub once asked, and only once.
    RdDeleteEventHubs();
    RdFootStepHub::Instance();
    GrFootStepRelay::Instance().Listen();
    GrFootStepRelay::Instance().Listen();
    // A second entry would deliver each step twice.
    EXPECT_EQ(RdFootStepHub::Get()->GetObservers()->Count(), 1u);
    // The poster was made before the hubs were deleted and still reaches the new one.
    poster.PostFootStep({7.0f, 8.0f, 9.0f});
    EXPECT_EQ(skill->events.size(), 2u);
    EXPECT_EQ(GrSkillSet::GetFootStepPoint(actor)[0], 7.0f);

    BkRefCounted::Release(actor);
    BkRefCounted::Release(skill);
    BkRefCounted::Release(body);
    kit::Terminate();
}

}  // namespace
