// Two characters talk in a running stage: the dialog skill of a group actor
// stages them, goes into dialog mode, has each line spoken by its speaker's
// monolog skill under the camera's dialog shots, and restores everything
// when it ends, fails or is cut short; the monolog skill's volume and
// subtitles. The dialogs are built by code: each speech lasts a known
// number of frames.
#include "stagerunner.h"
#include "verbosediagnostics.h"
#include "dialogbytes.h"
#include "firstlevel.h"
#include "herotables.h"

#include "kecameradialog.h"
#include "kedialog.h"
#include "keplaymonolog.h"
#include "hero/keherostateids.h"
#include "hud/kecinematicstrips.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkpakmanager.h"
#include "bkvector.h"
#include "granimactor.h"
#include "grdialogresource.h"
#include "grcontactmove.h"
#include "grheroactor.h"
#include "grskillset.h"
#include "rdanimcontroller.h"
#include "rdmonologdata.h"
#include "rdmonologgroup.h"
#include "rdmonologplayer.h"
#include "s2dtext.h"
#include "w2dtextgraphicitem.h"
#include "w3dnode.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using dialogtest::Bytes;
using stagetest::StageRunner;

// A frame of the runner is 1/30 s; each speech lasts kSpeechFrames frames.
constexpr int kSpeechFrames = 6;
constexpr float kSpeechSeconds = kSpeechFrames / 30.0f;

// The hero (first actor unless told otherwise) and its partner face along
// +z 200 apart; a second pair for a second group.
const char* const kLevel =
    "import scenaric, actors_type, skills\n"
    "class Actor: pass\n"
    "cam = Actor()\n"
    "scenaric.CreateActor(cam, actors_type.KeCamera, None)\n"
    "for s, c in ((skills.MS_CAMERA_INIT_FOLLOW, (180.0, 80.0, 350.0)), (skills.MS_CAMERA_TRANSLATE, ()),\n"
    "             (skills.MS_CAMERA_DIALOG, ())):\n"
    "    skills.NewAddSkill(cam, s, c)\n"
    "def Character(kind, x, z):\n"
    "    a = Actor()\n"
    "    scenaric.CreateActor(a, kind, lambda: 1)\n"
    "    scenaric.SetModel(a, 'ID_VAREK_PRS')\n"
    "    scenaric.SetPosition(a, vertex(x, 0.0, z))\n"
    "    scenaric.SetOrientation(a, vertex(0.0, 0.0, 1.0))\n"
    "    skills.NewAddSkill(a, skills.MS_PLAY_MONOLOG, ())\n"
    "    skills.NewAddSkill(a, skills.MS_NOTHING_TO_DO, ())\n"
    "    return a\n"
    "hero = Character(actors_type.VarekSolvane, 300.0, 300.0)\n"
    "partner = Character(actors_type.GrAnimActor, 300.0, 500.0)\n"
    "third = Character(actors_type.GrAnimActor, 700.0, 300.0)\n"
    "fourth = Character(actors_type.GrAnimActor, 700.0, 500.0)\n"
    "scenaric.SetCameraFollowedActor(cam, hero)\n"
    "groups = []\n"
    "for i in range(2):\n"
    "    g = Actor()\n"
    "    scenaric.CreateActor(g, actors_type.GrGroupAnimActor, lambda: 1)\n"
    "    skills.NewAddSkill(g, skills.MS_DIALOG, ())\n"
    "    groups.append(g)\n";

// A phrase of one mouth key lasting the whole speech, with a sample
// subtitle.
void Line(Bytes& d, unsigned speaker)
{
    d.U8(speaker).S("").U8(1).Phrase("", "MISSION01_SENTRY_L1_TXT", {{"US_VU_HEAD_SKL_PHONEM_A_ANM", kSpeechSeconds}});
}

// A dialog of three speakers (the third one only a name for bad lines) and
// the given lines.
std::string Dialog(BkInt32 cameraMode, BkUInt32 interruptible, std::initializer_list<unsigned> speakers)
{
    Bytes d;
    d.I32(cameraMode).U32(interruptible).U8(3);
    for (int i = 0; i < 3; ++i)
        d.S("US_VU_HEAD_SKL_EYEBLINK_ANM").S("ID_VAREK_USTR_STAND_ANM");
    d.U32(BkUInt32(speakers.size()));
    for (unsigned s : speakers)
        Line(d, s);
    return d.b;
}

PyObject* Main(const char* name)
{
    PyObject* main = PyImport_AddModule("__main__");
    return main ? PyObject_GetAttrString(main, name) : nullptr;
}

GrActor* Named(const char* name)
{
    PyObject* object = Main(name);
    GrActor* actor = object ? GrActorOfScriptObject(object) : nullptr;
    Py_XDECREF(object);
    return actor;
}

GrActor* Group(int i)
{
    PyObject* groups = Main("groups");
    PyObject* g = groups ? PySequence_GetItem(groups, i) : nullptr;
    GrActor* actor = g ? GrActorOfScriptObject(g) : nullptr;
    Py_XDECREF(g);
    Py_XDECREF(groups);
    return actor;
}

kit::V3d Position(GrActor* actor)
{
    kit::V3d p{};
    actor->GetNode()->GetWorldPosition(&p);
    return p;
}

kit::V3d Facing(GrActor* actor)
{
    kit::V3d at{};
    actor->GetNode()->GetWorldAt(&at);
    return at;
}

// The subtitle on screen: the text of the monolog band's last child ("" when
// none).
std::string Subtitle()
{
    RdMonologGroup* band = RdGetMonologGroup();
    if (!band || band->IsHidden() || band->GetChildren().empty())
        return "";
    auto* item = dynamic_cast<W2dTextGraphicItem*>(band->GetChildren().back());
    S2dText* text = item ? item->GetTextItem() : nullptr;
    return text ? text->GetText() : "";
}

class DialogStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runner.EnterScript("MISSION01_IN_W3DLEVEL", kLevel)) << runner.Printed();
        // The dialogs built here are files of the disk, outside the pak.
        m_fallback = BkPakManager::Instance()->DiskFallback();
        BkPakManager::Instance()->SetDiskFallback(1);
        hero = Named("hero");
        partner = Named("partner");
        camera = Named("cam");
        ASSERT_TRUE(hero && partner && camera && Group(0) && Group(1)) << runner.Printed();
        ASSERT_NE(runner.Stage(), nullptr);
        m_contexts = BkControlerManager::Get()->ContextDepth();
        runner.Step(2);
    }
    void TearDown() override
    {
        BkPakManager::Instance()->SetDiskFallback(m_fallback);
        for (const std::string& path : m_files)
            std::filesystem::remove(path);
    }
    // The dialog written to a file of this process and described as `id`.
    void Describe(const std::string& id, const std::string& bytes)
    {
        const std::string path =
            (std::filesystem::temp_directory_path() / (id + "_" + std::to_string(getpid()) + ".dlg")).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        m_files.push_back(path);
        ResourceManager::Instance()->SetDescription(id.c_str(), path.c_str(), 0);
    }
    void Run(const std::string& python)
    {
        runner.Captured([&] { EXPECT_EQ(PyRun_SimpleString(python.c_str()), 0) << python; });
    }
    // skills.Dialog(group, cam, first, second, id).
    void Talk(int group, const char* first, const char* second, const std::string& id)
    {
        Run("skills.Dialog(groups[" + std::to_string(group) + "], cam, " + first + ", " + second + ", '" + id + "')\n");
    }
    // One frame, then one step of the group's dialog: its result.
    BkInt32 Step(int group = 0)
    {
        runner.Step(1);
        BkInt32 result = 0;
        runner.Captured([&] { result = Group(group)->GetSkillSet()->ChangeSkill("MS_DIALOG"); });
        return result;
    }
    // Steps until the dialog ends (at most `frames`): the steps it ran.
    int StepToEnd(int frames = 200, int group = 0)
    {
        int steps = 0;
        while (steps < frames && Step(group) == 1)
            ++steps;
        return steps;
    }
    void Idle(int group = 0)
    {
        runner.Captured([&] { Group(group)->GetSkillSet()->ChangeSkill("MS_DO_NOTHING"); });
    }
    DialogSkill* Skill(int group = 0) { return static_cast<DialogSkill*>(Group(group)->GetSkillSet()->FindSkill("MS_DIALOG")); }
    CameraDialogSkill* Shots() { return static_cast<CameraDialogSkill*>(camera->GetSkillSet()->FindSkill("MS_CAMERA_DIALOG")); }
    BkUInt32 Status(int group = 0) { return Group(group)->GetSkillSet()->m_status; }
    bool InDialogMode()
    {
        KeStage* stage = runner.Stage();
        return BkControlerManager::Get()->ContextDepth() > m_contexts && stage && stage->GetStrips()->IsIn();
    }
    // What every end of a dialog gives back.
    void ExpectRestored(const kit::V3d& heroAt, const kit::V3d& heroFacing)
    {
        EXPECT_EQ(BkControlerManager::Get()->ContextDepth(), m_contexts) << "the Dialog context popped";
        EXPECT_EQ(BkGameTimer::Get()->m_delayClipping, 1);
        auto* group = static_cast<GrGroupAnimActor*>(Group(0));
        EXPECT_TRUE(group->GetMembers().empty());
        EXPECT_EQ(group->GetLeader(), nullptr);
        const std::vector<GrActor*> active = runner.Actors();
        EXPECT_NE(std::find(active.begin(), active.end(), camera), active.end()) << "the camera is scheduled again";
        const kit::V3d p = Position(hero);
        EXPECT_NEAR(p.x, heroAt.x, 0.5f);
        EXPECT_NEAR(p.z, heroAt.z, 0.5f);
        const kit::V3d f = Facing(hero);
        EXPECT_NEAR(f.x, heroFacing.x, 1e-3f);
        EXPECT_NEAR(f.z, heroFacing.z, 1e-3f);
    }

    // The dialog over as expected (the line printed), left, and all given
    // back; then a frame.
    void ExpectEnded(bool succeeds, const char* printed, const kit::V3d& heroAt, const kit::V3d& heroFacing)
    {
        EXPECT_EQ((Status() & MS_SUCCEEDED) != 0, succeeds);
        EXPECT_EQ((Status() & MS_FAILED) != 0, !succeeds);
        EXPECT_NE(runner.Printed().find(printed), std::string::npos) << runner.Printed();
        Idle();
        EXPECT_FALSE(InDialogMode());
        ExpectRestored(heroAt, heroFacing);
        runner.Step(1);
    }

    StageRunner runner;
    GrActor* hero = nullptr;
    GrActor* partner = nullptr;
    GrActor* camera = nullptr;
    size_t m_contexts = 0;
    BkInt32 m_fallback = 0;
    std::vector<std::string> m_files;
};

TEST_F(DialogStage, LinesAreSpokenInTurnUnderTheDialogCamera)
{
    Describe("DLGSTAGE_TURNS_DLG", Dialog(0, 0, {1, 0, 1}));
    Talk(0, "hero", "partner", "DLGSTAGE_TURNS_DLG");
    EXPECT_EQ(Step(), 1) << runner.Printed();
    EXPECT_TRUE(InDialogMode());
    EXPECT_EQ(BkGameTimer::Get()->m_delayClipping, 0);
    // Staged: the partner faces the hero, which stands 100 in front of it.
    EXPECT_NEAR(BkDistance(Position(hero), Position(partner)), 100.0f, 0.5f);
    EXPECT_NEAR(Facing(partner).z, -1.0f, 1e-3f);
    EXPECT_NEAR(Facing(hero).z, 1.0f, 1e-3f);
    EXPECT_EQ(Shots()->GetSpeaker(), partner);
    std::vector<GrActor*> speakers;
    int steps = 0;
    while (Step() == 1 && steps < 200) {
        ++steps;
        if (speakers.empty() || speakers.back() != Shots()->GetSpeaker())
            speakers.push_back(Shots()->GetSpeaker());
    }
    EXPECT_NE(Status() & MS_SUCCEEDED, 0u);
    EXPECT_EQ(speakers, (std::vector<GrActor*>{partner, hero, partner}));
    EXPECT_NEAR(steps, 3 * kSpeechFrames, 4) << "each line as long as its speech";
    Idle();
    EXPECT_FALSE(InDialogMode());
    ExpectRestored({300, 0, 300}, {0, 0, 1});
}

TEST_F(DialogStage, TheDialogTable)
{
    enum class Then { kNothing, kResend, kInterrupt, kOtherGroup };
    const struct Case {
        const char* name;
        std::string bytes;  // empty: no resource of that ID
        const char* first;
        const char* second;
        Then then;
        bool cameraSkill;
        bool succeeds;
        bool dialogMode;
        BkInt32 arrangement;  // -1: not checked
        const char* printed;
    } cases[] = {
        {"no lines", Dialog(0, 0, {}), "hero", "partner", Then::kNothing, true, true, true, -1, ""},
        {"hero second", Dialog(0, 0, {0}), "partner", "hero", Then::kNothing, true, true, true, 0, ""},
        {"equal heights", Dialog(1, 0, {0, 1}), "hero", "partner", Then::kNothing, true, true, true, 2, ""},
        {"re-sent", Dialog(0, 0, {0, 1}), "hero", "partner", Then::kResend, true, true, true, 0, ""},
        {"interrupted", Dialog(0, 1, {0, 1, 0}), "hero", "partner", Then::kInterrupt, true, false, true, 0, ""},
        {"other group", Dialog(0, 0, {0, 1}), "hero", "partner", Then::kOtherGroup, true, true, true, 0, ""},
        {"unknown resource", "", "hero", "partner", Then::kNothing, true, false, false, -1,
         "Invalid dialog resource (DLGSTAGE_CASE_DLG)"},
        {"speaker 2", Dialog(0, 0, {2, 0}), "hero", "partner", Then::kNothing, true, true, true, 0,
         "a line of speaker 2 skipped"},
        {"no camera skill", Dialog(0, 0, {0}), "hero", "partner", Then::kNothing, false, true, true, -1,
         "the camera has no MS_CAMERA_DIALOG skill"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "DLGSTAGE_CASE" + std::to_string(n++) + "_DLG";
        const std::string named = c.bytes.empty() ? "DLGSTAGE_CASE_DLG" : id;
        if (!c.bytes.empty())
            Describe(id, c.bytes);
        if (!c.cameraSkill)
            Run("cam2 = Actor()\nscenaric.CreateActor(cam2, actors_type.KeCamera, None)\n"
                "skills.Dialog(groups[0], cam2, " + std::string(c.first) + ", " + c.second + ", '" + named + "')\n");
        else
            Talk(0, c.first, c.second, named);
        runner.TakePrinted();
        const kit::V3d heroAt = Position(hero);
        const kit::V3d heroFacing = Facing(hero);
        const BkInt32 first = Step();
        EXPECT_EQ(InDialogMode(), c.dialogMode);
        if (c.arrangement >= 0) {
            EXPECT_EQ(Shots()->GetArrangement(), c.arrangement);
        }
        if (std::string(c.second) == "hero") {
            EXPECT_NEAR(BkDistance(Position(hero), Position(partner)), 100.0f, 0.5f) << "the hero still moves";
        }
        if (c.then == Then::kResend) {
            Step();
            Talk(0, c.first, c.second, id);
        } else if (c.then == Then::kInterrupt) {
            Step();
            runner.Press("VK_RETURN");
        } else if (c.then == Then::kOtherGroup) {
            Describe(id + "2", c.bytes);
            Talk(1, "third", "fourth", id + "2");
            EXPECT_EQ(Skill()->Member(0), hero) << "the first keeps its pair";
            EXPECT_EQ(Skill()->Member(1), partner);
        }
        if (first == 1)
            StepToEnd();
        ExpectEnded(c.succeeds, c.printed, heroAt, heroFacing);
    }
}

TEST_F(DialogStage, TheStageEndingMidLineRestoresTheGame)
{
    Describe("DLGSTAGE_END_DLG", Dialog(0, 0, {0, 1}));
    Talk(0, "hero", "partner", "DLGSTAGE_END_DLG");
    Step();
    Step();
    Step();
    ASSERT_TRUE(InDialogMode());
    RdMonologPlayer* player = hero->GetAnimController()->GetMonologPlayer();
    EXPECT_EQ(player->IsFinished(), 0) << "mid-line";
    runner.Leave();
    EXPECT_EQ(BkControlerManager::Get()->ContextDepth(), m_contexts);
    EXPECT_EQ(BkGameTimer::Get()->m_delayClipping, 1);
    if (RdMonologGroup* subtitles = RdGetMonologGroup()) {
        EXPECT_EQ(subtitles->GetChildCount(), 0);
    }
}

// A character of the dialog deleted mid-line, speaking or listening: the
// dialog fails at its next step and leaving it gives back everything of the
// one left (its pose, dialog mode, the camera) and takes the subtitle down.
TEST_F(DialogStage, ACharacterDeletedMidLineEndsTheDialogAndTheRestIsRestored)
{
    const struct {
        const char* name;
        std::initializer_list<unsigned> speakers;
    } cases[] = {{"deleted while speaking", {1, 0}}, {"deleted while listening", {0, 1}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "DLGSTAGE_GONE" + std::to_string(n++) + "_DLG";
        Describe(id, Dialog(0, 0, c.speakers));
        Run("gone = Character(actors_type.GrAnimActor, 300.0, 500.0)\n");
        const kit::V3d heroAt = Position(hero);
        const kit::V3d heroFacing = Facing(hero);
        Talk(0, "hero", "gone", id);
        ASSERT_EQ(Step(), 1) << runner.Printed();
        ASSERT_EQ(Step(), 1);
        ASSERT_TRUE(InDialogMode());
        ASSERT_NE(Subtitle(), "") << "mid-line";
        Run("scenaric.DeleteActor(gone)\ndel gone\n");
        EXPECT_EQ(Step(), 0) << "the dialog ends at its next step";
        EXPECT_NE(Status() & MS_FAILED, 0u);
        Idle();
        EXPECT_FALSE(InDialogMode());
        ExpectRestored(heroAt, heroFacing);
        runner.Step(2);
        EXPECT_EQ(Subtitle(), "") << "no subtitle of the gone line is left on screen";
        EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
    }
}

// Malformed dialog files: one cut short fails as an unknown one (the line,
// no dialog mode, nothing moved); lines of a speaker the file does not
// describe are left out, and a file without speakers or lines is staged and
// ends at once.
TEST_F(DialogStage, MalformedDialogFilesLoseNothing)
{
    const std::string whole = Dialog(0, 0, {0, 1});
    Bytes oneSpeaker;
    oneSpeaker.I32(0).U32(0).U8(1).S("US_VU_HEAD_SKL_EYEBLINK_ANM").S("ID_VAREK_USTR_STAND_ANM").U32(2);
    Line(oneSpeaker, 1);
    Line(oneSpeaker, 0);
    Bytes none;
    none.I32(0).U32(0).U8(0).U32(0);
    const struct {
        const char* name;
        std::string bytes;
        bool dialogMode;
        bool succeeds;
        int lines;
        const char* printed;
    } cases[] = {
        {"cut in its header", whole.substr(0, 6), false, false, 0, "Invalid dialog resource (DLGSTAGE_BAD0_DLG)"},
        {"cut in its last line", whole.substr(0, whole.size() - 5), false, false, 0,
         "Invalid dialog resource (DLGSTAGE_BAD1_DLG)"},
        {"a line of an undescribed speaker", oneSpeaker.b, true, true, 1, "names speaker 1 of 1: refused"},
        {"no speakers, no lines", none.b, true, true, 0, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "DLGSTAGE_BAD" + std::to_string(n++) + "_DLG";
        Describe(id, c.bytes);
        runner.TakePrinted();
        const kit::V3d heroAt = Position(hero);
        const kit::V3d heroFacing = Facing(hero);
        Talk(0, "hero", "partner", id);
        const BkInt32 first = Step();
        EXPECT_EQ(InDialogMode(), c.dialogMode);
        int lines = 0;
        std::string shown;
        if (first == 1) {
            for (int frames = 0; frames < 200 && Step() == 1; ++frames)
                if (Subtitle() != "" && Subtitle() != shown) {
                    shown = Subtitle();
                    ++lines;
                }
        }
        EXPECT_EQ(lines, c.lines);
        ExpectEnded(c.succeeds, c.printed, heroAt, heroFacing);
    }
}

TEST_F(DialogStage, TheMonologEndsWithItsSpeechAtTheSettingsVolume)
{
    Describe("DLGSTAGE_MONOLOG_DLG", Dialog(0, 0, {0}));
    KePlayerData* data = runner.Frontend()->GetPlayerData();
    const BkInt32 keptLevel = data->m_levels[3];
    const BkInt32 keptSubtitles = data->m_subtitles;
    const struct {
        BkInt32 level;
        BkInt32 subtitles;
        BkInt32 volume;
    } cases[] = {{5, 1, 0}, {0, 1, -10000}, {10, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        data->m_levels[3] = c.level;
        data->m_subtitles = c.subtitles;
        GrDialogResource* dialog = BkCast<GrDialogResource>(ResourceManager::Instance()->GetLoadedResource("DLGSTAGE_MONOLOG_DLG"));
        ASSERT_NE(dialog, nullptr);
        BkRefCounted::AddRef(dialog);
        BkUInt8 speaker = 0;
        RdMonologData* monolog = nullptr;
        ASSERT_EQ(dialog->NextLine(speaker, monolog), 1);
        SetSkillValue3(partner, static_cast<BkRoot*>(monolog));
        RdMonologPlayer* player = partner->GetAnimController()->GetMonologPlayer();
        int frames = 0;
        while (partner->GetSkillSet()->ChangeSkill("MS_PLAY_MONOLOG") == 1 && frames < 100) {
            ++frames;
            if (frames == 1) {
                EXPECT_EQ(player->GetVolume(), c.volume);
                EXPECT_EQ(player->GetSubtitles(), c.subtitles);
                EXPECT_EQ(player->GetSubtitle() != nullptr, c.subtitles == 1);
            }
            runner.Step(1);
        }
        EXPECT_NEAR(frames, kSpeechFrames, 2);
        EXPECT_NE(partner->GetSkillSet()->m_status & MS_SUCCEEDED, 0u);
        partner->GetSkillSet()->ChangeSkill("MS_NOTHING_TO_DO");
        BkRefCounted::Release(dialog);
    }
    data->m_levels[3] = keptLevel;
    data->m_subtitles = keptSubtitles;
}

}  // namespace


// The first level's sentry: the hero walked up to it, the two talk under the
// dialog camera with the subtitles in turn, then the camera follows the hero
// again and the arrows walk him.
TEST(SentryDialog, TheHeroWalkingUpToTheSentryTalksWithIt)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    auto* camera = BkCast<KeCamera>(runner.Camera());
    ASSERT_NE(camera, nullptr);
    herotest::PlaceHero(hero, {880.0f, 0.0f, 1000.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(3));
    KeCinematicStrips* strips = runner.Stage()->GetStrips();
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 59);
    int walked = 0;
    while (walked < 90 && !strips->IsIn()) {
        ASSERT_TRUE(runner.Step(1));
        ++walked;
    }
    ASSERT_TRUE(strips->IsIn()) << runner.Printed();
    EXPECT_NE(runner.Printed().find("dialog started"), std::string::npos);
    std::vector<std::string> subtitles;
    int frames = 0;
    bool filmed = true;
    while (frames < 600 && runner.Printed().find("dialog over") == std::string::npos) {
        ASSERT_TRUE(runner.Step(1));
        ++frames;
        const std::string shown = Subtitle();
        if (!shown.empty() && (subtitles.empty() || subtitles.back() != shown))
            subtitles.push_back(shown);
        if (runner.Printed().find("dialog over") == std::string::npos)
            filmed = filmed && camera->GetSkillSet()->GetCurrent()->GetName() == "MS_CAMERA_DIALOG";
    }
    EXPECT_EQ(subtitles, (std::vector<std::string>{"Halt! Who goes there?", "A friend.", "I come from the coast.",
                                                   "Then pass, and keep your head down."}));
    EXPECT_TRUE(filmed) << "the dialog camera filmed every frame of the dialog";
    // Over: the camera follows from behind again and the up key walks him.
    ASSERT_TRUE(runner.Step(10));
    EXPECT_NE(camera->GetSkillSet()->GetCurrent()->GetName(), "MS_CAMERA_DIALOG");
    EXPECT_NEAR(BkDistance(firstlevel::PositionOf(camera), firstlevel::PositionOf(hero)), 350.0f, 120.0f);
    const kit::V3d before = firstlevel::PositionOf(hero);
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 29);
    ASSERT_TRUE(runner.Step(40));
    EXPECT_GT(BkDistance(before, firstlevel::PositionOf(hero)), 50.0f);
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}

// The hero standing 2 m before the sentry near either side of the gap
// between the steps and the building (against the building's wall, or by
// the steps' face), where he came into its reach: the dialog starts within
// a second, and stands him before the sentry with his body clear of the
// level. Before, the dialog had to stand him on the line to where he was,
// and the path finder's zone there is 30 wide: from either place that point
// lay outside it, and no dialog came however long he stood.
TEST(SentryDialog, TheHeroStandingCloseBeforeTheSentryNearEitherSideOfTheGapTalksWithIt)
{
    stagetest::VerboseDiagnostics diagnostics;
    const kit::V3d places[] = {{914.0f, 0.0f, 1250.0f}, {840.0f, 0.0f, 1250.0f}};
    const kit::V3d sentry{880.0f, 0.0f, 1450.0f};
    for (const kit::V3d& at : places) {
        SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.z));
        StageRunner runner;
        VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        herotest::PlaceHero(hero, at, {0.0f, 0.0f, 1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        KeCinematicStrips* strips = runner.Stage()->GetStrips();
        for (int frame = 0; frame < 30 && !strips->IsIn(); ++frame)
            ASSERT_TRUE(runner.Step(1));
        EXPECT_TRUE(strips->IsIn()) << "no dialog";
        if (!strips->IsIn())
            continue;
        EXPECT_NE(runner.Printed().find("dialog started"), std::string::npos);
        ASSERT_TRUE(runner.Step(2));
        const kit::V3d staged = firstlevel::PositionOf(hero);
        EXPECT_NEAR(std::hypot(staged.x - sentry.x, staged.z - sentry.z), 100.0f, 1.0f) << "not stood before it";
        EXPECT_EQ(GrIsMoveBlocked(hero, kit::V3d{0.0f, 0.0f, 0.0f}, 1.0f), 0)
            << "stood at " << staged.x << ", " << staged.z << " with his body in the level";
        EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
    }
}

// The sentry talks only with a hero it sees on its own floor, where the
// dialog can stand him before it: not through the building's east wall to a
// hero in room A (the dialog stood him outside the wall, his volume across
// it), nor to one on the steps above it (stood on the ground inside them).
// The hero stands, then walks about there, within its reach.
TEST(SentryDialog, NoDialogThroughTheWallNorFromTheStepsAboveIt)
{
    stagetest::VerboseDiagnostics diagnostics;
    struct Case {
        const char* where;
        kit::V3d at;
        kit::V3d facing;
        const char* key;
    };
    const Case cases[] = {
        {"room A, by its east wall", {1110.0f, 4.0f, 1216.0f}, {0.0f, 0.0f, 1.0f}, "VK_UP"},
        {"room A, farther north", {1100.0f, 4.0f, 1300.0f}, {0.0f, 0.0f, -1.0f}, "VK_UP"},
        {"the steps' second step", {700.0f, 100.0f, 1330.0f}, {0.0f, 0.0f, 1.0f}, "VK_DOWN"},
    };
    const kit::V3d sentry{880.0f, 0.0f, 1450.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        StageRunner runner;
        VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        herotest::PlaceHero(hero, c.at, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        runner.Hold(c.key, runner.Frame() + 30, runner.Frame() + 59);
        float nearest = 1.0e9f;
        for (int frame = 0; frame < 90; ++frame) {
            ASSERT_TRUE(runner.Step(1));
            const kit::V3d p = firstlevel::PositionOf(hero);
            nearest = std::min(nearest, std::hypot(p.x - sentry.x, p.z - sentry.z));
        }
        EXPECT_LT(nearest, 300.0f) << "the hero came within the sentry's reach";
        KeCinematicStrips* strips = runner.Stage()->GetStrips();
        EXPECT_EQ(runner.Printed().find("dialog started"), std::string::npos) << runner.Printed();
        EXPECT_EQ(strips->IsIn(), 0);
        EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
    }
}
