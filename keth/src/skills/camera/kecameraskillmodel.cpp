// The camera skills' shared model: wrap, flattening, clocks and the step
// interpolator.
#include "skills/camera/kecameraskillmodel.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkrealtimer.h"
#include "bkroot.h"
#include "gractor.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>

BK_LINK_HOOK(kecameraskillmodel)

bool KeCameraReferencePosition(GrActor* actor, kit::V3d* out)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return false;
    *out = frame->GetLTM()->pos;
    return true;
}

float KeCameraWrap(float degrees)
{
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f)
        a -= 360.0f;
    else if (a < -180.0f)
        a += 360.0f;
    return a;
}

kit::V3d KeCameraFlattened(kit::V3d v)
{
    v.y = 0.0f;
    if (std::fabs(v.x) <= 0.01f && std::fabs(v.z) <= 0.01f)
        return {1.0f, 0.0f, 0.0f};
    return v;
}

float KeCameraFrameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

float KeCameraRealFrameTime()
{
    BkRealTimer* clock = BkRealTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

void KeHeldNode::Hold(W3dNode* node)
{
    if (node)
        BkRefCounted::AddRef(node);  // first: it may be the one held
    if (m_node)
        BkRefCounted::Release(m_node);
    m_node = node;
}

BkInt32 CameraStepInterpolator::Interpolate(float x, float* out)
{
    if (!(x >= -0.01f && x <= 1.01f) || !out)
        return 0;
    const float value = m_current + x * (m_workingEnd - m_current) + 0.5f * (1.0f - x) * (1.0f - x) * m_lastStep;
    *out = value;
    m_lastStep = value - m_current;
    m_current = value;
    return 1;
}

void CameraStepInterpolator::SetRange(float start, float end)
{
    m_start = m_workingStart = start;
    m_end = m_workingEnd = end;
}

void CameraStepInterpolator::ResetRange()
{
    m_workingStart = m_start;
    m_workingEnd = m_end;
}

kit::V3d KeCameraAimNear(const kit::V3d& eye, const kit::V3d& wanted, const kit::V3d& aimed)
{
    const float slack = std::atan(0.125f);
    kit::V3d toWanted = wanted - eye, toAimed = aimed - eye;
    const float reach = kit::V3dNormalize(&toAimed, toAimed);
    if (!(kit::V3dNormalize(&toWanted, toWanted) > 0.01f) || !(reach > 0.01f))
        return aimed;
    const float c = kit::V3dDot(toWanted, toAimed);
    if (c >= std::cos(slack))
        return aimed;
    kit::V3d across = toAimed - toWanted * c;
    if (!(kit::V3dNormalize(&across, across) > 1e-4f))
        return wanted;
    return eye + (toWanted * std::cos(slack) + across * std::sin(slack)) * reach;
}
