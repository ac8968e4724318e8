// Fuzz target: the morph object file (type "W3DMORPH"): a kit clump whose
// first atomic's geometry holds the morph targets, read with the morph
// plug-in attached. What loads must have one key per target but the last (at
// least one, at most 16 bits of them) and a range inside its keys; played
// over a range of game times, with its durations scaled and set, it only
// ever shows targets its geometry has at a blend position within 0..1; it
// copies into another object; nothing of the kit is left alive.
#include "fuzz_white.h"

#include "bkgametimer.h"
#include "w3dmorphobject.h"
#include "wanimatedtexture.h"

#include <cmath>
#include <limits>

namespace {

using fuzz::Check;


void CheckKeys(const W3dMorphObject& m)
{
    const kit::Geometry* g = m.m_morphAtomic ? m.m_morphAtomic->GetGeometry() : nullptr;
    Check(g != nullptr && m.m_interpolator != nullptr, "loaded without its morph atomic");
    Check(m.m_keyCount >= 1 && m.m_keyCount == g->MorphTargetCount() - 1, "keys are not the targets but the last");
    Check(m.m_keys.size() == m.m_keyCount && m.m_durations.size() == m.m_keyCount, "key tables");
    Check(m.m_rangeFirst <= m.m_rangeLast && m.m_rangeLast < m.m_keyCount, "range outside the keys");
}

void CheckShown(const W3dMorphObject& m)
{
    const int targets = m.m_morphAtomic->GetGeometry()->MorphTargetCount();
    const kit::MorphInterpolator* i = m.m_interpolator;
    Check(i->startTarget >= 0 && i->startTarget < targets && i->endTarget >= 0 && i->endTarget < targets,
          "a target the geometry does not have");
    Check(i->position >= 0.0f && i->position <= 1.0f, "blend position outside 0..1");
    Check(m.m_currentKey < m.m_keyCount, "current key outside the keys");
}

// Plays the object over game times from `from` seconds on.
void Play(W3dMorphObject& m, double from)
{
    const double second = double(WTickFrequency());
    for (double t : {0.0, 0.1, 0.49, 0.5, 0.51, 1.0, 2.5, 7.3, 1e3, 1e9}) {
        BkGameTimer::Instance()->m_total = BkInt64((from + t) * second);
        m.Update();
        CheckShown(m);
    }
}

}  // namespace

void EnsureInit()
{
    if (!fuzz::StartWhiteOnce())
        return;
    kit::AttachPlugin(kit::PluginSet::Morph);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    BkGameTimer::Instance()->m_total = 0;
    W3dMorphObject* morph = W3dMorphObject::Create();
    if (fuzz::LoadFromBytes(morph, data, size, "FUZZ_W3DMORPH")) {
        CheckKeys(*morph);
        morph->Start(0.5f);
        Play(*morph, 0.0);
        if (morph->m_keyCount >= 2)
            Check(morph->StartRange(1, morph->m_keyCount - 1, 0.0f) == 1, "a range inside the keys is refused");
        Check(morph->StartRange(0, 0, 0.0f) == 0, "an empty range is taken");
        Play(*morph, 2e3);
        morph->ScaleKeyDurations(1e-30f);
        morph->ScaleKeyDurations(3e38f);
        Play(*morph, 4e3);
        morph->SetKeyDurations(0.0f);
        Play(*morph, 6e3);
        morph->SetKeyDurations(std::numeric_limits<float>::infinity());
        morph->Stop();
        W3dMorphObject* copy = W3dMorphObject::Create();
        if (morph->CloneInto(copy)) {
            CheckKeys(*copy);
            Check(copy->m_keyCount == morph->m_keyCount, "the copy has other keys");
            copy->Start(0.0f);
            Play(*copy, 8e3);
        }
        delete copy;
    }
    BkGameTimer::Instance()->m_total = 0;
    fuzz::DeleteLast(morph);
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    return {
        fuzz::ClumpBytes({{fuzz::FanGeometry(2, 1.0f, 4), fuzz::kDrawn}}),
        fuzz::ClumpBytes({{fuzz::FanGeometry(1, 1.0f, 2), fuzz::kDrawn}, {fuzz::FanGeometry(3, 1.0f, 5), fuzz::kDrawn}}),
        fuzz::ClumpBytes({{fuzz::FanGeometry(1, 1.0f, 1), fuzz::kDrawn}}),  // one target: refused
    };
}
