// The renderer, scene, statistics, texture and pipeline console commands on
// the first sample level, loaded by the level viewer's code onto the headless
// device: tables of command lines with the result the registry gives (0 done,
// 1 refused, which prints the command's help) and what they print, then what
// they did to the scene, the camera, the picked nodes and the files. Runs in a
// scratch copy of the game folder.
#include "levelview.h"
#include "pipedoutput.h"
#include "standingfiles.h"

#include "bkcommand.h"
#include "bkref.h"
#include "w3dbillboard.h"
#include "w3dcamera.h"
#include "w3ddump.h"
#include "w3dlevel.h"
#include "w3dlight.h"
#include "w3dmaterialdata.h"
#include "w3dnode.h"
#include "w3dpicker.h"
#include "w3dworld.h"
#include "wpipelinemanager.h"
#include "wrenderer.h"
#include "wscene.h"
#include "wtexturemanager.h"
#include "resourcemanager.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/texdict.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

struct Ran {
    BkInt32 result;
    std::string out;
};

// Runs one console line and returns the registry's result with everything it printed. Googletest
// allows one stdout capture at a time, so this must not be called while another capture is open.
Ran Execute(const std::string& line)
{
    testing::internal::CaptureStdout();
    const BkInt32 result = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return {result, testing::internal::GetCapturedStdout()};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A line, the registry's result, and a text its output must hold ("" for
// none) or, with `exact`, equal.
struct Case {
    const char* line;
    BkInt32 result;
    const char* printed;
    bool exact = false;
};

// The lines run in order on the same scene, and each sees what the earlier ones changed. Tables
// rely on this, for example to switch something on and off again or to show that a refused line
// leaves an accepted value alone.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const Ran r = Execute(c.line);
        EXPECT_EQ(r.result, c.result) << c.line << "\n" << r.out;
        if (c.exact) {
            EXPECT_EQ(r.out, c.printed) << c.line;
        } else {
            // An empty text is found in every output, so such a case checks the result alone.
            EXPECT_TRUE(Contains(r.out, c.printed)) << c.line << " printed:\n" << r.out;
        }
        // A refused line prints the command's help, which holds the command's name, the first word
        // of the line.
        if (c.result == 1) {
            EXPECT_TRUE(Contains(r.out, std::string(BkCommandArgs(c.line)[0]))) << c.line << ": help expected";
        }
    }
}

class DebugCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The device has to be in place before the viewer opens on it, and TearDown removes it
        // only after the viewer is closed.
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        std::string error;
        testing::internal::CaptureStdout();
        // The level is loaded only if the viewer opened; either step leaves its reason in `error`.
        // What they print is held back and shown only on failure.
        const bool open = m_viewer.Open(kWidth, kHeight, &error) && m_viewer.LoadLevel("MISSION01_IN_W3DLEVEL", &error);
        const std::string out = testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // camera and the level without checking them again. TearDown still runs.
        ASSERT_TRUE(open) << error << "\n" << out;
        levelview::Placement p;
        // A fixed place and heading, from which the summon tests work out where a node in front of
        // the camera must stand.
        p.eye = kit::V3d{300.0f, 170.0f, 200.0f};
        p.heading = 45.0f;
        m_viewer.Place(p);
        // The picker is not part of the viewer, so picks could carry over between tests. Get() is
        // checked for null here, while the helpers below go through Instance().
        if (W3dPicker* picker = W3dPicker::Get())
            picker->ClearPickedNodes();
    }
    void TearDown() override
    {
        if (W3dPicker* picker = W3dPicker::Get())
            picker->ClearPickedNodes();
        m_viewer.Close();
        kit::RemoveDevice();
    }

    W3dCamera* Camera() { return m_viewer.GetCamera(); }
    // Goes through the camera's scene, so it works only while the camera is in one. A test that
    // takes the camera out has to keep the root beforehand.
    W3dNode* Root() { return Camera()->GetScene()->GetRootNode(); }
    // Returns the picker's own list, not a copy, so the checks see what the last command left in
    // it.
    std::vector<BkRef>& Picked() { return W3dPicker::Instance()->GetPickedNodes(); }
    // at() throws on a missing entry, which fails the test instead of reading past the list.
    W3dNode* PickedNode(size_t i) { return BkCast<W3dNode>(Picked().at(i).Get()); }
    // The first node of the level holding atomics (a prop).
    W3dNode* FirstProp()
    {
        // The comma expression counts the atomic and then returns 1. Only whether the count is
        // nonzero matters; a level without any such node gives null.
        for (W3dNode* node : m_viewer.GetLevel()->GetObjects()) {
            int atomics = 0;
            node->ForAllAtomics([](W3dNode*, kit::Atomic*, void* n) { return ++*static_cast<int*>(n), 1; }, &atomics);
            if (atomics)
                return node;
        }
        return nullptr;
    }
    void PickOnly(W3dNode* node)
    {
        W3dPicker::Instance()->ClearPickedNodes();
        W3dPicker::Instance()->AddPickedNode(node);
    }
    // An empty reference leaves the renderer without a current camera. The viewer keeps its own,
    // so Camera() still works and can be made current again.
    void DropCamera() { WRenderer::Get()->SetCurrentCamera(BkRef()); }

    levelview::Viewer m_viewer;
};

// Renderer commands ---------------------------------------------------------

TEST_F(DebugCommands, FogAndFarClipOfTheCurrentCamera)
{
    // Accepted values are followed by refused ones on purpose: the checks below the table then
    // also show that a refusal changes nothing. The density stays 0.5 after "nan" and "-0.5", and
    // the distance stays 800 after "3e38".
    RunCases({
        {"fog 1", 0, ""},
        {"fog", 0, "", true},  // another count silently does nothing
        {"fog 0 1", 0, "", true},
        {"fogdensity", 1, "change the fog density"},
        {"fogdensity 0.5", 0, ""},
        {"fogdistance 1 2", 1, "change the fog distance"},
        {"fogdistance 800", 0, ""},
        {"fogtype 0", 0, ""},
        // Words that are no number in range are refused with the reader's line.
        {"fogtype x", 1, "fogtype: x is not a whole number from"},
        {"fogdensity nan", 1, "fogdensity: nan is not a number from 0 to 1000000"},
        {"fogdensity -0.5", 1, "fogdensity: -0.5 is not a number from 0 to 1000000"},
        {"fogdistance 3e38", 1, "fogdistance: 3e38 is not a number from 0 to 1000000"},
        {"camerafarclip 0", 1, "camerafarclip: 0 is not a number from"},
        {"camerafarclip inf", 1, "camerafarclip: inf is not a number from"},
        {"fogcolor 1 2 nan", 1, "fogcolor: nan is not a whole number from"},
        {"camerafarclip", 1, "change the camera far clip plane"},
        {"camerafarclip 1234.5", 0, ""},
    });
    EXPECT_EQ(Camera()->GetFogEnabled(), 1);
    EXPECT_FLOAT_EQ(Camera()->GetFogDensity(), 0.5f);
    EXPECT_FLOAT_EQ(Camera()->GetFogDistance(), 800.0f);
    EXPECT_EQ(Camera()->GetFogType(), 0);
    EXPECT_FLOAT_EQ(Camera()->GetKitCamera()->GetFarClip(), 1234.5f);

    Execute("fogcolor");
    // The colour is packed as alpha, red, green, blue from the highest byte down. No parameters
    // give white.
    EXPECT_EQ(Camera()->GetFogColour(), 0xFFFFFFFFu) << "white, opaque";
    Execute("fogcolor 1 2 3");
    // Three parameters are red, green and blue, and alpha becomes 255.
    EXPECT_EQ(Camera()->GetFogColour(), 0xFF010203u);
    Execute("fogcolor 1 2 3 4 5");
    // The fourth parameter is alpha and lands in the top byte; the fifth is ignored.
    EXPECT_EQ(Camera()->GetFogColour(), 0x04010203u);
}

TEST_F(DebugCommands, DisplaySwitchesPrintColoursAndTheContinuousShootState)
{
    WRenderer* r = WRenderer::Get();
    // These commands flip a state, so the start values are read first and the checks below expect
    // their opposites, whatever the renderer starts with.
    const BkInt32 box = r->GetLevelBoxDisplay(), sectors = r->GetLevelSectorsDisplay(),
                  info = r->GetLevelInfoDisplay(), lines = r->m_printLinesShown;
    // The first stop comes before any start, so the sequence name is empty and two blanks are left
    // in the text. No frame is drawn between start and stop, hence 0 images both times. The
    // automatic PVS update is flipped twice and ends as it began.
    RunCases({
        {"levelbbox", 0, ""},
        {"levelsectors x", 0, ""},
        {"screenprint", 0, ""},
        {"levelinfo", 0, "RpWorld 0x"},
        {"cyclecharsetcolor", 0, "", true},
        {"PVSTogglePVSUpdateWhenOnlyOneSectorIsPresent", 0, "automatic point in pov set addition is disabled\n", true},
        {"PVSTogglePVSUpdateWhenOnlyOneSectorIsPresent", 0, "automatic point in pov set addition is active\n", true},
        {"stop_continous_shoot", 0, "stop shooting  sequence\nshoot 0 images \n", true},
        {"start_continous_shoot", 1, " filename : Save all frames to disk."},
        {"start_continous_shoot seq", 0, "start shooting seq sequence ...\n", true},
        {"stop_continous_shoot", 0, "stop shooting seq sequence\nshoot 0 images \n", true},
    });
    EXPECT_EQ(r->GetLevelBoxDisplay(), !box);
    EXPECT_EQ(r->GetLevelSectorsDisplay(), !sectors);
    EXPECT_EQ(r->GetLevelInfoDisplay(), !info);
    EXPECT_EQ(r->m_printLinesShown, !lines);
    // Every entry is compared, so a colour step that reached only some of them would fail.
    for (const kit::Rgba& c : r->m_printColours) {
        EXPECT_EQ(c.r, 49);
        EXPECT_EQ(c.g, 79);
        EXPECT_EQ(c.b, 119);
        EXPECT_EQ(c.a, 255);
    }
}

TEST_F(DebugCommands, PvsEditingModeIsSetOrToggledAndHidesTheHero)
{
    WRenderer* r = WRenderer::Get();
    // The mode starts at 0, which lets each later line show its effect: "0" sets 0, no parameter
    // flips to 1, "7" sets 1 like any nonzero number, and two parameters flip back to 0.
    r->SetPvsEditingMode(0);
    Ran run = Execute("PVSTogglePVSEditingMode 0");
    EXPECT_EQ(r->GetPvsEditingMode(), 0);
    EXPECT_EQ(run.result, 0);
    Execute("PVSTogglePVSEditingMode");
    EXPECT_EQ(r->GetPvsEditingMode(), 1);
    Execute("PVSTogglePVSEditingMode 7");
    EXPECT_EQ(r->GetPvsEditingMode(), 1);
    Execute("PVSTogglePVSEditingMode a b");
    EXPECT_EQ(r->GetPvsEditingMode(), 0);
}

TEST_F(DebugCommands, ALockedCullingPositionReplacesTheCameraForPvsCulling)
{
    // Each line, the registry's result (1: the help was printed) and where
    // PVS culling then sees from for a camera at `eye`.
    WRenderer* r = WRenderer::Get();
    // The lock is cleared before and after the test, so that neither a leftover lock changes the
    // first step nor this test's lock reaches another one.
    r->SetPvsCameraPositionLocked(0);
    const kit::V3d eye{1.0f, 2.0f, 3.0f};
    const kit::V3d set{10.0f, 200.5f, -30.0f};
    const kit::V3d later{-4.0f, 500.0f, 6.0f};
    struct Step {
        const char* line;
        BkInt32 result;
        kit::V3d seenFrom;
        const char* printed;
    };
    // Position and lock are kept apart. The first line stores a position that has no effect until
    // the second line locks it. The refused lines keep `set` in force, "5e2" is read as 500, and
    // unlocking and locking again with 7 brings back `later`, so the position survives the unlock.
    const Step steps[] = {
        {"PVSSetCullingPosition 10 200.5 -30", 0, eye, ""},  // kept, not used while unlocked
        {"PVSToggleLockCameraPosition 1", 0, set, ""},
        {"PVSSetCullingPosition 1 x 3", 1, set, "PVSSetCullingPosition: x is not a number from -1000000 to 1000000\n"},
        {"PVSSetCullingPosition 1 2 1e99", 1, set,
         "PVSSetCullingPosition: 1e99 is not a number from -1000000 to 1000000\n"},
        {"PVSSetCullingPosition 1 2 3e38", 1, set,
         "PVSSetCullingPosition: 3e38 is not a number from -1000000 to 1000000\n"},
        {"PVSSetCullingPosition 1 2", 1, set, ""},
        {"PVSSetCullingPosition 1 2 3 4", 1, set, ""},
        {"PVSToggleLockCameraPosition", 1, set, ""},
        {"PVSToggleLockCameraPosition 0 1", 1, set, ""},
        {"PVSSetCullingPosition -4 5e2 6", 0, later, ""},
        {"PVSToggleLockCameraPosition 0", 0, eye, ""},
        {"PVSToggleLockCameraPosition 7", 0, later, ""},
    };
    for (const Step& s : steps) {
        const Ran run = Execute(s.line);
        EXPECT_EQ(run.result, s.result) << s.line << "\n" << run.out;
        EXPECT_TRUE(Contains(run.out, s.printed)) << s.line << " printed:\n" << run.out;
        if (s.result == 1) {
            // The blank after the name matters: the number reader's own message has a colon there,
            // so only the help text can satisfy this check.
            EXPECT_TRUE(Contains(run.out, std::string(BkCommandArgs(s.line)[0]) + " ")) << s.line << ": help expected";
        } else {
            EXPECT_EQ(run.out, "") << s.line;
        }
        // The eye is passed in on every step and comes back unchanged while unlocked, so one call
        // tells both states apart. The components are compared exactly, as no arithmetic should
        // touch them.
        const kit::V3d seen = r->PvsViewPosition(eye);
        EXPECT_EQ(seen.x, s.seenFrom.x) << s.line;
        EXPECT_EQ(seen.y, s.seenFrom.y) << s.line;
        EXPECT_EQ(seen.z, s.seenFrom.z) << s.line;
    }
    r->SetPvsCameraPositionLocked(0);
}

TEST_F(DebugCommands, ShootWritesTheFrameAsABitmapAndNamesEveryThirtiethShot)
{
    // A frame has to be drawn before its pixels are read; the screenshot below is compared with
    // this very frame, so nothing may be drawn in between.
    m_viewer.Frame();
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> frame = m_viewer.ReadPixels(&w, &h);
    ASSERT_EQ(w, kWidth);

    Ran run = Execute("shoot shot.bmp");
    ASSERT_EQ(run.result, 0) << run.out;
    EXPECT_FALSE(fs::exists("shot.bmp.tmp.bmp")) << "the temporary file is renamed";
    kit::Image* image = kit::ImageReadBmp("shot.bmp");
    ASSERT_NE(image, nullptr);
    // The loop below indexes both images with one size, so a mismatch has to stop the test here.
    ASSERT_EQ(image->Width(), w);
    ASSERT_EQ(image->Height(), h);
    size_t differing = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The frame has four bytes a pixel, row after row: pixel (3, 2) of a 160 wide frame
            // starts at byte (2 * 160 + 3) * 4 = 1292. Alpha is left out of the comparison.
            const kit::Rgba c = image->PixelColour(x, y);
            const uint8_t* p = &frame[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Differences are summed and checked once, so a wrong picture gives one failure and
            // not up to 19200.
            differing += c.r != p[0] || c.g != p[1] || c.b != p[2];
        }
    image->Destroy();
    EXPECT_EQ(differing, 0u);

    // Counting from the shot above: shots 2 to 29 print nothing, the 30th its name.
    for (int i = 2; i < 30; ++i)
        EXPECT_EQ(Execute("shoot shot.bmp").out, "") << i;
    // This holds only if the first shot of this test is also the first of the counter's round of
    // thirty; a shot taken before it would move the printed name to another call.
    EXPECT_EQ(Execute("shoot shot.bmp").out, "shot.bmp\n");

    // The developer's line says where the image goes, outside the working
    // folder too (here the scratch folder holding it).
    const std::string absolute = (fs::current_path().parent_path() / "absolute.bmp").string();
    // A case keeps only a pointer to its line, so the text needs a variable that lives until the
    // table has run.
    const std::string absoluteLine = "shoot " + absolute;
    RunCases({
        {"shoot ../outside.bmp", 0, "", true},
        {absoluteLine.c_str(), 0, "", true},
        {"shoot shot.png", 1, "shoot: unable to write shot.png\n"},  // no PNG writer
        {"shoot", 1, "shoot filename : Save the current camera frame to disk."},
    });
    // The working folder is a subfolder of the scratch folder, so a file written one level up is
    // still removed at the end of the run.
    EXPECT_TRUE(fs::exists("../outside.bmp"));
    EXPECT_TRUE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists("shot.png"));
    EXPECT_FALSE(fs::exists("shot.png.tmp.png"));
}

// Every writer of a file the developer asks for (a screenshot in each format
// with a writer, the profiler's dump, which also takes one, the profiler's
// log and a resource's lock file) replaces its file as a save does. Whatever
// stands at the name (a link, a FIFO, a folder), a disk that fills up and a
// folder that takes no new name: the old file is kept or the new one written
// whole, nothing outside the folder changes, no temporary file is left, and a
// failure names the file as the developer knows it.
TEST_F(DebugCommands, WritersReplaceTheirFileLikeSaves)
{
    m_viewer.Frame();
    ResourceManager* resources = ResourceManager::Instance();
    // The locking folder belongs to the resource manager, which outlives the test, so its path and
    // validity are kept and put back at the end.
    const bool lockingWasValid = resources->LockingPathValid() != 0;
    const BkString lockingPath = resources->LockingPath();
    testing::internal::CaptureStdout();
    resources->SetLockingFlagsPath("");  // lock files in the working folder
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(resources->LockingPathValid(), 1);
    // A made-up resource whose file is c.bsp; locking it writes c.lck into the locking folder,
    // which is the working folder here.
    resources->SetDescription("WRITERS_LOCK_FAKE", "levels\\writers\\c.bsp", 0);

    // A picture counts as whole if it decodes and has the frame's size. The bytes are read once
    // and decoded by extension; a failed decode gives null, which makes the answer false, and only
    // a real image is destroyed.
    const auto image = [](const std::string& path) {
        const std::string bytes = standing::ReadAll(path);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        kit::Image* read = path.ends_with(".tif") ? WDecodeTiffImage(data, bytes.size(), path.c_str())
                                                  : kit::ImageDecodeBmp(data, bytes.size(), path.c_str());
        const bool whole = read && read->Width() == kWidth && read->Height() == kHeight;
        if (read)
            read->Destroy();
        return whole;
    };
    const auto command = [](const char* line) {
        // The closure keeps the pointer, not the text. That is enough because the table below
        // passes string literals, which live as long as the program.
        return [line] { BkCommandRegistry::Instance()->ExecuteLine(line); };
    };
    // One writer: the file it makes, how to run it, and how to tell that the new file is complete.
    struct Writer {
        const char* target;
        std::function<void()> run;
        std::function<bool(const std::string&)> whole;
    };
    // DumpProfilingStatsToDisk writes two files, so it appears twice, each time with the other
    // file as the obstructed one. The lock file is compared with an explicit length of 4, because
    // its bytes include zeros that would end a plain string.
    const std::vector<Writer> writers = {
        {"shot.bmp", command("shoot shot.bmp"), image},
        {"shot.tif", command("shoot shot.tif"), image},
        {"profilers.bmp", command("DumpProfilingStatsToDisk"), image},
        {"profilers.log", command("DumpProfilingStatsToDisk"),
         [](const std::string& path) {
             const std::string text = standing::ReadAll(path);
             return text.find("P_1_000_FRONTEND  ") != std::string::npos && text.ends_with("\n");
         }},
        {"c.lck", [resources] { resources->LockResource("WRITERS_LOCK_FAKE"); },
         [](const std::string& path) { return standing::ReadAll(path) == std::string("\1\0\0\0", 4); }},
    };
    enum class At { LinkToFile, Fifo, Folder, FullDisk, ReadOnlyFolder };
    const std::vector<std::pair<At, const char*>> standings = {
        {At::LinkToFile, "a link to a file elsewhere"}, {At::Fifo, "a FIFO"},
        {At::Folder, "a folder"},                       {At::FullDisk, "a full disk"},
        {At::ReadOnlyFolder, "a read-only folder"},
    };

    // The paths are built from the absolute starting folder, since the working folder changes in
    // every round.
    const fs::path home = fs::current_path();
    const fs::path base = home / "writers";
    const fs::path folder = base / "folder";
    const fs::path elsewhere = base / "elsewhere";
    const std::string old = "the old contents";
    // Five writers meet five obstacles, 25 rounds, and each builds its folders afresh and removes
    // them at its end.
    for (const Writer& writer : writers) {
        for (const auto& [at, what] : standings) {
            SCOPED_TRACE(std::string(writer.target) + " with " + what);
            fs::create_directories(folder);
            fs::create_directories(elsewhere);
            // The writers take relative names, so they must run inside the prepared folder.
            fs::current_path(folder);
            const fs::path target = folder / writer.target;
            // A value of -1 means that no FIFO was opened and there is nothing to read or close
            // later.
            int fifoReader = -1;
            switch (at) {
            case At::LinkToFile: standing::Plant(standing::Kind::LinkToFile, target, elsewhere); break;
            case At::Folder: standing::Plant(standing::Kind::Folder, target, elsewhere); break;
            case At::Fifo:
                // The reading end below is opened without blocking, because a plain open would
                // itself wait for a writer.
                standing::Plant(standing::Kind::Fifo, target, elsewhere);
                // A reader, so that a writer that opens the FIFO does not wait.
                fifoReader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                break;
            // A full disk and a read-only folder start from an ordinary file whose old text can be
            // recognised afterwards.
            default: std::ofstream(target) << old; break;
            }
            // Taken after the obstacle is set up, because the link's target is created in that
            // folder and belongs to the expected state.
            const std::string outsideBefore = standing::Snapshot(elsewhere);

            // Output goes through a pipe because googletest's capture writes to a temporary file,
            // which a limit on file sizes would cut short as well. A pipe has no file size.
            PipedOutput piped;
            {
                // Both restrictions are held by objects that end with this block, right after the
                // writer. The checks and the cleanup below then run without them.
                std::optional<standing::FileSizeLimit> full;
                std::optional<standing::ReadOnlyFolder> readOnly;
                if (at == At::FullDisk)
                    full.emplace(1);
                if (at == At::ReadOnlyFolder)
                    readOnly.emplace(folder);
                writer.run();
            }
            const std::string out = piped.Take();

            // The status is that of the name itself and does not follow a link, so a link left
            // standing does not pass for a regular file.
            const bool regular = fs::is_regular_file(fs::symlink_status(target));
            const bool kept = regular && standing::ReadAll(target) == old;
            // The old text is ruled out first, so `whole` means that a new and complete file has
            // taken the place of what stood there.
            const bool whole = regular && !kept && writer.whole(writer.target);
            switch (at) {
            // A link and a FIFO are both replaced by a regular file; what the link pointed to is
            // covered by the snapshot check further down.
            case At::LinkToFile:
            case At::Fifo: EXPECT_TRUE(whole) << out; break;
            // A file cannot be renamed over a folder, so the folder stays, together with the file
            // inside it.
            case At::Folder:
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
                EXPECT_EQ(standing::ReadAll(target / "inside.txt"), "in a folder of that name");
                break;
            // The new contents do not fit, so the old file has to survive untouched and the
            // message has to give the reason.
            case At::FullDisk:
                EXPECT_TRUE(kept) << out;
                EXPECT_TRUE(Contains(out, std::string(writer.target) +
                                              " not replaced: the new contents cannot be written whole"))
                    << out;
                break;
            // Either outcome passes, because a process with root's rights can write into a
            // read-only folder. What must not happen is a file that is neither the old nor a
            // complete new one.
            case At::ReadOnlyFolder: EXPECT_TRUE(whole || kept) << out; break;
            }
            if (fifoReader >= 0) {
                char byte;
                // With nothing written, the read gives 0, or -1 if a writer still has the FIFO
                // open. A 1 would mean that a byte went into it.
                EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "written into the FIFO";
                ::close(fifoReader);
            }
            // Whenever the new file did not arrive, the output has to say so under the name the
            // command was given.
            if (!whole) {
                EXPECT_TRUE(Contains(out, std::string(writer.target) + " not replaced: ")) << out;
            }
            EXPECT_FALSE(Contains(out, ".tmp.")) << "a message names a temporary file:\n" << out;
            for (const std::string& name : standing::Names(folder))
                EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
            EXPECT_EQ(standing::Snapshot(elsewhere), outsideBefore);
            // Nothing may appear beside the two folders either, such as a temporary file put one
            // level up.
            EXPECT_EQ(standing::Names(base), (std::vector<std::string>{"elsewhere", "folder"}));

            // The working folder is left before it is deleted, and the next round starts from the
            // same place.
            fs::current_path(home);
            fs::remove_all(base);
        }
    }

    testing::internal::CaptureStdout();
    // An invalid state is brought back by setting a folder that does not exist, as there is no
    // valid path to return to.
    resources->SetLockingFlagsPath(lockingWasValid ? lockingPath.c_str() : "/nonexistent-vantrel-locks/");
    testing::internal::GetCapturedStdout();
}

// Statistics, textures and pipelines ----------------------------------------

TEST_F(DebugCommands, LevelStatsCountTheSampleWorld)
{
    // The totals are counted again straight from the world's sectors and then compared with the
    // printed text, so the test does not depend on fixed numbers for the sample level.
    kit::World* world = m_viewer.GetLevel()->GetWorld()->GetKitWorld();
    long long sectors = 0, polygons = 0, vertices = 0, meshes = 0, meshVertices = 0;
    for (int i = 0; i < world->SectorCount(); ++i) {
        kit::WorldSector* s = world->GetSector(i);
        ++sectors;
        polygons += s->TriangleCount();
        vertices += s->VertexCount();
        const kit::MeshHeader* header = s->GetMeshHeader();
        for (uint32_t m = 0; m < header->meshCount; ++m) {
            ++meshes;
            // Mesh vertices are counted as indices, so a vertex used by several triangles counts
            // each time and the sum can exceed the sectors' vertices.
            meshVertices += header->meshes[m].indexCount;
        }
    }
    // With a single sector the averages would equal the totals and a wrong divisor would go
    // unnoticed.
    ASSERT_GT(sectors, 1);
    const Ran run = Execute("levelstats");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out.rfind("RpWorld 0x", 0), 0u);
    char expected[512];
    // The expected text is made with the same %f and double divisions, so rounding gives the same
    // digits.
    std::snprintf(expected, sizeof expected,
                  "\n  number of world sectors = %lld\n  number of meshes = %lld\n"
                  "  average number of mesh per world sector = %f\n\n"
                  "  number of world sectors polygons = %lld\n  number of world sectors vertices = %lld\n"
                  "  number of mesh vertices = %lld\n\n  average number of polygons per world sector = %f\n",
                  sectors, meshes, double(meshes) / double(sectors), polygons, vertices, meshVertices,
                  double(polygons) / double(sectors));
    EXPECT_TRUE(Contains(run.out, expected)) << run.out.substr(run.out.find("\n  number of world sectors"));
    EXPECT_TRUE(Contains(run.out, "  number of rasters = "));
    EXPECT_TRUE(Contains(run.out, "\nDistribution:\nWorldSector Polygons:\n  "));
    EXPECT_TRUE(Contains(run.out, "WorldSector Vertices:\n  "));
    EXPECT_TRUE(Contains(run.out, "Mesh Vertices:\n  "));
    // Every sector is counted once in the polygon distribution.
    const size_t from = run.out.find("WorldSector Polygons:\n");
    const size_t to = run.out.find("WorldSector Vertices:\n");
    long long counted = 0;
    // Each line of the distribution ends in " : " and a count. Skipping those three characters
    // puts atoll on the number. A failed search gives the largest possible position, which is not
    // below `to` and ends the loop.
    for (size_t at = run.out.find(" : ", from); at < to; at = run.out.find(" : ", at + 1))
        counted += std::atoll(run.out.c_str() + at + 3);
    EXPECT_EQ(counted, sectors);
}

TEST_F(DebugCommands, PickedStatsAndCollisionSets)
{
    // Nothing is picked, so each average would divide by zero; all of them have to print as
    // 0.000000, and the three distributions keep only their headings.
    const std::string empty = Execute("pickedstats").out;
    EXPECT_EQ(empty,
              "\n  number of atomics = 0\n  number of geometries = 0\n  number of meshes = 0\n\n"
              "  number of geometry polygons = 0\n  number of geometry vertices = 0\n  number of mesh vertices = 0\n\n"
              "  average number of polygons per geometry = 0.000000\n"
              "  average number of vertices per geometry = 0.000000\n"
              "  average number of vertices per mesh = 0.000000\n\n"
              "  average number of mesh per geometry = 0.000000\n  number of rasters = 0\n"
              "  total size in bytes = 0\n\nDistribution:\nGeometry Polygons:\nGeometry Vertices:\nMesh Vertices:\n");

    W3dNode* prop = FirstProp();
    ASSERT_NE(prop, nullptr);
    PickOnly(prop);
    const std::string one = Execute("pickedstats").out;
    EXPECT_TRUE(Contains(one, "  number of atomics = 1\n  number of geometries = 1\n")) << one;
    EXPECT_TRUE(Contains(one, "Geometry Polygons:\n  ")) << one;

    char head[64];
    // The block opens with the node's address, so the expected start has to be built at run time
    // from the same address function.
    std::snprintf(head, sizeof head, "NODE 0x%lx\n    HIERARCHY:\n        frame = 0x", W3dDumpAddress(prop));
    const std::string sets = Execute("wcollisionsetinfo").out;
    EXPECT_EQ(sets.rfind(head, 0), 0u) << sets;
    EXPECT_TRUE(Contains(sets, "    VISIBILITY FRAMES:\n        0x")) << sets;
    EXPECT_TRUE(Contains(sets, "    LOWRESGEOMETRY:\n")) << sets;

    // A set without volumes: the hierarchy heading is directly followed by the frames'.
    prop->GetCollisionSet().SetRootVolume(nullptr);
    EXPECT_TRUE(Contains(Execute("wcollisionsetinfo").out, "    HIERARCHY:\n    VISIBILITY FRAMES:\n"));
    prop->InitCollision();
}

TEST_F(DebugCommands, TexturesListedToggledAndPreloaded)
{
    // Every texture with equal wrap or clamp modes, before.
    std::vector<std::pair<kit::Texture*, BkUInt32>> modes;
    // Adds a dictionary's textures to `modes`. A missing dictionary is passed over, and 99 marks a
    // texture whose two modes differ, which the checks below treat apart.
    auto collect = [&modes](kit::TexDictionary* d) {
        if (!d)
            return;
        d->ForAllTextures(
            [](kit::Texture* t, void* m) {
                static_cast<std::vector<std::pair<kit::Texture*, BkUInt32>>*>(m)->emplace_back(
                    t, t->AddressingU() == t->AddressingV() ? t->AddressingU() : 99u);
                return t;
            },
            &modes);
    };
    WTextureManager* textures = WTextureManager::Get();
    collect(textures->GetDefaultDictionary());
    for (auto& [id, context] : textures->GetContexts())
        collect(context.dictionary);
    // Without textures the loops below would pass without having checked anything.
    ASSERT_FALSE(modes.empty());
    const Ran first = Execute("togglewrapclamp");
    EXPECT_TRUE(Contains(first.out, "changed from WRAP to CLAMP\n") || Contains(first.out, "changed from CLAMP to WRAP\n"))
        << first.out;
    // Only textures that wrapped in both directions are checked after the first toggle; each has
    // to clamp now.
    for (auto& [t, mode] : modes)
        if (mode == kit::AddressWrap) {
            EXPECT_EQ(t->AddressingU(), kit::AddressClamp);
        }
    Execute("togglewrapclamp");
    // The second toggle has to restore each texture that had equal modes. Those marked 99 are left
    // out, since their two original modes were not recorded.
    for (auto& [t, mode] : modes)
        if (mode != 99u) {
            EXPECT_EQ(t->AddressingU(), mode);
        }

    // DEFAULT is matched with its case, so "default" is taken as a resource ID that has no
    // dictionary. No parameter and two parameters both list everything. The last line leaves the
    // level's textures preloaded for the release below.
    RunCases({
        {"dumptextures DEFAULT", 0, "DEFAULT TEXTURE DICTIONARY\n--------------------------\n  RwTexDictionary 0x"},
        {"dumptextures default", 0, "  NO TEXTURE DICTIONARY FOR IDRESOURCE default\n", true},
        {"dumptextures", 0, "OTHER TEXTURE DICTIONARIES\n--------------------------\n"},
        {"dumptextures a b", 0, "\nTOTAL TEXTURE SIZE in Ko = "},
        {"preloadtextures", 1, "preloads the textures of the given resource id"},
        {"releasepreloadedtextures a b", 1, "releases textures of the given resource id"},
        {"preloadtextures MISSION01_IN_W3DLEVEL", 0, ""},
    });
    EXPECT_EQ(textures->GetPrecached().count("MISSION01_IN_W3DLEVEL"), 1u);
    const Ran released = Execute("releasepreloadedtextures MISSION01_IN_W3DLEVEL");
    EXPECT_EQ(textures->GetPrecached().count("MISSION01_IN_W3DLEVEL"), 0u) << released.out;

    // One context by its ID: its flags, its outer context and its dictionary.
    ASSERT_FALSE(textures->GetContexts().empty());
    // The ID is copied, so it stays good whatever the command does to the contexts.
    const std::string id = textures->GetContexts().begin()->first;
    const std::string one = Execute("dumptextures " + id).out;
    EXPECT_EQ(one.rfind("  FOR IDRESOURCE " + id + "\n  TO SAVE = ", 0), 0u) << one;
    EXPECT_TRUE(Contains(one, "  PREVIOUS CONTEXT ID ")) << one;
    EXPECT_TRUE(Contains(one, "SIZE in Ko = ")) << one;
}

TEST_F(DebugCommands, PipelinesAnalysedAndSetAsDefaults)
{
    WPipelineManager* manager = WPipelineManager::Get();
    ASSERT_NE(manager, nullptr);
    const std::string usage =
        "syntax:\nfirst param is ATOMIC, SECTOR or MATERIAL or RxPipeline*\n"
        "if ATOMIC, SECTOR or MATERIAL, second param is pipe index or nothing for current default pipeline\n";
    char live[64];
    // The command reads the address as a decimal number but prints it in hexadecimal, hence %lu
    // here and 0x%lx in the expected heading.
    std::snprintf(live, sizeof live, "analyzepipe %lu", W3dDumpAddress(manager->GetSectorPipeline(1)));
    char header[64];
    std::snprintf(header, sizeof header, " RxPipeline 0x%lx analysis\n", W3dDumpAddress(manager->GetSectorPipeline(1)));
    // The default pipeline is a setting of the whole kit, so it is kept here and put back at the
    // end, or later tests would draw with the other one.
    kit::Pipeline* sectorDefault = kit::DefaultWorldSectorPipeline();
    // The joined texts in this table are temporaries, but they live until the whole call ends, so
    // their pointers stay good while the cases run. A bad index still prints its heading before
    // the usage. Address 0 is accepted and gives an empty analysis, while 4096 is refused because
    // no live pipeline is there.
    RunCases({
        {"analyzepipe", 1, usage.c_str()},
        {"analyzepipe ATOMIC 1 2", 1, usage.c_str()},
        {"analyzepipe ATOMIC", 0, "CURRENT DEFAULT ATOMIC INSTANCE PIPELINE\n RxPipeline 0x"},
        {"analyzepipe ATOMIC 4", 1, ("ATOMIC INSTANCE PIPELINE NUMBER 4 OF THE PIPELINE MANAGER\n" + usage).c_str()},
        {"analyzepipe SECTOR -1", 1, "SECTOR INSTANCE PIPELINE NUMBER -1 OF THE PIPELINE MANAGER\nsyntax:\n"},
        {"analyzepipe MATERIAL 2", 0, "MATERIAL RENDER PIPELINE NUMBER 2 OF THE PIPELINE MANAGER\n RxPipeline 0x"},
        {live, 0, header},
        {"analyzepipe 0", 0, " RxPipeline 0x0 analysis\n", true},
        {"analyzepipe 4096", 1, "no live pipeline at that address\nsyntax:\n"},
        {"setdefaultpipeline SECTOR -1", 1,
         "syntax:\nfirst param is ATOMIC, SECTOR or MATERIAL\nsecond param is pipe index\n"},
        {"setdefaultpipeline SECTOR 3", 1, "syntax:\n"},
        {"setdefaultpipeline sector 1", 1, "syntax:\n"},
        {"setdefaultpipeline SECTOR", 1, "syntax:\n"},
        {"setdefaultpipeline SECTOR 1", 0,
         "SETTING SECTOR INSTANCE PIPELINE NUMBER 1 OF THE PIPELINE MANAGER AS DEFAULT\n", true},
    });
    EXPECT_EQ(kit::DefaultWorldSectorPipeline(), manager->GetSectorPipeline(1));
    kit::SetDefaultWorldSectorPipeline(sectorDefault);
}

// Scene commands ------------------------------------------------------------

TEST_F(DebugCommands, CameraRecalledBeforeAnyStoreStandsAtTheOrigin)
{
    // Nothing has been stored yet, so the camera gets an unrotated matrix at the origin: each axis
    // has its 1 in its own component.
    EXPECT_EQ(Execute("recallcampos").out, "camera pos restored\n");
    const kit::Matrix* m = Camera()->GetFrame()->GetLTM();
    EXPECT_NEAR(m->pos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m->pos.y, 0.0f, 1e-4f);
    EXPECT_NEAR(m->pos.z, 0.0f, 1e-4f);
    EXPECT_NEAR(m->right.x, 1.0f, 1e-4f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-4f);
    EXPECT_NEAR(m->at.z, 1.0f, 1e-4f);

    levelview::Placement p;
    p.eye = kit::V3d{120.0f, 80.0f, -40.0f};
    p.heading = 90.0f;
    m_viewer.Place(p);
    EXPECT_EQ(Execute("storecampos").out, "camera pos stored\n");
    // The camera is moved away between store and recall; otherwise a recall that did nothing would
    // pass.
    m_viewer.Place(levelview::Placement{});
    Execute("recallcampos");
    m = Camera()->GetFrame()->GetLTM();
    EXPECT_NEAR(m->pos.x, 120.0f, 1e-3f);
    EXPECT_NEAR(m->pos.z, -40.0f, 1e-3f);
    // A heading of 90 degrees turns the at axis to +x, so the rotation was stored along with the
    // position.
    EXPECT_NEAR(m->at.x, 1.0f, 1e-3f);

    EXPECT_EQ(Execute("focus").out, "nothing picked\n");
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    Execute("focus");
    kit::V3d position;
    prop->GetWorldPosition(&position);
    const kit::Matrix* node = prop->GetFrame()->GetLTM();
    m = Camera()->GetFrame()->GetLTM();
    // The camera stands 1000 units out along the node's at axis and looks back at it, so its own
    // at axis is the node's with the sign turned.
    EXPECT_NEAR(m->pos.x, position.x + 1000.0f * node->at.x, 0.01f);
    EXPECT_NEAR(m->pos.z, position.z + 1000.0f * node->at.z, 0.01f);
    EXPECT_NEAR(m->at.x, -node->at.x, 1e-3f);
    EXPECT_NEAR(m->at.z, -node->at.z, 1e-3f);
}

TEST_F(DebugCommands, SwitchesPrintTheirNewState)
{
    // The first six lines are three switches used twice, so each ends as it began. The last four
    // run once, and three of them are read from the prop below.
    RunCases({
        {"ShowRwFrames", 0, "\tRwFrames displayed\n", true},
        {"ShowRwFrames", 0, "\tRwFrames hiden\n", true},
        {"toggleiteratenodesmode", 0, "iteratenodes is now in add mode\n", true},
        {"toggleiteratenodesmode", 0, "iteratenodes is now in reset mode\n", true},
        {"vorient", 0, "Billboard At Orientation\n", true},
        {"vorient", 0, "Billboard Eye Orientation\n", true},
        {"vanim", 0, "", true},
        {"wireframe", 0, "", true},
        {"bbox", 0, "", true},
        {"collisionset", 0, "", true},
    });
    W3dNode* prop = FirstProp();
    // Nothing is picked here, so these flags show that the three switches reach nodes through the
    // scene and do not need a selection.
    EXPECT_EQ(prop->m_showWireframe, 1);
    EXPECT_EQ(prop->m_showBoundingBox, 1);
    EXPECT_EQ(prop->m_showCollisionSet, 1);
    RunCases({{"wireframe", 0, ""}, {"bbox", 0, ""}, {"collisionset", 0, ""}});
    EXPECT_EQ(prop->m_showWireframe, 0);
}

TEST_F(DebugCommands, IterateNodesWalksTheTreeInPreOrder)
{
    // Pre-order below the root, as the walk defines it.
    std::vector<W3dNode*> order;
    // The lambda calls itself, which needs a declared type such as std::function. Each child is
    // noted before its own children, and the root itself is left out.
    std::function<void(W3dNode*)> walk = [&](W3dNode* n) {
        for (W3dNode* c : n->GetChildren()) {
            order.push_back(c);
            walk(c);
        }
    };
    walk(Root());
    // With three nodes the last one differs from the first two, so starting over can be told apart
    // from an ordinary step.
    ASSERT_GE(order.size(), 3u);

    // With nothing picked the walk starts at the first node. The next call goes on from the picked
    // node and replaces it.
    EXPECT_EQ(Execute("iteratenodes").result, 0);
    ASSERT_EQ(Picked().size(), 1u);
    EXPECT_EQ(PickedNode(0), order[0]);
    Execute("iteratenodes");
    EXPECT_EQ(PickedNode(0), order[1]);

    // The last node wraps round to the first.
    PickOnly(order.back());
    EXPECT_EQ(Execute("iteratenodes").out, "reached the end of scene, starting back from the beginning\n");
    EXPECT_EQ(PickedNode(0), order[0]);

    // A filter by class name, bases included: every light kind is a W3dLight.
    W3dPicker::Instance()->ClearPickedNodes();
    Execute("iteratenodes W3dLight");
    ASSERT_EQ(Picked().size(), 1u);
    EXPECT_TRUE(BkIsKindOf<W3dLight>(PickedNode(0)));
    // The found node's own class has another name, so the match must have come through its base
    // class.
    EXPECT_STRNE(PickedNode(0)->GetClassRecord()->Name(), "W3dLight");
    RunCases({
        {"iteratenodes NoSuchClass", 0, "nothing to iterate\n", true},
        {"iteratenodes w3dlight", 0, "nothing to iterate\n", true},  // case-sensitive
    });
    // Two parameters: no filter.
    W3dPicker::Instance()->ClearPickedNodes();
    Execute("iteratenodes a b");
    EXPECT_EQ(PickedNode(0), order[0]);

    // Add mode: the walk starts after the first entry, and a node found again
    // does not grow the list.
    Execute("toggleiteratenodesmode");
    // The list holds order[0] at this point. The first call adds order[1]; the second starts after
    // order[0] again, finds the same node and leaves the list at two.
    Execute("iteratenodes");
    Execute("iteratenodes");
    EXPECT_EQ(Picked().size(), 2u);
    EXPECT_EQ(PickedNode(1), order[1]);
    Execute("toggleiteratenodesmode");

    // Without a current camera there is no scene to walk, and the command is refused.
    DropCamera();
    RunCases({{"iteratenodes", 1, "no current camera nor scene to iterate through\n"}});
}

TEST_F(DebugCommands, PickedNodesMovedInTheirOwnAxesHiddenAndSpun)
{
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    kit::Frame* frame = prop->GetFrame();
    // The rotation replaces the old matrix and the translation is applied after it, so the node
    // stands at exactly (10, 20, 30) whatever place the level gave it.
    frame->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
    frame->Translate({10, 20, 30}, kit::Combine::Postcombine);
    // The refused lines must not move the node, or the position checked below would be off. The
    // last line moves it 5 units along its own at axis.
    RunCases({
        {"translate 1 2", 1, "wrong paramaters on command line\n"},
        {"rotate 1", 1, "wrong paramaters on command line\n"},
        {"scale", 1, "wrong paramaters on command line\n"},
        {"translate 0 0 5", 0, "", true},
    });
    // +90 degrees about y takes the at axis to +x: the node moved along it.
    const kit::Matrix* m = frame->GetMatrix();
    EXPECT_NEAR(m->pos.x, 15.0f, 1e-3f);
    EXPECT_NEAR(m->pos.z, 30.0f, 1e-3f);
    // The length of the right axis is the node's scale in that direction. The pointer `m` shows
    // the frame's current matrix, so it is not fetched again after each command.
    Execute("scale 2");
    EXPECT_NEAR(std::sqrt(m->right.x * m->right.x + m->right.y * m->right.y + m->right.z * m->right.z), 2.0f, 1e-3f);
    // Ortho brings the axes back to length 1, which the angle measured further down depends on.
    Execute("ortho");
    EXPECT_NEAR(std::sqrt(m->right.x * m->right.x + m->right.y * m->right.y + m->right.z * m->right.z), 1.0f, 1e-3f);

    // Hide flips the enabled state, so the second call shows the node again.
    Execute("hide");
    EXPECT_EQ(prop->m_enabled, 0);
    Execute("hide");
    EXPECT_EQ(prop->m_enabled, 1);

    // Spinning: one degree a scene update; stoprotation leaves other callbacks.
    Execute("launchrotation");
    ASSERT_NE(prop->GetUpdateCallback(), nullptr);
    const kit::V3d before = frame->GetMatrix()->at;
    // Calling the callback by hand stands for one scene update, without drawing a frame.
    prop->GetUpdateCallback()(prop);
    const kit::V3d after = frame->GetMatrix()->at;
    const float cosine = before.x * after.x + before.y * after.y + before.z * after.z;
    // The dot product of two unit vectors is the cosine of the angle between them. Rounding can
    // lift it slightly above 1, where acos gives no number, so it is capped.
    EXPECT_NEAR(std::acos(std::fmin(1.0f, cosine)) * 180.0f / 3.14159265f, 1.0f, 0.05f);
    Execute("stoprotation");
    EXPECT_EQ(prop->GetUpdateCallback(), nullptr);
    // Stoprotation has to recognise its own callback: a foreign one set on the same node stays.
    W3dNodeUpdateCallback other = [](W3dNode*) {};
    prop->SetUpdateCallback(other);
    Execute("stoprotation");
    EXPECT_EQ(prop->GetUpdateCallback(), other);
    prop->SetUpdateCallback(nullptr);
}

TEST_F(DebugCommands, MeshAndLogicalMaterialViewsCutTheIndexToEightBits)
{
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    RunCases({
        {"viewlogicalmaterial", 1, "display picked dff polygon logical material with index in param"},
        {"viewlogicalmaterial 300", 0, ""},
    });
    // The index is kept as a signed 8-bit number: 300 becomes 300 - 256 = 44, and 200 becomes 200
    // - 256 = -56.
    EXPECT_EQ(prop->m_logicalMaterial, 44);
    Execute("viewlogicalmaterial 200");
    EXPECT_EQ(prop->m_logicalMaterial, -56);

    Execute("viewmesh");
    EXPECT_EQ(prop->m_showMesh, 1);
    Execute("cyclemesh");
    Execute("viewmesh");
    EXPECT_EQ(prop->m_showMesh, 0);

    W3dLevel* level = m_viewer.GetLevel();
    // The refused line comes first and must not switch the view on. Index 257 is cut to 257 - 256
    // = 1, which is why asking for index 1 at the end counts as the same index.
    RunCases({
        {"viewbsplogicalmaterial 1 2", 1, "display bsp polygon logical material with index in param"},
        {"viewbsplogicalmaterial 257", 0, ""},
        {"viewbspmesh", 0, ""},
        {"cyclebspmesh", 0, ""},
        {"cyclebspmeshsector", 0, ""},
    });
    EXPECT_EQ(level->GetLogicalMaterialIndex(), 1);
    EXPECT_EQ(level->IsViewingBspMesh(), 1);
    Execute("viewbspmesh");
    EXPECT_EQ(level->IsViewingBspMesh(), 0);
    Execute("viewbsplogicalmaterial 1");  // the same index again: off
    EXPECT_EQ(level->IsViewingBspLogicalMaterial(), 0);
}

TEST_F(DebugCommands, MaterialsAndGeometryFlagsOfThePickedNodes)
{
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    kit::Atomic* atomic = nullptr;
    // Stores the first atomic through the untyped pointer and returns 0, where the counting
    // callback in FirstProp returns 1.
    prop->ForAllAtomics([](W3dNode*, kit::Atomic* a, void* out) { return *static_cast<kit::Atomic**>(out) = a, 0; },
                        &atomic);
    ASSERT_NE(atomic, nullptr);
    kit::Geometry* geometry = atomic->GetGeometry();
    kit::Material* material = geometry->GetMaterial(0);
    const BkUInt32 flags = geometry->GetFlags();

    // Four numbers are needed, so the line with three is refused. Red 300 is cut to 44. The flag
    // name is matched with its case, so the version in small letters only gets the list of names.
    RunCases({
        {"forcematerial 300 0 0", 1, "forces the materials of the selected nodes"},
        {"forcematerial 300 0 0 255", 0, ""},
        {"togglegeometryflag rpgeometrytextured", 1,
         "you must specify a flag to toggle\navailable flags are\n\trpGEOMETRYTEXTURED\n\trpGEOMETRYPRELIT\n"
         "\trpGEOMETRYNORMALS\n\trpGEOMETRYLIGHT\n\trpGEOMETRYTRISTRIP\n\trpGEOMETRYMODULATEMATERIALCOLOR\n"},
        {"togglegeometryflag", 1, "you must specify a flag to toggle\n"},
    });
    EXPECT_EQ(material->GetColor().r, 44);
    EXPECT_EQ(material->GetColor().a, 255);

    const std::string first = Execute("togglegeometryflag rpGEOMETRYMODULATEMATERIALCOLOR").out;
    const std::string second = Execute("togglegeometryflag rpGEOMETRYMODULATEMATERIALCOLOR").out;
    const std::string head = "Processing picked node:\n  for its atomics, changing the rpGEOMETRYMODULATEMATERIALCOLOR flag to:\n";
    // The starting state depends on the model, so the expected words are chosen from the flags
    // read before: a set flag prints FALSE first and then TRUE.
    const bool wasSet = flags & kit::GeometryModulateMaterialColor;
    EXPECT_TRUE(Contains(first, head + (wasSet ? "    FALSE\n" : "    TRUE\n"))) << first;
    EXPECT_TRUE(Contains(second, head + (wasSet ? "    TRUE\n" : "    FALSE\n"))) << second;
    // Two toggles cancel out, and all flags are compared, so a change to any other bit would show
    // as well.
    EXPECT_EQ(geometry->GetFlags(), flags);

    W3dMaterialData* data = W3dGetMaterialData(material);
    ASSERT_NE(data, nullptr);
    const BkUInt32 doubleSided = data->flags & kW3dMaterialDoubleSided;
    const std::string toggled = Execute("toggledoublesided").out;
    EXPECT_EQ(toggled.rfind("processing node:\n  processing geometry - for each of its materials, flag changes to:\n", 0),
              0u)
        << toggled;
    // Only the double-sided bit is looked at; the first toggle has to change it and the second has
    // to bring it back.
    EXPECT_NE(data->flags & kW3dMaterialDoubleSided, doubleSided);
    Execute("toggledoublesided");
    EXPECT_EQ(data->flags & kW3dMaterialDoubleSided, doubleSided);
}

TEST_F(DebugCommands, ClumpsSavedToAKitStream)
{
    PickOnly(FirstProp());
    const std::string absolute = (fs::current_path().parent_path() / "absolute.dff").string();
    const std::string absoluteLine = "saveclumps " + absolute;
    // A line without a name and one into a missing folder are both refused, while the two paths
    // outside the working folder are accepted.
    RunCases({
        {"saveclumps", 1, "missing filename argument\n"},
        {"saveclumps clumps.dff", 0, "wrote clump "},
        {"saveclumps nosuchfolder/clumps.dff", 1, "unable to open RwStream nosuchfolder/clumps.dff for writing\n"},
        // The developer's line says where the file goes, outside the working
        // folder too (here the scratch folder holding it).
        {"saveclumps ../outside.dff", 0, "wrote clump "},
        {absoluteLine.c_str(), 0, "wrote clump "},
    });
    EXPECT_GT(fs::file_size("../outside.dff"), 0u);
    EXPECT_GT(fs::file_size(absolute), 0u);
    EXPECT_GT(fs::file_size("clumps.dff"), 0u);
    // The file is complete under its final name and no temporary one is left beside it.
    EXPECT_FALSE(fs::exists("clumps.dff.tmp"));
}

TEST_F(DebugCommands, NodesVanishAndAreSummonedAgain)
{
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    ASSERT_EQ(prop->GetParent(), Root());
    Execute("vanish");
    EXPECT_EQ(prop->GetParent(), nullptr);
    // Entries of destroyed nodes drop out of the picked list, so this also shows that the prop
    // outlives its removal from the scene.
    EXPECT_EQ(Picked().size(), 1u) << "the node stays picked";
    // The node has no parent any more; vanishing it a second time is accepted and does nothing.
    EXPECT_EQ(Execute("vanish").result, 0);

    Execute("removealllights");
    for (W3dNode* child : Root()->GetChildren())
        EXPECT_FALSE(BkIsKindOf<W3dLight>(child));
    Execute("removeallnodes");
    ASSERT_EQ(Root()->GetChildren().size(), 1u) << "the current camera stays";
    EXPECT_EQ(Root()->GetChildren()[0], Camera());

    // The refusals are tried in order of how far the command gets: no ID, an ID that does not
    // load, and a resource that loads but is no node. The checks after the table show that none of
    // them added a child.
    RunCases({
        {"summon", 1, "wrong paramaters on command line\n"},
        {"summon NOTHING_W3DOBJECT", 1, "error loading NOTHING_W3DOBJECT\n"},
        {"summon MISSION01_IN_W3DSKY", 1, "error MISSION01_IN_W3DSKY is not a W3dNode\n"},
        // The crate as the level places it (its textures' dictionary made by the level's load).
        {"summon MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", 0, "MISSION01_CRATE_W3DCOLLIDEABLEOBJECT successfully loaded\n",
         true},
    });
    ASSERT_EQ(Root()->GetChildren().size(), 2u);
    // New nodes go to the end of the children, after the camera, the only child left.
    W3dNode* crate = Root()->GetChildren()[1];
    EXPECT_EQ(Picked().back().Object(), crate);
    // 500 units in front of the camera, facing it.
    const kit::Matrix* eye = Camera()->GetFrame()->GetLTM();
    kit::V3d at;
    crate->GetWorldPosition(&at);
    EXPECT_NEAR(at.x, eye->pos.x + 500.0f * eye->at.x, 0.05f);
    EXPECT_NEAR(at.z, eye->pos.z + 500.0f * eye->at.z, 0.05f);
    const kit::Matrix* m = crate->GetFrame()->GetLTM();
    // A negative dot product means that the two at axes point against each other, so the crate
    // faces the camera.
    EXPECT_LT(m->at.x * eye->at.x + m->at.z * eye->at.z, 0.0f);
}

// A camera hung below another node (a rig) stays with every node it hangs
// below; their other children go, and summon works afterwards.
TEST_F(DebugCommands, RemovalsKeepTheNodesTheCameraHangsBelow)
{
    W3dNode* prop = FirstProp();
    ASSERT_NE(prop, nullptr);
    W3dCamera* camera = Camera();
    // The extra reference keeps the camera alive between the two parents; it is given back once
    // the new parent holds it.
    BkRefCounted::AddRef(camera);
    Root()->RemoveChild(camera);
    prop->AddChild(camera);
    BkRefCounted::Release(camera);

    Execute("removealllights");
    ASSERT_EQ(camera->GetParent(), prop);
    ASSERT_EQ(prop->GetParent(), Root());
    Execute("removeallnodes");
    ASSERT_EQ(camera->GetParent(), prop) << "the camera stays where it hangs";
    ASSERT_EQ(prop->GetParent(), Root());
    // The prop is spared only because the camera hangs below it. The root's other children are
    // gone.
    EXPECT_EQ(Root()->GetChildren(), std::vector<W3dNode*>{prop});
    EXPECT_EQ(prop->GetChildren(), std::vector<W3dNode*>{camera});
    RunCases({
        {"summon MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", 0, "MISSION01_CRATE_W3DCOLLIDEABLEOBJECT successfully loaded\n",
         true},
    });
    // The prop that carries the camera and the new crate, which is added to the root and not below
    // the camera's parent.
    EXPECT_EQ(Root()->GetChildren().size(), 2u);
}

// A camera without a frame (its kit camera lost it): the summons print what
// is missing and add nothing.
TEST_F(DebugCommands, SummonsWithoutACameraFramePrintWhatIsMissing)
{
    kit::Camera* kitCamera = Camera()->GetKitCamera();
    ASSERT_NE(kitCamera, nullptr);
    // Kept so that the camera can be given its frame back before the viewer is closed.
    kit::Frame* frame = kitCamera->GetFrame();
    kitCamera->SetFrame(nullptr);
    const size_t children = Root()->GetChildren().size();
    // Both summons name things that load in other tests, so the missing frame alone makes them
    // fail. Storecampos prints the same message but still counts as done.
    RunCases({
        {"summon MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", 1, "the current camera has no frame\n"},
        {"summonbillboard FRAMERATEWARNING_TEX", 1, "the current camera has no frame\n"},
        {"storecampos", 0, "the current camera has no frame\n", true},
    });
    EXPECT_EQ(Root()->GetChildren().size(), children) << "nothing added";
    kitCamera->SetFrame(frame);
}

TEST_F(DebugCommands, BillboardSummonedOnTheGroundInFrontOfTheCamera)
{
    // Something else is picked first, so the check below can show that the billboard replaces the
    // selection and does not join it.
    PickOnly(FirstProp());
    const size_t children = Root()->GetChildren().size();
    RunCases({
        {"summonbillboard", 1, "wrong paramaters on command line\n"},
        {"summonbillboard NO_SUCH_TEX", 1, "unable to laod the texture\n"},
        {"summonbillboard FRAMERATEWARNING_TEX", 0, "successfully added\n", true},
    });
    // Three lines ran but just one child was added, so the two refused ones left nothing half made
    // in the scene.
    ASSERT_EQ(Root()->GetChildren().size(), children + 1) << "the failed summon added nothing";
    auto* billboard = BkCast<W3dBillboard>(Root()->GetChildren().back());
    ASSERT_NE(billboard, nullptr);
    ASSERT_EQ(Picked().size(), 1u) << "the billboard alone is picked";
    EXPECT_EQ(PickedNode(0), billboard);
    const kit::Matrix* eye = Camera()->GetFrame()->GetLTM();
    const kit::Matrix* m = billboard->GetFrame()->GetMatrix();
    EXPECT_NEAR(m->pos.x, eye->pos.x + 500.0f * eye->at.x, 0.05f);
    EXPECT_NEAR(m->pos.z, eye->pos.z + 500.0f * eye->at.z, 0.05f);
    // The courtyard's ground is at height 0 there.
    EXPECT_NEAR(m->pos.y, 25.0f, 0.5f);
}

// Vanishing a picked node that holds the only reference of another picked
// node destroys both during the walk; the second entry is skipped.
TEST_F(DebugCommands, NodesDestroyedDuringTheWalkAreSkipped)
{
    W3dPicker::Instance()->ClearPickedNodes();
    // In reset mode the second summon would replace the first in the list, and the walk would
    // never meet a destroyed entry.
    Execute("toggleiteratenodesmode");  // add mode keeps both summoned nodes picked
    Execute("summon MISSION01_CRATE_W3DCOLLIDEABLEOBJECT");
    Execute("summon MISSION01_BARREL_W3DOBJECT");
    Execute("toggleiteratenodesmode");
    ASSERT_EQ(Picked().size(), 2u);
    W3dNode* crate = PickedNode(0);
    W3dNode* barrel = PickedNode(1);
    // Removing the barrel from the root gives up the root's reference, which would destroy it
    // before the crate can take it. After the release the crate alone keeps it alive.
    BkRefCounted::AddRef(barrel);
    Root()->RemoveChild(barrel);
    crate->AddChild(barrel);
    BkRefCounted::Release(barrel);
    // Once this has run, `crate` and `barrel` point to destroyed nodes and must not be used.
    const Ran run = Execute("vanish");
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(Picked().empty()) << "both nodes are gone";
    // The command also has to cope with the now empty list.
    EXPECT_EQ(Execute("hide").result, 0);
}

TEST_F(DebugCommands, NothingCurrentPrintsWhatIsMissing)
{
    W3dNode* prop = FirstProp();
    PickOnly(prop);
    DropCamera();
    // Most commands count as done and only print the message; shoot and summon are refused and add
    // their help. Levelinfo stays silent.
    RunCases({
        {"fog 1", 0, "no current camera\n", true},
        {"fogcolor", 0, "no current camera\n", true},
        {"camerafarclip 5", 0, "no current camera\n", true},
        {"levelinfo", 0, "", true},
        {"shoot a.bmp", 1, "The current camera is not valid!\n"},
        {"levelstats", 0, "no current camera\n", true},
        {"wireframe", 0, "no current camera\n", true},
        {"summon MISSION01_CRATE_W3DOBJECT", 1, "no current camera\n"},
        {"storecampos", 0, "no current camera\n", true},
        {"recallcampos", 0, "no current camera\n", true},
        {"focus", 0, "no current camera\n", true},
        {"removeallnodes", 0, "no current camera\n", true},
        {"viewbspmesh", 0, "no current camera\n", true},
        {"viewbsplogicalmaterial 3", 0, "no current camera\n", true},
    });
    EXPECT_FALSE(fs::exists("a.bmp"));
    // The picked nodes are still worked on without a camera.
    Execute("hide");
    EXPECT_EQ(prop->m_enabled, 0);
    Execute("hide");

    // A camera outside any scene.
    WRenderer::Get()->SetCurrentCamera(BkRef(Camera()));
    // Kept before the removal, because Root() asks the camera for its scene and cannot find the
    // way back afterwards.
    W3dNode* root = Root();
    root->RemoveChild(Camera());
    RunCases({
        {"levelstats", 0, "the current camera is in no scene\n", true},
        {"bbox", 0, "the current camera is in no scene\n", true},
    });
    // The camera is hung back so that TearDown closes the viewer with its scene as it was.
    root->AddChild(Camera());
}

}  // namespace

int main(int argc, char** argv)
{
    // Googletest takes its own options out of the arguments first, so what is left at index 1 is
    // the game folder.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_debugcommands <game folder>\n");
        return 2;
    }
    // A scratch copy of the game folder: texture dictionaries, screenshots
    // and saved clumps land in it.
    const fs::path game = fs::absolute(argv[1]);
    // The process number in the name keeps two runs at the same time from sharing a folder.
    const fs::path scratch = fs::temp_directory_path() / ("debugcommands_test." + std::to_string(getpid()));
    std::error_code ec;
    // Clears what an earlier run with the same number may have left. With an error code passed, a
    // failure here does not throw.
    fs::remove_all(scratch, ec);
    // The game files go one level down, so that the tests which write to the parent folder still
    // stay inside the scratch folder.
    fs::create_directories(scratch / "work");
    fs::copy(game / "resource.dat", scratch / "work" / "resource.dat");
    fs::copy(game / "levels", scratch / "work" / "levels", fs::copy_options::recursive);
    // Fonts and hud may be missing: their errors go into `ec` and are ignored. The archive and the
    // levels are copied without one, so their absence throws and ends the run.
    fs::copy(game / "fonts", scratch / "work" / "fonts", fs::copy_options::recursive, ec);
    fs::copy(game / "hud", scratch / "work" / "hud", fs::copy_options::recursive, ec);
    // The tests and the commands use relative names, so the change has to come before any test
    // runs.
    fs::current_path(scratch / "work");
    const int result = RUN_ALL_TESTS();
    // The scratch folder is left before it is deleted.
    fs::current_path(game);
    fs::remove_all(scratch, ec);
    return result;
}
