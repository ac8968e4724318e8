// Renders the main menu's portrait of the sample hero with the engine: the
// character (ID_VAREK_PRS, standing) in the first sample level's courtyard,
// seen from the front at chest height on the headless device, the frame read
// back from the viewport and written as ID_MAINMENU_VAREK_TEX, fading to black
// towards its right edge, where the menus stand.
//
//     keth_portraitgen <game folder> [<output folder>]
//
// reads the characters and the level from the game folder (their generators
// run first) and writes <output folder>/portrait.bmp and
// <output folder>/portrait.dat, its resource description; the output folder
// is <game folder>/portrait by default. Both are renamed into place only
// once both are written.
#include "imagefile.h"
#include "levelview.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The share of the rendered colour kept at x (0 to 1 across the portrait):
// the menus over the portrait (the main menu's and the stage menu's, at 0.7
// across a screen whose left 0.75 the portrait covers) stand on black, so
// the portrait fades out before them, from 0.82 to 0.92 of its width.
float PortraitFade(float x) { return std::fmin(1.0f, std::fmax(0.0f, (0.92f - x) / 0.1f)); }

}  // namespace

namespace {

// Square: the main menu shows it 0.75 of the screen wide and as high.
constexpr int32_t kSize = 512;
constexpr const char* kLevel = "MISSION01_IN_W3DLEVEL";

// The hero stands in the courtyard facing south-east; the camera looks at
// him from in front and a little to one side, at shoulder height, slightly
// down.
constexpr float kHeading = 225.0f;
constexpr float kDistance = 115.0f;
constexpr float kAside = 40.0f;  // degrees from straight in front: clear of the lamp post

int Fail(const std::string& what)
{
    std::fprintf(stderr, "keth_portraitgen: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: keth_portraitgen <game folder> [<output folder>]\n");
        return 1;
    }
    namespace fs = std::filesystem;
    const fs::path game = fs::absolute(argv[1]);
    const fs::path out = argc == 3 ? fs::absolute(argv[2]) : game / "portrait";
    std::error_code ec;
    fs::create_directories(out, ec);
    fs::current_path(game, ec);
    if (ec)
        return Fail("no game folder " + game.string());

    // Drawn off screen by the software rasteriser, on any machine.
    setenv("VANTREL_HOST", "headless", 1);
    host::Backend& host = host::Get();
    if (!host.CreateMainWindow("portrait", kSize, kSize, false))
        return Fail("no window");
    kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());

    levelview::Viewer viewer;
    std::string error;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    if (viewer.Open(kSize, kSize, &error, {"levels/levels.dat", "characters/characters.dat"}) &&
        viewer.LoadLevel(kLevel, &error)) {
        levelview::CharacterPlacement hero;
        hero.object = "ID_VAREK_PRS";
        hero.animations = {"ID_VAREK_USTR_STAND_ANM"};
        hero.position = kit::V3d{600.0f, 0.0f, 500.0f};
        hero.heading = kHeading;
        if (viewer.AddCharacter(hero, &error)) {
            constexpr float kDegrees = 3.14159265f / 180.0f;
            const float toCamera = (kHeading + kAside) * kDegrees;
            levelview::Placement view;
            view.eye = kit::V3d{hero.position.x + kDistance * std::sin(toCamera), 160.0f,
                                hero.position.z + kDistance * std::cos(toCamera)};
            view.heading = kHeading + kAside + 180.0f;
            view.pitch = -6.0f;
            viewer.Place(view);
            // A moment into the standing animation, so that the pose is set.
            viewer.Advance(0.5f);
            viewer.Frame();
            pixels = viewer.ReadPixels(&width, &height);
            if (width != kSize || height != kSize)
                error = "the frame could not be read back";
        }
    }
    viewer.Close();
    kit::RemoveDevice();
    host.DestroyMainWindow();
    if (width != kSize || height != kSize)
        return Fail(error);

    fileset::FileSet files;
    const bool ok = imagefile::AddBmp(&files, (out / "portrait.bmp").string(), kSize, kSize,
                                      [&](int x, int y) {
                                          const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
                                          const float keep = PortraitFade((float(x) + 0.5f) / float(kSize));
                                          return imagefile::Pixel{uint8_t(float(p[0]) * keep),
                                                                  uint8_t(float(p[1]) * keep),
                                                                  uint8_t(float(p[2]) * keep), 255};
                                      }) &&
                    files.Add((out / "portrait.dat").string(), std::string("ID_MAINMENU_VAREK_TEX portrait\\portrait.bmp 0\n")) &&
                    files.Commit();
    if (!ok)
        return Fail(files.Error());
    std::printf("%s: portrait written\n", argv[1]);
    return 0;
}
