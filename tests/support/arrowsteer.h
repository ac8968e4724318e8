// The arrows a player holds to walk a way across the ground, as the picture
// shows it: the eight ways 45 degrees apart counter-clockwise from where the
// camera looks, a way between two walked by holding each in turn for its
// share of the time.
#pragma once

#include "kit/types.h"

#include <cmath>
#include <vector>

namespace stagetest {

// The arrows that lead a way `along` ahead of the camera and `across` to
// the left of its picture (any length); `dither` carries the share of the
// nearer way between calls (start it at 0 for each new way), and null takes
// the nearest of the eight ways.
inline const std::vector<const char*>& ArrowsToward(float along, float across, float* dither)
{
    static const std::vector<const char*> ways[8] = {
        {"VK_UP"}, {"VK_UP", "VK_LEFT"}, {"VK_LEFT"}, {"VK_DOWN", "VK_LEFT"},
        {"VK_DOWN"}, {"VK_DOWN", "VK_RIGHT"}, {"VK_RIGHT"}, {"VK_UP", "VK_RIGHT"}};
    const float eighths = std::fmod(std::atan2(across, along) * 180.0f / 3.14159265f / 45.0f + 8.0f, 8.0f);
    const int low = int(eighths) % 8;
    const float share = eighths - float(int(eighths));
    if (!dither || share < 0.15f || share > 0.85f)
        return ways[(low + int(std::lround(share))) % 8];
    *dither += share;
    if (*dither >= 1.0f) {
        *dither -= 1.0f;
        return ways[(low + 1) % 8];
    }
    return ways[low];
}

// The arrows that lead along (dx, dz) with the camera looking along `look`
// (flattened), as ArrowsToward.
inline const std::vector<const char*>& ArrowsAlong(float dx, float dz, const kit::V3d& look, float* dither)
{
    return ArrowsToward(dx * look.x + dz * look.z, dx * look.z - dz * look.x, dither);
}

}  // namespace stagetest
