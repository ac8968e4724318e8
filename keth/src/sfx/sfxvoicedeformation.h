// The shock wave of a shout: a morph object set over the speaker that plays
// its morph keys while it swells, fades and hides itself once its growth
// passes a threshold. The growth, the amplitude and the fade step once per
// update (not per second): how long the wave lasts depends on the frame
// rate.
//
// Resources of the type "W3DVOICEMORPH" are loaded as this class, with the
// morph object's own loader; everything but the update is the morph
// object's.
#pragma once

#include "w3dmorphobject.h"

class W3dVoiceDeformation : public W3dMorphObject {
    BK_DECLARE_CLASS(W3dVoiceDeformation)
public:
    static constexpr const char* kTypeTag = "W3DVOICEMORPH";
    static constexpr float kStartAmplitude = 100.0f;
    static constexpr float kHorizontalGrowth = 1.15f;
    static constexpr float kVerticalGrowth = 1.05f;

    // Constructed and initialised; null when that fails.
    static W3dVoiceDeformation* Create();
    W3dVoiceDeformation() = default;

    BkString GetTypeTag() const override { return kTypeTag; }
    // A copy with geometries and materials of its own: each wave fades by
    // its own alpha.
    BkInt32 CloneInto(BkRoot* target) override;

    // The threshold becomes `value` when it is above 100; otherwise nothing
    // changes.
    void SetAmplitude(float value);
    using W3dMorphObject::Start;
    // Amplitude 100, opaque on every material, the frame back to identity
    // and raised by 60.
    void Start();
    // Hidden and stopped past the threshold; otherwise the keys, then one
    // step of growth and fade.
    void Update() override;

    float GetThreshold() const { return m_threshold; }
    float GetAmplitude() const { return m_amplitude; }
    BkUInt8 GetAlpha() const { return m_alpha; }

    // The key prints of the update ("mstart ... mend ... mpos ..."), off by
    // default.
    static void SetVerbose(bool verbose);
    static bool IsVerbose();

private:
    // The current alpha on every material of every atomic.
    void ApplyAlpha();
    // The key pair and the position at the current time.
    void StepKeys();

    float m_threshold = 200.0f;
    float m_amplitude = kStartAmplitude;
    float m_verticalGrowth = kVerticalGrowth;
    float m_horizontalGrowth = kHorizontalGrowth;
    BkUInt8 m_alpha = 255;
};
