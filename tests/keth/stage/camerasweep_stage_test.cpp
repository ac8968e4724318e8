// What the player sees of the hero over the whole first level, not only on
// its ways: the hero is put on a grid over every place of the courtyard, the
// rooms, the platform, the steps and the sand near the courtyard where he
// can stand (every 1.5 m, each place where the contact move lets his body
// stand on ground it accepts), facing each of the four ways in turn with the
// camera behind him; there a tap of L, 1 s of walking on and 4 s standing
// (the camera waits, then settles behind him), at 30 frames a second, each
// frame counted in drawn pixels (tests/support/drawnsight.h). Goal: at most
// 1 % of the frames show less than 70 % of him, none shows nothing of him,
// and no run (a place and a way) has more than a tenth of its frames so.
//
// And a lock on each target the hero can lock on, from each place of the
// grid 3 to 15 m from it that his line of sight reaches it from (the lock's
// own: from where he stands to the target, what the lock asks): turned to
// it, Q, 1 s locked, 1 s strafing, E held as the game asks to let go. Each
// lock must take its target (those that take another or none are told
// apart, by what they took, and counted by nothing else). The same goal
// there, where the locked view looks included (what of him falls outside
// the picture), and of where the eye stands: at most 1 % of the frames with
// more than 30 % of him behind something nearer, no lock with more than a
// tenth of its frames so. The guard stands where he is while the locks are
// played, so that each lock finds him where it was chosen from.
//
// And in every frame the eye stands in the level and its picture shows
// nothing beyond it (tests/support/drawnsight.h): no frame may fail that.
//
// The sweep puts the hero in both rooms and on the platform, the level's
// three objectives: the level's end is held off, else its victory screen
// would take the stage (and the hero) away while places are left to play.
//
// The places are dealt into parts (every kParts-th place to a part), each
// its own test, so that the suite's shards share them; in the suite each
// part plays a fixed sample of its places (every kSampled-th), and
// SIGHT_SWEEP=full plays them all. Each part prints its table and its worst
// runs; the program prints the table of every part it ran at its end.
// SIGHT_SWEEP_BOX="x0 z0 x1 z1 spacing" (with SIGHT_SWEEP=full) sweeps a box
// closer, and SIGHT_SWEEP_WAYS=8 the four ways between the four too.
#include "sightstage.h"

#include "grcontactmove.h"
#include "granimactor.h"
#include "grheroactor.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "wcollision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The parts the places are dealt into, and the share of a part's places the
// suite plays.
constexpr int kParts = 16;
constexpr int kSampled = 6;
// The grid's spacing, and its first line's distance from the courtyard's
// walls.
constexpr float kSpacing = 150.0f;
constexpr float kFromWall = 40.0f;
// A run with more than this share of its frames poor is one the goal
// refuses.
constexpr double kWorstRunShare = 0.1;
// Where the hero is put to lock on a target: this far from it at least and
// at most, the lock's line of sight reaching it from where he stands.
constexpr float kLockNearest = 300.0f, kLockFarthest = 1500.0f;
// How long E is held to let go of a lock: the game asks for 0.2 s.
constexpr double kLetGo = 0.3;

bool FullSweep()
{
    const char* sweep = std::getenv("SIGHT_SWEEP");
    return sweep && std::string(sweep) == "full";
}

// A place of the grid: the area it is in, where the hero stands.
struct Place {
    std::string area;
    kit::V3d at;
};

// The area a point of the courtyard's grid lies in, by where it lies.
std::string AreaOf(float x, float z)
{
    if (x > 1000.0f && x < 1450.0f && z > 900.0f && z < 1500.0f)
        return "room A";
    if (x >= 1450.0f && x < 1900.0f && z > 900.0f && z < 1500.0f)
        return "room B";
    if (x > 200.0f && x < 550.0f && z > 1000.0f && z < 1450.0f)
        return "the platform";
    if (x >= 550.0f && x < 750.0f && z > 950.0f && z < 1400.0f)
        return "the steps";
    if (z < 0.0f)
        return "the sand";
    return "the courtyard";
}

// What one run showed of the hero (a place and a way, or a lock): its
// frames, those showing less than kPoorShare of him, those showing none of
// him, and those with more than the rest of him (1 - kPoorShare) behind
// something nearer, wherever the view looks; and those whose eye stood
// outside the level or showed the void beyond it (the first told).
struct SightRun {
    std::string what;
    int frames = 0, poor = 0, hidden = 0, covered = 0, outside = 0;
    double least = 2.0;
    std::string worst, firstOutside;
    double Share(int count) const { return frames ? double(count) / double(frames) : 0.0; }
};

// The figures of a sweep: by area, and its worst runs.
class SweepTable {
public:
    void Add(const std::string& area, const SightRun& run)
    {
        Area& a = m_areas[area];
        ++a.runs;
        a.frames += run.frames;
        a.poor += run.poor;
        a.hidden += run.hidden;
        a.covered += run.covered;
        a.outside += run.outside;
        a.poorRuns += run.Share(run.poor) > kWorstRunShare;
        a.coveredRuns += run.Share(run.covered) > kWorstRunShare;
        m_runs.push_back(run);
    }
    void Add(const SweepTable& other)
    {
        for (const auto& [name, a] : other.m_areas) {
            Area& mine = m_areas[name];
            mine.runs += a.runs;
            mine.frames += a.frames;
            mine.poor += a.poor;
            mine.hidden += a.hidden;
            mine.covered += a.covered;
            mine.outside += a.outside;
            mine.poorRuns += a.poorRuns;
            mine.coveredRuns += a.coveredRuns;
        }
        m_runs.insert(m_runs.end(), other.m_runs.begin(), other.m_runs.end());
    }
    int Frames() const { return Sum(&Area::frames); }
    int Poor() const { return Sum(&Area::poor); }
    int Hidden() const { return Sum(&Area::hidden); }
    int Covered() const { return Sum(&Area::covered); }
    int Outside() const { return Sum(&Area::outside); }
    int PoorRuns() const { return Sum(&Area::poorRuns); }
    int CoveredRuns() const { return Sum(&Area::coveredRuns); }
    double Share(int count) const { return Frames() ? double(count) / double(Frames()) : 0.0; }
    bool Empty() const { return m_runs.empty(); }
    size_t Runs() const { return m_runs.size(); }

    std::string Text(size_t worstShown = 10) const
    {
        std::string text;
        char line[256];
        std::snprintf(line, sizeof line, "%-20s %5s %7s %15s %7s %15s %-25s %s\n", "", "runs", "frames", "under 70 %",
                      "none", "30 % covered", "runs over 10 % (covered)", "beyond the level");
        text += line;
        auto row = [&](const std::string& name, const Area& a) {
            const std::string runs = std::to_string(a.poorRuns) + " (" + std::to_string(a.coveredRuns) + ")";
            std::snprintf(line, sizeof line, "%-20s %5d %7d %7d %6.2f%% %7d %7d %6.2f%% %-25s %d\n", name.c_str(),
                          a.runs, a.frames, a.poor, a.frames ? 100.0 * a.poor / a.frames : 0.0, a.hidden, a.covered,
                          a.frames ? 100.0 * a.covered / a.frames : 0.0, runs.c_str(), a.outside);
            text += line;
        };
        for (const auto& [name, a] : m_areas)
            row(name, a);
        row("all", {int(m_runs.size()), Frames(), Poor(), Hidden(), Covered(), Outside(), PoorRuns(), CoveredRuns()});
        std::vector<const SightRun*> worst;
        for (const SightRun& r : m_runs)
            if (r.poor > 0)
                worst.push_back(&r);
        std::sort(worst.begin(), worst.end(), [](const SightRun* a, const SightRun* b) {
            return a->poor != b->poor ? a->Share(a->poor) > b->Share(b->poor) : a->least < b->least;
        });
        if (worst.size() > worstShown)
            worst.resize(worstShown);
        for (const SightRun* r : worst) {
            std::snprintf(line, sizeof line, "  %d of %d frames under 70 %% (%.1f %%), %d 30 %% covered, the least %.0f %%: ",
                          r->poor, r->frames, 100.0 * r->Share(r->poor), r->covered, 100.0 * r->least);
            text += line + r->what + "\n    its worst, " + r->worst + "\n";
        }
        for (const SightRun& r : m_runs)
            if (r.outside > 0)
                text += "  " + std::to_string(r.outside) + " frames beyond the level: " + r.what + "\n    the first, " +
                        r.firstOutside + "\n";
        return text;
    }

private:
    struct Area {
        int runs = 0, frames = 0, poor = 0, hidden = 0, covered = 0, outside = 0, poorRuns = 0, coveredRuns = 0;
    };
    int Sum(int Area::*field) const
    {
        int sum = 0;
        for (const auto& [name, a] : m_areas)
            sum += a.*field;
        return sum;
    }
    std::map<std::string, Area> m_areas;
    std::vector<SightRun> m_runs;
};

// Every part's table, printed when the program ends.
SweepTable& Everything()
{
    static SweepTable table;
    return table;
}
class SweepSummary : public testing::Environment {
public:
    void TearDown() override
    {
        if (!Everything().Empty())
            std::printf("the sweep over the whole level, every part run:\n%s", Everything().Text(20).c_str());
    }
};
testing::Environment* const g_summary = testing::AddGlobalTestEnvironment(new SweepSummary);

// A part of the sweep (the parameter): its places are every kParts-th from
// its index on.
class SightSweep : public stagetest::SightStage, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SightStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetRate(30);
        SendTheWalkerAway();
        // The sentry's talk done (it would take the hero over), the creature
        // asleep under the sand (its chase frames the creature on purpose,
        // and the sand's places are the eye's), the level's end held off
        // (the objectives the sweep completes would end it).
        ASSERT_EQ(runner.Spy()->RunScriptString("import mission01, mission01_play, mission01_burrower\n"
                                                "mission01_play.talk['done'] = True\n"
                                                "scenaric.DeleteActor(mission01_burrower.field_box)\n"
                                                "mission01_play.ending['won'] = True\n"),
                  1);
        scene = camera->GetNode() ? camera->GetNode()->GetScene() : nullptr;
        ASSERT_NE(scene, nullptr);
    }

    // The ground under (x, z) below the rooms' ceiling: the level's floor
    // (not a prop's top); false where a prop stands or no floor is.
    bool Floor(float x, float z, float* y) const
    {
        kit::V3d hit{};
        WRayHitInfo info;
        if (!W3dRayCast(scene, {x, 290.0f, z}, {0.0f, -1.0f, 0.0f}, 400.0f, &hit, hero->GetNode(), nullptr, &info,
                        0, 1) ||
            info.m_kind != WRayHitInfo::kWorldHit)
            return false;
        *y = hit.y;
        return true;
    }

    // Whether the hero, put at the point, stands there: the ground bears him
    // and his body overlaps nothing.
    bool Stands(const kit::V3d& at)
    {
        herotest::PlaceHero(hero, at, {0.0f, 0.0f, 1.0f});
        return GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, 0.0f) == 0;
    }

    // Every place of the grid where the hero stands, in a fixed order.
    // SIGHT_SWEEP_BOX="x0 z0 x1 z1 spacing" sweeps that box instead (a
    // closer look at a place the sweep found poor).
    std::vector<Place> Places()
    {
        std::vector<Place> places;
        auto add = [&](float x, float z) {
            float y = 0.0f;
            if (Floor(x, z, &y) && Stands({x, y, z}))
                places.push_back({AreaOf(x, z), {x, y, z}});
        };
        float box[5] = {};
        if (const char* text = std::getenv("SIGHT_SWEEP_BOX");
            text && std::sscanf(text, "%f %f %f %f %f", &box[0], &box[1], &box[2], &box[3], &box[4]) == 5 &&
            box[4] > 1.0f) {
            for (float z = box[1]; z <= box[3]; z += box[4])
                for (float x = box[0]; x <= box[2]; x += box[4])
                    add(x, z);
            return places;
        }
        // The courtyard with its building, platform and steps.
        for (float z = kFromWall; z < 1600.0f; z += kSpacing)
            for (float x = kFromWall; x < 2000.0f; x += kSpacing)
                add(x, z);
        // The sand beyond the courtyard's south wall, 3 m either side of the
        // courtyard and 12 m out: round the pillar on the sand and along the
        // wall; farther out the field is open sand.
        for (float z = -60.0f; z > -1200.0f; z -= kSpacing)
            for (float x = -300.0f + kFromWall; x < 2300.0f; x += kSpacing)
                add(x, z);
        return places;
    }

    // The targets the hero can lock on.
    std::vector<GrActor*> Targets() const
    {
        std::vector<GrActor*> targets;
        for (GrActor* actor : runner.Actors())
            if (actor != hero && actor != camera && actor->GetNode() && actor->m_lockable &&
                (!BkIsKindOf<GrAnimActor>(actor) || actor->GetHitPoints() > 0))
                targets.push_back(actor);
        return targets;
    }
    // Whether the lock's line of sight reaches the target from the hero's
    // feet at `from` (the hero himself left out).
    bool Sees(const kit::V3d& from, GrActor* target) const
    {
        return W3dIsNodeVisibleFromPoint(scene, target->GetNode(), from, hero->GetNode()) != 0;
    }
    // Whether the actor is still one of the level's (a level that ended, or
    // an actor it let go, is read no more).
    bool Active(GrActor* actor) const
    {
        const std::vector<GrActor*> actors = runner.Actors();
        return std::find(actors.begin(), actors.end(), actor) != actors.end();
    }
    // The name of what the hero is locked on: the target's node's, or none
    // (his own aim target, or nothing).
    std::string LockedName() const
    {
        auto* locked = static_cast<GrActor*>(hero->GetLockedTarget().Get());
        if (!locked || !Active(locked) || !locked->GetNode())
            return "none";
        return locked->GetNode()->m_name.c_str();
    }

    // Degrees between the camera's look and the line from its eye to the
    // actor, seen from above.
    float OffView(GrActor* actor) const
    {
        const kit::Matrix* view = camera->GetNode()->GetFrame()->GetLTM();
        const kit::V3d to = firstlevel::PositionOf(actor) - view->pos;
        return std::fabs(std::atan2(view->at.x * to.z - view->at.z * to.x, view->at.x * to.x + view->at.z * to.z)) *
               180.0f / 3.14159265f;
    }

    // The hero put at the place facing the way, the camera behind him.
    void PutAt(const kit::V3d& at, const kit::V3d& facing)
    {
        ASSERT_TRUE(runner.Hero() == hero && runner.Camera() == camera) << "the level ended:\n" << runner.Printed();
        herotest::PlaceHero(hero, at, facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(FramesOf(0.2), seconds));
        lastKeys.clear();
    }

    // A frame counted into the run's figure (one framing something else on
    // purpose is not).
    static void CountInto(SightRun* run, const drawnsight::Seen& seen)
    {
        if (seen.Outside() && seen.purpose != "the free camera" && run->outside++ == 0)
            run->firstOutside = seen.Text();
        if (!seen.purpose.empty())
            return;
        ++run->frames;
        const double shown = seen.Shown();
        if (shown < run->least) {
            run->least = shown;
            run->worst = seen.Text();
        }
        run->poor += shown < drawnsight::kPoorShare;
        run->hidden += shown <= 0.0;
        run->covered += seen.pixels > 0 && double(seen.covered) > (1.0 - drawnsight::kPoorShare) * seen.pixels;
    }
    void Play(SightRun* run, const std::vector<std::pair<std::vector<const char*>, double>>& steps)
    {
        for (const auto& [keys, held] : steps)
            for (int i = 0; i < FramesOf(held) && !HasFatalFailure(); ++i) {
                Frame(keys);
                CountInto(run, lastSeen);
            }
    }

    // The places of this part: every kParts-th from its index on, and in the
    // suite every kSampled-th of those.
    template <class T>
    std::vector<T> Mine(const std::vector<T>& all) const
    {
        std::vector<T> mine;
        const int step = kParts * (FullSweep() ? 1 : kSampled);
        for (size_t i = size_t(GetParam()); i < all.size(); i += size_t(step))
            mine.push_back(all[i]);
        return mine;
    }

    void Print(const char* what, const SweepTable& table)
    {
        std::printf("%s, part %d of %d%s: %zu runs, %d frames, %d with less than 70 %% of the hero shown "
                    "(%.2f %%), %d with none, %d with more than 30 %% of him covered (%.2f %%); %d runs over 10 %% "
                    "(%d covered)\n%s",
                    what, GetParam() + 1, kParts, FullSweep() ? "" : " (sampled)", table.Runs(), table.Frames(),
                    table.Poor(), 100.0 * table.Share(table.Poor()), table.Hidden(), table.Covered(),
                    100.0 * table.Share(table.Covered()), table.PoorRuns(), table.CoveredRuns(), table.Text().c_str());
        Everything().Add(table);
        EXPECT_GT(table.Frames(), 0);
    }

    static std::string Name(const kit::V3d& at, const char* facing)
    {
        return cameraview::Text(at) + " facing " + facing;
    }

    WScene* scene = nullptr;
};

// At each place, each way: a tap of L, 1 s walking on, 4 s standing.
TEST_P(SightSweep, Places)
{
    const std::vector<Place> places = Mine(Places());
    ASSERT_FALSE(places.empty());
    std::printf("%zu places\n", places.size());
    const struct {
        const char* name;
        kit::V3d way;
    } ways[] = {{"north", {0, 0, 1}},       {"west", {1, 0, 0}},          {"south", {0, 0, -1}},
                {"east", {-1, 0, 0}},       {"north-west", {0.7f, 0, 0.7f}}, {"south-west", {0.7f, 0, -0.7f}},
                {"south-east", {-0.7f, 0, -0.7f}}, {"north-east", {-0.7f, 0, 0.7f}}};
    // SIGHT_SWEEP_WAYS=8: the four ways between them too.
    const char* waysText = std::getenv("SIGHT_SWEEP_WAYS");
    const size_t wayCount = waysText && std::string(waysText) == "8" ? 8 : 4;
    SweepTable table;
    for (const Place& place : places)
        for (size_t w = 0; w < wayCount; ++w) {
            const auto& way = ways[w];
            PutAt(place.at, way.way);
            ASSERT_FALSE(HasFatalFailure());
            SightRun run;
            run.what = place.area + " " + Name(place.at, way.name);
            Leg(run.what);
            Play(&run, {{{"VK_L"}, seconds}, {{"VK_UP"}, 1.0}, {{}, 4.0}});
            ASSERT_FALSE(HasFatalFailure());
            table.Add(place.area, run);
        }
    // The goal, on all that the player sees of the hero.
    Print("the sweep's places", table);
    EXPECT_LE(table.Share(table.Poor()), 0.01);
    EXPECT_EQ(table.Hidden(), 0);
    EXPECT_EQ(table.PoorRuns(), 0);
    EXPECT_EQ(table.Outside(), 0) << "frames whose eye stood outside the level or showed the void beyond it";
    runner.Leave();
}

// On each target, from each place 3 to 15 m from it that sees it: turned to
// it, Q, 1 s locked, 1 s strafing left, E held to let go.
TEST_P(SightSweep, Locks)
{
    // The guard stands where he is (his beat would take him from where the
    // locks on him were chosen).
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01\n"
                                            "scenaric.SetExecute(mission01.guard, "
                                            "lambda: mission01.GuardStands(1.0e9))\n"
                                            "scenaric.NeedStateUpdate(mission01.guard)\n"),
              1);
    // The pistol in hand.
    runner.Press("VK_C");
    ASSERT_TRUE(runner.Step(25));
    const std::vector<Place> places = Places();
    struct Lock {
        Place place;
        GrActor* target;
    };
    std::vector<Lock> all;
    for (GrActor* target : Targets())
        for (const Place& place : places) {
            const kit::V3d t = firstlevel::PositionOf(target);
            const float d = std::hypot(t.x - place.at.x, t.z - place.at.z);
            if (d >= kLockNearest && d <= kLockFarthest && Sees(place.at, target))
                all.push_back({place, target});
        }
    const std::vector<Lock> locks = Mine(all);
    ASSERT_FALSE(locks.empty());
    SweepTable table;
    // The locks that took another target or none against the lock's rule,
    // by what they took; those on a target out of the picture; those that
    // took another target nearer the picture's middle.
    std::map<std::string, std::vector<std::string>> missed;
    std::vector<std::string> unseen, nearer;
    for (const Lock& lock : locks) {
        ASSERT_TRUE(Active(lock.target)) << "a target left the level";
        const kit::V3d t = firstlevel::PositionOf(lock.target);
        kit::V3d facing{t.x - lock.place.at.x, 0.0f, t.z - lock.place.at.z};
        facing = facing * (1.0f / std::hypot(facing.x, facing.z));
        PutAt(lock.place.at, facing);
        ASSERT_FALSE(HasFatalFailure());
        SightRun run;
        W3dNode* node = lock.target->GetNode();
        run.what = "locked on " + std::string(node->m_name.c_str()) + " at " + cameraview::Text(t) + " from " +
                   lock.place.area + " " + cameraview::Text(lock.place.at);
        Leg(run.what);
        // Only a target drawn in the last frame (in the picture) can be
        // locked: one the camera, kept off a wall, does not show is told
        // apart. Of those in the picture, Q takes the one nearest its middle
        // and his facing: another target nearer the picture's middle than
        // this one (where the camera stands aside) is told apart too.
        const bool shown = node->m_visible != 0;
        std::map<GrActor*, float> offView;
        for (GrActor* target : Targets())
            offView[target] = OffView(target);
        Play(&run, {{{"VK_Q"}, seconds}, {{}, 0.3}});
        auto* took = static_cast<GrActor*>(hero->GetLockedTarget().Get());
        const std::string what = run.what + ", took " + LockedName();
        if (took != lock.target) {
            if (!shown)
                unseen.push_back(what);
            else if (offView.count(took) && offView[took] < offView[lock.target])
                nearer.push_back(what);
            else
                missed[LockedName()].push_back(what);
        }
        Play(&run, {{{}, 0.7}, {{"VK_LEFT"}, 1.0}, {{"VK_E"}, kLetGo}, {{}, 0.2}});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(LockedName(), "none") << "E held " << kLetGo << " s lets go of the lock: " << run.what;
        if (took == lock.target)
            table.Add("locks in " + lock.place.area, run);
    }
    size_t others = 0;
    for (const auto& [name, runs] : missed) {
        std::printf("%zu locks on a target in the picture took %s:\n", runs.size(), name.c_str());
        for (const std::string& what : runs)
            std::printf("  %s\n", what.c_str());
        others += runs.size();
    }
    for (const auto& [why, runs] : {std::pair{"on a target out of the picture", &unseen},
                                    std::pair{"that took another target nearer the picture's middle", &nearer}}) {
        std::printf("%zu locks %s (not counted):\n", runs->size(), why);
        for (const std::string& what : *runs)
            std::printf("  %s\n", what.c_str());
    }
    std::printf("%d of %zu locks took their target\n", int(table.Runs()), locks.size());
    EXPECT_EQ(others, 0u) << "locks on a target in the picture that took another target or none (listed above)";
    // The goal on all that the player sees of the hero, the locked view
    // turned to the target; and on where the eye stands, what hides him
    // behind something nearer.
    Print("the sweep's locks", table);
    EXPECT_LE(table.Share(table.Poor()), 0.01);
    EXPECT_EQ(table.Hidden(), 0);
    EXPECT_EQ(table.PoorRuns(), 0);
    EXPECT_EQ(table.Outside(), 0) << "frames whose eye stood outside the level or showed the void beyond it";
    EXPECT_LE(table.Share(table.Covered()), 0.01);
    EXPECT_EQ(table.CoveredRuns(), 0);
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Part, SightSweep, testing::Range(0, kParts),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
