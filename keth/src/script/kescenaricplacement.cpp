// The `scenaric` functions that place, turn, attach and inspect actors and
// points: model changes, positions and headings, scenario marks, angles and
// distances, ray casts, attachments, and the collision, rendering, bounding
// radius and target-lock switches.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "gractorbox.h"
#include "granimactor.h"
#include "grheroactor.h"
#include "grscenaricmanager.h"
#include "grspy.h"
#include "grvertex.h"
#include "rdnametable.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wscene.h"
#include "yoscenaricmark.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <string>

BK_LINK_HOOK(kescenaricplacement)

namespace {

// The actor's node joins the scene root when it belongs to no scene.
void PutInScene(GrActor* actor)
{
    W3dNode* node = actor->GetNode();
    if (node && !node->GetScene() && !node->GetParent())
        KeMoveUnderSceneRoot(node);
}

kit::V3d PositionOf(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return p;
}

// The "at" row of the world matrix of the actor's node; (0, 0, 0) without one.
kit::V3d ForwardOf(GrActor* actor)
{
    const kit::Matrix* m = actor->GetMatrix();
    return m ? m->at : kit::V3d{};
}

// A point: a vertex within the world's range.
bool VertexOf(PyObject* object, kit::V3d& out) { return KeScriptPoint(object, out); }

bool DirectionOf(PyObject* object, kit::V3d& out) { return KeScriptDirection(object, out); }

// A new vertex, or null with TypeError `message` in place of the failure.
PyObject* NewVertex(const kit::V3d& p, const char* message)
{
    PyObject* vertex = GrVertexNew(p.x, p.y, p.z);
    if (!vertex) {
        PyErr_Clear();
        return KeScriptTypeError(message);
    }
    return vertex;
}

PyObject* Real(float value) { return PyFloat_FromDouble(double(value)); }

float SquareRootOrZero(float squared) { return squared > 0.0f ? std::sqrt(squared) : 0.0f; }

float FlatDistance(const kit::V3d& a, const kit::V3d& b)
{
    const double dx = double(a.x) - b.x;  // in double: a float's square may overflow
    const double dz = double(a.z) - b.z;
    return float(std::sqrt(dx * dx + dz * dz));
}

// The flat angle between the actor's facing and the direction to `target`.
float FacingAngle(GrActor* actor, const kit::V3d& target)
{
    const kit::V3d origin = PositionOf(actor);
    const kit::V3d forward = ForwardOf(actor);
    const kit::V3d ahead{origin.x + forward.x, origin.y + forward.y, origin.z + forward.z};
    return BkAngleBetweenPointsFlat(origin, ahead, target, nullptr);
}

// The point of a target that is a vertex or a live actor (its position), or
// the direction of a vertex or of the actor's facing; 0 with TypeError
// "Unknow type" otherwise (a point beyond the world's range included).
bool PointOrActor(PyObject* target, kit::V3d& out, bool actorForward)
{
    if (actorForward ? DirectionOf(target, out) : VertexOf(target, out))
        return true;
    if (GrActor* other = GrActorOfScriptObject(target)) {
        out = actorForward ? ForwardOf(other) : PositionOf(other);
        return true;
    }
    KeScriptTypeError("Unknow type");
    return false;
}

// Parses (actor, object); the actor checked.
GrActor* ParseActorAndObject(PyObject* args, const char* format, PyObject** second)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object, second))
        return nullptr;
    return KeScriptActor(object);
}

// Parses (actor, text); the actor checked.
GrActor* ParseActorAndText(PyObject* args, const char* format, const char** text)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object, text))
        return nullptr;
    return KeScriptActor(object);
}

// Parses (actor) where None has its own text.
GrActor* ParseActorNotNone(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    if (object == Py_None) {
        KeScriptTypeError("Actor is PyNone");
        return nullptr;
    }
    return KeScriptActor(object);
}

// The mark of that name in the scheduler's scenario data: the mark, or null
// with the TypeError the mark functions give.
YoScenaricMark* MarkArgument(PyObject* name)
{
    if (!PyUnicode_Check(name)) {
        KeScriptTypeError("A mark must be passed");
        return nullptr;
    }
    const char* text = PyUnicode_AsUTF8(name);
    if (!text)
        return nullptr;
    auto* manager = BkCast<GrScenaricManager>(GrSpy::GetInstance()->GetScenaricManager());
    YoScenaricMark* mark = manager ? manager->FindMark(text) : nullptr;
    if (!mark)
        KeScriptTypeError((std::string("The mark ") + text + " can not be found!").c_str());
    return mark;
}

// Parses (actor, point or mark) and hands the actor and the point to `answer`.
template <class Answer>
PyObject* ActorAndVertex(PyObject* args, const char* format, Answer answer)
{
    PyObject* second;
    GrActor* actor = ParseActorAndObject(args, format, &second);
    if (!actor)
        return nullptr;
    kit::V3d point;
    if (!VertexOf(second, point))
        return KeScriptTypeError("A vertex must be passed");
    return Real(answer(actor, point));
}

template <class Answer>
PyObject* ActorAndMark(PyObject* args, const char* format, Answer answer)
{
    PyObject* second;
    GrActor* actor = ParseActorAndObject(args, format, &second);
    if (!actor)
        return nullptr;
    YoScenaricMark* mark = MarkArgument(second);
    return mark ? Real(answer(actor, mark->GetPosition())) : nullptr;
}

// The two points of a ray cast; 0 with TypeError "A vertex is invalid".
bool RayEnds(PyObject* start, PyObject* end, kit::V3d& from, kit::V3d& to)
{
    if (VertexOf(start, from) && VertexOf(end, to))
        return true;
    KeScriptTypeError("A vertex is invalid");
    return false;
}

// The animated object node of an actor, or null with TypeError naming the function.
W3dAnimObject* AnimNodeOf(GrActor* actor, const char* function)
{
    auto* node = BkCast<W3dAnimObject>(actor->GetNode());
    if (!node)
        PyErr_Format(PyExc_TypeError, "%s : the actor has no animated object", function);
    return node;
}

}  // namespace

// --- placement ---------------------------------------------------------------

PyObject* ScSetModel(PyObject* args, const char* format)
{
    const char* name;
    GrActor* actor = ParseActorAndText(args, format, &name);
    if (!actor)
        return nullptr;
    W3dNode* old = actor->GetNode();
    kit::V3d position{}, forward{};
    if (old) {
        old->GetWorldPosition(&position);
        old->GetWorldAt(&forward);
        if (W3dNode* parent = old->GetParent())
            parent->RemoveChild(old);
    }
    const BkInt32 loaded = actor->SetNodeByName(name);
    // Box and mark actors keep their frame node: the name places it (at the
    // box's centre or the mark) in the scene.
    if (loaded && old && actor->GetNode() == old && (BkCast<GrActorBox>(actor) || BkCast<GrDummyActor>(actor))) {
        KeMoveUnderSceneRoot(old);
        return KeScriptNone();
    }
    // Every other load makes a new node: the same node afterwards is a failed load.
    if (!loaded || !actor->GetNode() || actor->GetNode() == old)
        return KeScriptTypeError("Resource not defined");
    W3dNode* node = actor->GetNode();
    GrSetNodeOwner(node, actor);
    KeMoveUnderSceneRoot(node);
    if (old) {
        node->TurnTowards(forward);
        node->SetWorldPosition(position);
    }
    return KeScriptNone();
}

namespace {

// Parses (actor, vertex or actor), puts the actor's node in the scene and
// hands the actor and the point (the other actor's facing when `facing`) to `apply`.
template <class Apply>
PyObject* PlaceBy(PyObject* args, const char* format, bool facing, Apply apply)
{
    PyObject* target;
    GrActor* actor = ParseActorAndObject(args, format, &target);
    kit::V3d point;
    if (!actor || !PointOrActor(target, point, facing))
        return nullptr;
    PutInScene(actor);
    apply(actor, point);
    return KeScriptNone();
}

}  // namespace

PyObject* ScSetPosition(PyObject* args, const char* format)
{
    return PlaceBy(args, format, false, [](GrActor* actor, kit::V3d& point) { actor->SetPosition(point); });
}

PyObject* ScSetOrientation(PyObject* args, const char* format)
{
    return PlaceBy(args, format, true, [](GrActor* actor, kit::V3d& direction) { actor->SetHeading(&direction); });
}

PyObject* ScSetCharacterPosition(PyObject* args, const char* format)
{
    return PlaceBy(args, format, false, [](GrActor* actor, kit::V3d& point) {
        float height = 0.0f;
        if (BkIsKindOf<GrAnimActor>(actor) && actor->GetGroundHeight(point, &height, 0.0f))
            point.y = height;
        actor->SetPosition(point);
    });
}

PyObject* ScSetTransformationWithMark(PyObject* args, const char* format)
{
    const char* name;
    GrActor* actor = ParseActorAndText(args, format, &name);
    if (!actor)
        return nullptr;
    PutInScene(actor);
    auto* manager = BkCast<GrScenaricManager>(GrSpy::GetInstance()->GetScenaricManager());
    YoScenaricMark* mark = manager ? manager->FindMark(name) : nullptr;
    W3dNode* node = actor->GetNode();
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (mark && frame) {
        frame->SetIdentity();
        frame->Transform(mark->GetMatrix(), kit::Combine::Postcombine);
    }
    return KeScriptNone();
}

PyObject* ScAttachActorToAnotherOne(PyObject* args, const char* format)
{
    PyObject* second;
    GrActor* child = ParseActorAndObject(args, format, &second);
    GrActor* parent = child ? KeScriptActor(second) : nullptr;
    if (!parent)
        return nullptr;
    child->AttachTo(parent);
    return KeScriptNone();
}

PyObject* ScDetachActorFromParent(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    actor->Detach();
    return KeScriptNone();
}

PyObject* ScAttachActorToBoneOfAnimActor(PyObject* args, const char* format)
{
    PyObject *childObject, *animObject;
    const char* bone;
    if (!PyArg_ParseTuple(args, format, &childObject, &animObject, &bone))
        return nullptr;
    GrActor* child = KeScriptActor(childObject);
    GrActor* holder = child ? KeScriptActor(animObject) : nullptr;
    if (!holder)
        return nullptr;
    auto* anim = BkCast<GrAnimActor>(holder);
    if (!anim)
        return KeScriptTypeError("AttachActorToBoneOfAnimActor : the second actor is not an animated actor");
    RdNameTable* bones = RdGetBoneNameTable();
    anim->AttachToBone(child, bones ? bones->GetValue(bone) : 0);
    return KeScriptNone();
}

// --- queries -----------------------------------------------------------------

PyObject* ScGetPosition(PyObject* args, const char* format)
{
    GrActor* actor = ParseActorNotNone(args, format);
    return actor ? NewVertex(PositionOf(actor), "GetPosition : Cannot get actor's position") : nullptr;
}

PyObject* ScGetLookAt(PyObject* args, const char* format)
{
    GrActor* actor = ParseActorNotNone(args, format);
    if (!actor)
        return nullptr;
    if (!actor->GetMatrix())
        return KeScriptTypeError("GetLookAt : Cannot get actor's lookat");
    return NewVertex(ForwardOf(actor), "GetLookAt : Cannot get actor's lookat");
}

PyObject* ScGetTargetPos(PyObject* args, const char* format)
{
    const char* const failure = "GetTargetPos : Cannot get Target's position";
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    W3dNode* node = actor->GetNode();
    kit::Frame* frame = node ? node->GetCollisionSet().m_frames[0] : nullptr;
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;
    return world ? NewVertex(world->pos, failure) : KeScriptTypeError(failure);
}

PyObject* ScGetActorSpeed(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    auto* hero = actor ? BkCast<GrHeroActor>(actor) : nullptr;
    return hero ? Real(hero->m_gameWord2) : nullptr;  // no message of its own
}

PyObject* ScGetAngleBetweenActors(PyObject* args, const char* format)
{
    PyObject* second;
    GrActor* a = ParseActorAndObject(args, format, &second);
    GrActor* b = a ? KeScriptActor(second) : nullptr;
    return b ? Real(FacingAngle(a, PositionOf(b))) : nullptr;
}

PyObject* ScGetAngleBetweenActorAndMark(PyObject* args, const char* format)
{
    return ActorAndMark(args, format, FacingAngle);
}

PyObject* ScGetAngleBetweenActorAndVertex(PyObject* args, const char* format)
{
    return ActorAndVertex(args, format, FacingAngle);
}

PyObject* ScGetDistanceBetweenActors(PyObject* args, const char* format)
{
    const char* const failure = "GetDistanceBetweenActors Failed. Check Parameters";
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, format, &first, &second))
        return nullptr;
    GrActor* a = GrActorOfScriptObject(first);
    GrActor* b = GrActorOfScriptObject(second);
    if (!a || !b)
        return KeScriptTypeError(failure);
    return Real(SquareRootOrZero(GrSpy::GetInstance()->ActorDistanceSquared(a, b)));
}

PyObject* ScGetDistanceToHero(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    GrActor* actor = GrActorOfScriptObject(object);
    if (!actor)
        return KeScriptTypeError("GetDistanceToHero Failed. Check Parameters");
    return Real(SquareRootOrZero(actor->GetDistanceToReference()));
}

PyObject* ScGetDistanceBetweenVertex(PyObject* args, const char* format)
{
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, format, &first, &second))
        return nullptr;
    kit::V3d p, q;
    if (!VertexOf(first, p))
        return KeScriptTypeError("Unknow type object 1");
    if (!VertexOf(second, q))
        return KeScriptTypeError("Unknow type object 2");
    return Real(SquareRootOrZero(BkDistanceSquared(p, q)));
}

PyObject* ScGetDistanceBetweenActorAndMark(PyObject* args, const char* format)
{
    return ActorAndMark(args, format, [](GrActor* actor, const kit::V3d& p) { return FlatDistance(PositionOf(actor), p); });
}

PyObject* ScGetDistanceBetweenActorAndVertex(PyObject* args, const char* format)
{
    return ActorAndVertex(args, format,
                          [](GrActor* actor, const kit::V3d& p) { return FlatDistance(PositionOf(actor), p); });
}

PyObject* ScComputeDotProduct(PyObject* args, const char* format)
{
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, format, &first, &second))
        return nullptr;
    kit::V3d u, v;
    if (!DirectionOf(first, u) || !DirectionOf(second, v))
        return KeScriptTypeError("A vertex must be passed");
    // In double: a float's square neither overflows nor vanishes there.
    const double ux = u.x, uy = u.y, uz = u.z, vx = v.x, vy = v.y, vz = v.z;
    const double lu = std::sqrt(ux * ux + uy * uy + uz * uz);
    const double lv = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(lu > 0.0) || !(lv > 0.0) || !std::isfinite(lu) || !std::isfinite(lv))
        return Real(0.0f);  // a zero-length or unbounded vector has no direction
    // Rounding may step past +-1, which an arc cosine refuses.
    return Real(float(std::clamp((ux * vx + uy * vy + uz * vz) / (lu * lv), -1.0, 1.0)));
}

PyObject* ScCastRayOnWorld(PyObject* args, const char* format)
{
    PyObject *start, *end;
    if (!PyArg_ParseTuple(args, format, &start, &end))
        return nullptr;
    kit::V3d from, to;
    if (!RayEnds(start, end, from, to))
        return nullptr;
    WScene* scene = GrSpy::GetInstance()->GetScene();
    if (!scene)
        return KeScriptBool(true);  // nothing to meet
    WLineQuery query;
    query.SetLine(kit::Line{from, to}, scene);
    return KeScriptBool(query.Run().empty());
}

PyObject* ScCastRayOnAllExcludingAnObject(PyObject* args, const char* format)
{
    PyObject *start, *end, *object;
    if (!PyArg_ParseTuple(args, format, &start, &end, &object))
        return nullptr;
    kit::V3d from, to;
    if (!RayEnds(start, end, from, to))
        return nullptr;
    W3dNode* excluded = nullptr;
    if (object != Py_None) {
        GrActor* actor = KeScriptActor(object);
        if (!actor)
            return nullptr;
        excluded = actor->GetNode();
    }
    WRayHitInfo hit;
    kit::V3d point;
    if (WScene* scene = GrSpy::GetInstance()->GetScene())
        W3dRayCastSegment(scene, from, to, &point, excluded, &hit, 0);
    W3dNode* node = hit.GetNode();
    const bool free = hit.m_kind == WRayHitInfo::kNothing || (node && node == excluded);
    PyObject* found = Py_None;
    if (free && node)
        if (GrActor* owner = GrActorOfNode(node))
            if (PyObject* script = owner->GetScriptObject())
                found = script;
    return Py_BuildValue("(iO)", free ? 1 : 0, found);
}

PyObject* ScIsActorLockable(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    return actor ? PyLong_FromLong(actor->m_lockable) : nullptr;
}

// --- switches ----------------------------------------------------------------

namespace {

PyObject* SetLockable(PyObject* args, const char* format, BkInt32 value)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    actor->m_lockable = value;
    return KeScriptNone();
}

// Parses (actor, int) and hands the actor's node (when it has one) and the int to `apply`.
template <class Apply>
PyObject* NodeSwitch(PyObject* args, const char* format, Apply apply)
{
    PyObject* object;
    int flag;
    if (!PyArg_ParseTuple(args, format, &object, &flag))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    if (W3dNode* node = actor->GetNode())
        apply(node, flag);
    return KeScriptNone();
}

}  // namespace

PyObject* ScSetActorLockable(PyObject* args, const char* format) { return SetLockable(args, format, 1); }

PyObject* ScSetActorUnlockable(PyObject* args, const char* format) { return SetLockable(args, format, 0); }

PyObject* ScSetActorCollideable(PyObject* args, const char* format)
{
    return NodeSwitch(args, format, [](W3dNode* node, int flag) { node->GetCollisionSet().SetEnabled(flag); });
}

PyObject* ScSetAlwaysRenderable(PyObject* args, const char* format)
{
    return NodeSwitch(args, format, [](W3dNode* node, int flag) { node->m_alwaysVisible = flag; });
}

PyObject* ScSetOverWrittingBBoxRadius(PyObject* args, const char* format)
{
    PyObject* object;
    float radius;
    if (!PyArg_ParseTuple(args, format, &object, &radius))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    W3dAnimObject* node = actor ? AnimNodeOf(actor, "SetOverWrittingBBoxRadius") : nullptr;
    if (!node || !KeScriptNumberWithin(radius, 0.0, kBkWorldRange, "SetOverWrittingBBoxRadius", "the radius"))
        return nullptr;
    node->SetForcedBoundingRadius(radius);
    return KeScriptNone();
}

PyObject* ScStopOverWrittingBBox(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    W3dAnimObject* node = actor ? AnimNodeOf(actor, "StopOverWrittingBBox") : nullptr;
    if (!node)
        return nullptr;
    node->ClearForcedBoundingRadius();
    return KeScriptNone();
}
