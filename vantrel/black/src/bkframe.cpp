#include "bkframe.h"

#include "bklink.h"
#include "bkvector.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(bkframe)

namespace {
constexpr float kShortest = 0.01f;

// The inverse of the frame's world matrix, false when it has none.
bool WorldInverse(kit::Frame* frame, kit::Matrix* inv) { return kit::MatrixInvert(inv, *frame->GetLTM()); }

void Rotate(kit::Frame* frame, const kit::V3d& axis, float angle)
{
    if (angle != 0.0f)
        frame->Rotate(axis, angle, kit::Combine::Precombine);
}
}  // namespace

void BkFrameSetWorldMatrix(kit::Frame* frame, const kit::Matrix& m)
{
    kit::Frame* parent = frame->Parent();
    if (parent) {
        kit::Matrix inv;
        if (kit::MatrixInvert(&inv, *parent->GetLTM()))
            kit::MatrixMultiply(frame->GetMatrix(), m, inv);
    } else {
        *frame->GetMatrix() = m;
    }
    // A root's world matrix is its modelling matrix; marking keeps its
    // children's world matrices current as well.
    frame->UpdateObjects();
}

void BkFrameTurnAtToward(kit::Frame* frame, const kit::V3d& d)
{
    kit::Matrix inv;
    if (!WorldInverse(frame, &inv))
        return;
    kit::V3d dl = kit::V3dTransformVector(d, inv);
    kit::V3d at = kit::V3dTransformVector(frame->GetLTM()->at, inv);
    kit::V3d n{0.0f, 1.0f, 0.0f};
    float angle = BkAngleBetween(at, dl, &n);
    Rotate(frame, n, angle);
}

void BkFrameTurnAtTowardFlat(kit::Frame* frame, const kit::V3d& d)
{
    const kit::Matrix* ltm = frame->GetLTM();
    // About the vertical whatever the two headings: the general angle's axis
    // for nearly parallel or opposite vectors is any perpendicular one, a
    // horizontal one here, which would tip the frame over.
    kit::V3d n{0.0f, 1.0f, 0.0f};
    const float angle = BkAngleBetweenFlat(ltm->at, d, &n);
    kit::Matrix inv;
    if (!WorldInverse(frame, &inv))
        return;
    Rotate(frame, kit::V3dTransformVector(n, inv), angle);
}

void BkFrameTurnAtTowardFlatLocal(kit::Frame* frame, const kit::V3d& d)
{
    kit::Matrix inv;
    if (!WorldInverse(frame, &inv))
        return;
    kit::V3d dl = kit::V3dTransformVector(d, inv);
    kit::V3d at = kit::V3dTransformVector(frame->GetLTM()->at, inv);
    kit::V3d n{0.0f, 1.0f, 0.0f};
    const float angle = BkAngleBetweenFlat(at, dl, &n);  // about the vertical, as above
    Rotate(frame, n, angle);
}

namespace {
void SetAt(kit::Frame* frame, const kit::V3d& d, bool flat)
{
    kit::Matrix m = *frame->GetLTM();
    kit::V3d dir = flat ? kit::V3d{d.x, 0.0f, d.z} : d;
    kit::V3d at;
    if (!(std::fabs(kit::V3dNormalize(&at, dir)) > kShortest))
        return;
    kit::V3d right{at.z, 0.0f, -at.x};
    if (!flat && kit::V3dNormalize(&right, right) == 0.0f) {
        // A vertical direction defines no horizontal right vector: keep the
        // previous right vector, made perpendicular to the new at.
        kit::V3d prev = m.right - at * kit::V3dDot(m.right, at);
        if (kit::V3dNormalize(&right, prev) == 0.0f)
            right = {1.0f, 0.0f, 0.0f};
    }
    m.at = at;
    m.right = right;
    m.up = kit::V3dCross(at, right);
    kit::MatrixUpdate(&m);
    BkFrameSetWorldMatrix(frame, m);
}
}  // namespace

void BkFrameSetAtDirection(kit::Frame* frame, const kit::V3d& d) { SetAt(frame, d, false); }

void BkFrameSetAtDirectionFlat(kit::Frame* frame, const kit::V3d& d) { SetAt(frame, d, true); }
