/*
 * Lays footprint quads borrowed from a shared pool. AddFootPrint stores the placement of one print
 * in the members and asks the pool for one element; EmitParticle reads those members back to dress
 * the quad, so they hold only the print being added.
 */
#include "sfx/w3dfootprintemitter.h"

#include "sfx/kefxpools.h"

#include "bklink.h"
#include "wbillboardbase.h"
#include "wtexturemanager.h"

#include "kit/texture.h"

#include <new>

BK_LINK_HOOK(w3dfootprintemitter)

BK_IMPLEMENT_CLASS(W3dFootPrintParticlesEmitter, W3dParticlesEmitter)

W3dFootPrintParticlesEmitter::W3dFootPrintParticlesEmitter()
{
    m_sphere.radius = 1.0f;
    if (WTextureManager* textures = WTextureManager::Get())
        m_texture = textures->GetTexture(kTexture);
}

W3dFootPrintParticlesEmitter* W3dFootPrintParticlesEmitter::Create()
{
    return W3dFinishEmitter(new (std::nothrow) W3dFootPrintParticlesEmitter());
}

W3dFootPrintParticlesEmitter::~W3dFootPrintParticlesEmitter()
{
    // No footprint may outlive its owner in the pool.
    W3dFootPrintParticlesEmitter::KillParticles();
    // The quads were given this texture, so it is released only after they have been stopped.
    if (m_texture)
        m_texture->Destroy();
    m_texture = nullptr;
}

void W3dFootPrintParticlesEmitter::AddFootPrint(const kit::V3d& position, const kit::V3d& normal,
                                                const kit::V3d& forward, BkInt64 lifetime)
{
    m_position = position;
    m_down = {-normal.x, -normal.y, -normal.z};
    m_forward = forward;
    m_lifetime = lifetime;
    if (FadingQuadPool* pool = KeGetFootPrintPool())
        pool->Take(1, this);
}

void W3dFootPrintParticlesEmitter::Update() { m_visible = 1; }

void W3dFootPrintParticlesEmitter::EmitParticle(W3dParticleElement* element)
{
    auto* print = static_cast<FadingQuadEffect*>(element);
    WBillboardBase* quad = print->m_quad;
    // A quad still in another world moves to the emitter's own before it is dressed.
    if (quad && quad->GetWorld() != GetWorld()) {
        quad->RemoveFromWorld(quad->GetWorld());
        quad->AddToWorld(GetWorld());
    }
    StartElement(print, m_lifetime);
    // Timing and colours go into the element even when it has no quad; only the dressing of the
    // quad itself is skipped.
    print->m_colourStart = kStartColour;
    print->m_colourEnd = kEndColour;
    if (!quad)
        return;
    quad->SetTexture(m_texture);
    quad->SetPosition(m_position);
    quad->m_scale = kScale;
    quad->OrientAlongWithUp(m_down, m_forward);
    quad->SetColor(kStartColour);
}

void W3dFootPrintParticlesEmitter::KillParticles()
{
    if (FadingQuadPool* pool = KeGetFootPrintPool())
        pool->KillParticles(this);
}
