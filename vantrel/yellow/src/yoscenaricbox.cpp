/*
 * Keeps a placed unit cube and tests points against it, first by its bounding sphere and then in
 * the box's own space. Every transform goes through SetTransform, which derives the centre, radius
 * and inverse together so that both tests agree with the matrix.
 */
#include "yoscenaricbox.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "bkvector.h"
#include "resourcemanager.h"
#include "yorecords.h"

#include <cmath>

BK_LINK_HOOK(yoscenaricbox)

BK_IMPLEMENT_CLASS(YoScenaricBox, BkRoot)
BK_REGISTER_CLASS_ID(YoScenaricBox, BkClassId::YoScenaricBox)
BK_REGISTER_RESOURCE_TYPE(YoScenaricBox, "YOSCENARICBOX")

void YoBoxBounds(const kit::Matrix& transform, kit::V3d* centre, BkReal* radius)
{
    *centre = kit::V3dTransformPoint(kit::V3d{0.0f, 0.0f, 0.0f}, transform);
    // The half diagonal is transformed as a vector, so the box's position does not add to its
    // length. Scales of 2, 4 and 4 give (1, 2, 2), a radius of 3.
    const kit::V3d half = kit::V3dTransformVector(kit::V3d{0.5f, 0.5f, 0.5f}, transform);
    *radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

YoScenaricBox::~YoScenaricBox() = default;

void YoScenaricBox::SetTransform(const kit::Matrix& matrix)
{
    m_transform = matrix;
    kit::MatrixUpdate(&m_transform);
    m_upper = {0.5f, 0.5f, 0.5f};
    m_lower = {-0.5f, -0.5f, -0.5f};
    YoBoxBounds(m_transform, &m_centre, &m_radius);
    m_invertible = kit::MatrixInvert(&m_inverse, m_transform);
}

BkInt32 YoScenaricBox::Load(BkStream* stream)
{
    kit::Matrix matrix = kit::MatrixIdentityValue();
    if (!stream || !BkStreamReadString(stream, m_scenarioName) || !YoReadMatrix(stream, matrix))
        return 0;
    // The body was read whole, so Load still returns 1: a 0 would make the record reader stop
    // instead of dropping this box and reading on.
    if (!YoMatrixFinite(matrix))
        YoRefuseBody(this, m_scenarioName);
    SetTransform(matrix);
    return 1;
}

BkInt32 YoScenaricBox::Save(BkStream* stream)
{
    return stream && BkStreamWriteString(stream, m_scenarioName) && YoWriteMatrix(stream, m_transform) ? 1 : 0;
}

BkInt32 YoScenaricBox::IsInside(const kit::V3d& point) const
{
    // Written as a negated comparison so that a distance that is not a number also counts as
    // outside.
    if (!(m_radius * m_radius > BkDistanceSquared(point, m_centre)) || !m_invertible)
        return 0;
    // With a scale of 2 about the origin, x = 0.9 becomes 0.45 and is inside, while x = 1 becomes
    // 0.5 and is outside.
    const kit::V3d p = kit::V3dTransformPoint(point, m_inverse);
    return m_lower.x < p.x && p.x < m_upper.x && m_lower.y < p.y && p.y < m_upper.y && m_lower.z < p.z &&
                   p.z < m_upper.z
               ? 1
               : 0;
}
