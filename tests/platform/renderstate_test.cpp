/*
 * Checks the kit's render-state cache against what reaches the device below it. The tests set or
 * read states through the kit, then look at the cached value, at the headless device's log, or at
 * both. The fixture restores the default states and empties the log before each test body, so a
 * test can reason from known values and from its own calls. A change should appear in the log
 * once, a repeated or refused value not at all.
 */
#include "render_fixture.h"

using gl::LogKind;

namespace {

// Keeps the log's order, so comparing the result with a list checks the sequence as well as the
// contents. Only the integer value is copied; real-valued states have to be read from the entry's
// real field.
std::vector<std::pair<kit::RenderState, intptr_t>> StateEntries(const gl::DrawLog& log)
{
    std::vector<std::pair<kit::RenderState, intptr_t>> out;
    for (const gl::LogEntry* e : log.OfKind(LogKind::State))
        out.push_back({e->state, e->value});
    return out;
}

}  // namespace

using RenderStates = HeadlessRender;

TEST_F(RenderStates, DefaultsAreTheRestoredValues)
{
    const std::pair<kit::RenderState, intptr_t> defaults[] = {
        {kit::rsTextureRaster, 0}, {kit::rsTextureAddressU, kit::AddressWrap}, {kit::rsTextureAddressV, kit::AddressWrap},
        {kit::rsZTestEnable, 1}, {kit::rsZWriteEnable, 1}, {kit::rsTextureFilter, kit::FilterLinear},
        {kit::rsSrcBlend, kit::BlendSrcAlpha}, {kit::rsDestBlend, kit::BlendInvSrcAlpha},
        {kit::rsVertexAlphaEnable, 0}, {kit::rsFogEnable, 0}, {kit::rsFogType, kit::FogLinear},
        {kit::rsCullMode, kit::CullClockwise},
    };
    for (auto [state, value] : defaults) {
        // Starts at -1 so that a getter which succeeds without writing cannot pass for a default
        // of 0.
        intptr_t v = -1;
        ASSERT_TRUE(kit::RenderStateGet(state, v)) << state;
        EXPECT_EQ(v, value) << "state " << state;
    }
    // The same default must also be readable through the device-state numbering.
    uint32_t cull = 0;
    ASSERT_TRUE(kit::DeviceStateGet(kit::kDeviceStateCullMode, cull));
    EXPECT_EQ(cull, uint32_t(kit::CullClockwise));
}

TEST_F(RenderStates, OutOfRangeValuesAndUnknownStatesAreRefused)
{
    // Zero is refused for blend factors, fog type and cull mode, but it is a legal "none" for
    // filter and addressing, so those two are tried with other values. 18 and 99 name no state at
    // all.
    const std::pair<kit::RenderState, intptr_t> refused[] = {
        {kit::rsSrcBlend, 0}, {kit::rsSrcBlend, 12}, {kit::rsDestBlend, -1},
        {kit::rsTextureAddressU, 5}, {kit::rsTextureAddress, 5}, {kit::rsTextureFilter, -1},
        {kit::rsTextureFilter, 7}, {kit::rsFogType, 0}, {kit::rsFogType, 4}, {kit::rsCullMode, 0},
        {kit::rsCullMode, 4}, {kit::RenderState(18), 1}, {kit::RenderState(99), 1},
    };
    for (auto [state, value] : refused) {
        // The getter's result is ignored because it may fail for an unknown state. Both variables
        // start at 0, so a getter that writes nothing still compares equal.
        intptr_t before = 0;
        kit::RenderStateGet(state, before);
        EXPECT_FALSE(kit::RenderStateSet(state, value)) << "state " << state << " value " << value;
        intptr_t after = 0;
        kit::RenderStateGet(state, after);
        EXPECT_EQ(before, after);
    }
    EXPECT_FALSE(kit::DeviceStateSet(21, 1));
    EXPECT_FALSE(kit::DeviceStateSet(kit::kDeviceStateCullMode, 0));
    EXPECT_FALSE(kit::RenderStateSetReal(kit::rsFogDensity, -1.0f));
    // A refused value must be stopped before the device, not just kept out of the cache.
    EXPECT_TRUE(device->Log().OfKind(LogKind::State).empty());
}

TEST_F(RenderStates, TheCacheForwardsOnlyChanges)
{
    EXPECT_TRUE(kit::RenderStateSet(kit::rsSrcBlend, kit::BlendSrcAlpha));  // already the value
    // Only the first of these two calls changes anything, yet both report success: true means
    // accepted, not forwarded.
    EXPECT_TRUE(kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsDestBlend, kit::BlendOne));
    // Both-axes addressing reaches the device as the two axes that changed.
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureAddressU, kit::AddressClamp));
    // U was already set to clamp by the call before, so this one adds only the V entry.
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureAddress, kit::AddressClamp));
    // The device's cull state and the kit's cull mode are one state.
    EXPECT_TRUE(kit::DeviceStateSet(kit::kDeviceStateCullMode, kit::CullNone));
    // The device-state call has already made this the current mode, so no second cull entry
    // follows.
    EXPECT_TRUE(kit::RenderStateSet(kit::rsCullMode, kit::CullNone));
    // 7 is reduced to 1, which is the default, and so nothing is logged.
    EXPECT_TRUE(kit::RenderStateSet(kit::rsZWriteEnable, 7));  // any non-zero value is "on"
    // The nine calls above leave five entries, in call order.
    const std::vector<std::pair<kit::RenderState, intptr_t>> expected = {
        {kit::rsSrcBlend, kit::BlendOne}, {kit::rsDestBlend, kit::BlendOne},
        {kit::rsTextureAddressU, kit::AddressClamp}, {kit::rsTextureAddressV, kit::AddressClamp},
        {kit::rsCullMode, kit::CullNone},
    };
    EXPECT_EQ(StateEntries(device->Log()), expected) << device->Log().Describe();

    intptr_t both = 0;
    // U stays at clamp while V goes back to wrap, which makes the combined query answer 0.
    kit::RenderStateSet(kit::rsTextureAddressV, kit::AddressWrap);
    kit::RenderStateGet(kit::rsTextureAddress, both);
    EXPECT_EQ(both, 0) << "differing axes have no common addressing";
    float density = 0;
    EXPECT_TRUE(kit::RenderStateSetReal(kit::rsFogDensity, 0.25f));
    EXPECT_TRUE(kit::RenderStateGetReal(kit::rsFogDensity, density));
    EXPECT_FLOAT_EQ(density, 0.25f);
    // A real-valued state is forwarded too, with its value in the entry's real field.
    EXPECT_FLOAT_EQ(device->Log().Entries().back().real, 0.25f);
}

TEST_F(RenderStates, DestroyingTheTextureRasterClearsTheState)
{
    kit::Raster* tex = kit::RasterCreate(4, 4, 32, kit::kRasterTexture);
    ASSERT_NE(tex, nullptr);
    // The state holds the raster's address as an integer, so the cache would be left with a
    // dangling pointer if destruction did not clear it.
    ASSERT_TRUE(kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(tex)));
    ASSERT_TRUE(kit::RasterDestroy(tex));
    intptr_t v = -1;
    kit::RenderStateGet(kit::rsTextureRaster, v);
    EXPECT_EQ(v, 0);
    // The device is told as well: unbinding is the last thing it logs.
    EXPECT_EQ(device->Log().Entries().back().state, kit::rsTextureRaster);
    EXPECT_EQ(device->Log().Entries().back().value, 0);
    EXPECT_FALSE(kit::RasterDestroy(tex)) << "a raster is destroyed once";
}

TEST_F(RenderStates, ANewDeviceStartsFromTheCachedStates)
{
    // Both values differ from the defaults and are set on the old device, so they can reach the
    // new log only from the kit's cache.
    kit::RenderStateSet(kit::rsDestBlend, kit::BlendZero);
    kit::RenderStateSet(kit::rsFogEnable, 1);
    auto fresh = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* d = fresh.get();
    kit::InstallDevice(std::move(fresh));
    // Repointed because fixture helpers such as Clear go through this member.
    device = d;
    d->Open(nullptr);
    bool sawBlend = false, sawFog = false;
    for (const gl::LogEntry* e : d->Log().OfKind(LogKind::State)) {
        // The flags latch, so neither the order of the replayed states nor other entries in
        // between matter.
        sawBlend |= e->state == kit::rsDestBlend && e->value == kit::BlendZero;
        sawFog |= e->state == kit::rsFogEnable && e->value == 1;
    }
    EXPECT_TRUE(sawBlend && sawFog) << d->Log().Describe();
    // The rasters made on the old device have storage on the new one.
    EXPECT_TRUE(Begin());
}

TEST_F(RenderStates, FilterAndAddressingNoneSetTheDefaults)
{
    // A texture's "none" (0) must not leave the previous draw's value.
    ASSERT_TRUE(kit::RenderStateSet(kit::rsTextureFilter, kit::FilterNearest));
    // Filter and both axes are first moved off their defaults; otherwise the checks below would
    // pass even if "none" were ignored.
    ASSERT_TRUE(kit::RenderStateSet(kit::rsTextureAddressU, kit::AddressClamp));
    ASSERT_TRUE(kit::RenderStateSet(kit::rsTextureAddressV, kit::AddressMirror));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureFilter, kit::FilterNone));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureAddressU, kit::AddressNone));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureAddressV, kit::AddressNone));
    intptr_t v = 0;
    ASSERT_TRUE(kit::RenderStateGet(kit::rsTextureFilter, v));
    EXPECT_EQ(v, intptr_t(kit::FilterLinear));
    ASSERT_TRUE(kit::RenderStateGet(kit::rsTextureAddressU, v));
    EXPECT_EQ(v, intptr_t(kit::AddressWrap));
    ASSERT_TRUE(kit::RenderStateGet(kit::rsTextureAddressV, v));
    EXPECT_EQ(v, intptr_t(kit::AddressWrap));
    // The same rule holds for the combined state: clamp is set on both axes, then "none" brings V
    // back to wrap.
    ASSERT_TRUE(kit::RenderStateSet(kit::rsTextureAddress, kit::AddressClamp));
    EXPECT_TRUE(kit::RenderStateSet(kit::rsTextureAddress, kit::AddressNone));
    ASSERT_TRUE(kit::RenderStateGet(kit::rsTextureAddressV, v));
    EXPECT_EQ(v, intptr_t(kit::AddressWrap));
}
