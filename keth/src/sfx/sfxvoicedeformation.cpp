/*
 * Runs a morph object that widens, rises in height and fades by fixed factors on each update until
 * its amplitude passes a threshold. Start() resets amplitude, alpha and frame; Update() first
 * tests the threshold, then lets StepKeys() pick a key pair from the base class's clock and range,
 * and last applies one step of growth and fade. Alpha reaches the screen through the materials, so
 * a wave needs geometries of its own, which CloneInto() arranges. The console command loads a
 * wave, hangs it on the hero's node and starts both the growth and the base class's morph.
 */
#include "sfx/sfxvoicedeformation.h"

#include "sfx/kefxclump.h"
#include "sfx/kefxresources.h"
#include "sfx/kelasteffect.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dtimedquad.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/morph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BK_LINK_HOOK(sfxvoicedeformation)

BK_IMPLEMENT_CLASS(W3dVoiceDeformation, W3dMorphObject)

BK_REGISTER_CLASS_ID(W3dVoiceDeformation, BkClassId::W3dVoiceDeformation)

namespace {

BkRoot* CreateVoiceDeformation() { return W3dVoiceDeformation::Create(); }

// One flag for the whole program: switching it on makes every playing wave print.
bool g_voiceVerbose = false;

// Callback for ForAllAtomics; `data` must point to a BkUInt8. Only the alpha of each material
// changes, its red, green and blue are read and written back.
BkInt32 SetAtomicAlpha(W3dNode*, kit::Atomic* atomic, void* data)
{
    const BkUInt8 alpha = *static_cast<const BkUInt8*>(data);
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return 1;
    // The check for missing geometry returns before this lock, so each Lock has its Unlock.
    geometry->Lock(kit::LockAll);
    for (int i = 0; i < geometry->MaterialCount(); ++i) {
        if (kit::Material* material = geometry->GetMaterial(i)) {
            kit::Rgba colour = material->GetColor();
            colour.a = alpha;
            material->SetColor(colour);
        }
    }
    geometry->Unlock();
    return 1;
}

}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dVoiceDeformation, "W3DVOICEMORPH", &CreateVoiceDeformation)

W3dVoiceDeformation* W3dVoiceDeformation::Create() { return W3dCreateNode<W3dVoiceDeformation>(); }

BkInt32 W3dVoiceDeformation::CloneInto(BkRoot* target)
{
    auto* wave = BkCast<W3dVoiceDeformation>(target);
    if (!wave || !W3dMorphObject::CloneInto(target))
        return 0;
    // Runs after the base copy, so that it works on the geometries the copy has just been given.
    // With shared materials, SetAtomicAlpha on one wave would fade the other too.
    return KeFxOwnNodeGeometries(wave) ? 1 : 0;
}

void W3dVoiceDeformation::SetVerbose(bool verbose) { g_voiceVerbose = verbose; }

bool W3dVoiceDeformation::IsVerbose() { return g_voiceVerbose; }

void W3dVoiceDeformation::SetAmplitude(float value)
{
    // Sets the limit, not the current amplitude. Start() begins at 100, so a limit below that
    // would end the wave on its first update; NaN fails the comparison and is ignored as well.
    if (value > kStartAmplitude)
        m_threshold = value;
}

void W3dVoiceDeformation::ApplyAlpha() { ForAllAtomics(SetAtomicAlpha, &m_alpha); }

// Resets the growth and fade only; m_running and the key clock stay as they are, so the keys need
// the base class's Start as well.
void W3dVoiceDeformation::Start()
{
    m_amplitude = kStartAmplitude;
    m_alpha = 255;
    ApplyAlpha();
    if (kit::Frame* frame = GetFrame()) {
        // Update() scales this frame cumulatively, so a restarted wave would keep its old size
        // without the reset.
        frame->SetIdentity();
        frame->Translate({0.0f, 60.0f, 0.0f}, kit::Combine::Postcombine);
    }
}

void W3dVoiceDeformation::StepKeys()
{
    const BkInt64 now = W3dGameNow();
    const BkInt64 start = BkInt64(m_startTime);
    if (now < start || m_keys.empty())
        return;
    const BkInt32 first = m_rangeFirst;
    // The range may name keys beyond the list; the end is cut to the last existing key, and a
    // range that starts after it plays nothing.
    const BkInt32 last = std::min<BkInt32>(m_rangeLast, BkInt32(m_keys.size()) - 1);
    if (first > last)
        return;
    const float total = m_rangeDuration;
    // A range without a usable length has no interval to be in.
    if (!(total > 0.0f) || !std::isfinite(total))
        return;
    double t = W3dTicksToSeconds(now - start);
    // Takes off the whole passes already played: with a total of 0.9 s and t = 2.0, floor(2.22) =
    // 2 passes, leaving 2.0 - 1.8 = 0.2 s.
    if (m_looping)
        t -= std::floor(t / double(total)) * double(total);
    if (!(t < double(total)))
        return;  // played through without looping: the keys stay
    // FindKey answers first - 1 before the range: kept inside it.
    const BkInt32 m = std::clamp(FindKey(float(t)), first, last);
    // The last key blends back into the first: in a range 2 to 5, m = 5 gives n = 2. A range of
    // one key blends with itself.
    const BkInt32 n = m + 1 > last ? first : m + 1;
    const BkInt32 a = m_keys[size_t(m)];
    const BkInt32 b = m_keys[size_t(n)];
    if (a > BkInt32(m_rangeLast))
        std::printf("morph error\n");
    if (g_voiceVerbose)
        std::printf("mstart %d mend %d ", int(a), int(b));
    const float duration = size_t(m) < m_durations.size() ? m_durations[size_t(m)] : 0.0f;
    // Fraction of the way from key m to key n: a key at 0.6 s lasting 0.3 s gives 0.5 at t = 0.75.
    // A missing or zero duration holds the position at 0 instead of dividing by it.
    const float p = duration > 0.0f ? float((t - double(GetKeyTime(m))) / double(duration)) : 0.0f;
    if (g_voiceVerbose)
        std::printf("mpos %f \n", double(p));
    if (m_interpolator && m_morphAtomic) {
        m_interpolator->startTarget = a;
        m_interpolator->endTarget = b;
        m_interpolator->position = p;
        // The interpolator's fields were written directly, so the atomic has to be told that its
        // shape is out of date.
        kit::MorphAtomicMarkChanged(m_morphAtomic);
    }
}

void W3dVoiceDeformation::Update()
{
    // Tested before growing. With the default limit of 200 the amplitude is about 201.1 after five
    // updates (100 x 1.15^5), so the sixth one stops and hides the wave.
    if (m_amplitude > m_threshold) {
        Stop();
        m_enabled = 0;
        return;
    }
    // Only the keys depend on m_running; the growth and fade below go on without it.
    if (m_running) {
        m_enabled = 1;
        m_alwaysVisible = 1;
        StepKeys();
    }
    // Grows from frame to frame: the scale goes before the current transform.
    if (kit::Frame* frame = GetFrame())
        frame->Scale({m_horizontalGrowth, m_verticalGrowth, m_horizontalGrowth}, kit::Combine::Precombine);
    // Uses the same factor as the width, so the amplitude divided by 100 is the horizontal scale
    // reached since Start().
    m_amplitude *= m_horizontalGrowth;
    // The fraction is dropped, so 255 becomes 231 and a 1 becomes 0: the fade does reach zero.
    m_alpha = BkUInt8(float(m_alpha) / 1.1f);
    ApplyAlpha();
}

// --- the console's voice ----------------------------------------------------------

namespace {

constexpr const char* kVoiceWave = "VO_WAVE_W3DVOICEMORPH";
constexpr float kCommandThreshold = 1000.0f;
constexpr float kCommandKeySeconds = 0.3f;

// The wave the command made last (checked: it goes with its parent).
KeLastEffect g_voice;

}  // namespace

BK_COMMAND(CmdVoice, "voice", "start the voice effect")
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    if (!heroNode)
        return 0;
    // Held while it joins the hero's node, which then keeps it (a wave that
    // cannot join goes with the held reference).
    W3dVoiceDeformation* held = KeFxLoaded<W3dVoiceDeformation>(kVoiceWave);
    if (!held)
        return 0;
    W3dVoiceDeformation* wave = held;
    const BkInt32 joined = heroNode->AddChild(wave, heroNode->GetFrame());
    KeFxDrop(held);
    // With the held reference gone, only a successful join keeps the wave alive, so `wave` must
    // not be touched after a failed one.
    if (!joined)
        return 0;
    g_voice.Set(wave);
    // A limit of 1000 is passed after 17 updates (100 x 1.15^17 is about 1076), against five with
    // the default.
    wave->SetAmplitude(kCommandThreshold);
    wave->SetKeyDurations(kCommandKeySeconds);
    wave->Start();
    wave->W3dMorphObject::Start(0.0f);
    return 1;
}

BK_COMMAND(CmdVoiceVerbose, "voiceverbose", "print the voice effect's morph keys on each frame (on/off)")
{
    W3dVoiceDeformation::SetVerbose(!W3dVoiceDeformation::IsVerbose());
    std::printf("voice effect prints %s\n", W3dVoiceDeformation::IsVerbose() ? "on" : "off");
    return 1;
}
