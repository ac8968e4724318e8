// Writes the sample game's HUD pictures into <game folder>/hud/ and their
// resource descriptions into <game folder>/hud/hud.dat:
//     FRAMERATEWARNING_TEX  the frame-rate warning icon, a red warning
//                           triangle with an exclamation mark.
//     ID_BLACK_BACKGROUND_TEX  opaque black, the menus' and the loading
//                           screen's background.
//     ID_LOADING_TEX        the loading screen's sign: a gold frame around
//                           a row of gold blocks.
//     ID_LOADING_PICTURE_TEX  the loading screen's picture: the sign's strip
//                           over its upper 80 %, clear under it, where the
//                           loading text begins.
//   and the in-game HUD's and the stage boards' pictures (the table
//   kHudPictures below): the life and water bars, their back bars and
//   frames, the weapon, action, neutralise and micro-manual icons, the
//   message box, the inventory board's bands, frame and arrows, the
//   cinematic strips, the objectives board's background, and the lock
//   reticle's three pieces and the lock candidates' marker.
//
//     keth_hudgen <game folder>
#include "imagefile.h"

#include "kit/engine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>

namespace {

// Anti-aliased coverage of a point by the icon's shapes, in [0, 1] units
// (y down): the triangle's border, its face, the mark.
imagefile::Pixel WarningIcon(float u, float v)
{
    // Signed distances to the triangle's three edges (positive inside).
    auto edge = [&](float ax, float ay, float bx, float by) {
        const float nx = by - ay, ny = ax - bx;
        const float length = std::sqrt(nx * nx + ny * ny);
        return ((u - ax) * nx + (v - ay) * ny) / length;
    };
    const float inside = std::fmin(edge(0.5f, 0.06f, 0.04f, 0.92f),
                                   std::fmin(edge(0.04f, 0.92f, 0.96f, 0.92f), edge(0.96f, 0.92f, 0.5f, 0.06f)));
    const bool bar = std::fabs(u - 0.5f) < 0.055f && v > 0.32f && v < 0.68f;
    const bool dot = std::hypot(u - 0.5f, v - 0.79f) < 0.06f;
    imagefile::Pixel p{0, 0, 0, 0};
    if (inside <= 0.0f)
        return p;
    if (inside < 0.07f)
        return {200, 20, 20, 255};  // the red border
    if (bar || dot)
        return {20, 20, 20, 255};
    return {250, 210, 40, 255};  // the yellow face
}

// The loading sign at (u, v) in [0, 1] (y down): a gold frame and eight
// blocks of decreasing brightness inside it.
imagefile::Pixel LoadingSign(float u, float v)
{
    const imagefile::Pixel gold{218, 181, 71, 255};
    const bool frame = u < 0.02f || u > 0.98f || v < 0.08f || v > 0.92f;
    if (frame)
        return gold;
    if (v < 0.25f || v > 0.75f)
        return {0, 0, 0, 0};
    const float slot = u * 8.0f;
    const int block = int(slot);
    if (slot - float(block) < 0.15f || slot - float(block) > 0.85f)
        return {0, 0, 0, 0};
    const unsigned char alpha = static_cast<unsigned char>(255 - block * 25);
    return {gold.r, gold.g, gold.b, alpha};
}

// The loading screen's picture (shown 1.0 x 0.333 of the screen from y 0.1,
// with the loading text from y 0.4 below it): the sign's strip in its upper
// 80 %, clear below, so that the text never runs over its border.
imagefile::Pixel LoadingPicture(float u, float v)
{
    constexpr float kStrip = 0.8f;
    return v < kStrip ? LoadingSign(u, v / kStrip) : imagefile::Pixel{0, 0, 0, 0};
}

using imagefile::Pixel;

// A horizontal bar: the colour brightening towards the top, soft at the ends.
Pixel Bar(float u, float v, Pixel colour)
{
    const float shade = 0.65f + 0.35f * (1.0f - v);
    return {uint8_t(colour.r * shade), uint8_t(colour.g * shade), uint8_t(colour.b * shade), colour.a};
}

// A frame of the gold colour around a clear inside.
Pixel Frame(float u, float v, float border)
{
    const bool edge = u < border || u > 1.0f - border || v < border * 4.0f || v > 1.0f - border * 4.0f;
    return edge ? Pixel{218, 181, 71, 255} : Pixel{0, 0, 0, 0};
}

// A disc icon: a dark round plate with a gold rim and a mark inside.
Pixel Icon(float u, float v, bool (*mark)(float, float))
{
    const float r = std::hypot(u - 0.5f, v - 0.5f);
    if (r > 0.48f)
        return {0, 0, 0, 0};
    if (r > 0.42f)
        return {218, 181, 71, 255};
    if (mark(u, v))
        return {245, 235, 200, 255};
    return {30, 30, 40, 200};
}

// The disc icon kept round on a 4:3 screen in a box `stretch` times as wide
// (in pixels) as it is high, its centre at `centreU` across the box: the rest
// of the box is clear.
Pixel RoundIcon(float u, float v, bool (*mark)(float, float), float stretch, float centreU)
{
    const float square = 0.5f + (u - centreU) * stretch;
    if (square < 0.0f || square > 1.0f)
        return {0, 0, 0, 0};
    return Icon(square, v, mark);
}

// The contextual icons' marks are shapes, not letters (a bar or a cross
// reads as a pad's button letter): the action a triangle pointing ahead, the
// neutralisation a diamond. The label beside them names the key.
bool ActionMark(float u, float v) { return u > 0.36f && u < 0.7f && std::fabs(v - 0.5f) < (0.7f - u) * 0.6f; }
bool DiamondMark(float u, float v) { return std::fabs(u - 0.5f) + std::fabs(v - 0.5f) < 0.22f; }
bool BookMark(float u, float v) { return (std::fabs(v - 0.5f) < 0.2f && std::fabs(u - 0.5f) < 0.22f) && std::fabs(u - 0.5f) > 0.03f; }

// A pistol's side view in gold on clear.
Pixel Pistol(float u, float v)
{
    const bool barrel = u > 0.15f && u < 0.9f && v > 0.3f && v < 0.5f;
    const bool grip = u > 0.2f && u < 0.4f && v >= 0.5f && v < 0.85f && (u - 0.2f) > (v - 0.5f) * 0.3f;
    return barrel || grip ? Pixel{218, 181, 71, 255} : Pixel{0, 0, 0, 0};
}

// A translucent dark panel with a gold line along the edge at `edge`
// (0 top, 1 bottom, anything else none).
Pixel Panel(float u, float v, int edge, uint8_t alpha)
{
    const bool line = (edge == 0 && v < 0.06f) || (edge == 1 && v > 0.94f);
    return line ? Pixel{218, 181, 71, 255} : Pixel{10, 12, 20, alpha};
}

// An arrow head pointing left (`left`) or right, brighter when `on`.
Pixel Arrow(float u, float v, bool left, bool on)
{
    const float x = left ? 1.0f - u : u;  // the tip at x = 0.8
    const bool inside = x > 0.25f && x < 0.8f && std::fabs(v - 0.5f) < (0.8f - x) * 0.8f;
    if (!inside)
        return {0, 0, 0, 0};
    return on ? Pixel{255, 240, 160, 255} : Pixel{160, 130, 50, 220};
}

// The lock reticle's pieces in red on clear: above the target a notch
// pointing down at it, below it two corner brackets; over the other
// candidates a small marker pointing down.
constexpr Pixel kReticleRed{235, 50, 30, 230};
Pixel ReticleNotch(float u, float v)
{
    const float half = (1.0f - v) * 0.5f, x = std::fabs(u - 0.5f);
    return x < half && x > half - 0.16f && v > 0.1f ? kReticleRed : Pixel{0, 0, 0, 0};
}
Pixel ReticleCorner(float u, float v, bool left)
{
    const float x = left ? u : 1.0f - u;
    const bool upright = x < 0.16f && v > 0.2f, foot = v > 0.84f && x < 0.8f;
    return upright || foot ? kReticleRed : Pixel{0, 0, 0, 0};
}
Pixel CandidateMarker(float u, float v)
{
    return std::fabs(u - 0.5f) < (1.0f - v) * 0.4f && v > 0.2f ? Pixel{245, 235, 200, 200} : Pixel{0, 0, 0, 0};
}

struct Picture {
    const char* id;
    const char* file;
    int width, height;
    std::function<Pixel(float u, float v)> pixel;
};

const Picture kHudPictures[] = {
    {"ID_LIFE_TEX", "life.bmp", 128, 16, [](float u, float v) { return Bar(u, v, {230, 40, 30, 255}); }},
    {"ID_LIFE_BACK_TEX", "lifeback.bmp", 128, 16, [](float u, float v) { return Bar(u, v, {250, 220, 200, 170}); }},
    {"ID_LIFE_BORDER_TEX", "lifeborder.bmp", 128, 16, [](float u, float v) { return Frame(u, v, 0.012f); }},
    {"ID_WATER_TEX", "water.bmp", 128, 16, [](float u, float v) { return Bar(u, v, {40, 120, 240, 255}); }},
    {"ID_WATER_BACK_TEX", "waterback.bmp", 128, 16, [](float u, float v) { return Bar(u, v, {200, 225, 255, 170}); }},
    {"ID_WATER_BORDER_TEX", "waterborder.bmp", 128, 16, [](float u, float v) { return Frame(u, v, 0.012f); }},
    {"ID_WEAPON_VEXEL_TEX", "weaponvexel.bmp", 64, 64, Pistol},
    {"ID_CTXT_ACTION_TEX", "ctxtaction.bmp", 64, 64, [](float u, float v) { return Icon(u, v, ActionMark); }},
    {"ID_CTXT_ACTION_NEUTRALISE_TEX", "ctxtneutralise.bmp", 64, 64,
     [](float u, float v) { return Icon(u, v, DiamondMark); }},
    // Shown 0.15 x 0.075 of the screen at x 0.05, left of the log lines,
    // which start at x 0.17: the disc sits in the box's left part.
    {"ID_MICROMANUEL_TEX", "micromanual.bmp", 128, 64,
     [](float u, float v) { return RoundIcon(u, v, BookMark, 0.15f * 4.0f / 3.0f / 0.075f, 0.22f); }},
    // Dark enough that the gold log lines over it stand out over a bright
    // sky too.
    {"ID_MESSAGE_BOX_TEX", "messagebox.bmp", 256, 32, [](float u, float v) { return Panel(u, v, 1, 215); }},
    {"ID_INVENTORY_UP_TEX", "inventoryband.bmp", 128, 32, [](float u, float v) { return Panel(u, v, 1, 190); }},
    {"ID_INVENTORY_UP_SELECTED_TEX", "inventoryframe.bmp", 64, 64, [](float u, float v) { return Frame(u, v, 0.05f); }},
    {"ID_INVENTORY_LEFT_ARROW_TEX", "arrowleft.bmp", 32, 32, [](float u, float v) { return Arrow(u, v, true, false); }},
    {"ID_INVENTORY_LEFT_ARROW_ON_TEX", "arrowlefton.bmp", 32, 32,
     [](float u, float v) { return Arrow(u, v, true, true); }},
    {"ID_INVENTORY_RIGHT_ARROW_TEX", "arrowright.bmp", 32, 32,
     [](float u, float v) { return Arrow(u, v, false, false); }},
    {"ID_INVENTORY_RIGHT_ARROW_ON_TEX", "arrowrighton.bmp", 32, 32,
     [](float u, float v) { return Arrow(u, v, false, true); }},
    // White: the strips take their black and their soft edge from the
    // sprites' corner colours.
    {"ID_CINEMATIQUE_STRIP_TEX", "strip.bmp", 8, 8, [](float, float) { return Pixel{255, 255, 255, 255}; }},
    {"ID_OBJECTIVE_BACKGROUND_TEX", "objectives.bmp", 64, 64,
     [](float u, float v) { return Panel(u, v, -1, uint8_t(170 + 60 * std::fabs(v - 0.5f))); }},
    {"LOCK_HG_TEX", "lockhg.bmp", 32, 32, ReticleNotch},
    {"LOCK_BG_TEX", "lockbg.bmp", 32, 32, [](float u, float v) { return ReticleCorner(u, v, true); }},
    {"LOCK_BD_TEX", "lockbd.bmp", 32, 32, [](float u, float v) { return ReticleCorner(u, v, false); }},
    {"LO_ABLE_TEX", "loable.bmp", 32, 32, CandidateMarker},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_hudgen <game folder>\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "hud";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!kit::Init(nullptr, 0)) {
        std::fprintf(stderr, "keth_hudgen: the kit did not start\n");
        return 1;
    }
    // The picture and its description are written together: the list
    // changes only once the picture is in place.
    constexpr int kSize = 64;
    fileset::FileSet files;
    constexpr int kSignWidth = 128, kSignHeight = 32;
    std::string descriptions = "FRAMERATEWARNING_TEX hud\\framerate.bmp 0\n"
                               "ID_BLACK_BACKGROUND_TEX hud\\black.bmp 0\n"
                               "ID_LOADING_TEX hud\\loading.bmp 0\n"
                               "ID_LOADING_PICTURE_TEX hud\\loadingpicture.bmp 0\n";
    bool pictures = true;
    for (const Picture& picture : kHudPictures) {
        const int w = picture.width, h = picture.height;
        pictures = pictures && imagefile::AddBmp(&files, (folder / picture.file).string(), w, h, [&](int x, int y) {
                       return picture.pixel((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
                   });
        descriptions += std::string(picture.id) + " hud\\" + picture.file + " 0\n";
    }
    const bool ok =
        pictures &&
        imagefile::AddBmp(&files, (folder / "framerate.bmp").string(), kSize, kSize,
                          [](int x, int y) {
                              return WarningIcon((float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize);
                          }) &&
        imagefile::AddBmp(&files, (folder / "black.bmp").string(), 8, 8,
                          [](int, int) { return imagefile::Pixel{0, 0, 0, 255}; }) &&
        imagefile::AddBmp(&files, (folder / "loading.bmp").string(), kSignWidth, kSignHeight,
                          [](int x, int y) {
                              return LoadingSign((float(x) + 0.5f) / kSignWidth, (float(y) + 0.5f) / kSignHeight);
                          }) &&
        imagefile::AddBmp(&files, (folder / "loadingpicture.bmp").string(), 4 * kSignWidth, kSignHeight * 2,
                          [](int x, int y) {
                              return LoadingPicture((float(x) + 0.5f) / (4 * kSignWidth),
                                                    (float(y) + 0.5f) / (kSignHeight * 2));
                          }) &&
        files.Add((folder / "hud.dat").string(), descriptions) &&
        files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_hudgen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: HUD pictures written\n", argv[1]);
    return 0;
}
