// The shared particle pools. Emitters do not own their particles: they take
// them from fixed-capacity rings, one per particle class, which the front end
// creates at start-up. Each pool is a render client: every frame it ages its
// live elements (Update), pre-renders and draws those whose owner emitter is
// visible in the frame (PreRender, RenderParticles), and frees finished
// elements from the old end of the ring, oldest first.
//
// An element class derives from W3dParticleElement and provides
//     void Update();     // age the element; finish it when its time is up
//     void PreRender();  // place it (only called while its owner is visible)
//     void Render();     // draw it (same condition)
//     void Stop();       // leave the world, owner null, finished
// The pool calls them directly, so a pool of N elements is a plain loop.
#pragma once

#include "bktypes.h"
#include "w3dbase.h"
#include "wbillboardbase.h"
#include "wrenderer.h"

#include <cstdint>
#include <memory>
#include <new>

class W3dParticlesEmitter;

// What every pooled element holds first: its age and birth on the game clock
// (ticks), its finished flag (an idle element counts as finished), the
// emitter that filled it (null once stopped) and its lifetime (ticks).
struct W3dParticleElement {
    BkInt64 m_age = 0;
    BkInt64 m_birth = 0;
    BkInt32 m_dead = 1;
    W3dParticlesEmitter* m_owner = nullptr;
    BkInt64 m_lifetime = 0;
};

// The ring of a pool: N positions, the live ones from the tail (oldest) up to,
// not including, the head. One position always stays empty, so at most N - 1
// elements are live.
struct ParticleRing {
    BkUInt32 count = 0;  // N
    BkUInt32 head = 0;
    BkUInt32 tail = 0;
    BkUInt32 live = 0;

    // i = (i + 1) mod N, for a position of the ring (i < N): a compare, not a
    // division, since every walk over the live elements steps with it.
    BkUInt32& Next(BkUInt32& index) const
    {
        index = index + 1 < count ? index + 1 : 0;
        return index;
    }
    // i = (i + n) mod N.
    BkUInt32& Advance(BkUInt32& index, BkUInt32 n) const
    {
        index = count ? BkUInt32((uint64_t(index) + n) % count) : 0;
        return index;
    }
};

// The owner's flag that gates drawing: its visible-this-frame flag.
BkInt32 W3dParticleOwnerVisible(const W3dParticlesEmitter* owner);
// Calls the owner's EmitParticle.
void W3dParticleFill(W3dParticlesEmitter* emitter, W3dParticleElement* element);

// Element classes whose pre-render splits in two: Reckon() works out where
// and how the element is drawn, Apply() writes that to its quad, and
// PreRender() is the two in a row. Their pool runs the two as passes over all
// its visible elements, so the arithmetic of each element need not wait on
// the writes of the one before. Named class by class: a derived class with a
// PreRender of its own is not one of them.
template <class Element>
inline constexpr bool kW3dReckonThenApply = false;

template <class Element>
class W3dParticlePool : public WRenderClient {
public:
    W3dParticlePool() = default;
    ~W3dParticlePool() override { Shutdown(); }
    W3dParticlePool(const W3dParticlePool&) = delete;
    W3dParticlePool& operator=(const W3dParticlePool&) = delete;

    // Builds the ring of `capacity` idle elements, registers the pool with the
    // renderer (when one exists), stores the fraction and turns active. A pool
    // already active is shut down first. 0 when the elements cannot be made.
    BkInt32 Init(BkUInt32 capacity, float recycleFraction)
    {
        Shutdown();
        m_elements.reset(new (std::nothrow) Element[capacity ? capacity : 1]);
        if (!m_elements)
            return 0;
        m_ring = ParticleRing{capacity, 0, 0, 0};
        m_capacity = capacity;
        m_fraction = recycleFraction;
        if (WRenderer* renderer = WRenderer::Get()) {
            renderer->AddRenderClient(this);
            m_renderer = renderer;
        }
        m_active = 1;
        return 1;
    }

    // Unregisters, stops every live unfinished element (tail to head),
    // destroys the ring and turns inactive. Nothing when inactive.
    void Shutdown()
    {
        if (!m_active)
            return;
        if (m_renderer && m_renderer == WRenderer::Get())
            m_renderer->RemoveRenderClient(this);
        m_renderer = nullptr;
        ForEachLive([](Element& e) {
            if (!e.m_dead)
                e.Stop();
        });
        m_elements.reset();
        m_ring = ParticleRing{};
        m_active = 0;
    }

    // Ages every live element, then frees the finished ones at the tail, up to
    // the first that is not finished.
    BkInt32 Update() override
    {
        if (!m_active)
            return 0;
        ForEachLive([](Element& e) { e.Update(); });
        BkUInt32 n = 0;
        for (BkUInt32 i = m_ring.tail; n < m_ring.live && m_elements[i].m_dead; m_ring.Next(i))
            ++n;
        m_ring.Advance(m_ring.tail, n);
        m_ring.live -= n;
        return 1;
    }
    BkInt32 PreRender() override
    {
        if (!m_active)
            return 0;
        const WCameraFacingPass facing;  // the camera stands still meanwhile
        if constexpr (kW3dReckonThenApply<Element>) {
            ForEachLive([](Element& e) {
                if (e.m_owner && W3dParticleOwnerVisible(e.m_owner))
                    e.Reckon();
            });
            ForEachLive([](Element& e) {
                if (e.m_owner && W3dParticleOwnerVisible(e.m_owner))
                    e.Apply();
            });
        } else {
            ForEachLive([](Element& e) {
                if (e.m_owner && W3dParticleOwnerVisible(e.m_owner))
                    e.PreRender();
            });
        }
        return 1;
    }
    BkInt32 RenderParticles() override
    {
        if (!m_active)
            return 0;
        ForEachLive([](Element& e) {
            if (e.m_owner && W3dParticleOwnerVisible(e.m_owner))
                e.Render();
        });
        return 1;
    }

    // Takes up to n elements at the head and has the emitter fill each, in
    // ring order. A ring that cannot hold n more first stops its
    // m = trunc(n x fraction) oldest elements (as many as are live) and takes
    // m, never more than the room then free, so the live count stays below N;
    // the rest of the request is dropped. Answers the number filled.
    BkUInt32 Take(BkUInt32 n, W3dParticlesEmitter* emitter)
    {
        if (!m_active || !emitter || n == 0 || m_ring.count == 0)
            return 0;
        if (n > m_capacity)
            n = m_capacity;
        if (uint64_t(m_ring.live) + n < m_ring.count)
            return TakeAtHead(n, emitter);
        // In single precision, as the fraction is stored: 10 x 0.7 is 7.
        const float wanted = float(n) * m_fraction;
        const BkUInt32 m = wanted >= float(n) ? n : wanted > 0.0f ? BkUInt32(wanted) : 0;
        const BkUInt32 stopped = m < m_ring.live ? m : m_ring.live;
        for (BkUInt32 k = 0, i = m_ring.tail; k < stopped; ++k, m_ring.Next(i))
            m_elements[i].Stop();
        m_ring.Advance(m_ring.tail, stopped);
        m_ring.live -= stopped;
        const BkUInt32 room = m_ring.count - 1 - m_ring.live;
        return TakeAtHead(m < room ? m : room, emitter);
    }

    // Stops every live element that the emitter owns; later updates free them.
    void KillParticles(const W3dParticlesEmitter* emitter)
    {
        if (!m_active || !emitter)
            return;
        ForEachLive([emitter](Element& e) {
            if (e.m_owner == emitter)
                e.Stop();
        });
    }

    BkInt32 IsActive() const { return m_active; }
    float GetRecycleFraction() const { return m_fraction; }
    BkUInt32 GetCapacity() const { return m_capacity; }
    const ParticleRing& GetRing() const { return m_ring; }
    BkUInt32 GetLiveCount() const { return m_ring.live; }
    // Element i of the ring (positions, not ages); null when out of range.
    Element* GetElement(BkUInt32 i) { return m_elements && i < m_ring.count ? &m_elements[i] : nullptr; }

    // Calls f on every live element, tail to head.
    template <class F>
    void ForEachLive(F f)
    {
        for (BkUInt32 k = 0, i = m_ring.tail; k < m_ring.live; ++k, m_ring.Next(i))
            f(m_elements[i]);
    }

private:
    BkUInt32 TakeAtHead(BkUInt32 n, W3dParticlesEmitter* emitter)
    {
        BkUInt32 i = m_ring.head;
        m_ring.Advance(m_ring.head, n);
        m_ring.live += n;
        for (BkUInt32 k = 0; k < n; ++k, m_ring.Next(i))
            W3dParticleFill(emitter, &m_elements[i]);
        return n;
    }

    BkInt32 m_active = 0;
    float m_fraction = 0.0f;
    BkUInt32 m_capacity = 0;
    ParticleRing m_ring;
    std::unique_ptr<Element[]> m_elements;
    WRenderer* m_renderer = nullptr;
};
