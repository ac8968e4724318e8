// A frame of 30 locked, aiming characters against the same 30 characters
// playing their plain animations, in the first sample level's courtyard.
// Each character is the sample hero (ID_VAREK_PRS) standing
// (ID_VAREK_USTR_STAND_ANM) with the two-handed aim loop on both arms.
// - BM_AimingFrame: each character's MS_TARGET_WEAPON steps towards a target
//   point that goes round it, then its animated object's Update and PreRender
//   run (the channels with the arm claims, the five procedural aim channels
//   through their callbacks, the skin).
// - BM_PlainFrame: the same characters and animations without the target
//   skill (the aim loops started on the arms directly): Update and PreRender.
// Counters: "frame_ms" (one frame of the 30), "ratio" = aiming / plain
// (thread CPU time of the same number of frames, both measured in the
// aiming benchmark).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program.
//
//     build/bin/bench_aim [game folder]
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "levelview.h"

#include "ketargetweapon.h"
#include "skills/keskillframe.h"

#include "bkgametimer.h"
#include "granimactor.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "w3danimobject.h"

#include "host/host.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 30;
constexpr int kFrames = 120;
constexpr float kFrameSeconds = 1.0f / 30.0f;
const char* const kAim = "ID_VAREK_USTR_AIM_TWO_HANDS_ANM";
const char* const kShoot = "ID_VAREK_USTR_SHOOT_TWO_HANDS_ANM";
const char* const kStand = "ID_VAREK_USTR_STAND_ANM";

using benchtime::ThreadSeconds;

// The characters in a row across the courtyard, each standing, with or
// without its target skill entered.
struct Crowd {
    explicit Crowd(bool aiming)
    {
        for (int i = 0; i < kCharacters; ++i) {
            auto* actor = new GrAnimActor();
            BkRefCounted::AddRef(actor);
            if (!actor->SetNodeByName("ID_VAREK_PRS")) {
                BkRefCounted::Release(actor);
                continue;
            }
            kit::Frame* frame = actor->GetNode()->GetFrame();
            frame->Translate({300.0f + 50.0f * float(i % 10), 0.0f, 300.0f + 150.0f * float(i / 10)},
                             kit::Combine::Replace);
            BkUInt16 stand = 0;
            GrPlaySkillAnim(actor, stand, kStand, 0, 1, 1, 1.0f);
            if (aiming) {
                auto* skill = new TargetWeaponSkill(actor);
                skill->SetName(TargetWeaponSkill::kName);
                GrSkillParameters& p = actor->GetSkillSet()->m_parameters;
                const char* names[] = {kAim, kShoot, kAim, kShoot};
                for (int s = 0; s < 4; ++s)
                    p.strings[s] = names[s];
                skill->PostCreate();
                actor->GetSkillSet()->InsertSkill(skill);
                skills.push_back(skill);
            } else {
                BkUInt16 right = 0, left = 0;
                GrPlaySkillAnim(actor, right, kAim, 0, 6, 1, 1.0f);
                GrPlaySkillAnim(actor, left, kAim, 0, 4, 1, 1.0f);
            }
            actors.push_back(actor);
        }
        for (size_t i = 0; i < skills.size(); ++i) {
            Aim(i, 0);
            skills[i]->Start();
            skills[i]->Enter();
        }
    }
    ~Crowd()
    {
        for (TargetWeaponSkill* skill : skills)
            skill->Leave();
        for (GrAnimActor* actor : actors) {
            actor->SetNode(nullptr);
            BkRefCounted::Release(actor);
        }
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // The target point of character i at frame f: 500 away, going round it
    // a turn every 4 s, at chest height.
    void Aim(size_t i, int f)
    {
        GrAnimActor* actor = actors[i];
        kit::V3d p;
        actor->GetNode()->GetWorldPosition(&p);
        const float a = float(f) * kFrameSeconds * 1.5707963f + float(i);
        GrSkillParameters& params = actor->GetSkillSet()->m_parameters;
        params.vectors[2][0] = p.x + 500.0f * std::sin(a);
        params.vectors[2][1] = 120.0f;
        params.vectors[2][2] = p.z + 500.0f * std::cos(a);
    }
    void Frame(int f)
    {
        BkGameTimer* clock = BkGameTimer::Instance();
        const BkInt64 ticks = KeTicks(kFrameSeconds);
        clock->m_total += ticks;
        clock->m_lastDelay = ticks;
        clock->m_frameTime = kFrameSeconds;
        for (size_t i = 0; i < skills.size(); ++i) {
            Aim(i, f);
            skills[i]->Start();
            skills[i]->Update();
        }
        for (GrAnimActor* actor : actors) {
            W3dNode* node = actor->GetNode();
            node->Update();
            node->PreRender();
        }
    }
    double Seconds()
    {
        const double start = ThreadSeconds();
        for (int f = 0; f < kFrames; ++f)
            Frame(f);
        return ThreadSeconds() - start;
    }

    std::vector<GrAnimActor*> actors;
    std::vector<TargetWeaponSkill*> skills;  // the actors' skill sets own them
};

void BM_AimingFrame(benchmark::State& state)
{
    levelview::Viewer viewer;
    std::string error;
    if (!benchlevel::OpenHeadlessLevel(viewer, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    double aiming = 0.0, plain = 0.0;
    {
        Crowd aimers(true), standers(false);
        if (aimers.actors.size() != size_t(kCharacters) || standers.actors.size() != size_t(kCharacters)) {
            state.SkipWithError("ID_VAREK_PRS did not load");
        } else {
            for (auto _ : state) {
                aiming += aimers.Seconds();
                plain += standers.Seconds();
            }
        }
    }
    const double frames = double(state.iterations()) * kFrames;
    if (frames > 0 && plain > 0) {
        state.counters["frame_ms"] = aiming / frames * 1e3;
        state.counters["plain_ms"] = plain / frames * 1e3;
        state.counters["ratio"] = aiming / plain;
    }
    {
        benchquiet::QuietStdout quiet;
        viewer.Close();
    }
    kit::RemoveDevice();
}
BENCHMARK(BM_AimingFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_aim", {"resource.dat", "levels", "characters"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchaim");
    if (!scratch.Ok())
        return 1;
    // The characters beside the level (the scratch copies the levels only).
    std::error_code ec;
    std::filesystem::copy(game / "characters", "characters", std::filesystem::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "bench_aim: cannot copy the characters: %s\n", ec.message().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
