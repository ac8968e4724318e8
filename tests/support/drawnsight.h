// What the player sees of the hero, counted in pixels of the frame the game
// drew: each frame, the share of the hero's own drawn pixels that the
// finished picture shows.
//
// The headless device logs every draw of a frame with its world-space
// vertices and the states it used (gl/drawlog.h); while a Measure lives, the
// kit's atomic and world-sector renderers are wrapped so that each draw of
// the frame is known as an atomic's (and whose: the hero's body and what
// hangs under his node, a prop, another character) or a sector's of the
// level. After the frame the measure rasterises, with the headless device's
// software rasteriser and the camera's own view:
//
// - the hero's draws alone, into a frame kWide times as wide and high as the
//   picture at the same pixel density (the picture is its middle), so that
//   the parts of him outside the picture are drawn and counted too; a hero
//   the renderer did not draw at all (his body wholly outside the view) has
//   none of his pixels shown;
// - every other draw of the camera's picture that hides what is behind it
//   into the depth of the picture, each pixel keeping which draw is nearest
//   there. A draw hides what is behind it when it writes depth and is
//   opaque: not blended, or blended with its source alpha over what is there
//   with every vertex and its texture opaque (the game draws its level,
//   props and characters so).
//
// And what the picture shows beyond the level: the eye stands over the level
// when the line straight down from it meets something of it (beyond the
// level's walls there is nothing); the picture shows the void beyond when
// one of the lines from the eye through a grid of its pixels, under the
// level's sky (the first level's reaches 20 degrees under the horizon),
// meets nothing within kBeyondReach (while the sky is drawn: the sand storm
// hides it and fills the picture with its own fog and colour).
//
// A pixel of his counts as shown when it lies inside the picture and
// nothing of the scene is nearer there; hidden when it lies outside the
// picture or behind something nearer. Effects that write no depth, add
// their light or are see-through (smoke, sparks, flames, the beam,
// billboards, the storm, a prop while it fades) cover nothing; neither do
// the HUD and the screen's 2D layers (they are not the camera's).
//
// The picture is measured at kWidth x kHeight, a quarter of the game's
// 800 x 600 each way: the hero followed at 3 to 4 m covers some 1,500 of
// its pixels, so a share counts in steps well under a tenth of a percent.
#pragma once

#include "cameraview.h"

#include "gl/devicemath.h"
#include "gl/headless.h"
#include "gl/softraster.h"

#include "gractor.h"
#include "grcamera.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"
#include "wcollision.h"

#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/raster.h"
#include "kit/world.h"
#include "kit/worldrender.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace drawnsight {

// The picture as measured, and how much wider and higher the hero's own
// frame is (odd, so that the picture is its middle cell).
constexpr int kWidth = 200, kHeight = 150;
constexpr int kWide = 3;
// A share of his pixels below this is a frame in which the player hardly
// sees him.
constexpr double kPoorShare = 0.7;
// An alpha at least this (of 255) is opaque.
constexpr uint32_t kOpaque = 250;
// The pixels whose lines look for the void: every kBeyondStep-th across and
// down the picture (20 x 15 lines at most).
constexpr int kBeyondStep = 10;
// A line under the level's sky meets the level within this, else it shows
// the void.
constexpr float kBeyondReach = 5000.0f;

// The camera skills that frame something else than the hero on purpose:
// the dialog's shots of the two speakers, the keypad's close-up, the free
// camera the player flies. A camera a script steers (the opening's scene)
// frames what the script wants too.
inline const char* FramesSomethingElse(GrCamera* camera)
{
    PyObject* steering = camera->GetStateChange();
    if (steering && steering != Py_None)
        return "a scene the level script frames";
    GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
    const std::string name = skill ? skill->GetName().c_str() : "";
    if (name == "MS_CAMERA_DIALOG" || name == "MS_CAMERA_TRANSLATE")
        return "the dialog's shots";
    if (name == "MS_CAMERA_CODEPANEL")
        return "the keypad's close-up";
    if (name == "MS_CAMERA_FLY" || name == "MS_CAMERA_SETTING_FLY")
        return "the free camera";
    return nullptr;
}

// What one frame shows of the hero.
struct Seen {
    int pixels = 0;    // his drawn pixels, in his wide frame
    int outside = 0;   // of them, outside the picture
    int covered = 0;   // inside it, behind something nearer
    std::string what;  // what hid most of them, and where
    std::string purpose;  // the camera frames something else on purpose ("" when not)
    kit::V3d eye{};
    std::string skill;
    bool overLevel = true;  // the level under the eye
    int beyond = 0;         // of the grid's lines under the sky, those that meet nothing: the void shown
    int below = 0;          // the grid's lines under the sky
    bool Outside() const { return !overLevel || beyond > 0; }

    double Shown() const { return pixels > 0 ? double(pixels - outside - covered) / double(pixels) : 0.0; }
    std::string Text() const
    {
        char line[160];
        std::snprintf(line, sizeof line, "%.0f %% shown (%d px: %d outside the picture, %d covered)", 100.0 * Shown(),
                      pixels, outside, covered);
        std::string text = std::string(line) + (what.empty() ? "" : ", " + what) + "; the eye " +
                           cameraview::Text(eye) + " in " + skill + (purpose.empty() ? "" : ", framing " + purpose);
        if (!overLevel)
            text += "; the eye outside the level (nothing under it)";
        if (beyond > 0)
            text += "; the void beyond the level in " + std::to_string(beyond) + " of " + std::to_string(below) +
                    " lines under the sky";
        return text;
    }
};

class Measure {
public:
    Measure()
    {
        m_device = dynamic_cast<gl::HeadlessDevice*>(kit::Device());
        Active() = this;
        kit::SetAtomicRenderer(&TagAtomic);
        kit::SetWorldSectorRenderer(&TagSector);
        m_sceneColour.resize(size_t(kWidth) * kHeight * 4);
        m_sceneDepth.resize(size_t(kWidth) * kHeight);
        m_heroDepth.assign(size_t(kWidth) * kWide * kHeight * kWide, 1.0f);
    }
    ~Measure()
    {
        kit::SetAtomicRenderer(&kit::RenderAtomicThroughPipeline);
        kit::SetWorldSectorRenderer(&kit::RenderSectorThroughPipeline);
        Active() = nullptr;
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    bool Usable() const { return m_device != nullptr; }

    // Before each measured frame: the draws of the frame to come are tagged
    // afresh.
    void BeforeFrame()
    {
        m_tags.clear();
        m_shows = m_device ? m_device->ShowCount() : 0;
    }

    // After the frame: what it showed of the hero.
    Seen AfterFrame(GrCamera* camera, GrActor* hero)
    {
        Seen seen;
        auto* view = camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
        kit::Camera* lens = view ? view->GetKitCamera() : nullptr;
        camera->GetFramePosition(&seen.eye);
        GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
        seen.skill = skill ? skill->GetName().c_str() : "no skill";
        if (const char* purpose = FramesSomethingElse(camera))
            seen.purpose = purpose;
        kit::ViewSetup setup;
        if (!m_device || !lens || !hero || !hero->GetNode() || !kit::CameraGetViewSetup(lens, setup) ||
            m_device->ShowCount() != m_shows + 1) {
            seen.what = "no picture drawn";
            return seen;
        }
        m_clip = gl::Multiply(setup.projection, setup.view);
        Invert();
        Beyond(camera, &seen);
        const gl::DrawLog& log = m_device->ShownLog();
        kit::Frame* heroFrame = hero->GetNode()->GetFrame();

        // The draws of the camera's picture, each known by its tag.
        std::vector<int> owner(log.Size(), -1);
        for (size_t t = 0; t < m_tags.size(); ++t)
            for (size_t i = m_tags[t].first; i < m_tags[t].last && i < log.Size(); ++i)
                owner[i] = int(t);
        std::vector<size_t> heroDraws, sceneDraws;
        bool inPicture = false;
        for (size_t i = 0; i < log.Size(); ++i) {
            const gl::LogEntry& e = log[i];
            if (e.kind == gl::LogKind::BeginUpdate)
                inPicture = e.raster == lens->GetRaster();
            else if (e.kind == gl::LogKind::EndUpdate)
                inPicture = false;
            if (!inPicture || e.kind != gl::LogKind::Draw || !Hides(e))
                continue;
            const bool his = owner[i] >= 0 && m_tags[size_t(owner[i])].atomic &&
                             Under(m_tags[size_t(owner[i])].atomic->GetFrame(), heroFrame);
            (his ? heroDraws : sceneDraws).push_back(i);
        }

        // His pixels, drawn alone in the wide frame. Only the rectangle his
        // vertices span is cleared before and read after (the whole frame
        // where one lies behind the eye): the rest holds no pixel of his.
        const int wideW = kWidth * kWide, wideH = kHeight * kWide;
        ClearHeroDepth();
        m_heroRect = HeroRect(log, heroDraws);
        gl::SoftTarget wide{nullptr, m_heroDepth.data(), wideW, wideH, 0, 0, wideW, wideH};
        m_raster.SetTarget(wide);
        for (size_t i : heroDraws)
            Rasterise(log[i], 0, float(kWide), nullptr);
        const int offsetX = kWidth * (kWide - 1) / 2, offsetY = kHeight * (kWide - 1) / 2;
        int left = kWidth, right = -1, top = kHeight, bottom = -1;
        for (int y = m_heroRect.top; y < m_heroRect.bottom; ++y)
            for (int x = m_heroRect.left; x < m_heroRect.right; ++x) {
                if (!(m_heroDepth[size_t(y) * wideW + x] < 1.0f))
                    continue;
                ++seen.pixels;
                const int px = x - offsetX, py = y - offsetY;
                if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) {
                    ++seen.outside;
                    continue;
                }
                left = std::min(left, px), right = std::max(right, px);
                top = std::min(top, py), bottom = std::max(bottom, py);
            }
        if (seen.pixels == 0) {
            seen.what = heroDraws.empty() ? "his body not drawn (out of the view)" : "his body drawn with no pixel";
            return seen;
        }
        if (right < 0) {
            seen.what = "wholly outside the picture";
            return seen;
        }

        // The scene's depth over the part of the picture he takes, each pixel
        // with the draw nearest there (its index + 1 in the colour). Only
        // that part is drawn: its rectangle is the viewport, and the clip
        // positions are mapped so that each pixel lies where the whole
        // picture puts it.
        gl::SoftTarget picture{m_sceneColour.data(), m_sceneDepth.data(), kWidth,           kHeight,
                               left,                 top,                 right - left + 1, bottom - top + 1};
        for (int py = top; py <= bottom; ++py) {
            std::fill_n(m_sceneColour.begin() + (ptrdiff_t(py) * kWidth + left) * 4, (right - left + 1) * 4, uint8_t(0));
            std::fill_n(m_sceneDepth.begin() + ptrdiff_t(py) * kWidth + left, right - left + 1, 1.0f);
        }
        m_raster.SetTarget(picture);
        const float box[4] = {float(left), float(top), float(right + 1), float(bottom + 1)};
        for (size_t i : sceneDraws)
            Rasterise(log[i], uint32_t(i + 1), 1.0f, box);
        std::map<uint32_t, int> covers;
        std::map<uint32_t, std::pair<int, int>> firstPixel;
        for (int py = top; py <= bottom; ++py)
            for (int px = left; px <= right; ++px) {
                const float his = m_heroDepth[size_t(py + offsetY) * wideW + px + offsetX];
                if (!(his < 1.0f))
                    continue;
                const size_t at = size_t(py) * kWidth + px;
                if (!(m_sceneDepth[at] < his))
                    continue;
                ++seen.covered;
                const uint8_t* c = &m_sceneColour[at * 4];
                const uint32_t id = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
                if (covers[id]++ == 0)
                    firstPixel[id] = {px, py};
            }
        if (!covers.empty()) {
            const auto most = std::max_element(covers.begin(), covers.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            const auto [px, py] = firstPixel[most->first];
            const size_t draw = most->first - 1;
            const int tag = draw < owner.size() ? owner[draw] : -1;
            seen.what = std::to_string(most->second) + " covered by " + Describe(tag) + " at " +
                        cameraview::Text(Unproject(px, py, m_sceneDepth[size_t(py) * kWidth + px]));
        } else if (seen.outside > 0) {
            seen.what = "partly outside the picture";
        }
        return seen;
    }

private:
    struct Tag {
        size_t first, last;
        kit::Atomic* atomic;
        kit::WorldSector* sector;
    };

    static Measure*& Active()
    {
        static Measure* active = nullptr;
        return active;
    }
    size_t LogSize() const { return m_device ? m_device->Log().Size() : 0; }
    static kit::Atomic* TagAtomic(kit::Atomic* atomic)
    {
        Measure* m = Active();
        const size_t first = m ? m->LogSize() : 0;
        kit::RenderAtomicThroughPipeline(atomic);
        if (m)
            m->m_tags.push_back({first, m->LogSize(), atomic, nullptr});
        return atomic;
    }
    static kit::WorldSector* TagSector(kit::WorldSector* sector)
    {
        Measure* m = Active();
        const size_t first = m ? m->LogSize() : 0;
        kit::WorldSector* result = kit::RenderSectorThroughPipeline(sector);
        if (m)
            m->m_tags.push_back({first, m->LogSize(), nullptr, sector});
        return result;
    }

    // Whether a draw hides what is behind it: it writes depth and is not
    // blended, or blended so that it stays opaque (its source alpha over what
    // is there, every vertex and its texture opaque: the game draws its
    // level and props so).
    bool Hides(const gl::LogEntry& e)
    {
        if (e.kind != gl::LogKind::Draw || e.is2D || !e.states.zWrite)
            return false;
        if (!e.states.vertexAlpha)
            return true;
        if (e.states.srcBlend != kit::BlendSrcAlpha || e.states.destBlend != kit::BlendInvSrcAlpha)
            return false;
        for (const gl::LoggedVertex& v : e.vertices)
            if ((v.argb >> 24) < kOpaque)
                return false;
        return !e.states.texture || Opaque(e.states.texture);
    }
    // Whether a texture is opaque: all but a hundredth of its texels.
    bool Opaque(const kit::Raster* texture)
    {
        const auto key = std::make_tuple(texture, texture->Width(), texture->Height());
        const auto known = m_opaque.find(key);
        if (known != m_opaque.end())
            return known->second;
        std::vector<uint8_t> rgba(size_t(texture->Width()) * size_t(texture->Height()) * 4);
        bool opaque = false;
        if (!rgba.empty() && kit::RasterReadRgba(texture, rgba.data(), texture->Width() * 4)) {
            size_t clear = 0;
            for (size_t i = 3; i < rgba.size(); i += 4)
                clear += rgba[i] < kOpaque;
            opaque = clear * 100 <= rgba.size() / 4;
        }
        return m_opaque[key] = opaque;
    }

    static bool Under(kit::Frame* frame, kit::Frame* root)
    {
        for (; frame && root; frame = frame->Parent())
            if (frame == root)
                return true;
        return false;
    }

    std::string Describe(int tag) const
    {
        if (tag < 0)
            return "a draw of no atomic or sector";
        const Tag& t = m_tags[size_t(tag)];
        if (t.sector)
            return "the level";
        W3dBase* owner = W3dGetAtomicOwner(t.atomic);
        if (!owner)
            return "an atomic of no object";
        const std::string name = owner->m_name.c_str();
        return std::string(owner->GetClassRecord()->Name()) + (name.empty() ? "" : " " + name) + " (its middle " +
               cameraview::Text(t.atomic->GetWorldBoundingSphere().center) + ")";
    }

    // One logged draw's triangles, through the camera's view and projection
    // (x and y shrunk by `shrink` for the wide frame), each pixel written
    // with `id` as its colour. With a box (picture pixels: left, top, right,
    // bottom), triangles wholly in front of the eye and beside the box are
    // left out.
    void Rasterise(const gl::LogEntry& e, uint32_t id, float shrink, const float* box)
    {
        gl::DrawStates states;
        states.cull = e.states.cull;
        m_raster.SetStates(states, nullptr, 1.0f, 2.0f);
        m_vertices.resize(e.vertices.size());
        m_screen.resize(e.vertices.size());
        const float r = float(id & 0xFF) / 255.0f, g = float((id >> 8) & 0xFF) / 255.0f,
                    b = float((id >> 16) & 0xFF) / 255.0f;
        // With a box, the viewport is the box: x and y mapped so that the
        // box's pixels get the whole picture's positions.
        const float scaleX = box ? float(kWidth) / (box[2] - box[0]) : 1.0f,
                    scaleY = box ? float(kHeight) / (box[3] - box[1]) : 1.0f;
        const float shiftX = box ? (float(kWidth) - 2.0f * box[0]) / (box[2] - box[0]) - 1.0f : 0.0f,
                    shiftY = box ? (float(kHeight) - 2.0f * box[1]) / (box[3] - box[1]) - 1.0f : 0.0f;
        for (size_t i = 0; i < e.vertices.size(); ++i) {
            float c[4];
            gl::Transform(m_clip, e.vertices[i].x, e.vertices[i].y, e.vertices[i].z, c);
            gl::ClipVertex& v = m_vertices[i];
            v.x = c[0] / shrink, v.y = c[1] / shrink, v.z = c[2], v.w = c[3];
            m_screen[i] = {(v.x / v.w + 1.0f) * 0.5f * float(kWidth), (v.y / v.w + 1.0f) * 0.5f * float(kHeight),
                           v.w > 0.01f};
            v.x = v.x * scaleX + v.w * shiftX, v.y = v.y * scaleY + v.w * shiftY;
            v.r = r, v.g = g, v.b = b, v.a = 1.0f;
        }
        const size_t n = e.indices.empty() ? e.vertices.size() : e.indices.size();
        auto at = [&](size_t i) -> const gl::ClipVertex& { return m_vertices[e.indices.empty() ? i : size_t(e.indices[i])]; };
        auto index = [&](size_t i) { return e.indices.empty() ? i : size_t(e.indices[i]); };
        auto triangle = [&](size_t a, size_t b, size_t c) {
            if (box && Beside(m_screen[index(a)], m_screen[index(b)], m_screen[index(c)], box))
                return;
            m_raster.Triangle(at(a), at(b), at(c));
        };
        switch (e.prim) {
        case kit::PrimType::TriList:
            for (size_t i = 0; i + 2 < n; i += 3)
                triangle(i, i + 1, i + 2);
            break;
        case kit::PrimType::TriStrip:
            for (size_t i = 0; i + 2 < n; ++i)
                (i & 1) ? triangle(i + 1, i, i + 2) : triangle(i, i + 1, i + 2);
            break;
        case kit::PrimType::TriFan:
            for (size_t i = 1; i + 1 < n; ++i)
                triangle(0, i, i + 1);
            break;
        default:  // lines and points hide nothing
            break;
        }
    }

    // A vertex where the whole picture puts it (pixels), and whether it
    // lies in front of the eye.
    struct ScreenPoint {
        float x, y;
        bool ahead;
    };
    // Whether a triangle in front of the eye falls wholly beside the box.
    static bool Beside(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, const float* box)
    {
        float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
        for (const ScreenPoint* v : {&a, &b, &c}) {
            if (!v->ahead)
                return false;
            low[0] = std::min(low[0], v->x), high[0] = std::max(high[0], v->x);
            low[1] = std::min(low[1], v->y), high[1] = std::max(high[1], v->y);
        }
        return high[0] < box[0] || low[0] > box[2] || high[1] < box[1] || low[1] > box[3];
    }

    // A rectangle of the wide frame (right and bottom excluded).
    struct Rect {
        int left, top, right, bottom;
    };
    // The rectangle of the wide frame that the hero's draws can write: about
    // their vertices in front of the eye, the whole frame where one is not.
    Rect HeroRect(const gl::DrawLog& log, const std::vector<size_t>& draws) const
    {
        const int wideW = kWidth * kWide, wideH = kHeight * kWide;
        const Rect whole{0, 0, wideW, wideH};
        float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
        for (size_t i : draws)
            for (const gl::LoggedVertex& v : log[i].vertices) {
                float c[4];
                gl::Transform(m_clip, v.x, v.y, v.z, c);
                if (!(c[3] > 0.01f) || !std::isfinite(c[0]) || !std::isfinite(c[1]))
                    return whole;
                const float x = (c[0] / float(kWide) / c[3] + 1.0f) * 0.5f * float(wideW);
                const float y = (c[1] / float(kWide) / c[3] + 1.0f) * 0.5f * float(wideH);
                low[0] = std::min(low[0], x), high[0] = std::max(high[0], x);
                low[1] = std::min(low[1], y), high[1] = std::max(high[1], y);
            }
        if (low[0] > high[0])
            return {0, 0, 0, 0};
        auto clamp = [](float v, int most) { return int(std::clamp(v, 0.0f, float(most))); };
        return {clamp(std::floor(low[0]) - 1.0f, wideW), clamp(std::floor(low[1]) - 1.0f, wideH),
                clamp(std::ceil(high[0]) + 2.0f, wideW), clamp(std::ceil(high[1]) + 2.0f, wideH)};
    }
    // The wide frame back to nothing drawn where the last frame's hero was.
    void ClearHeroDepth()
    {
        const int wideW = kWidth * kWide;
        for (int y = m_heroRect.top; y < m_heroRect.bottom; ++y)
            std::fill_n(m_heroDepth.begin() + ptrdiff_t(y) * wideW + m_heroRect.left,
                        m_heroRect.right - m_heroRect.left, 1.0f);
        m_heroRect = {0, 0, 0, 0};
    }

    // The inverse of the view and projection, for Unproject (false when
    // there is none).
    bool Invert()
    {
        float m[4][8];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                m[r][c] = m_clip.m[c * 4 + r];
                m[r][4 + c] = r == c ? 1.0f : 0.0f;
            }
        m_inverted = false;
        for (int c = 0; c < 4; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                    pivot = r;
            std::swap(m[c], m[pivot]);
            if (std::fabs(m[c][c]) < 1e-12f)
                return false;
            const float d = m[c][c];
            for (float& x : m[c])
                x /= d;
            for (int r = 0; r < 4; ++r)
                if (r != c) {
                    const float f = m[r][c];
                    for (int k = 0; k < 8; ++k)
                        m[r][k] -= f * m[c][k];
                }
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m_inverse[r][c] = m[r][4 + c];
        return m_inverted = true;
    }
    // The world point at a picture position (pixels, fractions allowed) and
    // screen depth.
    kit::V3d Unproject(float px, float py, float depth) const
    {
        if (!m_inverted)
            return {};
        const float ndc[4] = {(px + 0.5f) / float(kWidth) * 2.0f - 1.0f, (py + 0.5f) / float(kHeight) * 2.0f - 1.0f,
                              depth * 2.0f - 1.0f, 1.0f};
        float w[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                w[r] += m_inverse[r][c] * ndc[c];
        return std::fabs(w[3]) > 1e-12f ? kit::V3d{w[0] / w[3], w[1] / w[3], w[2] / w[3]} : kit::V3d{};
    }
    kit::V3d Unproject(int px, int py, float depth) const { return Unproject(float(px), float(py), depth); }

    // Whether the level stands under the eye, and the lines of the picture's
    // grid under the sky that meet nothing (the void beyond the level).
    void Beyond(GrCamera* camera, Seen* seen)
    {
        WScene* scene = camera->GetNode() ? camera->GetNode()->GetScene() : nullptr;
        kit::World* world = scene ? W3dGetSceneKitWorld(scene) : nullptr;
        if (!world || !m_inverted)
            return;
        const kit::V3d eye = camera->GetNode()->GetFrame()->GetLTM()->pos;
        kit::V3d hit;
        WRayHitInfo info;
        const float bottom = world->GetBoundingBox().inf.y - 1.0f;
        seen->overLevel = eye.y > bottom && W3dRayCastSegment(scene, eye, {eye.x, bottom, eye.z}, &hit, nullptr, &info, 0);
        // Half a degree under the sky's lowest vertices (its edges between them
        // reach a little lower). Without the sky (the sand storm hides it and
        // fills the picture with its fog and colour) no line shows the void.
        W3dSky* sky = W3dGetLevelSky(W3dGetSceneLevel(scene));
        if (!sky || !sky->m_visible)
            return;
        const float skyLowest = std::sin(std::asin(std::fmin(sky->LowestSine(), 0.0f)) - 0.0087266f);
        for (int py = kBeyondStep / 2; py < kHeight; py += kBeyondStep)
            for (int px = kBeyondStep / 2; px < kWidth; px += kBeyondStep) {
                kit::V3d d;
                if (!(kit::V3dNormalize(&d, Unproject(px, py, 1.0f) - eye) > 0.0f) || d.y >= skyLowest)
                    continue;
                ++seen->below;
                if (!W3dRayCastSegment(scene, eye, eye + d * kBeyondReach, &hit, nullptr, &info, 0))
                    ++seen->beyond;
            }
    }

    gl::HeadlessDevice* m_device = nullptr;
    int32_t m_shows = 0;
    std::vector<Tag> m_tags;
    kit::DeviceMatrix m_clip;
    float m_inverse[4][4] = {};
    bool m_inverted = false;
    gl::SoftRasteriser m_raster;
    std::vector<gl::ClipVertex> m_vertices;
    std::vector<ScreenPoint> m_screen;
    // Where the wide frame may hold the last frame's pixels of the hero.
    Rect m_heroRect{0, 0, 0, 0};
    std::vector<uint8_t> m_sceneColour;
    std::vector<float> m_sceneDepth, m_heroDepth;
    std::map<std::tuple<const kit::Raster*, int32_t, int32_t>, bool> m_opaque;
};

// The frames of a run: those in which the player hardly sees the hero (less
// than kPoorShare of him shown), those in which he sees nothing of him, the
// longest stretch of poor frames in seconds, by leg, and the worst frames
// with what hid him. Frames in which the camera frames something else on
// purpose are counted apart and judged by none of this. Frames whose eye
// stands outside the level or shows the void beyond it are counted whatever
// the camera frames, but for the free camera the player flies.
class Tally {
public:
    void Count(const Seen& seen, double frameSeconds, const std::string& leg, int frame)
    {
        if (seen.Outside() && seen.purpose != "the free camera" && outsideLevel++ == 0)
            firstOutside = leg + " frame " + std::to_string(frame) + ": " + seen.Text();
        Leg& l = m_legs[leg];
        if (m_order.empty() || m_order.back() != leg)
            if (std::find(m_order.begin(), m_order.end(), leg) == m_order.end())
                m_order.push_back(leg);
        if (!seen.purpose.empty()) {
            ++m_purposeful;
            ++m_purposes[seen.purpose];
            m_streakSeconds = 0.0;
            return;
        }
        ++frames;
        ++l.frames;
        const double shown = seen.Shown();
        m_shownSum += shown;
        if (shown < l.least) {
            l.least = shown;
            l.worst = "frame " + std::to_string(frame) + ": " + seen.Text();
        }
        if (shown >= kPoorShare) {
            m_streakSeconds = 0.0;
            return;
        }
        ++poor;
        ++l.poor;
        if (shown <= 0.0)
            ++hidden;
        m_streakSeconds += frameSeconds;
        longestSeconds = std::max(longestSeconds, m_streakSeconds);
        m_worst.push_back({shown, leg + " frame " + std::to_string(frame) + ": " + seen.Text()});
        std::sort(m_worst.begin(), m_worst.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (m_worst.size() > kWorstKept)
            m_worst.pop_back();
    }
    double PoorShare() const { return frames ? double(poor) / double(frames) : 0.0; }

    std::string Text() const
    {
        char line[320];
        std::snprintf(line, sizeof line,
                      "%d frames, %d with less than %.0f %% of the hero shown (%.2f %%), %d with none of him, the "
                      "longest run %.2f s, %.1f %% of him shown on average; %d framing something else on purpose",
                      frames, poor, 100.0 * kPoorShare, 100.0 * PoorShare(), hidden, longestSeconds,
                      frames ? 100.0 * m_shownSum / frames : 0.0, m_purposeful);
        std::string text = line;
        if (outsideLevel > 0)
            text += "\n  " + std::to_string(outsideLevel) + " frames outside the level or showing the void beyond it, the "
                    "first: " + firstOutside;
        for (const auto& [purpose, count] : m_purposes)
            text += "\n  " + std::to_string(count) + " frames framing " + purpose;
        for (const std::string& leg : m_order) {
            const Leg& l = m_legs.at(leg);
            if (l.frames == 0)
                continue;
            std::snprintf(line, sizeof line, "\n  %s: %d frames, %d under %.0f %%, the least %.0f %%", leg.c_str(),
                          l.frames, l.poor, 100.0 * kPoorShare, 100.0 * l.least);
            text += line;
            if (l.poor > 0)
                text += "\n    its worst, " + l.worst;
        }
        for (const auto& [shown, what] : m_worst)
            text += "\n  among the worst: " + what;
        return text;
    }

    int frames = 0, poor = 0, hidden = 0;
    double longestSeconds = 0.0;
    // Frames whose eye stood outside the level or showed the void beyond it,
    // and the first of them.
    int outsideLevel = 0;
    std::string firstOutside;

private:
    static constexpr size_t kWorstKept = 5;
    struct Leg {
        int frames = 0, poor = 0;
        double least = 2.0;
        std::string worst;
    };
    std::map<std::string, Leg> m_legs;
    std::vector<std::string> m_order;
    std::map<std::string, int> m_purposes;
    std::vector<std::pair<double, std::string>> m_worst;
    int m_purposeful = 0;
    double m_streakSeconds = 0.0, m_shownSum = 0.0;
};

}  // namespace drawnsight
