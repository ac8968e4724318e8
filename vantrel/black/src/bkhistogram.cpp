/*
 * The constructor lays out the bins once, Add then finds a value's bin with one multiplication
 * instead of a search, and Clear zeroes the counts but keeps the layout.
 */
#include "bkhistogram.h"

#include "bklink.h"

#include <cmath>

BK_LINK_HOOK(bkhistogram)

BkHistogram::BkHistogram(float minimum, float maximum, BkInt32 n) : m_minimum(minimum), m_maximum(maximum), m_scale(0.0f)
{
    const float width = n > 1 ? (maximum - minimum) / float(n - 1) : 0.0f;
    const float scale = width != 0.0f ? 1.0f / width : 0.0f;
    if (n <= 1 || !std::isfinite(width) || !std::isfinite(scale) || scale == 0.0f) {
        m_bins.push_back({minimum, 0});
        return;
    }
    m_scale = scale;
    m_bins.reserve(size_t(n));
    for (BkInt32 i = 0; i < n; ++i)
        m_bins.push_back({minimum + float(i) * width, 0});
}

void BkHistogram::Clear()
{
    for (BkHistogramBin& bin : m_bins)
        bin.m_count = 0;
}

void BkHistogram::Add(float x)
{
    if (m_bins.size() == 1) {
        if (x >= m_minimum && x <= m_maximum)
            ++m_bins[0].m_count;
        return;
    }
    // From 0 to 10 with 11 bins, 3.7 goes to bin 3; floor takes -0.5 to -1, which is rejected,
    // where truncation would give bin 0.
    const float t = std::floor((x - m_minimum) * m_scale);
    if (t >= 0.0f && t < float(m_bins.size()))
        ++m_bins[size_t(t)].m_count;
}
