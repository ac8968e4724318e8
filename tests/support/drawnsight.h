// What the player sees of the hero, measured against what is drawn: the
// level's triangles and the triangles of every drawn atomic (a character's
// posed by its skin), not the collision sets the camera itself asks. A prop
// whose camera set is smaller than its drawn shape, or that has none, is
// caught here.
//
// A frame is blocked when anything drawn and solid (the level, a prop, a
// character other than the hero) lies on the line from the eye to the hero's
// head or to his middle, or when any of it (the hero's own body too) lies
// within kEyeReach of the eye. Effects (smoke, sparks, billboards, the
// beam) are drawn but hide nothing solid.
#pragma once

#include "cameraview.h"

#include "sfx/watobject.h"

#include "granimactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grcamera.h"
#include "w3dalphalod.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/skin.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace drawnsight {

// How near the eye nothing drawn may stand (30 cm).
constexpr float kEyeReach = 30.0f;
// The hero's head: this far above his middle (his root sphere's centre),
// short of the top of his 1.8 m.
constexpr float kHeadAboveMiddle = 60.0f;

struct Triangle {
    kit::V3d a, b, c;
    const char* what;
    kit::V3d at;  // the middle of what it belongs to (an atomic's bounding sphere)
    bool hero;  // the hero's own body, or what he holds
};

using cameraview::Length;

// Whether the segment from `p` to `q` crosses the triangle strictly between
// its ends (a hit within 1 of either end does not count: the line's end is on
// the hero's own body).
inline bool Crosses(const Triangle& t, const kit::V3d& p, const kit::V3d& q)
{
    float at = 0.0f;
    if (!kit::LineTriangleIntersection(kit::Line{p, q}, t.a, t.b, t.c, &at))
        return false;
    const float length = Length(q - p);
    return at * length > 1.0f && (1.0f - at) * length > 1.0f;
}

// The distance from `p` to the triangle.
inline float Distance(const Triangle& t, const kit::V3d& p)
{
    return Length(kit::ClosestPointOnTriangle(p, t.a, t.b, t.c) - p);
}

// The region a frame's questions reach: a box round the eye and the hero.
struct Box {
    kit::V3d low, high;
    bool Touches(const kit::V3d& c, float r) const
    {
        return c.x + r >= low.x && c.x - r <= high.x && c.y + r >= low.y && c.y - r <= high.y && c.z + r >= low.z &&
               c.z - r <= high.z;
    }
    bool Touches(const kit::BBox& b) const
    {
        return b.sup.x >= low.x && b.inf.x <= high.x && b.sup.y >= low.y && b.inf.y <= high.y && b.sup.z >= low.z &&
               b.inf.z <= high.z;
    }
};

// Whether `frame` hangs under `root` (or is it).
inline bool Under(kit::Frame* frame, kit::Frame* root)
{
    for (; frame; frame = frame->Parent())
        if (frame == root)
            return true;
    return false;
}

// The drawn triangles within `box`: the level's, and every drawn atomic's
// (its skin's pose applied). Atomics that hang under the hero's node frame
// (his body, what he holds) are marked his.
inline std::vector<Triangle> Gather(WScene* scene, GrActor* hero, const Box& box)
{
    std::vector<Triangle> out;
    kit::World* world = W3dGetSceneKitWorld(scene);
    if (!world)
        return out;
    struct Walk {
        const Box* box;
        std::vector<Triangle>* out;
        kit::Frame* hero;
    } walk{&box, &out, hero && hero->GetNode() ? hero->GetNode()->GetFrame() : nullptr};
    world->ForAllWorldSectors(
        [](kit::WorldSector* sector, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (!w->box->Touches(sector->GetBoundingBox()))
                return sector;
            for (int i = 0; i < sector->TriangleCount(); ++i) {
                kit::V3d v[3];
                if (sector->GetTriangle(i, v))
                    w->out->push_back({v[0], v[1], v[2], "the level", v[0], false});
            }
            return sector;
        },
        &walk);
    world->ForAllAtomics(
        [](kit::Atomic* atomic, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (!(atomic->GetFlags() & kit::AtomicRender))
                return atomic;
            kit::Geometry* g = atomic->GetGeometry();
            kit::Frame* frame = atomic->GetFrame();
            const kit::MorphTarget* target = g && g->MorphTargetCount() > 0 ? g->GetMorphTarget(0) : nullptr;
            if (!frame || !target || !target->positions || g->TriangleCount() == 0)
                return atomic;
            const kit::Sphere sphere = atomic->GetWorldBoundingSphere();
            if (!w->box->Touches(sphere.center, sphere.radius))
                return atomic;
            W3dBase* owner = W3dGetAtomicOwner(atomic);
            const char* what = owner ? owner->GetClassRecord()->Name() : "an object";
            // What is solid: the objects (props, doors, weapons), the
            // animated-texture panels, the level's alpha-faded props and the
            // characters; not the effects (smoke, sparks, billboards, beams).
            if (!BkIsKindOf<W3dObject>(owner) && !BkIsKindOf<WATObject>(owner) && !BkIsKindOf<W3dAlphaLod>(owner) &&
                !BkIsKindOf<W3dAnimObject>(owner))
                return atomic;
            std::vector<kit::V3d> points(target->positions, target->positions + g->VertexCount());
            if (kit::Skin* skin = kit::AtomicGetSkin(atomic))
                if (const kit::Matrix* skinning = skin->CurrentSkinning())
                    kit::SkinVertices(skin->Weights(), skinning, skin->BoneCount(), points.data(), nullptr,
                                      points.data(), nullptr, int(points.size()));
            const kit::Matrix& m = *frame->GetLTM();
            for (kit::V3d& p : points)
                p = kit::V3dTransformPoint(p, m);
            const bool heros = w->hero && Under(frame, w->hero);
            const kit::Triangle* tris = g->GetTriangles();
            for (int i = 0; i < g->TriangleCount(); ++i)
                w->out->push_back(
                    {points[tris[i].v[0]], points[tris[i].v[1]], points[tris[i].v[2]], what, sphere.center, heros});
            return atomic;
        },
        &walk);
    return out;
}

// What blocks the player's view of the hero this frame, "" when nothing.
inline std::string Blocked(GrCamera* camera, GrActor* hero)
{
    W3dNode* node = camera->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    if (!scene || !hero || !hero->GetNode())
        return "";
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
    const std::string in = std::string(" in ") + (skill ? skill->GetName().c_str() : "no skill");
    const kit::V3d middle = cameraview::Body(hero).center;
    const kit::V3d head{middle.x, middle.y + kHeadAboveMiddle, middle.z};
    Box box{{std::fmin(eye.x, middle.x) - kEyeReach, std::fmin(eye.y, middle.y) - kEyeReach,
             std::fmin(eye.z, middle.z) - kEyeReach},
            {std::fmax(eye.x, middle.x) + kEyeReach, std::fmax(eye.y, head.y) + kEyeReach,
             std::fmax(eye.z, middle.z) + kEyeReach}};
    for (const Triangle& t : Gather(scene, hero, box)) {
        if (Distance(t, eye) < kEyeReach)
            return std::string(t.hero ? "the hero's own body" : t.what) + " " + cameraview::Text(t.at) +
                   " within 30 of the eye " + cameraview::Text(eye) + in;
        if (!t.hero && (Crosses(t, eye, head) || Crosses(t, eye, middle)))
            return std::string(t.what) + " " + cameraview::Text(t.at) + " between the eye " + cameraview::Text(eye) +
                   " and the hero " + cameraview::Text(middle);
    }
    return "";
}

// The blocked frames of a run: how many, the longest run of them in a row
// (in seconds), and the first fault of each run, for the report.
struct Tally {
    int frames = 0, blocked = 0, streak = 0, longest = 0;
    double seconds = 0.0, longestSeconds = 0.0, streakSeconds = 0.0;
    std::vector<std::string> faults;
    std::map<std::string, int> legs;   // blocked frames by leg
    std::map<std::string, int> kinds;  // and by what blocked them

    void Count(const std::string& fault, double frameSeconds, const std::string& where)
    {
        ++frames;
        seconds += frameSeconds;
        if (fault.empty()) {
            streak = 0;
            streakSeconds = 0.0;
            return;
        }
        ++blocked;
        ++legs[where.substr(0, where.rfind(" frame "))];
        ++kinds[fault.substr(0, fault.find(" (")) + (fault.find(" within ") != std::string::npos ? " near the eye" : " between")];
        if (streak++ == 0 && faults.size() < 40)
            faults.push_back(where + ": " + fault);
        streakSeconds += frameSeconds;
        longest = std::max(longest, streak);
        longestSeconds = std::max(longestSeconds, streakSeconds);
    }
    double Share() const { return frames ? double(blocked) / double(frames) : 0.0; }
    std::string Text() const
    {
        char line[200];
        std::snprintf(line, sizeof line, "%d of %d frames blocked (%.2f %%), the longest run %.2f s", blocked,
                      frames, 100.0 * Share(), longestSeconds);
        std::string text = line;
        for (const std::string& f : faults)
            text += "\n  " + f;
        for (const auto& [leg, count] : legs)
            text += "\n  " + std::to_string(count) + " blocked frames " + leg;
        for (const auto& [kind, count] : kinds)
            text += "\n  " + std::to_string(count) + " frames: " + kind;
        return text;
    }
};

}  // namespace drawnsight
