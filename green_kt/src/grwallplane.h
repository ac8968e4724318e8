// Wall planes: collision triangles of near-vertical surfaces grouped into
// planes, and planes into walls, so that the hero's wall moves (hugging,
// strafing along a wall, turning corners) reason about whole walls instead of
// triangles.
#pragma once

#include "bktypes.h"

#include "kit/collision.h"
#include "kit/types.h"

#include <memory>
#include <vector>

struct GrWallTriangle {
    kit::V3d vertices[3];
    kit::V3d normal;
    kit::V3d centre;

    // centre = the vertices' mean.
    void ComputeCentre();
};

// Half the length of (V1 - V0) x (V2 - V0); 0 when every component of that
// product is within 0.01 of 0.
float GrTriangleArea(const GrWallTriangle& triangle);
// 1 for the normal of a near-vertical surface: its horizontal part (of the
// normalised normal) longer than 0.9; 0 when both horizontal components are
// within 0.01 of 0.
BkInt32 GrIsWallNormal(const kit::V3d& normal);

// Triangles of about one orientation, near one another. The area and the
// normal are the area-weighted merge of the triangles'; the reference point
// is the centre of the first.
class GrWallPlane {
public:
    // A plane of the one triangle (taken over).
    explicit GrWallPlane(std::unique_ptr<GrWallTriangle> triangle);

    // 1 when the triangle's normal is within about 25 degrees of the plane's
    // (dot above 0.9) and its centre lies less than 30 units in front of the
    // reference point along the plane's normal.
    BkInt32 Accepts(const GrWallTriangle& triangle) const;
    // Appends the triangle (taken over) and merges its area and normal in.
    void AddTriangle(std::unique_ptr<GrWallTriangle> triangle);

    float GetArea() const { return m_area; }
    const kit::V3d& GetNormal() const { return m_normal; }
    const kit::V3d& GetPoint() const { return m_point; }
    const std::vector<std::unique_ptr<GrWallTriangle>>& GetTriangles() const { return m_triangles; }

private:
    float m_area = 0.0f;
    kit::V3d m_normal;
    kit::V3d m_point;
    std::vector<std::unique_ptr<GrWallTriangle>> m_triangles;
};

// The planes of one wall (not owned: they stay in their plane list).
class GrWall {
public:
    explicit GrWall(const GrWallPlane* plane);

    // 1 when the plane's normal is within about 25 degrees of the wall's,
    // its reference point differs from the wall's, and the wall's point lies
    // less than 100 units in front of the plane's along the wall's normal.
    BkInt32 Accepts(const GrWallPlane& plane) const;
    // Appends the plane and merges its area and normal in.
    void AddPlane(const GrWallPlane* plane);

    float GetArea() const { return m_area; }
    const kit::V3d& GetNormal() const { return m_normal; }
    const kit::V3d& GetPoint() const { return m_point; }
    const std::vector<const GrWallPlane*>& GetPlanes() const { return m_planes; }

private:
    std::vector<const GrWallPlane*> m_planes;
    float m_area = 0.0f;
    kit::V3d m_normal;
    kit::V3d m_point;
};

// The planes met around a character; owns them and their triangles.
class GrWallPlaneList {
public:
    void Add(std::unique_ptr<GrWallPlane> plane) { m_planes.push_back(std::move(plane)); }
    const std::vector<std::unique_ptr<GrWallPlane>>& GetPlanes() const { return m_planes; }
    // The fraction along the segment where it first meets a triangle of the
    // planes (planes and triangles in order), with `normal` pointed at that
    // triangle's normal; -1 when it meets none.
    float IntersectRay(const kit::Line& segment, const kit::V3d** normal) const;
    // Deletes every plane and its triangles.
    void Clear() { m_planes.clear(); }

private:
    std::vector<std::unique_ptr<GrWallPlane>> m_planes;
};

// Groups the planes into walls: each plane joins the last-made wall that
// accepts it (searched from the last to the first), or starts a new one.
void GrGroupWallPlanes(std::vector<GrWall>& walls, const GrWallPlaneList& planes);
