// Writes the sample game's HUD pictures into <game folder>/hud/ and their
// resource descriptions into <game folder>/hud/hud.dat:
//     FRAMERATEWARNING_TEX  the frame-rate warning icon, a red warning
//                           triangle with an exclamation mark.
//     ID_BLACK_BACKGROUND_TEX  opaque black, the menus' and the loading
//                           screen's background.
//     ID_LOADING_TEX        the loading screen's sign: a gold frame around
//                           a row of gold blocks.
//
//     keth_hudgen <game folder>
#include "imagefile.h"

#include "kit/engine.h"

#include <cmath>
#include <cstdio>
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
    const bool ok =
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
        files.Add((folder / "hud.dat").string(), std::string("FRAMERATEWARNING_TEX hud\\framerate.bmp 0\n"
                                                             "ID_BLACK_BACKGROUND_TEX hud\\black.bmp 0\n"
                                                             "ID_LOADING_TEX hud\\loading.bmp 0\n")) &&
        files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_hudgen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: HUD pictures written\n", argv[1]);
    return 0;
}
