/*
 * Ages one billboard quad on the game clock and derives its position, colour and size from that
 * age. Update sets the age that Reckon reads, so it has to run before PreRender. Reckon leaves its
 * results in members that Apply then writes to the quad, which lets the two run as separate
 * passes. Stop takes the quad out of its world but keeps the object, whose reference is dropped in
 * the destructor.
 */
#include "w3dtimedquad.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "w3dparticlesemitter.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"
#include "w3dcamera.h"
#include "wbillboardbase.h"

#include "kit/matrix.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(w3dtimedquad)

double W3dTicksToSeconds(BkInt64 ticks)
{
    return BkCounterFrequency > 0 ? double(ticks) / double(BkCounterFrequency) : 0.0;
}

BkInt64 W3dGameNow()
{
    BkGameTimer* clock = BkGameTimer::Instance();
    return clock ? clock->m_total : 0;
}

float W3dLifeFraction(BkInt64 age, BkInt64 lifetime)
{
    return lifetime > 0 ? float(double(age) / double(lifetime)) : 1.0f;
}

W3dTimedQuadHolder::W3dTimedQuadHolder()
{
    m_quad = new (std::nothrow) WBillboardBase();
    if (m_quad)
        BkRefCounted::AddRef(m_quad);
}

W3dTimedQuadHolder::~W3dTimedQuadHolder()
{
    if (m_quad) {
        m_quad->RemoveFromWorld(m_quad->GetWorld());
        BkRefCounted::Release(m_quad);
    }
    m_quad = nullptr;
}

W3dTimedQuad::~W3dTimedQuad() = default;

void W3dTimedQuadHolder::Update()
{
    if (m_dead) {
        m_age = m_lifetime + 1;
        return;
    }
    m_age = W3dGameNow() - m_birth;
    // An age equal to the lifetime still counts as alive: with a lifetime of 500 ticks the holder
    // stops at 501.
    if (m_age > m_lifetime)
        Stop();
}

void W3dTimedQuadHolder::Stop()
{
    if (m_quad)
        m_quad->RemoveFromWorld(m_quad->GetWorld());
    m_owner = nullptr;
    m_dead = 1;
}

void W3dTimedQuadHolder::PreRender()
{
    Reckon();
    Apply();
}

void W3dTimedQuadHolder::Reckon()
{
    if (m_dead || !m_quad)
        return;
    const float t = float(W3dTicksToSeconds(m_age));
    // Both sways are multiplied by t, so the offset is zero at birth and the swing widens with
    // age. The phase is added to the time before the frequency scales it.
    ReckonAt({t * std::sin((t + m_swayPhaseX) * m_swayFrequency) * m_swayAmplitude, t * m_rise,
              m_swayAmplitude * t * std::sin(m_swayFrequency * (t + m_swayPhaseZ))},
             t);
}

void W3dTimedQuadHolder::PlaceAt(kit::V3d offset, float t)
{
    ReckonAt(offset, t);
    Apply();
}

void W3dTimedQuadHolder::ReckonAt(kit::V3d offset, float t)
{
    if (const kit::Matrix* orientation = m_owner ? m_owner->GetOrientationMatrix() : nullptr)
        offset = offset.x * orientation->right + offset.y * orientation->up + offset.z * orientation->at;
    m_position = m_startPosition + offset;
    W3dLerpColor(m_colour, m_colourStart, m_colourEnd, W3dLifeFraction(m_age, m_lifetime));
    // With size 2 and growth 0.5, a quad 4 seconds old gets scale 4.
    m_scaleNow = t * m_growth + m_size;
}

void W3dTimedQuadHolder::Apply()
{
    if (m_dead || !m_quad)
        return;
    m_quad->SetColor(m_colour);
    m_quad->PlaceFacingCamera(m_position, {m_scaleNow, m_scaleNow, m_scaleNow});
}

void W3dTimedQuadHolder::Render()
{
    if (!m_dead && m_quad)
        m_quad->Render();
}
