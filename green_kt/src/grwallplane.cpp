#include "grwallplane.h"

#include "bklink.h"

#include <cmath>

BK_LINK_HOOK(grwallplane)

namespace {

constexpr float kTolerance = 0.01f;
// Normals closer than about 25 degrees belong together.
constexpr float kSameOrientation = 0.9f;
// A triangle farther than this in front of a plane starts another plane.
constexpr float kPlaneDepth = 30.0f;
// A plane farther than this behind a wall starts another wall.
constexpr float kWallDepth = 100.0f;

bool AnyComponentAbove(const kit::V3d& v, float limit)
{
    return std::fabs(v.x) > limit || std::fabs(v.y) > limit || std::fabs(v.z) > limit;
}

// Merges a part of area a and normal m into a whole of area A and normal n:
// n' = A n + a m, normalised unless it is tiny (opposite normals cancelling
// leave it as it is, never NaN); the new area counts each part by how far
// it faces n'.
void MergeAreaAndNormal(float* area, kit::V3d* normal, float a, const kit::V3d& m)
{
    const float A = *area;
    const kit::V3d n = *normal;
    kit::V3d merged = n * A + m * a;
    if (AnyComponentAbove(merged, kTolerance))
        kit::V3dNormalize(&merged, merged);
    *area = kit::V3dDot(m, merged) * a + kit::V3dDot(merged, n) * A;
    *normal = merged;
}

}  // namespace

void GrWallTriangle::ComputeCentre() { centre = (vertices[0] + vertices[1] + vertices[2]) * 0.33333334f; }

float GrTriangleArea(const GrWallTriangle& t)
{
    const kit::V3d c = kit::V3dCross(t.vertices[1] - t.vertices[0], t.vertices[2] - t.vertices[0]);
    if (!AnyComponentAbove(c, kTolerance))
        return 0.0f;
    return kit::V3dLength(c) * 0.5f;
}

BkInt32 GrIsWallNormal(const kit::V3d& normal)
{
    kit::V3d n;
    kit::V3dNormalize(&n, normal);
    n.y = 0.0f;
    if (std::fabs(n.x) <= kTolerance && std::fabs(n.z) <= kTolerance)
        return 0;
    return kit::V3dLength(n) > 0.9f ? 1 : 0;
}

GrWallPlane::GrWallPlane(std::unique_ptr<GrWallTriangle> triangle)
{
    m_area = GrTriangleArea(*triangle);
    m_normal = triangle->normal;
    m_point = triangle->centre;
    m_triangles.push_back(std::move(triangle));
}

BkInt32 GrWallPlane::Accepts(const GrWallTriangle& triangle) const
{
    return kit::V3dDot(triangle.normal, m_normal) > kSameOrientation &&
                   kit::V3dDot(m_point - triangle.centre, m_normal) < kPlaneDepth
               ? 1
               : 0;
}

void GrWallPlane::AddTriangle(std::unique_ptr<GrWallTriangle> triangle)
{
    MergeAreaAndNormal(&m_area, &m_normal, GrTriangleArea(*triangle), triangle->normal);
    m_triangles.push_back(std::move(triangle));
}

GrWall::GrWall(const GrWallPlane* plane)
    : m_planes{plane}, m_area(plane->GetArea()), m_normal(plane->GetNormal()), m_point(plane->GetPoint())
{
}

BkInt32 GrWall::Accepts(const GrWallPlane& plane) const
{
    return kit::V3dDot(plane.GetNormal(), m_normal) > kSameOrientation &&
                   AnyComponentAbove(m_point - plane.GetPoint(), kTolerance) &&
                   kit::V3dDot(m_point - plane.GetPoint(), m_normal) < kWallDepth
               ? 1
               : 0;
}

void GrWall::AddPlane(const GrWallPlane* plane)
{
    m_planes.push_back(plane);
    MergeAreaAndNormal(&m_area, &m_normal, plane->GetArea(), plane->GetNormal());
}

float GrWallPlaneList::IntersectRay(const kit::Line& segment, const kit::V3d** normal) const
{
    for (const std::unique_ptr<GrWallPlane>& plane : m_planes)
        for (const std::unique_ptr<GrWallTriangle>& t : plane->GetTriangles()) {
            float fraction = 0.0f;
            if (kit::LineTriangleIntersection(segment, t->vertices[0], t->vertices[1], t->vertices[2], &fraction)) {
                if (normal)
                    *normal = &t->normal;
                return fraction;
            }
        }
    return -1.0f;
}

void GrGroupWallPlanes(std::vector<GrWall>& walls, const GrWallPlaneList& planes)
{
    for (const std::unique_ptr<GrWallPlane>& plane : planes.GetPlanes()) {
        GrWall* home = nullptr;
        for (auto it = walls.rbegin(); it != walls.rend() && !home; ++it)
            if (it->Accepts(*plane))
                home = &*it;
        if (home)
            home->AddPlane(plane.get());
        else
            walls.emplace_back(plane.get());
    }
}
