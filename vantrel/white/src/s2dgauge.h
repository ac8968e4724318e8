// A wipe quad showing a value set by its owner (clamped to [0, 1]); a freshly
// attached gauge shows 0.7.
#pragma once

#include "s2dwipequad.h"

class S2dGauge : public S2dWipeQuad {
public:
    S2dGauge(const std::string& textureName, BkInt32 mode, float x, float y, float width, float height,
             BkInt32 priority);

    // Refused (0) when already attached or without a texture (the item then
    // stays marked attached); else a new brush with the texture, clamped,
    // and the value 0.7.
    BkInt32 Attach(S2dItemList* list) override;
    // Succeeds exactly when the attach did, whatever the texture is now.
    BkInt32 Detach(S2dItemList* list) override;
    void Draw() override;

    void SetValue(float value);
    float GetValue() const { return m_value; }

private:
    float m_value = 0.0f;
    BkInt32 m_linked = 0;  // 1 between an attach that succeeded and its detach
};
