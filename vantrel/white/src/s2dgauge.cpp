#include "s2dgauge.h"

#include "bklink.h"

#include "kit/texture.h"
#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2dgauge)

S2dGauge::S2dGauge(const std::string& textureName, BkInt32 mode, float x, float y, float width, float height,
                   BkInt32 priority)
    : S2dWipeQuad(textureName, mode, x, y, width, height, priority)
{
}

BkInt32 S2dGauge::Attach(S2dItemList*)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    if (!m_texture)
        return 0;
    m_linked = 1;
    CreateBrush();
    m_texture->SetAddressing(kit::AddressClamp);
    m_value = 0.7f;
    return 1;
}

BkInt32 S2dGauge::Detach(S2dItemList*)
{
    if (!m_attached)
        return 0;
    m_attached = 0;
    // The attach decides: a gauge whose texture has since been changed to
    // a missing one must still leave its list.
    if (!m_linked)
        return 0;
    m_linked = 0;
    DestroyBrush();
    return 1;
}

void S2dGauge::SetValue(float value) { m_value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

void S2dGauge::Draw()
{
    ApplyWipe(m_value);
    FillPath();
}
