// 2D screen items and display lists: list order and references, attach
// refusals, clipping and its zero-size cases, wipe modes and timing, texts,
// and the renderer's main list with the frame-rate warning icon. Drawing is
// read from the headless device's draw log; time is a manual counter.
#include "s2danimatedsprite.h"
#include "s2ddepthsprite.h"
#include "s2dgauge.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "wanimatedtexture.h"
#include "wrenderer.h"
#include "wtexturemanager.h"

#include "bkstream.h"
#include "bkstreamdevice.h"

#include "bkenvironment.h"
#include "bkrealtimer.h"
#include "bkstopwatch.h"

#include "gl/headless.h"
#include "host/counter.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/font.h"
#include "kit/texdict.h"
#include "kit/texture.h"
#include "kit/toolkit2d.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <limits>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// An item that logs its draws and its deletion.
class LoggedItem : public S2dItem {
public:
    LoggedItem(std::string name, BkInt32 priority) : S2dItem(0, 0, 1, 1, priority), m_label(std::move(name)) {}
    ~LoggedItem() override { Events().push_back("~" + m_label); }
    void Draw() override { Events().push_back(m_label); }
    std::string m_label;
};

// Items handed a texture directly, standing in for the texture manager.
template <class Base>
class Textured : public Base {
public:
    using Base::Base;
    void Give(kit::Texture* texture)
    {
        if (this->m_texture)
            this->m_texture->Destroy();
        this->m_texture = texture;
    }
};
using TexturedSprite = Textured<S2dSprite>;
using TexturedGauge = Textured<S2dGauge>;
using TexturedWipe = Textured<S2dWipe>;
using TexturedDepthSprite = Textured<S2dDepthSprite>;

// The renderer on the headless device (800 x 600), the real clock on a
// manual counter.
class S2dTest : public testing::Test {
protected:
    void SetUp() override
    {
        Events().clear();
        kit::Terminate();
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        m_settings.m_windowWidth = 800;
        m_settings.m_windowHeight = 600;
        m_settings.m_modeWidth = 800;
        m_settings.m_modeHeight = 600;
        m_settings.m_colorDepth = 32;
        m_settings.m_zDepth = 16;

        host::UseManualCounter(S2dFrequency(), 0);
        BkRealTimer* clock = BkRealTimer::Instance();
        clock->m_stopwatch.Reset();
        clock->m_stopwatch.Start();
        clock->m_lastReading = 0;
        clock->m_frameTime = 0.017f;
    }
    void TearDown() override
    {
        m_renderer.Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
        BkEnvironment::Erase("FRAME_RATE_WARNING");
        BkRealTimer::Instance()->m_stopwatch.Reset();
        host::UseRealCounter();
    }

    void Init()
    {
        testing::internal::CaptureStdout();
        m_renderer.Init(m_settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(m_renderer.GetStatus(), 1u);
        m_device->ClearLog();
    }

    // One application frame of the given length: the real clock steps.
    void Frame(double seconds)
    {
        host::AdvanceManualCounter(BkInt64(seconds * double(S2dFrequency())));
        BkRealTimer::Instance()->Update();
    }

    // Draws a list inside an update of the main camera; the 2D draws logged.
    std::vector<const gl::LogEntry*> DrawList(S2dItemList& list)
    {
        m_device->ClearLog();
        EXPECT_TRUE(kit::CameraBeginUpdate(m_renderer.GetMainCamera()));
        list.Draw();
        kit::CameraEndUpdate(m_renderer.GetMainCamera());
        std::vector<const gl::LogEntry*> draws;
        for (const gl::LogEntry* e : m_device->Log().Draws())
            if (e->is2D)
                draws.push_back(e);
        return draws;
    }

    gl::HeadlessDevice* m_device = nullptr;
    WVideoModeSettings m_settings;
    WRenderer m_renderer;
};

// A quad's corners in pixels (x right, y down) in brush corner order.
void ExpectQuad(const gl::LogEntry* e, float x0, float y0, float x1, float y1, const char* what)
{
    ASSERT_EQ(e->vertices.size(), 4u) << what;
    const gl::LoggedVertex* v = e->vertices.data();
    EXPECT_NEAR(v[0].x, x0, 0.01) << what;  // bottom-left
    EXPECT_NEAR(v[0].y, y1, 0.01) << what;
    EXPECT_NEAR(v[2].x, x1, 0.01) << what;  // top-right
    EXPECT_NEAR(v[2].y, y0, 0.01) << what;
}

TEST_F(S2dTest, ListKeepsPriorityOrderNewestFirstAndHoldsOneReference)
{
    Init();
    auto* list = new S2dItemList(m_renderer.GetMainCamera());
    struct Entry {
        const char* name;
        BkInt32 priority;
    };
    const Entry entries[] = {{"a5", 5}, {"b1", 1}, {"c5", 5}, {"d3", 3}, {"e9", 9}, {"f5", 5}};
    std::vector<LoggedItem*> items;
    for (const Entry& e : entries) {
        items.push_back(new LoggedItem(e.name, e.priority));
        list->Insert(items.back());
    }
    DrawList(*list);
    EXPECT_EQ(Events(), (std::vector<std::string>{"b1", "d3", "f5", "c5", "a5", "e9"}));
    for (LoggedItem* item : items)
        EXPECT_EQ(item->m_refCount, 1) << item->m_label;

    // Inserting an item already in a list does nothing.
    list->Insert(items[0]);
    EXPECT_EQ(items[0]->m_refCount, 1);
    EXPECT_EQ(list->Items().size(), 6u);

    // Invisible items are skipped.
    items[3]->m_visible = 0;
    Events().clear();
    DrawList(*list);
    EXPECT_EQ(Events(), (std::vector<std::string>{"b1", "f5", "c5", "a5", "e9"}));

    // Removing drops the list's reference: deleted at zero, kept while held.
    Events().clear();
    BkRefCounted::AddRef(items[1]);
    list->Remove(items[1]);
    list->Remove(items[2]);
    EXPECT_EQ(Events(), (std::vector<std::string>{"~c5"}));
    EXPECT_EQ(items[1]->m_refCount, 1);
    EXPECT_EQ(items[1]->IsAttached(), 0);
    list->Remove(items[1]);  // not attached: nothing
    EXPECT_EQ(items[1]->m_refCount, 1);

    // The removed item may join again; deleting the list deletes the rest.
    list->Insert(items[1]);
    EXPECT_EQ(items[1]->m_refCount, 2);
    Events().clear();
    delete list;
    EXPECT_EQ(Events().size(), 4u);
    EXPECT_EQ(items[1]->m_refCount, 1);
    EXPECT_EQ(items[1]->IsAttached(), 0);
    BkRefCounted::Release(items[1]);
}

// Removing an item from a list that does not hold it would drop the other
// list's reference and leave that list holding a deleted item.
TEST_F(S2dTest, RemovingAnItemTheListDoesNotHoldIsRefused)
{
    Init();
    S2dItemList held(m_renderer.GetMainCamera());
    S2dItemList other(m_renderer.GetMainCamera());
    auto* item = new LoggedItem("x", 1);
    held.Insert(item);
    other.Remove(item);
    EXPECT_TRUE(Events().empty()) << "not deleted";
    EXPECT_EQ(item->m_refCount, 1);
    EXPECT_EQ(item->IsAttached(), 1);
    EXPECT_EQ(held.Items().size(), 1u);
    DrawList(held);
    EXPECT_EQ(Events(), std::vector<std::string>{"x"});
    Events().clear();
    held.Remove(item);
    EXPECT_EQ(Events(), std::vector<std::string>{"~x"});
}

// A gauge whose texture was changed to a name with no texture still leaves
// its list, which drops its reference and its brush.
TEST_F(S2dTest, AGaugeWhoseTextureWentMissingStillDetaches)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* gauge = new TexturedGauge("T", 10, 0.0f, 0.0f, 1.0f, 0.5f, 0);
    gauge->Give(kit::Texture::Create(nullptr));
    list.Insert(gauge);
    ASSERT_NE(gauge->GetBrush(), nullptr);
    gauge->SetTexture("NO_SUCH_TEX");
    EXPECT_EQ(gauge->GetTexture(), nullptr);
    BkRefCounted::AddRef(gauge);
    list.Remove(gauge);
    EXPECT_TRUE(list.Items().empty());
    EXPECT_EQ(gauge->m_refCount, 1);
    EXPECT_EQ(gauge->IsAttached(), 0);
    EXPECT_EQ(gauge->GetBrush(), nullptr);
    BkRefCounted::Release(gauge);
}

TEST_F(S2dTest, TexturedItemsWithoutTextureAreRefusedAndStayRefused)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    // The texture manager finds no texture of that name.
    auto* sprite = new S2dSprite("NO_SUCH_TEX", 0.1f, 0.1f, 0.2f, 0.2f, 0);
    auto* gauge = new S2dGauge("NO_SUCH_TEX", 1, 0.1f, 0.1f, 0.2f, 0.2f, 0);
    auto* depth = new S2dDepthSprite("NO_SUCH_TEX", 0.1f, 0.1f, 0.2f, 0.2f, 0, 5.0f);
    for (S2dItem* item : std::vector<S2dItem*>{sprite, gauge, depth}) {
        EXPECT_EQ(item->GetTexture(), nullptr);
        list.Insert(item);
        EXPECT_EQ(item->m_refCount, 0);
        EXPECT_EQ(item->IsAttached(), 1);  // marked, so a later insert is refused too
        list.Insert(item);
        EXPECT_EQ(item->m_refCount, 0);
    }
    EXPECT_TRUE(list.Items().empty());
    EXPECT_TRUE(DrawList(list).empty());

    // The wipe needs no texture: it attaches and draws untextured.
    auto* wipe = new S2dWipe("NO_SUCH_TEX", 0, 0, 0.5f, 0.5f, 0.25f, 0.25f, 0);
    list.Insert(wipe);
    EXPECT_EQ(wipe->m_refCount, 1);
    wipe->Reset(1);
    const auto draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->states.texture, nullptr);
    ExpectQuad(draws[0], 400, 300, 600, 450, "wipe");
    delete sprite;
    delete gauge;
    delete depth;
}

TEST_F(S2dTest, SpritesDrawTheirRectangleColoursAndCroppedUVs)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* sprite = new TexturedSprite("T", 0.25f, 0.5f, 0.5f, 0.25f, 0);
    sprite->Give(kit::Texture::Create(nullptr));
    // Red top-left, green top-right, blue bottom-left, white bottom-right.
    sprite->SetColours(S2dPackColour({255, 0, 0, 255}), S2dPackColour({0, 255, 0, 255}),
                       S2dPackColour({0, 0, 255, 255}), S2dPackColour({255, 255, 255, 128}));
    list.Insert(sprite);
    EXPECT_EQ(sprite->GetTexture()->AddressingU(), kit::AddressClamp);
    EXPECT_EQ(sprite->GetTexture()->AddressingV(), kit::AddressClamp);

    auto draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 200, 300, 600, 450, "inside");
    const gl::LoggedVertex* v = draws[0]->vertices.data();
    EXPECT_EQ(v[0].argb, 0xff0000ffu);  // bottom-left: blue
    EXPECT_EQ(v[1].argb, 0x80ffffffu);  // bottom-right
    EXPECT_EQ(v[2].argb, 0xff00ff00u);  // top-right: green
    EXPECT_EQ(v[3].argb, 0xffff0000u);  // top-left: red
    EXPECT_FALSE(draws[0]->states.zTest);
    EXPECT_FALSE(draws[0]->states.zWrite);
    EXPECT_TRUE(draws[0]->states.vertexAlpha);

    // Half off the left edge: x 0, width 0.5, the left u 0.5.
    sprite->SetRect(-0.5f, 0.0f, 1.0f, 1.0f);
    float x, y, w, h;
    sprite->GetRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(w, 0.5f);
    const kit::TexCoords* uv = sprite->GetUVs();
    EXPECT_FLOAT_EQ(uv[0].u, 0.5f);
    EXPECT_FLOAT_EQ(uv[3].u, 0.5f);
    EXPECT_FLOAT_EQ(uv[1].u, 1.0f);
    draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NEAR(draws[0]->vertices[0].u, 0.5f, 1e-6);
    ExpectQuad(draws[0], 0, 0, 400, 600, "left crop");

    // Past the bottom edge by a quarter of its height: the bottom v crops by
    // the same fraction, and the crop stays when it moves back inside.
    sprite->SetRect(0.0f, 0.8f, 0.5f, 0.4f);
    sprite->GetRect(x, y, w, h);
    EXPECT_FLOAT_EQ(h, 0.2f);
    EXPECT_NEAR(uv[0].v, 0.5f, 1e-6);  // from 1 half way to 0
    EXPECT_NEAR(uv[1].v, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(uv[3].v, 0.0f);
    sprite->SetRect(0.0f, 0.0f, 0.5f, 0.5f);
    EXPECT_NEAR(uv[0].v, 0.5f, 1e-6);
    EXPECT_NEAR(uv[0].u, 0.5f, 1e-6);
}

TEST_F(S2dTest, ZeroSizeItemsKeepTheirUVsAndDrawNothing)
{
    // A zero divisor leaves the texture coordinates as they were.
    struct Case {
        const char* what;
        float x, y, w, h;
        float wantX, wantY, wantW, wantH;
    };
    const Case cases[] = {
        {"no width left of the screen", -0.5f, 0.2f, 0.0f, 0.5f, 0.0f, 0.2f, 0.0f, 0.5f},
        {"no height below the screen", 0.2f, -0.5f, 0.5f, 0.0f, 0.2f, 0.0f, 0.5f, 0.0f},
        {"off the right", 1.5f, 0.2f, 0.5f, 0.5f, 1.0f, 0.2f, 0.0f, 0.5f},
        {"off the top", 0.2f, 1.0f, 0.5f, 0.5f, 0.2f, 1.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        kit::TexCoords uv[4];
        S2dFullTextureUVs(uv);
        float x = c.x, y = c.y, w = c.w, h = c.h;
        S2dClipRectAndUV(x, y, w, h, uv);
        EXPECT_FLOAT_EQ(x, c.wantX) << c.what;
        EXPECT_FLOAT_EQ(y, c.wantY) << c.what;
        EXPECT_FLOAT_EQ(w, c.wantW) << c.what;
        EXPECT_FLOAT_EQ(h, c.wantH) << c.what;
        kit::TexCoords full[4];
        S2dFullTextureUVs(full);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(uv[i].u, full[i].u) << c.what << " corner " << i;
            EXPECT_EQ(uv[i].v, full[i].v) << c.what << " corner " << i;
        }
    }

    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* sprite = new TexturedSprite("T", -0.5f, 0.2f, 0.0f, 0.5f, 0);
    sprite->Give(kit::Texture::Create(nullptr));
    auto* gauge = new TexturedGauge("T", 4, 0.2f, 0.2f, 0.5f, 0.0f, 0);
    gauge->Give(kit::Texture::Create(nullptr));
    list.Insert(sprite);
    list.Insert(gauge);
    ASSERT_EQ(list.Items().size(), 2u);
    gauge->SetValue(1.0f);
    EXPECT_TRUE(DrawList(list).empty());
    EXPECT_EQ(gauge->GetPath(), nullptr);
}

TEST_F(S2dTest, WipeModesGiveTheirRectangleAndUVs)
{
    // Rectangle x 0.2, y 0.4 (bottom-up), w 0.4, h 0.2; value 0.25.
    const float b = 0.25f;
    struct Case {
        BkInt32 mode;
        float x, y, w, h;
        float uv[8];  // BL, BR, TR, TL
    };
    const float full[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const Case cases[] = {
        {0, 0.2f, 0.4f, 0.4f, 0.2f, {0, 1, 1, 1, 1, 0, 0, 0}},
        {1, 0.2f, 0.55f, 0.4f, 0.05f, {0, 1, 1, 1, 1, 0, 0, 0}},
        {2, 0.2f, 0.55f, 0.4f, 0.05f, {0, 1, 1, 1, 1, 1 - b, 0, 1 - b}},
        {3, 0.2f, 0.55f, 0.4f, 0.05f, {0, b, 1, b, 1, 0, 0, 0}},
        {4, 0.2f, 0.4f, 0.4f, 0.05f, {0, 1, 1, 1, 1, 0, 0, 0}},
        {5, 0.2f, 0.4f, 0.4f, 0.05f, {0, b, 1, b, 1, 0, 0, 0}},
        {6, 0.2f, 0.4f, 0.4f, 0.05f, {0, 1, 1, 1, 1, 1 - b, 0, 1 - b}},
        {7, 0.5f, 0.4f, 0.1f, 0.2f, {0, 1, 1, 1, 1, 0, 0, 0}},
        {8, 0.5f, 0.4f, 0.1f, 0.2f, {0, 1, b, 1, b, 0, 0, 0}},
        {9, 0.5f, 0.4f, 0.1f, 0.2f, {1 - b, 1, 1, 1, 1, 0, 1 - b, 0}},
        {10, 0.2f, 0.4f, 0.1f, 0.2f, {0, 1, 1, 1, 1, 0, 0, 0}},
        {11, 0.2f, 0.4f, 0.1f, 0.2f, {1 - b, 1, 1, 1, 1, 0, 1 - b, 0}},
        {12, 0.2f, 0.4f, 0.1f, 0.2f, {0, 1, b, 1, b, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TexturedGauge gauge("T", c.mode, 0.2f, 0.4f, 0.4f, 0.2f, 0);
        gauge.SetColours(S2dPackColour({10, 20, 30, 200}), kS2dWhite, kS2dWhite, S2dPackColour({1, 2, 3, 3}));
        gauge.ApplyWipe(b);
        ASSERT_NE(gauge.GetPath(), nullptr) << c.mode;
        EXPECT_NEAR(gauge.m_drawnX, c.x, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnY, c.y, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnWidth, c.w, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnHeight, c.h, 1e-6) << c.mode;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(gauge.m_drawnUVs[i].u, c.uv[2 * i], 1e-6) << c.mode << " corner " << i;
            EXPECT_NEAR(gauge.m_drawnUVs[i].v, c.uv[2 * i + 1], 1e-6) << c.mode << " corner " << i;
        }
        // Mode 0 fades each corner's alpha (integer part); the others keep
        // the colours.
        const kit::Rgba tl = S2dUnpackColour(gauge.m_drawnColours[0]);
        const kit::Rgba br = S2dUnpackColour(gauge.m_drawnColours[3]);
        EXPECT_EQ(tl.r, 10) << c.mode;
        EXPECT_EQ(tl.a, c.mode == 0 ? 50 : 200) << c.mode;
        EXPECT_EQ(br.a, c.mode == 0 ? 0 : 3) << c.mode;

        // Full shows the whole rectangle and texture; empty has no path.
        gauge.ApplyWipe(1.0f);
        EXPECT_NEAR(gauge.m_drawnX, 0.2f, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnY, 0.4f, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnWidth, 0.4f, 1e-6) << c.mode;
        EXPECT_NEAR(gauge.m_drawnHeight, 0.2f, 1e-6) << c.mode;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gauge.m_drawnUVs[i].u, full[2 * i]) << c.mode;
            EXPECT_EQ(gauge.m_drawnUVs[i].v, full[2 * i + 1]) << c.mode;
        }
        gauge.ApplyWipe(0.0f);
        EXPECT_EQ(gauge.GetPath(), nullptr) << c.mode;
    }
}

TEST_F(S2dTest, GaugeShowsSevenTenthsUntilItsValueIsSet)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* gauge = new TexturedGauge("T", 10, 0.0f, 0.0f, 1.0f, 0.5f, 0);  // left part kept
    gauge->Give(kit::Texture::Create(nullptr));
    list.Insert(gauge);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 0.7f);
    auto draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 0, 0, 560, 300, "0.7");
    gauge->SetValue(-3.0f);  // clamped to 0: nothing drawn
    EXPECT_TRUE(DrawList(list).empty());
    gauge->SetValue(7.0f);
    draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 0, 0, 800, 300, "1");
}

TEST_F(S2dTest, WipeRunsOverRealTime)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    const BkInt64 second = S2dFrequency();
    auto* wipe = new S2dWipe("T", 0, 4, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    list.Insert(wipe);
    EXPECT_EQ(wipe->IsDone(), 1);

    // Duration 0: full at the next draw, and never reported done.
    wipe->StartToFull();
    EXPECT_EQ(wipe->IsDone(), 0);
    DrawList(list);
    EXPECT_FLOAT_EQ(wipe->GetCurrentValue(), 1.0f);
    Frame(5.0);
    DrawList(list);
    EXPECT_EQ(wipe->IsDone(), 0);
    wipe->StartToFull();  // already heading there: ignored
    EXPECT_EQ(wipe->GetRemaining(), 0);

    // From full to empty over two seconds.
    wipe->SetDuration(2 * second);
    wipe->StartToEmpty();
    EXPECT_EQ(wipe->GetRemaining(), 2 * second);
    struct Step {
        double seconds;
        float value;
        BkInt32 done;
    };
    const Step steps[] = {{0.0, 1.0f, 0}, {0.5, 0.75f, 0}, {1.0, 0.25f, 0}, {0.5, 0.0f, 0}, {0.001, 0.0f, 1}};
    for (const Step& s : steps) {
        Frame(s.seconds);
        DrawList(list);
        EXPECT_NEAR(wipe->GetCurrentValue(), s.value, 1e-4) << s.seconds;
        EXPECT_EQ(wipe->IsDone(), s.done) << s.seconds;
    }

    // Turning back half way runs over the matching part of the duration.
    wipe->Reset(1);
    wipe->StartToEmpty();
    Frame(0.5);
    DrawList(list);
    wipe->StartToFull();
    EXPECT_NEAR(double(wipe->GetRemaining()) / double(second), 0.5, 1e-3);
}

TEST_F(S2dTest, TextsPageAndDrawNothingWithoutTheirFont)
{
    const std::string sixty(60, 'a');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"short", "hello world", {"hello world"}},
        {"exactly sixty", sixty, {sixty}},
        {"no space after 60", sixty + "bbbb cc", {sixty + "bbbb", " cc"}},
        {"no space at all", sixty + "bbbbbbb", {sixty + "bbbbbbb", ""}},
        {"spaces", sixty + " x" + std::string(60, 'y') + " z", {sixty, " x" + std::string(60, 'y'), " z"}},
    };
    for (const Case& c : cases) {
        S2dText text(c.text, 0.05f, 0, "NO_SUCH_FONT", 0, 0, 1, 1, 0, 1);
        EXPECT_EQ(text.GetPages(), c.pages) << c.what;
    }

    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* text = new S2dText(sixty + "bbbb cc", 0.05f, 0, "NO_SUCH_FONT", 0, 0, 1, 1, 0, 1);
    EXPECT_EQ(text->GetToolkitJustification(), BkInt32(kit::Justify::Centre));
    text->SetJustification(1);
    EXPECT_EQ(text->GetToolkitJustification(), BkInt32(kit::Justify::Left));
    text->SetJustification(7);  // not a justification: unchanged
    EXPECT_EQ(text->GetToolkitJustification(), BkInt32(kit::Justify::Left));
    list.Insert(text);
    EXPECT_EQ(text->IsAttached(), 1);
    EXPECT_EQ(text->GetFont(), nullptr);
    EXPECT_TRUE(DrawList(list).empty());

    // Pages change every 3.5 seconds of real time; the last one stays.
    EXPECT_EQ(text->GetShownString(), sixty + "bbbb");
    Frame(3.4);
    EXPECT_EQ(text->GetShownString(), sixty + "bbbb");
    Frame(0.2);
    EXPECT_EQ(text->GetShownString(), " cc");
    Frame(100.0);
    EXPECT_EQ(text->GetShownString(), " cc");
    text->SetText(text->GetText());  // its own string: kept
    EXPECT_EQ(text->GetPages().size(), 2u);
}

// A text given a font after its attach (the font manager has none).
class FontedText : public S2dText {
public:
    using S2dText::S2dText;
    void Give(kit::Font* font) { m_font = font; }
};

TEST_F(S2dTest, TextsFlowIntoTheirRectangleWithTheirJustification)
{
    kit::FontMetrics metrics;
    metrics.lineHeight = 10;
    metrics.ascent = 8;
    metrics.bitmapWidth = 64;
    metrics.bitmapHeight = 64;
    metrics.glyphCount = 1;
    metrics.glyphs['a'] = {true, 0, 0, 10, 10, 0, 8, 10};
    kit::Font* font = kit::Font::Create(metrics);
    ASSERT_NE(font, nullptr);

    Init();
    // The box spans pixels 200 to 600 across.
    struct Case {
        BkInt32 justification;
        const char* where;
    };
    const Case cases[] = {{0, "centre"}, {1, "left"}, {2, "right"}};
    for (const Case& c : cases) {
        S2dItemList list(m_renderer.GetMainCamera());
        auto* text = new FontedText("aa", 0.1f, c.justification, "NO_SUCH_FONT", 0.25f, 0.0f, 0.5f, 0.2f, 0, 0);
        list.Insert(text);
        text->Give(font);
        const auto draws = DrawList(list);
        ASSERT_EQ(draws.size(), 1u) << c.where;
        float lo = 1e9f, hi = -1e9f;
        for (const gl::LoggedVertex& v : draws[0]->vertices) {
            lo = std::min(lo, v.x);
            hi = std::max(hi, v.x);
        }
        EXPECT_GT(hi - lo, 1.0f) << c.where;
        const float want[] = {400.0f - (hi - lo) / 2, 200.0f, 600.0f - (hi - lo)};
        EXPECT_NEAR(lo, want[c.justification], 0.5f) << c.where;
        EXPECT_LE(draws[0]->vertices[0].y, 120.5f) << c.where;  // in the box, top 20% of the screen
    }
    font->Destroy();
}

TEST_F(S2dTest, DepthSpritesTestTheDepthAndCopiesSitMirrored)
{
    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* sprite = new TexturedDepthSprite("T", 0.0f, 0.1f, 0.5f, 0.2f, 0, 5.0f);
    sprite->Give(kit::Texture::Create(nullptr));
    list.Insert(sprite);
    EXPECT_EQ(sprite->m_camera, m_renderer.GetMainCamera());
    auto* plain = new TexturedSprite("T", 0.0f, 0.1f, 0.5f, 0.2f, 1);
    plain->Give(kit::Texture::Create(nullptr));
    list.Insert(plain);
    const auto draws = DrawList(list);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[0]->states.zTest);
    EXPECT_FALSE(draws[1]->states.zTest);
    EXPECT_NE(draws[0]->vertices[0].z, draws[1]->vertices[0].z);  // its own layer depth

    S2dDepthSprite copy(*sprite);
    EXPECT_EQ(copy.GetTexture(), sprite->GetTexture());
    EXPECT_EQ(sprite->GetTexture()->RefCount(), 3);  // the original, its brush and the copy
    EXPECT_EQ(copy.m_depth, 5.0f);
    EXPECT_EQ(copy.m_camera, sprite->m_camera);
    EXPECT_FLOAT_EQ(sprite->m_y, 0.7f);
    EXPECT_FLOAT_EQ(copy.m_y, 0.1f);  // 1 - 0.7 - 0.2
}

TEST_F(S2dTest, RendererDrawsItsListAfterTheDepthClear)
{
    Init();
    S2dItemList* list = m_renderer.GetScreenItems();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCamera(), m_renderer.GetMainCamera());
    EXPECT_EQ(m_renderer.GetFrameRateWarningIcon(), nullptr);  // not asked for
    list->Insert(new LoggedItem("item", 0));
    m_device->ClearLog();
    m_renderer.ShowScreen();
    EXPECT_EQ(Events(), std::vector<std::string>{"item"});
    m_renderer.Shutdown();
    EXPECT_EQ(m_renderer.GetScreenItems(), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"item", "~item"}));
}

TEST_F(S2dTest, FrameRateWarningShowsAtOnceAndFadesOverTwoSeconds)
{
    BkEnvironment::SetBool("FRAME_RATE_WARNING", 1);
    Init();
    S2dWipe* icon = m_renderer.GetFrameRateWarningIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->m_refCount, 2);  // the renderer's and the list's
    EXPECT_EQ(icon->GetPriority(), 1000000);
    EXPECT_EQ(icon->GetMode(), 2);

    auto iconDraws = [this] {
        std::vector<const gl::LogEntry*> draws;
        for (const gl::LogEntry* e : m_device->ShownLog().Draws())
            if (e->is2D)
                draws.push_back(e);
        for (const gl::LogEntry* e : m_device->Log().Draws())
            if (e->is2D)
                draws.push_back(e);
        return draws;
    };

    // Fast frames: hidden.
    Frame(0.017);
    m_device->ClearLog();
    m_renderer.ShowScreen();
    EXPECT_TRUE(iconDraws().empty());
    EXPECT_EQ(m_renderer.IsFrameRateWarningShown(), 0);

    // A 0.06 s frame shows it at full at once, in the top-right corner.
    Frame(0.06);
    m_device->ClearLog();
    m_renderer.ShowScreen();
    EXPECT_EQ(m_renderer.IsFrameRateWarningShown(), 1);
    EXPECT_FLOAT_EQ(icon->GetCurrentValue(), 1.0f);
    auto draws = iconDraws();
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 720, 0, 800, 60, "icon");

    // The next 0.03 s frame starts a two-second fade from full.
    Frame(0.03);
    m_renderer.ShowScreen();
    EXPECT_EQ(m_renderer.IsFrameRateWarningShown(), 0);
    EXPECT_FLOAT_EQ(icon->GetCurrentValue(), 1.0f);
    EXPECT_EQ(icon->GetRemaining(), 2 * S2dFrequency());
    double elapsed = 0.0;
    while (elapsed < 1.0 - 1e-9) {
        Frame(0.025);
        elapsed += 0.025;
        m_renderer.ShowScreen();
    }
    EXPECT_NEAR(icon->GetCurrentValue(), 0.5f, 1e-3);
    EXPECT_EQ(icon->IsDone(), 0);
    while (elapsed < 2.05) {
        Frame(0.025);
        elapsed += 0.025;
        m_renderer.ShowScreen();
    }
    EXPECT_EQ(icon->GetCurrentValue(), 0.0f);
    EXPECT_EQ(icon->IsDone(), 1);
    m_device->ClearLog();
    m_renderer.ShowScreen();
    EXPECT_TRUE(iconDraws().empty());
}

// An animated sprite handed its resource directly.
class GivenAnimatedSprite : public S2dAnimatedSprite {
public:
    using S2dAnimatedSprite::S2dAnimatedSprite;
    void Give(WAnimatedTexture* resource)
    {
        delete m_resource;
        m_resource = resource;
    }
    kit::Brush* Brush() const { return m_brush; }
};

TEST_F(S2dTest, AnimatedSpritesShowTheFrameOfThePlayTime)
{
    const BkInt64 second = S2dFrequency();
    kit::Texture* a = kit::Texture::Create(nullptr);
    kit::Texture* b = kit::Texture::Create(nullptr);
    auto* anim = new WAnimatedTexture("ANIM_WAT", 0);
    anim->AppendFrame(a, uint64_t(second));
    anim->AppendFrame(b, uint64_t(2 * second));
    a->Destroy();
    b->Destroy();

    // Frames 1 s and 2 s, not looping; looping wraps at the total.
    struct Case {
        double seconds;
        kit::Texture* once;
        kit::Texture* looping;
    };
    const Case cases[] = {{-1.0, a, a}, {0.0, a, a}, {0.5, a, a}, {1.0, a, a}, {1.5, b, b},
                          {3.0, b, b},  {4.0, b, a}, {10.0, b, a}};
    for (const Case& c : cases) {
        anim->m_looping = 0;
        EXPECT_EQ(anim->GetTextureAtTime(BkInt64(c.seconds * double(second))), c.once) << c.seconds;
        anim->m_looping = 1;
        EXPECT_EQ(anim->GetTextureAtTime(BkInt64(c.seconds * double(second))), c.looping) << c.seconds;
    }
    anim->m_looping = 0;
    EXPECT_EQ(anim->GetFrameTexture(5), b);
    WAnimatedTexture empty;
    EXPECT_EQ(empty.GetTextureAtTime(0), nullptr);
    EXPECT_EQ(empty.GetFrameTexture(0), nullptr);

    Init();
    S2dItemList list(m_renderer.GetMainCamera());
    // A resource that cannot be loaded: nothing drawn, even playing.
    auto* missing = new S2dAnimatedSprite("NO_SUCH_WAT", 0, 0, 0.5f, 0.5f, 0);
    EXPECT_EQ(missing->GetResource(), nullptr);
    list.Insert(missing);
    missing->Play();
    EXPECT_TRUE(DrawList(list).empty());
    list.Remove(missing);

    auto* sprite = new GivenAnimatedSprite("NO_SUCH_WAT", 0, 0, 0.5f, 0.5f, 0);
    sprite->Give(anim);
    list.Insert(sprite);
    EXPECT_TRUE(DrawList(list).empty());  // not playing yet
    Frame(0.5);
    sprite->Play();
    Frame(1.5);
    auto draws = DrawList(list);
    ASSERT_EQ(draws.size(), 1u);
    ExpectQuad(draws[0], 0, 0, 400, 300, "animated");
    EXPECT_EQ(sprite->Brush()->GetTexture(), b);
    EXPECT_EQ(sprite->GetPlayOffset(), BkInt64(1.5 * double(second)));
}

TEST(WAnimatedTextureFile, LoadsBothVersionsSavesVersionZeroAndRefusesDamage)
{
    // Loading opens a texture context of the texture manager; its dictionary
    // goes when the manager shuts down, after the animations let their frames go.
    struct ShutTextureManager {
        ~ShutTextureManager()
        {
            if (WTextureManager* textures = WTextureManager::Get())
                textures->Shutdown();
            EXPECT_EQ(kit::TexDictionary::LiveCount(), 0) << "texture dictionaries leaked";
        }
    } shutTextureManager;
    // Version 1: durations in milliseconds.
    auto writeFile = [](BkMemoryStream& s, BkInt32 version, BkUInt32 count, int framesWritten) {
        s.Open(nullptr, nullptr);
        s.WriteInt32(version);
        s.WriteInt32(1);
        s.WriteUInt32(count);
        const char* names[] = {"one", "two"};
        for (int i = 0; i < framesWritten; ++i) {
            BkStreamWriteCString(&s, names[i]);
            if (version == 1)
                s.WriteInt32(250 * (i + 1));
            else
                s.WriteReal(0.25f * float(i + 1));
        }
        s.GetDevice()->Seek(0, 0);
    };
    const BkInt64 second = S2dFrequency();
    BkMemoryStream v1(64);
    writeFile(v1, 1, 2, 2);
    WAnimatedTexture loaded;
    ASSERT_EQ(loaded.LoadResource(&v1, "ANIM_WAT"), 1);
    ASSERT_EQ(loaded.m_frames.size(), 2u);
    EXPECT_EQ(loaded.m_version, 1);
    EXPECT_EQ(loaded.m_looping, 1);
    EXPECT_EQ(loaded.GetName(), "ANIM_WAT");
    EXPECT_EQ(loaded.m_frames[1].duration, uint64_t(second / 2));
    EXPECT_EQ(loaded.m_total, uint64_t(3 * second / 4));

    BkMemoryStream saved(64);
    saved.Open(nullptr, nullptr);
    ASSERT_EQ(loaded.SaveResource(&saved), 1);
    saved.GetDevice()->Seek(0, 0);
    WAnimatedTexture again;
    ASSERT_EQ(again.LoadResource(&saved, "ANIM_WAT"), 1);
    EXPECT_EQ(again.m_version, 0);
    ASSERT_EQ(again.m_frames.size(), 2u);
    EXPECT_EQ(again.m_frames[0].duration, loaded.m_frames[0].duration);
    EXPECT_EQ(again.m_frames[1].duration, loaded.m_frames[1].duration);

    // Another version, or a count the data does not hold, fails the load.
    BkMemoryStream v2(64);
    writeFile(v2, 2, 2, 2);
    WAnimatedTexture refused;
    EXPECT_EQ(refused.LoadResource(&v2, "ANIM_WAT"), 0);
    BkMemoryStream shortFile(64);
    writeFile(shortFile, 0, 1000000, 1);
    WAnimatedTexture truncated;
    EXPECT_EQ(truncated.LoadResource(&shortFile, "ANIM_WAT"), 0);

    // Durations beyond the tick range, endless or not a number: the total
    // stays within the signed game time, and the last frames get what is left.
    BkMemoryStream endless(64);
    endless.Open(nullptr, nullptr);
    endless.WriteInt32(0);
    endless.WriteInt32(1);
    endless.WriteUInt32(4);
    const float durations[] = {0.25f, 3e38f, std::numeric_limits<float>::infinity(), std::nanf("")};
    for (float d : durations) {
        BkStreamWriteCString(&endless, "one");
        endless.WriteReal(d);
    }
    endless.GetDevice()->Seek(0, 0);
    WAnimatedTexture huge;
    ASSERT_EQ(huge.LoadResource(&endless, "ANIM_WAT"), 1);
    ASSERT_EQ(huge.m_frames.size(), 4u);
    EXPECT_EQ(huge.m_total, uint64_t(INT64_MAX));
    EXPECT_EQ(huge.m_frames[0].duration, uint64_t(second / 4));
    EXPECT_EQ(huge.m_frames[1].duration, uint64_t(INT64_MAX) - uint64_t(second / 4));
    EXPECT_EQ(huge.m_frames[2].duration, 0u);
    EXPECT_EQ(huge.m_frames[3].duration, 0u);
    EXPECT_EQ(huge.GetTextureAtTime(INT64_MAX), huge.m_frames[1].texture);
    // Loaded again over itself: the new file's frames only.
    BkMemoryStream v1Again(64);
    writeFile(v1Again, 1, 2, 2);
    ASSERT_EQ(huge.LoadResource(&v1Again, "ANIM_WAT"), 1);
    EXPECT_EQ(huge.m_frames.size(), 2u);
    EXPECT_EQ(huge.m_frameCount, 2u);
    EXPECT_EQ(huge.m_total, uint64_t(3 * second / 4));
}

}  // namespace
