// Writes the sample game's effect textures into <game folder>/effects/ and
// their resource descriptions into <game folder>/effects/effects.dat:
//     ID_SMOKE_TEXTURE  a soft white puff, the smoke particles' and the
//                       generated billboards' texture (tinted by their colour)
//     LENS1_TEX         a bright glow with a hot centre, the sparks' texture
//
//     keth_fxgen <game folder>
#include "imagefile.h"

#include "kit/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// White, its alpha falling from the centre: a smooth puff with a lumpy rim.
imagefile::Pixel Puff(float u, float v)
{
    const float dx = u - 0.5f, dy = v - 0.5f;
    const float angle = std::atan2(dy, dx);
    const float rim = 0.42f + 0.04f * std::sin(5.0f * angle) + 0.02f * std::sin(11.0f * angle + 1.0f);
    const float d = std::sqrt(dx * dx + dy * dy) / rim;
    const float alpha = std::clamp(1.0f - d * d, 0.0f, 1.0f);
    return {255, 255, 255, uint8_t(std::lround(alpha * 255.0f))};
}

// A glow: a hot core and a soft halo.
imagefile::Pixel Glow(float u, float v)
{
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
    const float core = std::clamp(1.0f - d * 4.0f, 0.0f, 1.0f);
    const float halo = std::clamp(1.0f - d, 0.0f, 1.0f);
    const float value = std::clamp(core + 0.6f * halo * halo, 0.0f, 1.0f);
    const uint8_t level = uint8_t(std::lround(value * 255.0f));
    return {level, level, level, level};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_fxgen <game folder>\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "effects";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!kit::Init(nullptr, 0)) {
        std::fprintf(stderr, "keth_fxgen: the kit did not start\n");
        return 1;
    }
    // The pictures and their descriptions are written together: the list
    // changes only once the pictures are in place.
    constexpr int kSize = 64;
    auto at = [](int x) { return (float(x) + 0.5f) / kSize; };
    fileset::FileSet files;
    const bool ok =
        imagefile::AddBmp(&files, (folder / "smoke.bmp").string(), kSize, kSize,
                          [&](int x, int y) { return Puff(at(x), at(y)); }) &&
        imagefile::AddBmp(&files, (folder / "lens1.bmp").string(), kSize, kSize,
                          [&](int x, int y) { return Glow(at(x), at(y)); }) &&
        files.Add((folder / "effects.dat").string(),
                  std::string("ID_SMOKE_TEXTURE effects\\smoke.bmp 0\nLENS1_TEX effects\\lens1.bmp 0\n")) &&
        files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_fxgen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: effect textures written\n", argv[1]);
    return 0;
}
