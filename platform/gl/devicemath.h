// Small helpers over the device's column-major matrices.
#pragma once

#include "kit/device.h"

namespace gl {

// The product applies b first, then a: Multiply(view, world) takes object space to view space.
inline kit::DeviceMatrix Multiply(const kit::DeviceMatrix& a, const kit::DeviceMatrix& b)
{
    kit::DeviceMatrix o;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[k * 4 + r] * b.m[c * 4 + k];
            o.m[c * 4 + r] = s;
        }
    return o;
}

// The input's w is taken as 1, so m[12] to m[14] translate; out keeps its w undivided.
inline void Transform(const kit::DeviceMatrix& m, float x, float y, float z, float out[4])
{
    for (int r = 0; r < 4; ++r)
        out[r] = m.m[r] * x + m.m[4 + r] * y + m.m[8 + r] * z + m.m[12 + r];
}

}  // namespace gl
