/*
 * Builds the interpreter's built-in module `scenaric` from one table of names, argument formats
 * and C++ functions, and holds the helpers and actor functions behind part of it. Registration
 * happens during static initialisation; an import then runs ExecModule, which makes one Python
 * function per table entry, with the entry's index as its `self`. A script call lands in
 * CallEntry, which looks up the entry by that index and passes the arguments and the format to the
 * function. The functions resolve script objects to actors and act mostly through the GrSpy
 * scheduler. The debug objects and the latest module's identity are globals shared by all modules
 * made here.
 */
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "camera/kecamera.h"

#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "gractorcallscope.h"
#include "grheroactor.h"
#include "grpyref.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grspy.h"
#include "gruthread.h"
#include "grvertex.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wrenderer.h"
#include "wscene.h"

#include "kit/camera.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

BK_LINK_HOOK(kescenaric)

namespace {

// One row of the table. A row's position is its identity: CallEntry finds it by index, and
// MethodRecords and ExecModule treat index 0 as Next, so Next must stay first.
struct Entry {
    // Serves as the Python attribute name and in CallEntry's fallback error, while the parser's
    // own messages use the text after ':' in `format`.
    const char* name;
    const char* format;  // null: any arguments, none parsed
    KeScenaricFunction function;  // null for Next, which has an entry of its own
};

// The module's table, in its fixed order.
const Entry kEntries[] = {
    {"Next", nullptr, nullptr},
    {"StartDebug", "OOOO:StartingDebug", ScStartDebug},
    {"SetModel", "Os:SetModel", ScSetModel},
    {"GetAngleBetweenActors", "OO:GetAngleBetweenActors", ScGetAngleBetweenActors},
    {"SetPosition", "OO:SetPosition", ScSetPosition},
    {"SetOrientation", "OO:SetPosition", ScSetOrientation},
    {"SetCharacterPosition", "OO:SetCharacterPosition", ScSetCharacterPosition},
    {"GetPosition", "O:GetPosition", ScGetPosition},
    {"GetLookAt", "O:GetOrientation", ScGetLookAt},
    {"GetTargetPos", "O:GetPosition", ScGetTargetPos},
    {"CreateActor", "OiO:CreateActor", ScCreateActor},
    {"DeleteActor", "O:DeleteActor", ScDeleteActor},
    {"SetExecute", "OO:SetExecute", ScSetExecute},
    {"AddEventState", "OiiOi:AddEventState", ScAddEventState},
    {"AddEventActor", "OiiOf:AddEventActor", ScAddEventActor},
    {"RemoveEventState", "Oi:RemoveEventState", ScRemoveEventState},
    {"RemoveEventActor", "Oi:RemoveEventActor", ScRemoveEventActor},
    {"FindPath", "OOf:FindPath", ScFindPath},
    {"NewFindPathInit", "OOf:NewFindPathInit", ScNewFindPathInit},
    {"NewFindPathLoop", "O:NewFindPathLoop", ScNewFindPathLoop},
    {"IsPointInAStarBase", "O:IsPointInAStarBase", ScIsPointInAStarBase},
    {"IsSegmentInAStarBase", "OO:IsSegmentInAStarBase", ScIsSegmentInAStarBase},
    {"GetIntegerRandom", "i:GetUniformRandom", ScGetIntegerRandom},
    {"GetUniformRandom", "f:GetUniformRandom", ScGetUniformRandom},
    {"GetGaussianRandom", "ff:GetGaussianRandom", ScGetGaussianRandom},
    {"GetGameTime", nullptr, ScGetGameTime},
    {"GetHitPoints", "O:GetHitPoints", ScGetHitPoints},
    {"SetHitPoints", "Oi:SetHitPoints", ScSetHitPoints},
    {"GetMaxHitPoints", "O:GetMaxHitPoints", ScGetMaxHitPoints},
    {"SetMaxHitPoints", "Oi:SetMaxHitPoints", ScSetMaxHitPoints},
    {"GetNumAmmo", "O:GetAmmoNumber", ScGetNumAmmo},
    {"SetNumAmmo", "Oi:SetAmmoNumber", ScSetNumAmmo},
    {"SetObjectiveComplete", "s:SetObjectiveComplete", ScSetObjectiveComplete},
    {"AddObjective", "s:SetObjectiveComplete", ScAddObjective},
    {"SetCameraFollowedActor", "OO:SetCameraFollowedActor", ScSetCameraFollowedActor},
    {"SetCameraPairOfFollowedActors", "OOO:SetCameraPairOfFollowedActor", ScSetCameraPairOfFollowedActors},
    {"SetCameraBackgroundColor", "iiii:SetCameraBackgroundColor", ScSetCameraBackgroundColor},
    {"SetCamera", "O:SetCamera", ScSetCamera},
    {"SetCameraState", "Oi:SetCameraState", ScSetCameraState},
    {"SetCPlusPlusHeroState", "Oi:SetCPlusPlusHeroState", ScSetCPlusPlusHeroState},
    {"SetControl", "OO:SetControl", ScSetControl},
    {"LogMessage", "s:LogMessage", ScLogMessage},
    {"LevelComplete", nullptr, ScLevelComplete},
    {"LevelFailed", nullptr, ScLevelFailed},
    {"IsActorInCameraFov", "O:IsActorInCameraFov", ScIsActorInCameraFov},
    {"IsSphereInCameraFov", "ffff:IsSphereInCameraFov", ScIsSphereInCameraFov},
    {"GetCodeState", "O:GetCodeState", ScGetCodeState},
    {"GetActorCameraTargetPosition", "O:GetPosition", ScGetActorCameraTargetPosition},
    {"GetActorCameraTargetAt", "O:GetPosition", ScGetActorCameraTargetAt},
    {"GetActorSpeed", "O:GetCurrentSkill", ScGetActorSpeed},
    {"SendEvent", "OOii:SendEvent", ScSendEvent},
    {"Shoot", "Off:Shoot", ScShoot},
    {"AddToInventory", "Os:AddToInventory", ScAddToInventory},
    {"RemoveFromInventory", "s:RemoveFromInventory", ScRemoveFromInventory},
    {"AddToEquipment", "Oss:AddToEquipment", ScAddToEquipment},
    {"RemoveFromEquipment", "s:RemoveFromEquipment", ScRemoveFromEquipment},
    {"IsItemInInventory", "s:IsItemInInventory", ScIsItemInInventory},
    {"IsItemInEquipment", "s:IsItemInEquipment", ScIsItemInEquipment},
    {"SetObjectInHand", "OO:SetHeroWeapon", ScSetObjectInHand},
    {"Create2dSound", "s:Create2dSound needs a resourceid", ScCreate2dSound},
    {"Start2dSound", "O:Start2dSound needs a PyObject", ScStart2dSound},
    {"Stop2dSound", "O:Start2dSound needs a PyObject", ScStop2dSound},
    {"SoundSetVolume", "Oi:SoundSetVolume needs a PyObject and a volume", ScSoundSetVolume},
    {"NeedStateUpdate", "O:SetNewState", ScNeedStateUpdate},
    {"SetBeginEnd", "OO:SetBeginEnd", ScSetBeginEnd},
    {"SetFamily", "Oi:SetFamily", ScSetFamily},
    {"GetFamily", "O:GetFamily", ScGetFamily},
    {"LoadLevel", "s:LoadLevel", ScLoadLevel},
    {"LoadAStar", "s:LoadAStar", ScLoadAStar},
    {"LoadScenaricData", "s:LoadScenaricData", ScLoadScenaricData},
    {"LoadDofs", "s:LoadDofs", ScLoadDofs},
    {"StartStage", "s:StartStage", ScStartStage},
    {"SetTransformationWithMark", "Os:SetTransformationWithMark", ScSetTransformationWithMark},
    {"SetActorCollideable", "Oi:SetActorCollideable", ScSetActorCollideable},
    {"Sfx", "sO:Sfx", ScSfx},
    {"ScreenFade", "sO:Sfx", ScScreenFade},
    {"StripsAppear", nullptr, ScStripsAppear},
    {"StripsDisappear", nullptr, ScStripsDisappear},
    {"SaveCreate", "s:SaveCreate", ScSaveCreate},
    {"SaveOpen", nullptr, ScSaveOpen},
    {"SaveClose", nullptr, ScSaveClose},
    {"SaveStore", nullptr, ScSaveStore},
    {"SaveStoreString", "ss:SaveStoreString", ScSaveStoreString},
    {"SaveStoreInteger", "si:SaveStoreInteger", ScSaveStoreInteger},
    {"SaveRestoreString", "s:SaveRestoreString", ScSaveRestoreString},
    {"SaveRestoreInteger", "s:SaveRestoreInteger", ScSaveRestoreInteger},
    {"SaveHeroData", "i:SaveHeroData", ScSaveHeroData},
    {"LoadHeroData", nullptr, ScLoadHeroData},
    {"SaveHeroInventory", nullptr, ScSaveHeroInventory},
    {"SaveHeroEquipment", nullptr, ScSaveHeroEquipment},
    {"GetSaveName", nullptr, ScGetSaveName},
    {"SetObjectivesTitle", "s:SetObjectivesTitle", ScSetObjectivesTitle},
    {"SetOverWrittingBBoxRadius", "Of:SetOverWrittingBBoxRadius", ScSetOverWrittingBBoxRadius},
    {"StopOverWrittingBBox", "O:StopOverWrittingBBoxRadius", ScStopOverWrittingBBox},
    {"CastRayOnAllExcludingAnObject", "OOO:CastRayOnAllExcludingAnObject", ScCastRayOnAllExcludingAnObject},
    {"CastRayOnWorld", "OO:CastRayOnWorld", ScCastRayOnWorld},
    {"ComputeDotProduct", "OO:ComputeDotProduct", ScComputeDotProduct},
    {"RemoveActorFromGreen", "O:RemoveActorFromGreen", ScRemoveActorFromGreen},
    {"AddActorToGreen", "O:AddActorToGreen", ScAddActorToGreen},
    {"RemoveActorFromUpdating", "O:RemoveActorFromUpdating", ScRemoveActorFromUpdating},
    {"AddActorToUpdating", "O:AddActorToUpdating", ScAddActorToUpdating},
    {"AttachActorToAnotherOne", "OO:AttachActorToAnotherOne", ScAttachActorToAnotherOne},
    {"DetachActorFromParent", "O:DetachActorFromParent", ScDetachActorFromParent},
    {"AttachActorToBoneOfAnimActor", "OOs:AttachActorToBoneOfAnimActor", ScAttachActorToBoneOfAnimActor},
    {"GetActorsInRange", "Ofi:GetActorsInRange", ScGetActorsInRange},
    {"GetDistanceBetweenActors", "OO:GetDistanceBetweenActors", ScGetDistanceBetweenActors},
    {"GetDistanceToHero", "O:GetDistanceToHero", ScGetDistanceToHero},
    {"GetDistanceBetweenVertex", "OO:GetDistanceBetweenVertex", ScGetDistanceBetweenVertex},
    {"GetAngleBetweenActorAndMark", "OO:GetAngleBetweenActorAndMark", ScGetAngleBetweenActorAndMark},
    {"GetDistanceBetweenActorAndMark", "OO:GetDistanceBetweenActorAndMark", ScGetDistanceBetweenActorAndMark},
    {"GetAngleBetweenActorAndVertex", "OO:GetAngleBetweenActorAndVertex", ScGetAngleBetweenActorAndVertex},
    {"GetDistanceBetweenActorAndVertex", "OO:GetDistanceBetweenActorAndVertex", ScGetDistanceBetweenActorAndVertex},
    {"IsActorLockable", "O:IsActorLockable", ScIsActorLockable},
    {"SetActorLockable", "O:SetActorLockable", ScSetActorLockable},
    {"SetActorUnlockable", "O:SetActorUnlockable", ScSetActorUnlockable},
    {"EmitSound", "Of:GetActorsInRange", ScEmitSound},
    {"DisplayLoadingScreen", "ss:DisplayLoadingScreen", ScDisplayLoadingScreen},
    {"PrealoadStageData", "s:PrealoadStageData", ScPrealoadStageData},
    {"SetAlwaysRenderable", "Oi:SetAlwaysRenderable", ScSetAlwaysRenderable},
    {"PushCommandContext", "s:PushCommandContext", ScPushCommandContext},
    {"PopCommandContext", "s:PopCommandContext", ScPopCommandContext},
    {"PyOpenTextureDictionary", "s:PyOpenTextureDictionary", ScPyOpenTextureDictionary},
    {"PyCloseTextureDictionary", "s:PyCloseTextureDictionary", ScPyCloseTextureDictionary},
    {"SetBoarcontrolTimerValue", "f:SetBoarcontrolTimerValue", ScSetBoarcontrolTimerValue},
    {"SetBoarcontrolTimerBlink", "i:SetBoarcontrolTimerBlink", ScSetBoarcontrolTimerBlink},
};

constexpr BkInt32 kEntryCount = BkInt32(std::size(kEntries));
// Stops the build when the table grows or shrinks without this number being changed too; the
// header's comment states the same count.
static_assert(kEntryCount == 125);

// StartDebug's four objects: kept until the stage's module goes.
GrPyRef g_debug[4];
// The module made last (identity only, no reference): its end releases the
// debug objects.
PyObject* g_module = nullptr;

// Every entry but Next comes through here, its index as `self`.
PyObject* CallEntry(PyObject* self, PyObject* args)
{
    // `self` is the int ExecModule bound to the function. PyLong_AsLong answers -1 on failure,
    // which the range test below refuses with the conversion's error still set.
    const long index = PyLong_AsLong(self);
    if (index < 0 || index >= kEntryCount)
        return nullptr;
    const Entry& entry = kEntries[index];
    // Asked before anything is parsed or held, so a refused call has no effect and the error set
    // by the check reaches the script. Next has its own entry and does not pass this test.
    if (!GrUthread::CheckEngineCall())
        return nullptr;
    // The actors the function resolves live through the call: a later
    // argument's look-up may run script code that deletes one.
    GrActorCallScope holds;
    // Rows with a null format hand that null on, so their functions must not give it to the
    // argument parser.
    PyObject* result = entry.function(args, entry.format);
    // Python requires an exception whenever a call answers null. A function may therefore just
    // return null, as the camera functions do on a wrong kind of actor, and the script sees for
    // instance "SetCamera failed"; an error already set is kept.
    if (!result && !PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "%s failed", entry.name);
    return result;
}

// The method records outlive every module made from them.
PyMethodDef* MethodRecords()
{
    // Static because a Python function object keeps a pointer to its PyMethodDef, not a copy;
    // functions left over from an earlier module still point here.
    static PyMethodDef records[kEntryCount];
    static bool made = false;
    // Filled on the first call only. Later modules share the same records, and refilling them
    // would put CallEntry back into record 0.
    if (!made) {
        for (BkInt32 i = 0; i < kEntryCount; ++i)
            records[i] = {kEntries[i].name, CallEntry, METH_VARARGS, nullptr};
        // Has to follow the loop, which writes CallEntry into record 0 as well and would overwrite
        // what is set here.
        GrUthread::SetYieldEntry(&records[0]);  // Next: the microthread yield point
        made = true;
    }
    return records;
}

// Runs once for each module object being made and fills it with the table's functions. Answers 0,
// or -1 with a Python error set, which makes the import fail.
int ExecModule(PyObject* module)
{
    // A new reference, passed to each function as the name of its module and released on every way
    // out from here on.
    PyObject* name = PyModule_GetNameObject(module);
    if (!name)
        return -1;
    PyMethodDef* records = MethodRecords();
    for (BkInt32 i = 0; i < kEntryCount; ++i) {
        // The index CallEntry reads back: GetAngleBetweenActors, the fourth row, gets 3. Next gets
        // no `self`, so a null is an error only for the other rows.
        PyObject* self = i == 0 ? nullptr : PyLong_FromLong(i);
        if (i != 0 && !self) {
            Py_DECREF(name);
            return -1;
        }
        PyObject* function = PyCFunction_NewEx(&records[i], self, name);
        // The function object took its own reference to `self`, so this one goes whether or not
        // the creation worked; it is null for Next.
        Py_XDECREF(self);
        // PyModule_AddObject takes over the reference to `function` only when it succeeds. On
        // failure it is still ours and is released below, where it may also be null because the
        // creation itself failed.
        if (!function || PyModule_AddObject(module, records[i].ml_name, function) < 0) {
            Py_XDECREF(function);
            Py_DECREF(name);
            return -1;
        }
    }
    Py_DECREF(name);
    // Recorded only once all functions are in place, so a module that failed halfway never counts
    // as the latest one and its end leaves the debug objects alone.
    g_module = module;
    KeScenaricResetPathSharing();
    return 0;
}

// Called by the interpreter when a module object is destroyed.
void FreeModule(void* module)
{
    // A new module can be made before the previous one is destroyed. The late end of the old one
    // must not release the debug objects, which by then belong to the new module's stage. The
    // pointer is compared, never followed.
    if (module != g_module)
        return;
    // Cleared before the slots are released, since dropping a last reference can run Python code.
    g_module = nullptr;
    for (GrPyRef& slot : g_debug)
        slot.Reset();
}

// The exec slot makes the initialisation multi-phase: the interpreter creates an empty module and
// then runs ExecModule on it. The zero slot ends the list.
PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ExecModule)},
    {0, nullptr},
};

// The size 0 means no per-module state, as the state is in the globals above. The method table is
// null because functions listed there would get the module as `self`, where CallEntry needs an
// index.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "scenaric", nullptr, 0, nullptr, g_slots, nullptr, nullptr, FreeModule};

// At start-up, before any stage can start the interpreter.
const BkInt32 g_registered = KeRegisterScenaricModule();

bool IsCallableOrNone(PyObject* object) { return object == Py_None || PyCallable_Check(object); }

}  // namespace

// Called from the initialiser of g_registered and again later. Only success is remembered: after a
// 0 the next call tries again, after a 1 nothing is added a second time.
BkInt32 KeRegisterScenaricModule()
{
    static BkInt32 registered = 0;
    if (!registered)
        registered = GrPython::AddBuiltinModule("scenaric", PyInit_scenaric);
    return registered;
}

// PyModuleDef_Init hands back the definition, not a finished module; the import machinery makes
// the module from it and runs the exec slot.
PyObject* PyInit_scenaric() { return PyModuleDef_Init(&g_def); }

BkInt32 KeScenaricEntryCount() { return kEntryCount; }

const char* KeScenaricEntryName(BkInt32 index) { return index >= 0 && index < kEntryCount ? kEntries[index].name : nullptr; }

// Null has two meanings here: an index outside the table, or an entry that takes any arguments,
// such as Next at 0. KeScenaricEntryName tells them apart, being null only for a bad index.
const char* KeScenaricEntryFormat(BkInt32 index)
{
    return index >= 0 && index < kEntryCount ? kEntries[index].format : nullptr;
}

// The callers here do not release the actor they get. During a script call it is the
// GrActorCallScope in CallEntry that keeps it alive, so the pointer must not be stored beyond the
// call.
GrActor* KeScriptActor(PyObject* object, const char* message)
{
    GrActor* actor = object ? GrActorOfScriptObject(object) : nullptr;
    if (!actor)
        PyErr_SetString(PyExc_TypeError, message ? message : "Actor is invalid");
    return actor;
}

GrActor* KeParseActor(PyObject* args, const char* format)
{
    // Filled by the parser only when it succeeds. `format` must ask for exactly one object, since
    // exactly one address is passed for it.
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    return KeScriptActor(object);
}

void KeMoveUnderSceneRoot(W3dNode* node)
{
    WScene* scene = GrSpy::GetInstance()->GetScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root || !node || node->GetParent() == root)
        return;
    // Detached first, so the node never hangs under two parents.
    if (W3dNode* parent = node->GetParent())
        parent->RemoveChild(node);
    root->AddChild(node, root->GetFrame());
}

namespace {

// A number as the refusals print it: whole numbers as written, others to
// six significant digits.
std::string Number(double value)
{
    // Large enough for both forms: "%.0f" is used only below 1e15, which gives at most 15 digits
    // and a sign.
    char text[48];
    // 50000 prints as "50000" and 1234567.5 as "1.23457e+06". NaN fails the whole-number test and
    // an infinity fails the 1e15 limit, so both go to "%g", which can print them.
    std::snprintf(text, sizeof text, value == std::trunc(value) && std::fabs(value) < 1e15 ? "%.0f" : "%g", value);
    return text;
}

}  // namespace

PyObject* KeScriptNone() { Py_RETURN_NONE; }

PyObject* KeScriptBool(bool value) { return PyLong_FromLong(value ? 1 : 0); }

PyObject* KeScriptTypeError(const char* text)
{
    PyErr_SetString(PyExc_TypeError, text);
    return nullptr;
}

namespace {

// A vertex whose coordinates pass `accept`, into `out`.
bool VertexWhere(PyObject* object, kit::V3d& out, bool (*accept)(const kit::V3d&))
{
    // Read into a local first, so `out` keeps its old value when the object is no vertex or its
    // coordinates are refused.
    kit::V3d v;
    if (!GrVertexGet(object, v.x, v.y, v.z) || !accept(v))
        return false;
    out = v;
    return true;
}

}  // namespace

bool KeScriptPoint(PyObject* object, kit::V3d& out) { return VertexWhere(object, out, BkIsWithinWorld); }

bool KeScriptDirection(PyObject* object, kit::V3d& out) { return VertexWhere(object, out, BkIsFinite); }

bool KeScriptNumberWithin(double value, double low, double high, const char* function, const char* what)
{
    // Put as a test for being inside, both ends included: NaN compares false with everything and
    // so falls through to the refusal. A test for being outside would let it pass.
    if (value >= low && value <= high)
        return true;
    // PyErr_Format has no conversions for floating-point values, hence the strings from Number,
    // which live until the call is over. A radius of -1 reads "IsSphereInCameraFov : the radius -1
    // is not a number from 0 to" and then the upper limit.
    PyErr_Format(PyExc_TypeError, "%s : %s %s is not a number from %s to %s", function, what,
                 Number(value).c_str(), Number(low).c_str(), Number(high).c_str());
    return false;
}

PyObject* ScStartDebug(PyObject* args, const char* format)
{
    PyObject* objects[4];
    // All four are parsed before any slot changes, so a call with wrong arguments leaves the
    // objects of an earlier call in place.
    if (!PyArg_ParseTuple(args, format, &objects[0], &objects[1], &objects[2], &objects[3]))
        return nullptr;
    for (int i = 0; i < 4; ++i)
        g_debug[i].Hold(objects[i]);
    return KeScriptNone();
}

namespace {

// The game's camera gets its node on the renderer's main viewport and
// becomes the scheduler's camera.
void KeGiveCameraNode(GrActor* actor)
{
    // Without a renderer the camera node is still asked for, with a null viewport.
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* node = W3dCamera::Create(renderer ? renderer->GetViewport() : nullptr, kit::Rgba{0, 64, 0, 255});
    actor->SetNode(node);
    if (BkCast<GrCamera>(actor))
        GrSpy::GetInstance()->SetCamera(actor);
    // The actor is the scheduler's camera by now even if no node could be made; only the view
    // settings are skipped.
    if (!node)
        return;
    node->SetViewWindow(0.5f, 0.5f);
    if (kit::Camera* camera = node->GetKitCamera()) {
        camera->SetFarClip(50000.0f);
        camera->SetNearClip(10.0f);
    }
}

}  // namespace

// Makes an actor of class `kind`, ties it to the script object and hands it to the scheduler. The
// steps are ordered so that whatever can be refused comes before the scheduler learns of the
// actor.
PyObject* ScCreateActor(PyObject* args, const char* format)
{
    PyObject* object;
    int kind;
    PyObject* control;
    if (!PyArg_ParseTuple(args, format, &object, &kind, &control))
        return nullptr;
    // Tested before the factory runs, so a bad callable creates nothing that would have to be
    // undone.
    if (!IsCallableOrNone(control))
        return KeScriptTypeError("parameter must be callable");
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    // A missing factory and a kind it cannot create end in the same error below.
    GrActor* actor = factory ? factory->Create(kind) : nullptr;  // with the creation's reference
    if (!actor)
        return KeScriptTypeError("Actor creation failed");
    actor->SetScriptObject(object);
    actor->SetStateChange(control);
    // Linked before the scheduler or the renderer takes it: an object that
    // cannot carry the link (a class with __slots__) leaves nothing behind,
    // the scheduler's camera included.
    if (!GrLinkScriptObject(object, actor)) {
        // Gives up the creation's reference, the only one this function owns; the error is the
        // link's own, or CallEntry's "CreateActor failed" if it set none.
        BkRefCounted::Release(actor);
        return nullptr;
    }
    // Done before AddActor, so a camera already has its node when the scheduler takes it in.
    if (BkCast<KeCamera>(actor))
        KeGiveCameraNode(actor);
    // A hero becomes the scheduler's hero, which it evaluates first.
    if (BkCast<GrHeroActor>(actor))
        GrSpy::GetInstance()->SetHero(actor);
    GrSpy::GetInstance()->AddActor(actor);
    // The creation's reference is dropped last, once the scheduler has been given the actor;
    // `actor` must not be used after this.
    BkRefCounted::Release(actor);
    return KeScriptNone();
}

// Only takes the actor out of the scheduler: the link to the script object and the node's place in
// the scene are not touched here.
PyObject* ScDeleteActor(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    GrSpy::GetInstance()->RemoveActor(actor);
    return KeScriptNone();
}

// Does the same as DeleteActor; just the format differs, so that parser errors name this function.
PyObject* ScRemoveActorFromGreen(PyObject* args, const char* format) { return ScDeleteActor(args, format); }

// Brings back an actor taken out by RemoveActorFromGreen, as long as it is still alive; for a dead
// one KeParseActor raises "Actor is invalid".
PyObject* ScAddActorToGreen(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    GrSpy::GetInstance()->AddActor(actor);
    return KeScriptNone();
}

namespace {

// SetExecute and SetControl: an actor and a callable or None.
PyObject* StoreCallable(PyObject* args, const char* format, const char* message, void (GrActor::*store)(PyObject*))
{
    PyObject* object;
    PyObject* callable;
    if (!PyArg_ParseTuple(args, format, &object, &callable))
        return nullptr;
    // The actor is checked before the callable, so when both are wrong the error is about the
    // actor. Nothing is stored until both have passed.
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    if (!IsCallableOrNone(callable))
        return KeScriptTypeError(message);
    (actor->*store)(callable);
    return KeScriptNone();
}

}  // namespace

PyObject* ScSetExecute(PyObject* args, const char* format)
{
    return StoreCallable(args, format, "parameter must be callable", &GrActor::SetBehaviour);
}

// Replaces the callable that CreateActor received as its third argument, as both go through
// SetStateChange; SetExecute sets the separate behaviour callable. None is accepted by both.
PyObject* ScSetControl(PyObject* args, const char* format)
{
    return StoreCallable(args, format, "parameter must be callable (parameter 2)", &GrActor::SetStateChange);
}

PyObject* ScNeedStateUpdate(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    // Only raises the flag; no state callback runs within this call.
    actor->m_stateUpdatePending = 1;
    return KeScriptNone();
}

PyObject* ScSetBeginEnd(PyObject* args, const char* format)
{
    PyObject* begin;
    PyObject* end;
    if (!PyArg_ParseTuple(args, format, &begin, &end))
        return nullptr;
    // The pair goes to the scheduler as a whole, not to an actor, so neither argument is resolved
    // with KeScriptActor.
    GrSpy::GetInstance()->SetBeginEnd(begin, end);
    return KeScriptNone();
}

PyObject* ScSetFamily(PyObject* args, const char* format)
{
    PyObject* object;
    int family;
    if (!PyArg_ParseTuple(args, format, &object, &family))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    // The change goes through the scheduler, although ScGetFamily reads the value straight from
    // the actor.
    GrSpy::GetInstance()->SetActorFamily(actor, family);
    return KeScriptNone();
}

PyObject* ScGetFamily(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    // A null actor means the error is already set, so null is passed on as it is.
    return actor ? PyLong_FromLong(actor->GetFamily()) : nullptr;
}

namespace {

// The scheduler's update flag of an actor it holds in its active list; an
// actor outside the list keeps the flag clear, so that no list of the
// scheduler ever files an actor it does not hold.
void SetUpdating(GrActor* actor, BkInt32 on)
{
    const std::vector<GrActor*>& active = GrSpy::GetInstance()->GetActiveActors();
    // For an actor outside the list the request is dropped without an error, and the script still
    // gets None.
    if (std::find(active.begin(), active.end(), actor) != active.end())
        actor->m_inActiveList = on;
}

}  // namespace

// Pauses an actor without removing it from the scheduler: it stays in the active list with its
// flag cleared, whereas RemoveActorFromGreen takes it out altogether.
PyObject* ScRemoveActorFromUpdating(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    // The node leaves whatever parent it has, be it the scene root or another actor's node. An
    // actor without a node just has its flag cleared.
    if (W3dNode* node = actor->GetNode())
        if (W3dNode* parent = node->GetParent())
            parent->RemoveChild(node);
    SetUpdating(actor, 0);
    return KeScriptNone();
}

PyObject* ScAddActorToUpdating(PyObject* args, const char* format)
{
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    // The node always goes under the scene root. The parent it had before
    // ScRemoveActorFromUpdating is not remembered, so an actor that was attached to another has to
    // be attached again.
    KeMoveUnderSceneRoot(actor->GetNode());
    SetUpdating(actor, 1);
    return KeScriptNone();
}
