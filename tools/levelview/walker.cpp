#include "walker.h"

#include "grcontactmove.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"

#include "bkcommand.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace levelview {

const char* const kWalkSkill = "MS_WALK_TO_POINT";

namespace {

constexpr float kFadeSeconds = 0.25f;
constexpr float kMaxSpeed = WalkToPointSkill::kMaxSpeed;

// The walker's states: walking the loop, and standing once no way point of
// the loop could be reached.
constexpr BkUInt32 kWalking = 1;
constexpr BkUInt32 kStanding = 2;

// Both states go by whether the walker stands.
class WalkerState : public GrState {
public:
    using GrState::GrState;
    BkUInt32 NextState(GrActor* actor) override
    {
        return static_cast<Walker*>(actor)->IsStopped() ? kStanding : kWalking;
    }
};

class WalkState : public WalkerState {
public:
    WalkState() : WalkerState(kWalking) {}
    BkInt32 Execute(GrActor* actor) override { return static_cast<Walker*>(actor)->ExecuteWalk(); }
};

class StandState : public WalkerState {
public:
    StandState() : WalkerState(kStanding) {}
    BkInt32 Execute(GrActor* actor) override
    {
        if (GrSkillSet* skills = actor->GetSkillSet())
            skills->ChangeSkill(MS_DO_NOTHING);
        return 1;
    }
};


// A number that is all of the word, finite.
bool ReadNumber(const BkString& word, float* out)
{
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    if (word.empty() || !end || *end != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

Walker* g_walker = nullptr;  // one reference

}  // namespace

// ---------------------------------------------------------------------------
// The walk skill

WalkToPointSkill::WalkToPointSkill(GrAnimActor* actor, WalkStats* stats) : GrMSState(actor), m_stats(stats)
{
    SetName(kWalkSkill);
}

void WalkToPointSkill::Start()
{
    GrSkillSet* skills = GetSkillSet();
    if (!skills)
        return;
    const GrSkillParameters& p = skills->m_parameters;
    m_target = kit::V3d{p.vectors[0][0], 0.0f, p.vectors[0][2]};
    m_speed = p.numbers[0].real;
    m_walkAnimation = p.strings[0];
    m_restAnimation = p.strings[1];
    m_best = INFINITY;
    m_stalled = 0.0f;
    m_clock.Reset();
}

void WalkToPointSkill::Enter()
{
    m_clock.Reset();
    PlayLooped(m_walkAnimation);
}

void WalkToPointSkill::Leave()
{
    PlayLooped(m_restAnimation);
}

void WalkToPointSkill::PlayLooped(const BkString& animation)
{
    GrActor* actor = GetActor();
    RdAnimController* controller = actor ? actor->GetAnimController() : nullptr;
    if (!controller || animation.empty())
        return;
    // The other animation of the pair fades out as this one fades in.
    const BkString& other = animation == m_walkAnimation ? m_restAnimation : m_walkAnimation;
    const RdChannelId old = other.empty() ? RdChannelId(0) : controller->GetChannelIdByName(other, RD_BODY_PART_ALL);
    if (controller->GetChannelIdByName(animation, RD_BODY_PART_ALL) != 0)
        return;  // playing already
    RdAnimChannelData* data = controller->StartAnim(animation, RD_BODY_PART_ALL, 0.0f);
    if (!data)
        return;
    data->SetLoop(1);
    if (old != 0) {
        const BkInt64 fade = BkInt64(kFadeSeconds * float(RdTicksPerSecond()));
        controller->StartRamp(old, 1.0f, 0.0f, fade);
        controller->StartRamp(data->GetId(), 0.0f, 1.0f, fade);
    }
}

BkInt32 WalkToPointSkill::Update()
{
    auto* actor = static_cast<GrAnimActor*>(GetActor());
    if (!actor || !actor->GetNode())
        return Failed(kErrorNoNode);
    m_clock.Update();
    const float seconds = m_clock.m_delta;

    kit::V3d here;
    actor->GetPosition(&here);
    // In double: the distance between two far points would overflow a float.
    const double dx = double(m_target.x) - double(here.x);
    const double dz = double(m_target.z) - double(here.z);
    const double left = std::hypot(dx, dz);
    if (left <= kArrival)
        return Succeeded();
    if (!(seconds > 0.0f) || !(m_speed > 0.0f))
        return Running();
    const float speed = std::fmin(m_speed, kMaxSpeed);

    // No progress for a while: the point lies behind something.
    if (left < m_best - kProgress) {
        m_best = left;
        m_stalled = 0.0f;
    } else {
        m_stalled += seconds;
        if (m_stalled >= kStallSeconds)
            return Failed(kErrorStalled);
    }

    // The frame's stride in pieces no longer than kMaxStep: the contact
    // moves test where a step ends, so a long one could pass a wall. The
    // count is bounded by the top speed and the skill clock's longest frame.
    const double stride = std::fmin(double(speed) * double(seconds), left);
    const int pieces = int(std::ceil(stride / double(kMaxStep)));
    const kit::V3d ahead{float(dx / left), 0.0f, float(dz / left)};
    kit::V3d facing = ahead;
    for (int i = 0; i < pieces; ++i) {
        kit::V3d wanted = ahead * float(std::fmin(stride - double(i) * kMaxStep, double(kMaxStep)));
        kit::V3d step = wanted;
        // A refused step is tried again shorter: from the same place, at a
        // fixed frame length, the same step would be refused frame after
        // frame (short of a corner its trial meets, or where the ground
        // probe fails at its end), stranding the walker for good.
        bool moved = false;
        for (;;) {
            step = wanted;
            if (GrComputeContactMove(actor, &step, speed) && (step.x != 0.0f || step.z != 0.0f)) {
                moved = true;
                break;
            }
            if (kit::V3dLength(wanted) < 2.0f * kMinStep)
                break;
            wanted = wanted * 0.5f;
        }
        if (!moved) {
            ++m_stats->refused;
            break;
        }
        if (std::fabs(step.x - wanted.x) + std::fabs(step.z - wanted.z) > 1e-4f)
            ++m_stats->bent;
        ++m_stats->steps;
        facing = step;  // along the wall while it slides
        kit::V3d next;
        actor->GetPosition(&next);
        next = next + step;
        actor->SetPosition(&next);
    }
    actor->SetHeading(&facing);
    return Running();
}

BkInt32 WalkToPointSkill::IsCompatible(GrActor* actor)
{
    return BkIsKindOf<GrAnimActor>(actor) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The walker

Walker::Walker() : m_machine(std::make_unique<GrStateMachine>(this))
{
    m_machine->AddState(new WalkState());
    m_machine->AddState(new StandState());
    m_machine->SetState(kWalking);
    auto* skill = new WalkToPointSkill(this, &m_stats);
    GetSkillSet()->InsertSkill(skill);
}

// The scheduler held a reference while the walker was started: by now it
// has left, and the animated actor's destructor lets the node go.
Walker::~Walker() = default;

bool Walker::Start(const WalkerSettings& settings, std::string* error)
{
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    m_settings = settings;
    // The node as loaded: the sample character's colours are its materials'.
    GrSetNodeFromResource(this, settings.object.c_str());
    auto* object = BkCast<W3dAnimObject>(GetNode());
    if (!object) {
        SetNode(nullptr);
        return fail("unable to load the animated object " + settings.object);
    }
    object->m_alwaysVisible = 1;
    RdAnimChannelData* stand = GetAnimController()->StartAnim(settings.standAnimation, RD_BODY_PART_ALL, 0.0f);
    if (!stand) {
        SetNode(nullptr);
        return fail("unable to play the animation " + settings.standAnimation + " on " + settings.object);
    }
    stand->SetLoop(1);
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->AddActor(this);
    m_started = true;
    return true;
}

void Walker::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    BkRefCounted::AddRef(this);  // the spy may hold the last reference
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->RemoveActor(this);
    if (GrSkillSet* skills = GetSkillSet())
        skills->ChangeSkill(MS_DO_NOTHING);
    SetNode(nullptr);
    BkRefCounted::Release(this);
}

bool Walker::AddPoint(float x, float z)
{
    if (m_points.size() >= kMaxPoints)
        return false;
    m_points.push_back(kit::V3d{x, 0.0f, z});
    if (m_points.size() == 1) {
        kit::V3d start = m_points[0];
        SetPosition(&start);
        m_target = 0;
        m_lastReached = 0;
    } else if (m_points.size() == 2) {
        m_target = 1;
        m_legChanged = true;
    }
    // A new point gives a stopped walker another chance.
    m_failedInRow = 0;
    m_stopped = false;
    return true;
}

BkInt32 Walker::EvaluateState()
{
    m_machine->Update();
    return 1;
}

BkInt32 Walker::ExecuteWalk()
{
    GrSkillSet* skills = GetSkillSet();
    if (!skills || IsStopped())
        return 1;
    const kit::V3d& point = m_points[m_target];
    if (m_legChanged) {
        const float target[3] = {point.x, point.y, point.z};
        SetSkillVector0(this, target);
        SetSkillFloat0(this, m_settings.speed);
        SetSkillString0(this, m_settings.walkAnimation);
        SetSkillString1(this, m_settings.standAnimation);
        m_legChanged = false;
    }
    if (skills->ChangeSkill(kWalkSkill))
        return 1;
    if (skills->m_status & MS_SUCCEEDED) {
        ++m_reached;
        m_lastReached = m_target;
        m_failedInRow = 0;
    } else {
        kit::V3d here;
        GetPosition(&here);
        std::printf("walker: way point %zu (%g, %g) cannot be reached from (%g, %g); skipped\n", m_target,
                    double(point.x), double(point.z), double(here.x), double(here.z));
        ++m_skipped;
        if (++m_failedInRow >= m_points.size()) {
            std::printf("walker: no way point of the loop can be reached; the walker stops\n");
            m_stopped = true;
        }
    }
    // The next leg starts at the next frame.
    m_target = (m_target + 1) % m_points.size();
    m_legChanged = true;
    return 1;
}

Walker* GetWalker()
{
    return g_walker;
}

void RemoveWalker()
{
    if (Walker* walker = g_walker) {
        g_walker = nullptr;
        walker->Stop();
        BkRefCounted::Release(walker);
    }
}

// ---------------------------------------------------------------------------
// Console commands

BK_COMMAND(CmdWalker, "walker",
           "walker {object} {walk animation} {stand animation} {speed}: a character walking the way points of "
           "walkerpoint through the level, {speed} centimetres a second")
{
    if (args.Count() != 5)
        return 0;
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy || !spy->GetScene()) {
        std::printf("walker: no level is loaded\n");
        return 1;
    }
    WalkerSettings settings;
    settings.object = args[1];
    settings.walkAnimation = args[2];
    settings.standAnimation = args[3];
    if (!ReadNumber(args[4], &settings.speed) || !(settings.speed > 0.0f) || settings.speed > kMaxSpeed) {
        std::printf("walker: the speed must be a number above 0 and at most %g\n", double(kMaxSpeed));
        return 1;
    }
    // The old walker goes only once the new one stands.
    auto* walker = new Walker();
    BkRefCounted::AddRef(walker);
    std::string error;
    if (!walker->Start(settings, &error)) {
        std::printf("walker: %s\n", error.c_str());
        BkRefCounted::Release(walker);
        return 1;
    }
    RemoveWalker();
    g_walker = walker;
    return 1;
}

BK_COMMAND(CmdWalkerPoint, "walkerpoint",
           "walkerpoint {x} {z}: the walker's next way point; the first places it, the last leads back to the first")
{
    if (args.Count() != 3)
        return 0;
    Walker* walker = GetWalker();
    if (!walker) {
        std::printf("walker: no walker (the command walker makes one)\n");
        return 1;
    }
    float x = 0.0f, z = 0.0f;
    if (!ReadNumber(args[1], &x) || !ReadNumber(args[2], &z)) {
        std::printf("walker: a way point needs two numbers, x and z\n");
        return 1;
    }
    if (!walker->AddPoint(x, z))
        std::printf("walker: at most %zu way points\n", Walker::kMaxPoints);
    return 1;
}

}  // namespace levelview
