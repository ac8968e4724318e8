// Lights: a type, a colour, a radius and cone for positioned lights, and flags
// saying what they light. Placed by their frame (directional and spot lights
// shine along the frame's at vector).
#pragma once

#include "kit/frame.h"
#include "kit/types.h"

#include <cstdint>

namespace kit {

class Clump;
class World;

enum : int32_t {
    LightDirectional = 1,
    LightAmbient = 2,
    LightPoint = 0x80,
    LightSpot = 0x81,
    LightSoftSpot = 0x82,
};

enum : uint32_t {
    LightLightsAtomics = 0x1,
    LightLightsWorld = 0x2,
};

class Light : public FrameObject {
public:
    // Null for an unknown type. White, flags atomics and world, radius and
    // cone 0.
    static Light* Create(int32_t type);
    // Leaves its clump and its world; the frame is not destroyed.
    void Destroy();
    // Same type, colour, radius, cone, flags and plug-in data; no frame.
    Light* Clone() const;

    Light* SetFrame(Frame* frame);
    int32_t GetType() const { return m_type; }
    const RgbaReal& GetColor() const { return m_color; }
    Light* SetColor(const RgbaReal& c)
    {
        m_color = c;
        return this;
    }
    float GetRadius() const { return m_radius; }
    Light* SetRadius(float r)
    {
        m_radius = r;
        return this;
    }
    // Half-angle of the cone of spot lights, in degrees.
    float GetConeAngle() const { return m_cone; }
    Light* SetConeAngle(float degrees)
    {
        m_cone = degrees;
        return this;
    }
    uint32_t GetFlags() const { return m_flags; }
    Light* SetFlags(uint32_t f)
    {
        m_flags = f;
        return this;
    }
    Clump* GetClump() const { return m_clump; }
    World* GetWorld() const { return m_world; }
    static bool IsValidType(int32_t type);

private:
    friend class Clump;
    friend class World;
    explicit Light(int32_t type);
    ~Light() = default;

    int32_t m_type;
    RgbaReal m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_radius = 0.0f;
    float m_cone = 0.0f;
    uint32_t m_flags = LightLightsAtomics | LightLightsWorld;
    Clump* m_clump = nullptr;
    World* m_world = nullptr;
};

}  // namespace kit
