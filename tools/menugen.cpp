// Draws the sample game's front-end pictures into <game folder>/frontend/ and
// writes their resource descriptions into <game folder>/frontend/frontend.dat:
//     ID_INTRO_LOGO_ZARIT_TEX    the first intro emblem: a gold ring around a
//                                blue disc holding a gold diamond and a star
//     ID_INTRO_LOGO_TKV_TEX      the second intro emblem, a wide band: a
//                                silver hexagon holding three rising bars
//                                between tapering lines
//     ID_INTRO_LOGO_KETH_TEX     the game's title lettering "KETH" in gold
//                                over a rule, on a clear ground
//     ID_KETH_BACKGROUND_TEX     the title plate of the menu screens: the
//                                lettering over a dusk sky in a gold frame
//     ID_BC_THEME_BACK_PC_TEX    key caps of the button bars: Backspace (an
//     ID_BC_THEME_SELECT_PC_TEX  arrow to the left), Return (the bent arrow)
//     ID_CIRCLE_BUTTON_TEX       and Delete (its name, DEL)
//     ID_GAMEOVER_BACKGROUND_TEX  a blood-red sun setting behind dark dunes,
//                                the caption "GAME OVER" over it, fading to
//                                black on the right where the menu stands
//     ID_VICTORY_BACKGROUND_TEX   a golden dawn over the dunes, rays and all,
//                                the caption "VICTORY" in its sky, the near
//                                dunes dark where the menu stands
//
// The sizes follow where the screens put them on a 4:3 screen, so nothing is
// stretched: the key caps are 4:3 because the bars give them a width of 0.06
// and keep the texture's aspect, which makes them 0.06 of the screen high.
//
//     keth_menugen <game folder>
#include "imagefile.h"

#include "kit/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// A colour with straight (not premultiplied) alpha, components 0..1.
struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

Colour Rgb(int r, int g, int b, float a = 1.0f)
{
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a};
}

Colour Mix(const Colour& x, const Colour& y, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// `top` laid over `under` with the coverage `cover` (0..1) times its alpha.
Colour Over(const Colour& under, const Colour& top, float cover = 1.0f)
{
    const float a = std::clamp(top.a * cover, 0.0f, 1.0f);
    const float outA = a + under.a * (1.0f - a);
    if (outA <= 0.0f)
        return {};
    auto channel = [&](float t, float u) { return (t * a + u * under.a * (1.0f - a)) / outA; };
    return {channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b), outA};
}

// A picture drawn at (x, y) in units of its height (x from 0 to the aspect,
// y from 0 at the top to 1 at the bottom), so that circles stay round.
using Drawing = std::function<Colour(float x, float y)>;

// Four by four samples a pixel, averaged with their alpha.
imagefile::Pixel Sample(const Drawing& draw, int px, int py, int height)
{
    constexpr int kSamples = 4;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
            const float x = (float(px) + (float(sx) + 0.5f) / kSamples) / float(height);
            const float y = (float(py) + (float(sy) + 0.5f) / kSamples) / float(height);
            const Colour c = draw(x, y);
            r += c.r * c.a;
            g += c.g * c.a;
            b += c.b * c.a;
            a += c.a;
        }
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    if (a <= 0.0f)
        return {0, 0, 0, 0};
    return {byte(r / a), byte(g / a), byte(b / a), byte(a / (kSamples * kSamples))};
}

// Distance from a point to the segment (ax, ay)-(bx, by).
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    const float t = length2 > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

struct Segment {
    float ax, ay, bx, by;
};

// Distance to the nearest of the strokes.
float StrokesDistance(float x, float y, const std::vector<Segment>& strokes)
{
    float d = 1e9f;
    for (const Segment& s : strokes)
        d = std::min(d, SegmentDistance(x, y, s.ax, s.ay, s.bx, s.by));
    return d;
}

// Signed distance to a rounded rectangle (negative inside).
float RoundedBox(float x, float y, float x0, float y0, float x1, float y1, float radius)
{
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// The capital letters the pictures' words use, as strokes in a box one unit
// high and `kLetter` wide (y down), all straight lines; a space is empty.
constexpr float kLetter = 0.62f;

std::vector<Segment> Letter(char c)
{
    const float w = kLetter;
    switch (c) {
    case 'K':
        return {{0, 0, 0, 1}, {0, 0.58f, w, 0}, {0.2f, 0.42f, w, 1}};
    case 'E':
        return {{0, 0, 0, 1}, {0, 0, w, 0}, {0, 0.5f, w * 0.8f, 0.5f}, {0, 1, w, 1}};
    case 'T':
        return {{0, 0, w, 0}, {w / 2, 0, w / 2, 1}};
    case 'H':
        return {{0, 0, 0, 1}, {w, 0, w, 1}, {0, 0.5f, w, 0.5f}};
    case 'G':
        return {{w, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, w, 1}, {w, 1, w, 0.55f}, {w * 0.5f, 0.55f, w, 0.55f}};
    case 'A':
        return {{0, 1, w / 2, 0}, {w / 2, 0, w, 1}, {w * 0.2f, 0.62f, w * 0.8f, 0.62f}};
    case 'M':
        return {{0, 1, 0, 0}, {0, 0, w / 2, 0.55f}, {w / 2, 0.55f, w, 0}, {w, 0, w, 1}};
    case 'O':
        return {{0, 0, w, 0}, {w, 0, w, 1}, {w, 1, 0, 1}, {0, 1, 0, 0}};
    case 'V':
        return {{0, 0, w / 2, 1}, {w / 2, 1, w, 0}};
    case 'D':
        return {{0, 0, 0, 1}, {0, 0, w * 0.6f, 0}, {w * 0.6f, 0, w, 0.3f}, {w, 0.3f, w, 0.7f}, {w, 0.7f, w * 0.6f, 1},
                {w * 0.6f, 1, 0, 1}};
    case 'L':
        return {{0, 0, 0, 1}, {0, 1, w, 1}};
    case 'R':
        return {{0, 1, 0, 0}, {0, 0, w, 0}, {w, 0, w, 0.5f}, {w, 0.5f, 0, 0.5f}, {w * 0.3f, 0.5f, w, 1}};
    case 'C':
        return {{w, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, w, 1}};
    case 'I':
        return {{w / 2, 0, w / 2, 1}, {w * 0.2f, 0, w * 0.8f, 0}, {w * 0.2f, 1, w * 0.8f, 1}};
    case 'Y':
        return {{0, 0, w / 2, 0.5f}, {w, 0, w / 2, 0.5f}, {w / 2, 0.5f, w / 2, 1}};
    default:
        return {};
    }
}

// The word with letters `height` high, the first letter's top-left corner at
// (x0, y0) and `gap` between the letters.
std::vector<Segment> Lettering(const std::string& word, float x0, float y0, float height, float gap)
{
    std::vector<Segment> strokes;
    float x = x0;
    for (char c : word) {
        for (const Segment& s : Letter(c))
            strokes.push_back({x + s.ax * height, y0 + s.ay * height, x + s.bx * height, y0 + s.by * height});
        x += (kLetter + gap) * height;
    }
    return strokes;
}

// The width of the word's lettering for its height and gap.
float LetteringWidth(const std::string& word, float height, float gap)
{
    const float letters = float(word.size());
    return (letters * kLetter + (letters - 1.0f) * gap) * height;
}

// The lettering laid over `ground`: a soft shadow, a dark outline, then
// strokes of gold shading to amber from top to bottom with a bright edge.
Colour DrawLettering(Colour ground, float x, float y, const std::vector<Segment>& strokes, float stroke,
                     float top, float bottom)
{
    const float shadowD = StrokesDistance(x - stroke * 0.35f, y - stroke * 0.45f, strokes);
    ground = Over(ground, Rgb(0, 0, 0, 0.55f), std::clamp((stroke * 1.6f - shadowD) / stroke, 0.0f, 1.0f));
    const float d = StrokesDistance(x, y, strokes);
    const float outline = stroke * 1.28f;
    ground = Over(ground, Rgb(40, 16, 6), std::clamp((outline - d) / 0.004f, 0.0f, 1.0f));
    const float t = (y - top) / (bottom - top);
    Colour face = Mix(Rgb(255, 236, 140), Rgb(214, 120, 24), t);
    // A lighter rim towards the stroke's edge, like a bevel.
    face = Mix(face, Rgb(255, 250, 215), std::clamp((d / stroke - 0.55f) * 1.5f, 0.0f, 0.6f));
    return Over(ground, face, std::clamp((stroke - d) / 0.004f, 0.0f, 1.0f));
}

// First intro emblem (4:3): a ring and what it holds.
Colour ZaritEmblem(float x, float y)
{
    const float cx = 2.0f / 3.0f, cy = 0.5f;
    const float r = std::hypot(x - cx, y - cy);
    Colour c;
    auto edge = [](float d) { return std::clamp(d / 0.006f, 0.0f, 1.0f); };
    // The blue disc, lighter towards the top.
    c = Over(c, Mix(Rgb(40, 80, 160), Rgb(10, 22, 60), (y - 0.1f) / 0.8f), edge(0.4f - r));
    // The gold ring.
    c = Over(c, Mix(Rgb(255, 224, 120), Rgb(170, 110, 30), (y - 0.05f) / 0.9f),
             edge(0.03f - std::fabs(r - 0.42f)));
    // The diamond and the star of eight points in it.
    const float dx = std::fabs(x - cx), dy = std::fabs(y - cy);
    c = Over(c, Rgb(230, 180, 70), edge(0.26f - (dx + dy)));
    c = Over(c, Rgb(20, 40, 100), edge(0.21f - (dx + dy)));
    const float angle = std::atan2(y - cy, x - cx);
    const float star = 0.06f + 0.1f * std::pow(std::fabs(std::cos(4.0f * angle)), 6.0f);
    c = Over(c, Rgb(255, 230, 150), edge(star - r));
    return c;
}

// Second intro emblem (16:3): a hexagon holding three bars of rising height,
// between two tapering lines.
Colour TkvEmblem(float x, float y)
{
    const float aspect = 16.0f / 3.0f, cy = 0.5f, mid = aspect / 2.0f;
    Colour c;
    auto edge = [](float d) { return std::clamp(d / 0.008f, 0.0f, 1.0f); };
    const Colour silver = Mix(Rgb(240, 244, 250), Rgb(110, 120, 140), (y - 0.1f) / 0.8f);
    // The lines, thinning towards the ends.
    const float along = std::fabs(x - mid);
    const float half = 0.05f * std::clamp(1.0f - (along - 0.5f) / 2.0f, 0.0f, 1.0f);
    if (along > 0.52f)
        c = Over(c, silver, edge(half - std::fabs(y - cy)));
    // The hexagon's rim (flat top and bottom).
    const float qx = std::fabs(x - mid), qy = std::fabs(y - cy);
    const float hexagon = std::max(qy, qx * 0.866f + qy * 0.5f);
    c = Over(c, Rgb(15, 18, 26), edge(0.44f - hexagon));
    c = Over(c, silver, edge(0.045f - std::fabs(hexagon - 0.38f)));
    // The bars standing on a common base.
    for (int i = 0; i < 3; ++i) {
        const float bx = mid - 0.16f + 0.16f * float(i), top = 0.5f - 0.1f * float(i);
        const float bar = RoundedBox(x, y, bx - 0.045f, top, bx + 0.045f, 0.68f, 0.02f);
        c = Over(c, Mix(Rgb(120, 200, 230), Rgb(30, 90, 150), (y - 0.3f) / 0.4f), edge(-bar));
    }
    return c;
}

// The title lettering (8:3) over a rule.
Colour KethTitle(float x, float y)
{
    const float aspect = 8.0f / 3.0f, height = 0.62f, gap = 0.22f;
    const float x0 = (aspect - LetteringWidth("KETH", height, gap)) / 2.0f, y0 = 0.12f;
    static const std::vector<Segment> strokes = Lettering("KETH", x0, y0, height, gap);
    Colour c;
    // The rule under the letters, fading at its ends.
    const float ruleFade = std::clamp(1.0f - std::fabs(x - aspect / 2.0f) / (aspect * 0.45f), 0.0f, 1.0f);
    c = Over(c, Rgb(214, 150, 50), std::clamp((0.015f - std::fabs(y - 0.9f)) / 0.006f, 0.0f, 1.0f) * ruleFade);
    return DrawLettering(c, x, y, strokes, 0.055f, y0, y0 + height);
}

// The title plate (512 x 216): a dusk sky with a low sun in a gold frame,
// the lettering over it.
Colour TitlePlate(float x, float y)
{
    const float aspect = 512.0f / 216.0f, height = 0.5f, gap = 0.24f;
    const float x0 = (aspect - LetteringWidth("KETH", height, gap)) / 2.0f, y0 = 0.22f;
    static const std::vector<Segment> strokes = Lettering("KETH", x0, y0, height, gap);
    const float box = RoundedBox(x, y, 0.02f, 0.02f, aspect - 0.02f, 0.98f, 0.06f);
    Colour c = Mix(Rgb(38, 18, 44), Rgb(150, 60, 30), y);
    const float sun = std::hypot(x - aspect / 2.0f, (y - 0.95f) * 1.4f);
    c = Mix(c, Rgb(240, 140, 50), std::clamp(1.0f - sun / 0.9f, 0.0f, 1.0f) * 0.8f);
    c = DrawLettering(c, x, y, strokes, 0.045f, y0, y0 + height);
    // The frame: a gold band just inside the edge, and clear outside it.
    c = Over(c, Rgb(230, 180, 80), std::clamp((0.016f - std::fabs(box + 0.012f)) / 0.004f, 0.0f, 1.0f));
    c.a *= std::clamp(-box / 0.004f, 0.0f, 1.0f);
    return c;
}

// A key cap (4:3): a light rounded key, raised, with its symbol in dark grey.
Colour KeyCap(float x, float y, const std::function<float(float, float)>& symbolDistance, bool round)
{
    const float aspect = 4.0f / 3.0f;
    const float body = round ? std::hypot(x - aspect / 2.0f, y - 0.5f) - 0.46f
                             : RoundedBox(x, y, 0.04f, 0.04f, aspect - 0.04f, 0.96f, 0.14f);
    const float face = round ? std::hypot(x - aspect / 2.0f, y - 0.45f) - 0.38f
                             : RoundedBox(x, y, 0.12f, 0.08f, aspect - 0.12f, 0.82f, 0.1f);
    Colour c = Over({}, Mix(Rgb(150, 150, 160), Rgb(70, 70, 80), y), std::clamp(-body / 0.02f, 0.0f, 1.0f));
    c = Over(c, Mix(Rgb(250, 250, 252), Rgb(196, 198, 206), y), std::clamp(-face / 0.02f, 0.0f, 1.0f));
    const float d = symbolDistance(x, y);
    return Over(c, Rgb(34, 34, 44), std::clamp((0.055f - d) / 0.02f, 0.0f, 1.0f));
}

// The key symbols, in the key cap's units (4:3, y down; the face's centre is
// near (0.67, 0.45)).
float BackArrow(float x, float y)
{
    return StrokesDistance(x, y, {{0.4f, 0.45f, 0.95f, 0.45f}, {0.4f, 0.45f, 0.58f, 0.29f}, {0.4f, 0.45f, 0.58f, 0.61f}});
}

float ReturnArrow(float x, float y)
{
    return StrokesDistance(x, y, {{0.92f, 0.22f, 0.92f, 0.56f},
                                  {0.92f, 0.56f, 0.42f, 0.56f},
                                  {0.42f, 0.56f, 0.57f, 0.42f},
                                  {0.42f, 0.56f, 0.57f, 0.7f}});
}

// The Delete key's name on its face, in thinner strokes than the arrows.
float DeleteName(float x, float y)
{
    constexpr float kHeight = 0.3f, kGap = 0.3f;
    static const std::vector<Segment> strokes =
        Lettering("DEL", (4.0f / 3.0f - LetteringWidth("DEL", kHeight, kGap)) / 2.0f, 0.3f, kHeight, kGap);
    return StrokesDistance(x, y, strokes) + 0.025f;
}

// Dunes: the height of the ground's top edge at x (0 at the top, y down).
float Dune(float x, float base, float swell, float phase)
{
    return base - swell * (0.6f * std::sin(x * 5.1f + phase) + 0.4f * std::sin(x * 11.3f + phase * 2.3f));
}

Colour GameOverScene(float x, float y);

// The game-over picture (square, shown over the left three quarters of the
// screen with its menu at 0.65 across): a dull red sun going down behind
// dunes under a darkening sky, the caption "GAME OVER" in the sky, and the
// whole fading to black towards the right, so that the menu stands on black
// and no edge of the picture runs through it.
Colour GameOver(float x, float y)
{
    constexpr float kCaptionHeight = 0.085f, kCaptionGap = 0.25f, kCaptionTop = 0.07f;
    static const std::vector<Segment> caption =
        Lettering("GAME OVER", (0.76f - LetteringWidth("GAME OVER", kCaptionHeight, kCaptionGap)) / 2.0f,
                  kCaptionTop, kCaptionHeight, kCaptionGap);
    Colour c = GameOverScene(x, y);
    c = DrawLettering(c, x, y, caption, 0.012f, kCaptionTop, kCaptionTop + kCaptionHeight);
    return Mix(c, Rgb(0, 0, 0), (x - 0.7f) / 0.12f);
}

Colour GameOverScene(float x, float y)
{
    Colour c = y < 0.62f ? Mix(Rgb(6, 2, 4), Rgb(120, 22, 12), y / 0.62f) : Rgb(30, 6, 4);
    const float sun = std::hypot(x - 0.5f, y - 0.6f);
    c = Mix(c, Rgb(210, 60, 24), std::clamp(1.0f - sun / 0.45f, 0.0f, 1.0f) * 0.35f);
    c = Over(c, Rgb(190, 48, 20), std::clamp((0.17f - sun) / 0.004f, 0.0f, 1.0f));
    c = Over(c, Rgb(70, 14, 10), std::clamp((y - Dune(x, 0.64f, 0.025f, 0.4f)) / 0.004f, 0.0f, 1.0f));
    c = Over(c, Rgb(24, 6, 6), std::clamp((y - Dune(x, 0.76f, 0.04f, 2.1f)) / 0.004f, 0.0f, 1.0f));
    // Dust blowing over the near dunes.
    const float dust = 0.5f + 0.5f * std::sin(x * 40.0f + y * 90.0f) * std::sin(x * 13.0f - y * 7.0f);
    if (y > 0.7f)
        c = Mix(c, Rgb(60, 20, 14), dust * 0.25f);
    return c;
}

Colour VictoryScene(float x, float y);

// The victory picture (square, shown much larger than the screen and cut at
// about 0.58 of its height, the part across from 0.115 to 0.885 on screen):
// the sun rising over golden dunes, with rays, the caption "VICTORY" in the
// sky, and near dunes in their own shadow, dark where the menu stands on
// them (0.45 across and 0.7 down on the screen: from 0.46 across and 0.4
// down here).
Colour Victory(float x, float y)
{
    constexpr float kCaptionHeight = 0.06f, kCaptionGap = 0.25f, kCaptionTop = 0.045f;
    static const std::vector<Segment> caption =
        Lettering("VICTORY", (1.0f - LetteringWidth("VICTORY", kCaptionHeight, kCaptionGap)) / 2.0f, kCaptionTop,
                  kCaptionHeight, kCaptionGap);
    return DrawLettering(VictoryScene(x, y), x, y, caption, 0.0085f, kCaptionTop, kCaptionTop + kCaptionHeight);
}

Colour VictoryScene(float x, float y)
{
    const float horizon = 0.3f;
    Colour c = y < horizon ? Mix(Rgb(26, 46, 110), Rgb(252, 184, 90), std::pow(y / horizon, 1.6f)) : Rgb(160, 100, 50);
    const float sx = 0.5f, sy = 0.235f;
    const float sun = std::hypot(x - sx, y - sy);
    const float angle = std::atan2(y - sy, x - sx);
    const float rays = std::pow(0.5f + 0.5f * std::cos(angle * 14.0f), 8.0f) * std::clamp(1.0f - sun / 0.55f, 0.0f, 1.0f);
    if (y < horizon)
        c = Mix(c, Rgb(255, 236, 170), rays * 0.5f);
    c = Mix(c, Rgb(255, 220, 140), std::clamp(1.0f - sun / 0.25f, 0.0f, 1.0f) * 0.6f);
    c = Over(c, Rgb(255, 246, 210), std::clamp((0.07f - sun) / 0.004f, 0.0f, 1.0f));
    // The far dunes in the sun.
    c = Over(c, Rgb(196, 128, 60), std::clamp((y - Dune(x, horizon + 0.01f, 0.012f, 1.0f)) / 0.004f, 0.0f, 1.0f));
    // The near dunes against the light, darkening to almost black before
    // the menu.
    c = Over(c, Mix(Rgb(110, 64, 30), Rgb(14, 8, 4), (y - 0.33f) / 0.05f),
             std::clamp((y - Dune(x, 0.345f, 0.015f, 3.0f)) / 0.004f, 0.0f, 1.0f));
    return c;
}

struct Picture {
    const char* id;
    const char* file;
    int width;
    int height;
    Drawing draw;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_menugen <game folder>\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "frontend";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!kit::Init(nullptr, 0)) {
        std::fprintf(stderr, "keth_menugen: the kit did not start\n");
        return 1;
    }
    const Picture pictures[] = {
        {"ID_INTRO_LOGO_ZARIT_TEX", "zarit.bmp", 256, 192, ZaritEmblem},
        {"ID_INTRO_LOGO_TKV_TEX", "tkv.bmp", 512, 96, TkvEmblem},
        {"ID_INTRO_LOGO_KETH_TEX", "kethtitle.bmp", 512, 192, KethTitle},
        {"ID_KETH_BACKGROUND_TEX", "kethplate.bmp", 512, 216, TitlePlate},
        {"ID_BC_THEME_BACK_PC_TEX", "keyback.bmp", 64, 48,
         [](float x, float y) { return KeyCap(x, y, BackArrow, false); }},
        {"ID_BC_THEME_SELECT_PC_TEX", "keyselect.bmp", 64, 48,
         [](float x, float y) { return KeyCap(x, y, ReturnArrow, false); }},
        // The Delete key of the keyboard (not a pad's round button).
        {"ID_CIRCLE_BUTTON_TEX", "keycircle.bmp", 64, 48,
         [](float x, float y) { return KeyCap(x, y, DeleteName, false); }},
        {"ID_GAMEOVER_BACKGROUND_TEX", "gameover.bmp", 512, 512, GameOver},
        {"ID_VICTORY_BACKGROUND_TEX", "victory.bmp", 512, 512, Victory},
    };
    // The pictures and their descriptions are written together: the list
    // changes only once every picture is in place.
    fileset::FileSet files;
    std::string descriptions;
    bool ok = true;
    for (const Picture& p : pictures) {
        const int height = p.height;
        const Drawing& draw = p.draw;
        ok = ok && imagefile::AddBmp(&files, (folder / p.file).string(), p.width, p.height,
                                     [&](int x, int y) { return Sample(draw, x, y, height); });
        descriptions += std::string(p.id) + " frontend\\" + p.file + " 0\n";
    }
    ok = ok && files.Add((folder / "frontend.dat").string(), descriptions) && files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_menugen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: front-end pictures written\n", argv[1]);
    return 0;
}
