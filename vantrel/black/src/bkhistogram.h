// Counts values into equal bins. Bin i starts at minimum + i x width with
// width = (maximum - minimum) / (n - 1), so the last bin starts at the maximum.
// Values outside every bin are not counted. A histogram of one bin, or one
// whose width is 0, has a single bin that counts the values from minimum to
// maximum inclusive.
#pragma once

#include "bktypes.h"

#include <vector>

struct BkHistogramBin {
    float m_lowerBound;
    BkInt32 m_count;
};

class BkHistogram {
public:
    BkHistogram(float minimum, float maximum, BkInt32 n);

    void Clear();
    void Add(float x);

    float m_minimum;
    float m_maximum;
    float m_scale;  // bins per unit; 0 for a single bin
    std::vector<BkHistogramBin> m_bins;
};
