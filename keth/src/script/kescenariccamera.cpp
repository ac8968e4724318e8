// The `scenaric` functions that take hold of the camera and of the hero's
// state machine: what the camera follows, its state and background colour,
// the hero state forced on the hero, and what the camera sees.
//
// A kind test that fails (an argument that is not an actor of the kind the
// function needs, an empty link included) fails the call without a message
// of its own: the module then raises TypeError naming the function.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "camera/kecamera.h"
#include "hero/vareksolvane.h"

#include "bklink.h"
#include "bkref.h"
#include "bkvector.h"
#include "gractor.h"
#include "granimactor.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "grvertex.h"
#include "w3dcamera.h"
#include "w3dnode.h"

#include "kit/camerarender.h"
#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(kescenariccamera)

namespace {

// The camera state every follow change ends in.
constexpr BkUInt32 kCameraStateFly = 0x9000;

// The actor of a script object when it is of kind T; null (no error) otherwise.
template <class T>
T* ActorOfKind(PyObject* object)
{
    GrActor* actor = GrActorOfScriptObject(object);
    return actor ? BkCast<T>(actor) : nullptr;
}

// The camera node of the scheduler's current camera, or null.
W3dCamera* CurrentCameraNode()
{
    GrActor* camera = GrSpy::GetInstance()->GetCamera();
    W3dNode* node = camera ? camera->GetNode() : nullptr;
    return node ? BkCast<W3dCamera>(node) : nullptr;
}

// The camera follows the actor and flies.
void Follow(GrCamera* camera, GrAnimActor* actor)
{
    camera->SetTarget(BkRef(actor));
    if (GrCameraStateMachine* machine = camera->GetStateMachine())
        machine->SetState(kCameraStateFly);
}

// A row of the world matrix of the actor's reference frame (145 above an
// animated object's own frame) as a new vertex; TypeError `message` when
// there is none.
PyObject* TargetRow(PyObject* args, const char* format, kit::V3d kit::Matrix::*row, const char* message)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    W3dNode* node = actor->GetNode();
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;
    PyObject* vertex = world ? GrVertexNew((world->*row).x, (world->*row).y, (world->*row).z) : nullptr;
    if (!vertex) {
        PyErr_Clear();
        return KeScriptTypeError(message);
    }
    return vertex;
}

}  // namespace

PyObject* ScSetCamera(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    auto* camera = ActorOfKind<GrCamera>(object);
    if (!camera)
        return nullptr;
    if (W3dNode* node = camera->GetNode())
        GrSetNodeOwner(node, camera);  // the scheduler's camera stays as it is
    return KeScriptNone();
}

PyObject* ScSetCameraFollowedActor(PyObject* args, const char* format)
{
    PyObject* cameraObject;
    PyObject* actorObject;
    if (!PyArg_ParseTuple(args, format, &cameraObject, &actorObject))
        return nullptr;
    auto* camera = ActorOfKind<GrCamera>(cameraObject);
    auto* actor = ActorOfKind<GrAnimActor>(actorObject);
    if (!camera || !actor)
        return nullptr;
    Follow(camera, actor);
    return KeScriptNone();
}

PyObject* ScSetCameraPairOfFollowedActors(PyObject* args, const char* format)
{
    PyObject* cameraObject;
    PyObject* firstObject;
    PyObject* secondObject;
    if (!PyArg_ParseTuple(args, format, &cameraObject, &firstObject, &secondObject))
        return nullptr;
    auto* camera = ActorOfKind<KeCamera>(cameraObject);
    auto* first = ActorOfKind<GrAnimActor>(firstObject);
    if (!camera || !first)
        return nullptr;
    Follow(camera, first);
    // A second actor of the wrong kind leaves the first followed and the
    // camera in flight: only the pair is refused.
    auto* second = ActorOfKind<GrAnimActor>(secondObject);
    if (!second)
        return nullptr;
    camera->SetSecondFollowedActor(BkRef(second));
    return KeScriptNone();
}

PyObject* ScSetCameraState(PyObject* args, const char* format)
{
    PyObject* object;
    int id;
    if (!PyArg_ParseTuple(args, format, &object, &id))
        return nullptr;
    auto* camera = ActorOfKind<GrCamera>(object);
    if (!camera)
        return nullptr;
    if (GrCameraStateMachine* machine = camera->GetStateMachine())
        machine->SetState(BkUInt32(id));  // an id no state has leaves the current one
    return KeScriptNone();
}

PyObject* ScSetCPlusPlusHeroState(PyObject* args, const char* format)
{
    PyObject* object;
    int id;
    if (!PyArg_ParseTuple(args, format, &object, &id))
        return nullptr;
    auto* hero = ActorOfKind<VarekSolvane>(object);
    if (!hero)
        return nullptr;
    hero->ForceState(BkUInt32(id));  // an id no state has leaves the current one
    return KeScriptNone();
}

PyObject* ScSetCameraBackgroundColor(PyObject* args, const char* format)
{
    int r, g, b, a;
    if (!PyArg_ParseTuple(args, format, &r, &g, &b, &a))
        return nullptr;
    if (W3dCamera* node = CurrentCameraNode())
        node->SetClearColour({BkUInt8(r & 0xFF), BkUInt8(g & 0xFF), BkUInt8(b & 0xFF), BkUInt8(a & 0xFF)});
    return KeScriptNone();
}

PyObject* ScIsActorInCameraFov(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    W3dNode* node = actor->GetNode();
    return PyLong_FromLong(node ? node->m_drawn : 0);  // the draws of the last render
}

PyObject* ScIsSphereInCameraFov(PyObject* args, const char* format)
{
    kit::Sphere sphere;
    if (!PyArg_ParseTuple(args, format, &sphere.center.x, &sphere.center.y, &sphere.center.z, &sphere.radius))
        return nullptr;
    if (!BkIsWithinWorld(sphere.center))
        return KeScriptTypeError("IsSphereInCameraFov : the centre is not a point within the world's range");
    if (!KeScriptNumberWithin(sphere.radius, 0.0, kBkWorldRange, "IsSphereInCameraFov", "the radius"))
        return nullptr;
    W3dCamera* node = CurrentCameraNode();
    kit::Camera* camera = node ? node->GetKitCamera() : nullptr;
    // Inside or across a plane counts as seen.
    return KeScriptBool(camera && kit::CameraFrustumTestSphere(camera, sphere) != 0);
}

PyObject* ScGetActorCameraTargetPosition(PyObject* args, const char* format)
{
    return TargetRow(args, format, &kit::Matrix::pos, "GetActorCameraTargetPosition : Cannot get actor's position");
}

PyObject* ScGetActorCameraTargetAt(PyObject* args, const char* format)
{
    return TargetRow(args, format, &kit::Matrix::at, "GetActorCameraTargeteAt : Cannot get actor's position");
}
