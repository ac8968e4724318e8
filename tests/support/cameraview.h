// The camera's own checks on what the player sees, for the stage tests: what
// is wrong with the game camera's view of the hero (and of his locked
// target), or "" when nothing is.
//
// - The eye stands outside every solid and every prop: short lines out of it
//   along the six axes, as far as the near plane's corners reach, meet
//   neither the level, nor an object solid to the camera, nor a drawn prop;
//   it stands out of every other character's body (root collision sphere).
// - The hero's middle (his root sphere's centre) is in the view: nothing of
//   the level, of the props or of another character between the eye and it,
//   nor (once the camera holds its view) in the near part of the picture;
//   inside the picture; far enough that he does not fill it; seen from no
//   steeper than kSteepestView below the horizontal, the picture not
//   tilted.
// - With a target given, the target is not hidden behind the hero: where he
//   stands between the eye and it, it shows at least kTargetClearance beside
//   him at his depth.
#pragma once

#include "camera/kecamera.h"

#include "granimactor.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <string>
#include <vector>

namespace cameraview {

// The game camera's view window at unit distance (kescenaric: 0.5 high,
// the display's 4/3 wider).
constexpr float kViewHalfHeight = 0.5f;
constexpr float kViewHalfWidth = 0.5f * 4.0f / 3.0f;
// Room round the eye for the near plane's corners.
constexpr float kEyeRoom = 15.0f;
// The hero's middle at least this far from the eye: nearer, he fills the
// picture.
constexpr float kNearestView = 120.0f;
// The steepest the view looks down at the hero's middle, in degrees below
// the horizontal.
constexpr float kSteepestView = 60.0f;
// How far beside the hero (at his depth) his target shows at least.
constexpr float kTargetClearance = 50.0f;
// How far ahead of the eye no prop or body stands in the picture.
constexpr float kNearPicture = 80.0f;

inline std::string Text(const kit::V3d& v)
{
    return "(" + std::to_string(int(std::lround(v.x))) + ", " + std::to_string(int(std::lround(v.y))) + ", " +
           std::to_string(int(std::lround(v.z))) + ")";
}

inline float Dot(const kit::V3d& a, const kit::V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const kit::V3d& v) { return std::sqrt(Dot(v, v)); }

// The centre of an actor's body: its root collision sphere's, else its
// reference point.
inline kit::Sphere Body(GrActor* actor)
{
    W3dNode* node = actor->GetNode();
    if (WCollisionVolume* root = node->GetCollisionSet().GetRootVolume())
        return root->GetWorldSphere();
    return kit::Sphere{node->GetReferenceFrame()->GetLTM()->pos, 0.0f};
}

// The bodies of the animated actors on the stage but `hero` (those whose
// collision is on: a guard taken down is walked through, and seen through).
inline std::vector<kit::Sphere> OtherBodies(GrActor* hero)
{
    std::vector<kit::Sphere> bodies;
    if (GrSpy* spy = GrSpy::GetInstance())
        for (GrActor* actor : spy->GetActiveActors())
            if (actor != hero && BkIsKindOf<GrAnimActor>(actor) && actor->GetNode())
                if (actor->GetNode()->GetCollisionSet().IsEnabled() &&
                    actor->GetNode()->GetCollisionSet().GetRootVolume())
                    bodies.push_back(Body(actor));
    return bodies;
}

// What drawn thing the ray from `from` to `to` meets (a node's atomic,
// `hero`'s excepted, met on a face turned towards it; with `withWorld` the
// world's triangles too, else the ray stops at the world), "" when none: a
// prop the hero walks through hides nothing from inside, so a ray leaving
// one goes on.
inline std::string DrawnBlocker(WScene* scene, GrActor* hero, const kit::V3d& from, const kit::V3d& to,
                                bool withWorld)
{
    const kit::V3d d = to - from;
    const float length = Length(d);
    if (!(length > 0.01f))
        return "";
    const kit::V3d u = d * (1.0f / length);
    float done = 0.0f;
    for (int leaving = 0; leaving < 4 && done < length; ++leaving) {
        kit::V3d point{};
        WRayHitInfo info;
        if (!W3dRayCast(scene, from + u * done, u, length - done, &point, hero->GetNode(), nullptr, &info, 0, 1))
            break;
        const float at = Length(point - from);
        if (at > length || (!withWorld && info.m_kind != WRayHitInfo::kNodeHit))
            break;
        kit::V3d normal{};
        (info.m_kind == WRayHitInfo::kNodeHit ? info.m_nodeHit : info.m_worldHit).GetNormal(&normal);
        if (info.m_kind != WRayHitInfo::kNodeHit || Dot(normal, u) <= 0.0f)
            return std::string("a drawn ") + (info.GetNode() ? info.GetNode()->GetClassRecord()->Name() : "world") +
                   " at " + Text(point);
        done = at + 0.5f;
    }
    return "";
}

// What stands on the segment, "" when nothing does: the level or an object
// solid to the camera, a drawn prop (a node's atomic, `hero`'s excepted),
// or a body that does not hold the segment's start. A prop the hero walks
// through hides nothing from inside: a segment leaving a prop (met on a face
// turned away from it) goes on.
inline std::string Blocker(WScene* scene, GrActor* hero, const std::vector<kit::Sphere>& bodies,
                           const kit::V3d& from, const kit::V3d& to)
{
    const kit::V3d d = to - from;
    const float length = Length(d);
    WLineQuery query(kW3dCollisionSolid | kW3dCollisionCamera);
    for (const WCollisionHit& hit : query.SetLine(kit::Line{from, to}, scene)->Run()) {
        kit::V3d normal{};
        hit.GetNormal(&normal);
        if (!(hit.m_onAtomic && W3dIsCameraOnlyAtomic(hit.m_atomic) && Dot(normal, d) > 0.0f))
            return "the level or a solid object " + std::to_string(hit.GetDistance()) + " of the way";
    }
    if (const std::string drawn = DrawnBlocker(scene, hero, from, to, true); !drawn.empty())
        return drawn;
    for (const kit::Sphere& body : bodies) {
        const kit::V3d f = from - body.center;
        if (Length(f) <= body.radius)
            continue;
        // The segment's nearest approach to the body's centre.
        const float s = length > 0.01f ? std::fmax(0.0f, std::fmin(1.0f, -Dot(f, d) / Dot(d, d))) : 0.0f;
        if (Length(f + d * s) < body.radius)
            return "a character's body at " + Text(body.center);
    }
    return "";
}

// What is wrong with where the eye stands, "" when nothing is: in or
// against the level, an object solid to the camera, a drawn prop (`hero`'s
// own nodes aside) or a character's body.
inline std::string EyeFault(KeCamera* camera, GrActor* hero)
{
    WScene* scene = camera->GetNode() ? camera->GetNode()->GetScene() : nullptr;
    if (!scene)
        return "no scene";
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    const kit::V3d axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const kit::V3d& axis : axes)
        if (const std::string b = Blocker(scene, hero, {}, eye, eye + axis * kEyeRoom); !b.empty())
            return "the eye " + Text(eye) + " is in or against " + b + " towards " + Text(axis);
    // A body as the game draws him standing and the camera takes him: an
    // upright capsule as tall as his root sphere and 0.4 of its radius wide
    // (the sphere is as wide as he is tall: an eye clear of his drawn body by
    // the eye's room stood inside it).
    for (const kit::Sphere& body : OtherBodies(hero)) {
        const float above = std::fmax(0.0f, std::fabs(eye.y - body.center.y) - body.radius);
        const float across = std::hypot(eye.x - body.center.x, eye.z - body.center.z);
        if (std::hypot(above, across) < 0.4f * body.radius)
            return "the eye " + Text(eye) + " is in a character's body at " + Text(body.center);
    }
    return "";
}

// What prop (a node's atomic, `hero`'s excepted, met on a face turned
// towards the segment) or body stands on the segment, "" when none does;
// the level's walls are not asked.
inline std::string PropBlocker(WScene* scene, GrActor* hero, const std::vector<kit::Sphere>& bodies,
                               const kit::V3d& from, const kit::V3d& to)
{
    if (const std::string drawn = DrawnBlocker(scene, hero, from, to, false); !drawn.empty())
        return drawn;
    return Blocker(scene, hero, bodies, from, to).rfind("a character", 0) == 0 ? "a character's body" : "";
}

// `steepest`: the steepest the view may look down at the hero (a framing
// that looks down on purpose may allow more).
inline std::string ViewFault(KeCamera* camera, GrActor* hero, GrActor* target = nullptr,
                             float steepest = kSteepestView)
{
    WScene* scene = camera->GetNode() ? camera->GetNode()->GetScene() : nullptr;
    if (!scene)
        return "no scene";
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    const kit::Matrix* view = camera->GetNode()->GetFrame()->GetLTM();
    const kit::V3d middle = Body(hero).center;
    GrMSState* skill = camera->GetSkillSet() ? camera->GetSkillSet()->GetCurrent() : nullptr;
    const std::string where = " (eye " + Text(eye) + ", hero's middle " + Text(middle) + ", " +
                              (skill ? skill->GetName().c_str() : "no skill") + ")";
    const std::vector<kit::Sphere> bodies = OtherBodies(hero);

    // The eye outside every solid and every prop.
    if (const std::string e = EyeFault(camera, hero); !e.empty())
        return e + where;

    // The hero's middle in the view.
    if (const std::string b = Blocker(scene, hero, bodies, middle, eye); !b.empty())
        return "the hero's middle is hidden by " + b + where;
    // No prop or body in the near part of the picture (out to 80 ahead, or
    // half the way to the hero), filling much of it (a stone pillar filled
    // half of it), once the camera holds its view (a swing round the hero
    // may brush past one): lines from the eye to eight points round the
    // picture's edge there (at nine tenths of its half width and height).
    const std::string name = skill ? skill->GetName().c_str() : "";
    const bool swinging = name.find("INTERPOLATE") != std::string::npos || name == "MS_CAMERA_RETIMING";
    if (!swinging) {
        const kit::V3d v = middle - eye;
        const float d = Length(v);
        const kit::V3d at = v * (1.0f / d);
        const float reach = std::fmin(kNearPicture, 0.5f * d);
        for (int across = -1; across <= 1; ++across)
            for (int down = -1; down <= 1; ++down)
                if (across != 0 || down != 0) {
                    const kit::V3d end = eye + at * reach + view->right * (0.9f * kViewHalfWidth * reach * float(across)) +
                                         view->up * (0.9f * kViewHalfHeight * reach * float(down));
                    if (const std::string b = PropBlocker(scene, hero, bodies, eye, end); !b.empty())
                        return b + " stands near the eye, filling much of the picture" + where;
                }
    }
    const kit::V3d to = middle - eye;
    const float distance = Length(to);
    if (distance < kNearestView)
        return "the hero fills the picture, his middle " + std::to_string(distance) + " from the eye" + where;
    const float ahead = Dot(to, view->at);
    const float across = ahead > 0.0f ? Dot(to, view->right) / ahead : 2.0f;
    const float up = ahead > 0.0f ? Dot(to, view->up) / ahead : 2.0f;
    if (std::fabs(across) > kViewHalfWidth || std::fabs(up) > kViewHalfHeight)
        return "the hero is out of the picture (" + std::to_string(across) + ", " + std::to_string(up) + ")" + where;
    const float down = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -to.y / distance))) * 180.0f / 3.14159265f;
    if (down > steepest)
        return "the view looks down on the hero from overhead, " + std::to_string(down) + " degrees" + where;
    if (std::fabs(view->right.y) > 0.02f)
        return "the picture is tilted (its right axis " + Text(view->right * 100.0f) + "/100)" + where;

    // The target beside the hero, not behind him.
    if (target && target->GetNode()) {
        const kit::V3d t = Body(target).center;
        const float ux = t.x - eye.x, uz = t.z - eye.z, wx = middle.x - eye.x, wz = middle.z - eye.z;
        const float flat = std::hypot(ux, uz);
        const float along = flat > 0.01f ? (wx * ux + wz * uz) / flat : 0.0f;
        if (along > 0.0f && along < flat) {
            const float beside = std::fabs(wx * uz - wz * ux) / flat;
            if (beside < kTargetClearance)
                return "the target is hidden behind the hero (" + std::to_string(beside) + " beside him)" + where;
        }
    }
    return "";
}

}  // namespace cameraview
