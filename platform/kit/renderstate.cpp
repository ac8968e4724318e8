/*
 * Holds the current render states in a lazily built cache and passes changes on to whichever
 * device is present. An integer set is checked for a known state, normalised, range-checked, and
 * only then compared with the cache and stored. Fog density takes a separate path because it is a
 * real number, with a truncated copy kept among the integers. Getters read the cache and don't ask
 * the device. Since sets also work with no device, a newly installed one has to be brought up to
 * date by sending the cached values.
 */
#include "kit/renderstate.h"

#include <cstring>

namespace kit {

namespace {

struct StateCache {
    // Indexed directly by state number; intptr_t is wide enough to hold the texture raster's
    // pointer as well.
    intptr_t values[rsCount] = {};
    // The exact density; the slot in values holds only its whole part.
    float fogDensity = 1.0f;
};

// Built on the first call, which sends nothing to a device: these defaults reach one only through
// later changes or RenderStatesSendAll.
StateCache& Cache()
{
    static StateCache cache = [] {
        StateCache c;
        c.values[rsTextureRaster] = 0;
        c.values[rsTextureAddress] = AddressWrap;
        c.values[rsTextureAddressU] = AddressWrap;
        c.values[rsTextureAddressV] = AddressWrap;
        c.values[rsTexturePerspective] = 1;
        c.values[rsZTestEnable] = 1;
        c.values[rsShadeMode] = 2;
        c.values[rsZWriteEnable] = 1;
        c.values[rsTextureFilter] = FilterLinear;
        c.values[rsSrcBlend] = BlendSrcAlpha;
        c.values[rsDestBlend] = BlendInvSrcAlpha;
        c.values[rsVertexAlphaEnable] = 0;
        c.values[rsBorderColour] = 0;
        c.values[rsFogEnable] = 0;
        c.values[rsFogColour] = 0;
        c.values[rsFogType] = FogLinear;
        c.values[rsFogDensity] = 1;
        c.values[rsCullMode] = CullClockwise;
        return c;
    }();
    return cache;
}

// Guards the array index: the public functions call this before using a caller's state number on
// the cache. A new state must be listed here or sets and gets will refuse it.
bool Known(RenderState s)
{
    switch (s) {
    case rsTextureRaster: case rsTextureAddress: case rsTextureAddressU: case rsTextureAddressV:
    case rsTexturePerspective: case rsZTestEnable: case rsShadeMode: case rsZWriteEnable:
    case rsTextureFilter: case rsSrcBlend: case rsDestBlend: case rsVertexAlphaEnable:
    case rsBorderColour: case rsFogEnable: case rsFogColour: case rsFogType: case rsFogDensity:
    case rsCullMode:
        return true;
    default:
        return false;
    }
}

// Expects a value already normalised by RenderStateSet. States without a case, such as the texture
// raster, accept any value.
bool InRange(RenderState s, intptr_t v)
{
    switch (s) {
    case rsTextureAddress: case rsTextureAddressU: case rsTextureAddressV:
        return v >= AddressWrap && v <= AddressBorder;
    case rsTextureFilter:
        return v >= FilterNearest && v <= FilterLinearMipLinear;
    case rsSrcBlend: case rsDestBlend:
        return v >= BlendZero && v <= BlendSrcAlphaSat;
    case rsFogType:
        return v >= FogLinear && v <= FogExponential2;
    case rsCullMode:
        return v >= CullNone && v <= CullCounterClockwise;
    case rsShadeMode:
        return v >= 1 && v <= 2;
    case rsBorderColour: case rsFogColour:
        return v >= 0 && v <= intptr_t(0xFFFFFFFFu);
    case rsTexturePerspective: case rsZTestEnable: case rsZWriteEnable: case rsVertexAlphaEnable:
    case rsFogEnable:
        return v == 0 || v == 1;
    default:
        return true;
    }
}

void Forward(RenderState s, intptr_t v)
{
    if (RenderDevice* d = Device())
        d->SetState(s, v);
}

// Keeps the combined address state in step with the two axes. With U and V both wrap, setting V to
// border makes the combined value 0, meaning the axes differ; setting U to border too makes it
// border.
bool Store(RenderState s, intptr_t v)
{
    StateCache& c = Cache();
    if (s == rsTextureAddress) {
        // Both axes: each axis that changes is forwarded as its own state.
        c.values[rsTextureAddress] = v;
        if (c.values[rsTextureAddressU] != v) {
            c.values[rsTextureAddressU] = v;
            Forward(rsTextureAddressU, v);
        }
        if (c.values[rsTextureAddressV] != v) {
            c.values[rsTextureAddressV] = v;
            Forward(rsTextureAddressV, v);
        }
        return true;
    }
    if (c.values[s] == v)
        return true;
    c.values[s] = v;
    if (s == rsTextureAddressU || s == rsTextureAddressV)
        c.values[rsTextureAddress] = c.values[rsTextureAddressU] == c.values[rsTextureAddressV] ? c.values[rsTextureAddressU] : 0;
    Forward(s, v);
    return true;
}

}  // namespace

bool RenderStateSet(RenderState state, intptr_t value)
{
    if (!Known(state))
        return false;
    // The two setters hand over to each other, but only for the other's states, so the calls can't
    // loop.
    if (state == rsFogDensity)
        return RenderStateSetReal(state, float(value));
    // Booleans given as any non-zero value count as 1.
    if (state == rsZTestEnable || state == rsZWriteEnable || state == rsVertexAlphaEnable || state == rsFogEnable
        || state == rsTexturePerspective)
        value = value != 0;
    // A texture's filter or addressing "none" (0) draws with the default, so
    // that a draw never inherits the previous draw's value.
    if (value == 0 && state == rsTextureFilter)
        value = FilterLinear;
    if (value == 0 && (state == rsTextureAddress || state == rsTextureAddressU || state == rsTextureAddressV))
        value = AddressWrap;
    // Must follow the substitutions above, which turn 0 into a value the range accepts.
    if (!InRange(state, value))
        return false;
    return Store(state, value);
}

bool RenderStateSetReal(RenderState state, float value)
{
    // The conversion drops the fraction, so 2.7 is set as 2.
    if (state != rsFogDensity)
        return RenderStateSet(state, intptr_t(value));
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(value >= 0.0f))
        return false;
    StateCache& c = Cache();
    if (c.fogDensity == value)
        return true;
    c.fogDensity = value;
    // Lets RenderStateGet answer for density: 0.25 reads as 0 there, but as 0.25 through
    // RenderStateGetReal.
    c.values[rsFogDensity] = intptr_t(value);
    if (RenderDevice* d = Device())
        d->SetStateReal(rsFogDensity, value);
    return true;
}

bool RenderStateGet(RenderState state, intptr_t& value)
{
    if (!Known(state))
        return false;
    value = Cache().values[state];
    return true;
}

bool RenderStateGetReal(RenderState state, float& value)
{
    if (state == rsFogDensity) {
        value = Cache().fogDensity;
        return true;
    }
    intptr_t v;
    if (!RenderStateGet(state, v))
        return false;
    value = float(v);
    return true;
}

bool DeviceStateSet(int32_t state, uint32_t value)
{
    if (state != kDeviceStateCullMode)
        return false;
    // Going through RenderStateSet applies the same range check and forwarding as a direct cull
    // mode set.
    return RenderStateSet(rsCullMode, intptr_t(value));
}

bool DeviceStateGet(int32_t state, uint32_t& value)
{
    if (state != kDeviceStateCullMode)
        return false;
    value = uint32_t(Cache().values[rsCullMode]);
    return true;
}

// Uses the ordinary setters, so states already at their default cause no device call. Setting both
// axes also brings the combined address state back to wrap.
void RenderStatesReset()
{
    RenderStateSet(rsTextureRaster, 0);
    RenderStateSet(rsTextureAddressU, AddressWrap);
    RenderStateSet(rsTextureAddressV, AddressWrap);
    RenderStateSet(rsZTestEnable, 1);
    RenderStateSet(rsZWriteEnable, 1);
    RenderStateSet(rsTextureFilter, FilterLinear);
    RenderStateSet(rsSrcBlend, BlendSrcAlpha);
    RenderStateSet(rsDestBlend, BlendInvSrcAlpha);
    RenderStateSet(rsVertexAlphaEnable, 0);
    RenderStateSet(rsBorderColour, 0);
    RenderStateSet(rsFogEnable, 0);
    RenderStateSet(rsFogColour, 0);
    RenderStateSet(rsFogType, FogLinear);
    RenderStateSetReal(rsFogDensity, 1.0f);
    RenderStateSet(rsCullMode, CullClockwise);
}

// Bypasses the comparison with the cache, because a new device has not seen values that the cache
// already holds. The combined address state is left out since devices are given the axes
// separately.
void RenderStatesSendAll()
{
    RenderDevice* d = Device();
    if (!d)
        return;
    StateCache& c = Cache();
    static const RenderState kSent[] = {rsTextureRaster, rsTextureAddressU, rsTextureAddressV, rsZTestEnable,
        rsZWriteEnable, rsTextureFilter, rsSrcBlend, rsDestBlend, rsVertexAlphaEnable, rsBorderColour,
        rsFogEnable, rsFogColour, rsFogType, rsCullMode};
    for (RenderState s : kSent)
        d->SetState(s, c.values[s]);
    d->SetStateReal(rsFogDensity, c.fogDensity);
}

}  // namespace kit
