// The front-end pictures of the generated game folder, found through its
// resource descriptions and read back with the kit's BMP reader: each has the
// size that keeps the aspect of its place on the screen, a clear ground where
// it is drawn over other pictures and an opaque one where it covers the
// screen, and shows what it is meant to.
#include "kit/engine.h"
#include "kit/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

const std::string kGame = KETH_GAME_DIR;

// The file of each described resource ID of the game folder's resource.dat.
std::map<std::string, std::string> Descriptions()
{
    std::map<std::string, std::string> files;
    std::ifstream in(kGame + "/resource.dat");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string id, path, offset;
        if (words >> id >> path >> offset && id[0] != '#') {
            std::replace(path.begin(), path.end(), '\\', '/');
            files[id] = kGame + "/" + path;
        }
    }
    return files;
}

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba At(const kit::Image* image, int x, int y)
{
    const uint8_t* p = image->Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Pixels of the image matching `match`.
int Count(const kit::Image* image, const std::function<bool(const Rgba&)>& match)
{
    int n = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x)
            n += match(At(image, x, y)) ? 1 : 0;
    return n;
}

bool Gold(const Rgba& p)
{
    return p.a > 200 && p.r > 200 && p.g > 110 && p.b < 120;
}

struct Expected {
    const char* id;
    int width;
    int height;
    bool clearCorners;  // drawn over other pictures: clear where it shows nothing
    std::function<bool(const kit::Image*)> shows;
    const char* what;
};

class FrontendPictures : public testing::Test {
protected:
    static void SetUpTestSuite() { kit::Init(nullptr, 0); }
    static void TearDownTestSuite() { kit::Terminate(); }
};

TEST_F(FrontendPictures, EachHasItsSizeItsGroundAndItsSubject)
{
    const std::map<std::string, std::string> files = Descriptions();
    auto share = [](const kit::Image* image, const std::function<bool(const Rgba&)>& match) {
        return double(Count(image, match)) / double(image->Width() * image->Height());
    };
    const Expected expected[] = {
        {"ID_INTRO_LOGO_ZARIT_TEX", 256, 192, true,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.a > 200 && p.b > p.r + 40; }) > 0.15; },
         "a blue disc"},
        {"ID_INTRO_LOGO_TKV_TEX", 512, 96, true,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.a > 200 && p.r > 180 && p.b > 180; }) > 0.01; },
         "silver"},
        {"ID_INTRO_LOGO_KETH_TEX", 512, 192, true, [&](const kit::Image* i) { return share(i, Gold) > 0.1; },
         "gold lettering"},
        {"ID_KETH_BACKGROUND_TEX", 512, 216, true, [&](const kit::Image* i) { return share(i, Gold) > 0.08; },
         "gold lettering"},
        // Key caps: 4:3, a light face with a dark symbol on it.
        {"ID_BC_THEME_BACK_PC_TEX", 64, 48, true,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.a > 200 && p.r < 60 && p.g < 60; }) > 0.03; },
         "a dark symbol"},
        {"ID_BC_THEME_SELECT_PC_TEX", 64, 48, true,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.a > 200 && p.r < 60 && p.g < 60; }) > 0.03; },
         "a dark symbol"},
        {"ID_CIRCLE_BUTTON_TEX", 64, 48, true,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.a > 200 && p.r < 60 && p.g < 60; }) > 0.03; },
         "a dark symbol"},
        {"ID_GAMEOVER_BACKGROUND_TEX", 512, 512, false,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.r > 150 && p.g < 80; }) > 0.05; },
         "a red sun"},
        {"ID_VICTORY_BACKGROUND_TEX", 512, 512, false,
         [&](const kit::Image* i) { return share(i, [](const Rgba& p) { return p.r > 240 && p.g > 200; }) > 0.01; },
         "a bright sun"},
        // The hero's red shirt in the middle of the portrait.
        {"ID_MAINMENU_VAREK_TEX", 512, 512, false,
         [&](const kit::Image* i) {
             int shirt = 0;
             for (int y = 200; y < 400; ++y)
                 for (int x = 150; x < 350; ++x) {
                     const Rgba p = At(i, x, y);
                     shirt += p.r > 90 && p.g < 60 && p.b < 60 ? 1 : 0;
                 }
             return shirt > 4000;
         },
         "the hero's shirt"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const auto file = files.find(e.id);
        ASSERT_NE(file, files.end()) << "not described";
        kit::Image* image = kit::ImageReadBmp(file->second.c_str());
        ASSERT_NE(image, nullptr) << file->second;
        EXPECT_EQ(image->Width(), e.width);
        EXPECT_EQ(image->Height(), e.height);
        ASSERT_EQ(image->Depth(), 32);
        const int w = image->Width() - 1, h = image->Height() - 1;
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{0, h}, std::pair{w, h}})
            EXPECT_EQ(At(image, x, y).a, e.clearCorners ? 0 : 255) << "corner " << x << ", " << y;
        if (!e.clearCorners) {
            EXPECT_EQ(Count(image, [](const Rgba& p) { return p.a != 255; }), 0) << "not opaque";
        }
        EXPECT_TRUE(e.shows(image)) << "does not show " << e.what;
        image->Destroy();
    }
    // The game-over music is described beside them.
    EXPECT_NE(files.find("ID_GAMEOVER_MUSIC_S2DSB"), files.end());
}

}  // namespace
