/*
 * Moves, fades and draws one particle quad through the billboard it holds. UpdateLifetime sets the
 * age, UpdatePosition turns that age into place and colour, and Draw renders the result, so they
 * belong in that order. Once m_dead is set, the last two return at once.
 */
#include "grballisticsprite.h"

#include "bklink.h"
#include "w3dparticlesemitter.h"
#include "w3drenderstate.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "wbillboardbase.h"

#include "kit/device.h"

#include <new>

BK_LINK_HOOK(grballisticsprite)

GrBallisticSprite::GrBallisticSprite()
{
    m_billboard = new (std::nothrow) WBillboardBase();
    if (m_billboard)
        BkRefCounted::AddRef(m_billboard);
}

GrBallisticSprite::~GrBallisticSprite()
{
    if (m_billboard) {
        m_billboard->RemoveFromWorld(m_billboard->GetWorld());
        BkRefCounted::Release(m_billboard);
    }
    m_billboard = nullptr;
}

void GrBallisticSprite::UpdateLifetime()
{
    if (m_dead) {
        m_age = m_lifetime + 1;
        return;
    }
    m_age = W3dGameNow() - m_birth;
    // The comparison is strict: with a lifetime of 30, age 30 still shows and age 31 kills.
    if (m_age > m_lifetime)
        Kill();
}

void GrBallisticSprite::UpdatePosition()
{
    if (m_dead || !m_billboard)
        return;
    const float t = float(W3dTicksToSeconds(m_age));
    const float gravity = m_owner ? m_owner->GetGravity() : 0.0f;
    // Worked out from the start each time, so uneven frame times do not bend the path. With upward
    // speed 10 and gravity 10, t = 2 gives +20 - 20, the start height again.
    m_position = m_startPosition + m_velocity * t;
    m_position.y -= 0.5f * gravity * t * t;
    m_billboard->SetPosition(m_position);
    kit::Rgba colour;
    W3dLerpColor(colour, m_colourStart, m_colourEnd, W3dLifeFraction(m_age, m_lifetime));
    m_billboard->SetColor(colour);
    m_billboard->FaceCamera();
}

void GrBallisticSprite::Draw()
{
    if (m_dead || !m_billboard)
        return;
    // Fallbacks to restore should a query write nothing.
    intptr_t source = kit::BlendSrcAlpha, destination = kit::BlendInvSrcAlpha;
    W3dGetRenderState(kit::rsSrcBlend, &source);
    W3dGetRenderState(kit::rsDestBlend, &destination);
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendOne);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendOne);
    m_billboard->Render();
    W3dSetRenderState(kit::rsSrcBlend, source);
    W3dSetRenderState(kit::rsDestBlend, destination);
}

void GrBallisticSprite::Kill()
{
    if (m_billboard)
        m_billboard->RemoveFromWorld(m_billboard->GetWorld());
    m_owner = nullptr;
    m_dead = 1;
}
