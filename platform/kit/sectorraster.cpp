/*
 * Rasterises triangles in software, keeping 1 / distance per pixel, so that a greater value is
 * nearer and 0 is infinitely far. Begin sets the view and empties the buffers; Draw and Test then
 * send a triangle down the same path: ForEachClipped moves it into camera space, cuts it at the
 * near plane and projects it, and Scan walks the covered pixels. The two differ in the callback
 * they hand to Scan: Draw writes the buffers, Test compares with the depth and stops at the first
 * hit.
 */
#include "kit/sectorraster.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// How much nearer than the drawn depth a tested pixel must be.
constexpr double kTestMargin = 1e-3;

struct CamPoint {
    double x, y, z;
};
}  // namespace

SectorRaster::SectorRaster(int width, int height)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)),
      m_depth(size_t(m_width) * size_t(m_height), 0.0f), m_ids(size_t(m_width) * size_t(m_height), -1), m_back(size_t(m_width) * size_t(m_height), 0)
{
}

void SectorRaster::Begin(const V3d& eye, const V3d& right, const V3d& up, const V3d& at, float nearClip,
                         float farClip)
{
    m_eye = eye;
    m_right = right;
    m_up = up;
    m_at = at;
    m_near = nearClip;
    // A far distance of 100 gives 0.01, and pixels with a smaller 1 / distance are skipped; a far
    // distance of 0 or less sets no limit.
    m_minW = farClip > 0.0f ? 1.0 / double(farClip) : 0.0;
    std::fill(m_depth.begin(), m_depth.end(), 0.0f);
    std::fill(m_ids.begin(), m_ids.end(), -1);
    std::fill(m_back.begin(), m_back.end(), 0);
}

template <class F>
bool SectorRaster::ForEachClipped(const V3d& a, const V3d& b, const V3d& c, F&& f)
{
    auto cam = [&](const V3d& p) {
        double dx = double(p.x) - m_eye.x, dy = double(p.y) - m_eye.y, dz = double(p.z) - m_eye.z;
        return CamPoint{dx * m_right.x + dy * m_right.y + dz * m_right.z, dx * m_up.x + dy * m_up.y + dz * m_up.z,
                        dx * m_at.x + dy * m_at.y + dz * m_at.z};
    };
    CamPoint in[3] = {cam(a), cam(b), cam(c)};
    for (const CamPoint& p : in)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    // Near plane: a triangle leaves at most a quadrilateral.
    CamPoint out[4];
    int n = 0;
    double zn = m_near;
    for (int i = 0; i < 3; ++i) {
        const CamPoint& p = in[i];
        const CamPoint& q = in[(i + 1) % 3];
        bool pin = p.z >= zn, qin = q.z >= zn;
        if (pin)
            out[n++] = p;
        // An edge that crosses the plane adds its crossing point. With the plane at 1 and corner
        // depths 0.5, 2 and 2, the first edge is cut at t = 0.5 / 1.5 = 1/3, and four points
        // result.
        if (pin != qin) {
            double t = (zn - p.z) / (q.z - p.z);
            out[n++] = CamPoint{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, zn};
        }
    }
    if (n < 3)
        return false;
    Projected pr[4];
    for (int i = 0; i < n; ++i) {
        // The near distance must be positive: it is the least z left after clipping, and so keeps
        // this division finite.
        double w = 1.0 / out[i].z;
        // Positive x goes to the left of the image and positive y to the top: with a width of 64,
        // a point with x equal to its z lands at pixel 0.
        pr[i] = Projected{m_width * (0.5 - out[i].x * w * 0.5), m_height * (0.5 - out[i].y * w * 0.5), w};
    }
    for (int i = 1; i + 1 < n; ++i)
        if (f(pr[0], pr[i], pr[i + 1]))
            return true;
    return false;
}

template <class F>
bool SectorRaster::Scan(const Projected& p0, const Projected& p1, const Projected& p2, F&& f)
{
    // Twice the signed area. The negated comparison below also turns away NaN, and the swap makes
    // the area positive so that the inside of each edge is its positive side.
    double area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (!(std::fabs(area) > 1e-12))
        return false;
    const Projected* v[3] = {&p0, &p1, &p2};
    if (area < 0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    double minX = std::min({v[0]->x, v[1]->x, v[2]->x}), maxX = std::max({v[0]->x, v[1]->x, v[2]->x});
    double minY = std::min({v[0]->y, v[1]->y, v[2]->y}), maxY = std::max({v[0]->y, v[1]->y, v[2]->y});
    if (maxX < 0 || maxY < 0 || minX > m_width || minY > m_height)
        return false;
    // Pixel x has its centre at x + 0.5, hence the half. The rejection above keeps minX and minY
    // within the image size and maxX and maxY from being negative, so these casts fit an int.
    int x0 = int(std::max(0.0, std::floor(minX - 0.5)));
    int x1 = int(std::min(double(m_width - 1), std::ceil(maxX - 0.5)));
    int y0 = int(std::max(0.0, std::floor(minY - 0.5)));
    int y1 = int(std::min(double(m_height - 1), std::ceil(maxY - 0.5)));
    // Edge k (opposite vertex k) from a to b: e = A x + B y + C, positive
    // inside; 1 / distance is the edges' blend of the vertices' values.
    double A[3], B[3], C[3];
    for (int k = 0; k < 3; ++k) {
        const Projected& a = *v[(k + 1) % 3];
        const Projected& b = *v[(k + 2) % 3];
        A[k] = -(b.y - a.y);
        B[k] = b.x - a.x;
        C[k] = -(A[k] * a.x + B[k] * a.y);
    }
    double inv = 1.0 / area;
    // 1 / distance is linear across the screen, unlike distance. Edge function k equals the area
    // at vertex k and 0 at the other two, so dividing by the area gives the blend weights.
    double wx = (A[0] * v[0]->w + A[1] * v[1]->w + A[2] * v[2]->w) * inv;
    double wy = (B[0] * v[0]->w + B[1] * v[1]->w + B[2] * v[2]->w) * inv;
    double wc = (C[0] * v[0]->w + C[1] * v[1]->w + C[2] * v[2]->w) * inv;
    for (int y = y0; y <= y1; ++y) {
        double py = y + 0.5;
        // The span of pixel centres inside all three edges (edges included).
        double lo = x0, hi = x1;
        bool outside = false;
        for (int k = 0; k < 3; ++k) {
            // Solves the edge for x along this row. With A = 2 and c = -7 the edge lies at 3.5,
            // the centre of pixel 3; the 1e-7 keeps that pixel in despite rounding.
            double c = B[k] * py + C[k];
            if (A[k] > 0)
                lo = std::max(lo, std::ceil(-c / A[k] - 0.5 - 1e-7));
            else if (A[k] < 0)
                hi = std::min(hi, std::floor(-c / A[k] - 0.5 + 1e-7));
            else if (c < 0)
                outside = true;  // a horizontal edge with the row on its outer side
        }
        if (outside || !(lo <= hi))
            continue;  // lo >= x0 and hi <= x1: both fit in an int below
        int xa = int(lo), xb = int(hi);
        double w = wx * (xa + 0.5) + wy * py + wc;
        size_t row = size_t(y) * size_t(m_width);
        for (int x = xa; x <= xb; ++x, w += wx)
            if (w >= m_minW && f(row + size_t(x), w))
                return true;
    }
    return false;
}

void SectorRaster::Draw(const V3d& a, const V3d& b, const V3d& c, int32_t id)
{
    V3d e1 = b - a, e2 = c - a, toEye = m_eye - a;
    uint8_t back = V3dDot(V3dCross(e1, e2), toEye) < 0.0f ? 1 : 0;
    ForEachClipped(a, b, c, [&](const Projected& p0, const Projected& p1, const Projected& p2) {
        return Scan(p0, p1, p2, [&](size_t i, double w) {
            if (w > m_depth[i]) {
                m_depth[i] = float(w);
                m_ids[i] = id;
                m_back[i] = back;
            }
            return false;
        });
    });
}

bool SectorRaster::Test(const V3d& a, const V3d& b, const V3d& c)
{
    return ForEachClipped(a, b, c, [&](const Projected& p0, const Projected& p1, const Projected& p2) {
        // With 0.1 drawn (distance 10) a pixel needs more than 0.1001, a distance below about
        // 9.99. Where nothing is drawn the depth is 0 and a positive w passes.
        return Scan(p0, p1, p2, [&](size_t i, double w) { return w > double(m_depth[i]) * (1.0 + kTestMargin); });
    });
}

}  // namespace kit
