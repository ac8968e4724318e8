// The `scenaric` functions of special effects: `Sfx`, which starts an effect
// chosen by name from its own tuple of parameters, `ScreenFade`, which drives
// the front end's full-screen fader, and the cinematic strips.
//
// Every effect makes all its checks (its parameters, its mark, the scene)
// before it creates anything, so a failing call leaves the scene as it was.
// Smoke, animated materials, the hero's shadow and the lens flare go to the
// classes that hold them; the effects module's nodes come from KeCreateSfx,
// and an effect that this build cannot make ends the call after its checks
// with one line on the console, the scene untouched.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "frontend/kefrontend.h"
#include "hero/vareksolvane.h"
#include "sfx/kefxtime.h"
#include "sfx/kelasteffect.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dsandstorm.h"
#include "stage/kestage.h"

#include "bkconvert.h"
#include "bklink.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "gractor.h"
#include "grscenaricmanager.h"
#include "grspy.h"
#include "grvertex.h"
#include "s2ditem.h"
#include "s2dwipe.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dparticlesemitter.h"
#include "wanimatedmaterial.h"
#include "wscene.h"
#include "yoscenaricmark.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

BK_LINK_HOOK(kescenaricsfx)

namespace {

// The alarm light StartAlarm made last (checked: it may have gone with its
// scene); taken down at the stage's end, which gives back the ambient light.
KeLastEffect g_alarm(KeLastEffect::AtStageEnd::TakeDown);

BkUInt8 LowByte(int value) { return BkUInt8(value & 0xFF); }

// An effect's own tuple parsed with its format; TypeError when the
// parameters are not a tuple.
bool ParseParams(PyObject* params, const char* format, ...)
{
    if (!PyTuple_Check(params)) {
        const char* name = std::strchr(format, ':');
        PyErr_Format(PyExc_TypeError, "%s needs a tuple of parameters", name ? name + 1 : format);
        return false;
    }
    va_list list;
    va_start(list, format);
    const int parsed = PyArg_VaParse(params, format, list);
    va_end(list);
    return parsed != 0;
}

W3dNode* SceneRoot()
{
    WScene* scene = GrSpy::GetInstance()->GetScene();
    return scene ? scene->GetRootNode() : nullptr;
}

YoScenaricMark* FindMark(const char* name)
{
    auto* manager = BkCast<GrScenaricManager>(GrSpy::GetInstance()->GetScenaricManager());
    return manager ? manager->FindMark(name) : nullptr;
}

bool IsPositive(float value) { return value > 0.0f; }  // NaN is not

// The numbers a script gave an effect all within the world's range: one
// that is no number would spread through the effect's places, sizes, colours
// and times (a missile that never arrives, NaN in every puff, a light of no
// colour), a huge one put it out of the level or out of the counter's range.
bool AllWithinWorld(std::initializer_list<float> values)
{
    for (float value : values)
        if (!(std::fabs(value) <= kBkWorldRange))  // NaN is not
            return false;
    return true;
}

// A point of the script's within the world's range.
bool PointOf(PyObject* object, kit::V3d& out) { return KeScriptPoint(object, out); }

// The TypeError of a value that is missing or no finite number.
PyObject* Invalid(const char* what) { return KeScriptTypeError((std::string(what) + " is invalid").c_str()); }

// The effects module's node of the request, or null after the console line
// that says this build cannot make it.
W3dNode* Create(const KeSfxRequest& request, const char* effect)
{
    W3dNode* node = KeCreateSfx(request);
    if (!node)
        std::printf("Sfx : %s : no %s in this build, nothing shown\n", effect, KeSfxKindName(request.kind));
    return node;
}

// Where a new node goes under the scene root: at the request's position,
// with the request's whole matrix, or where it places itself.
enum class Placing { Position, Matrix, Itself };

// The last step of an effect whose checks are done: TypeError `noScene`
// without a scene; else the node of the request (when this build makes it)
// joins the scene root, which takes its reference.
PyObject* AddToScene(const KeSfxRequest& request, const char* effect, const char* noScene, Placing placing)
{
    W3dNode* root = SceneRoot();
    if (!root)
        return KeScriptTypeError(noScene);
    W3dNode* node = Create(request, effect);
    if (!node)
        return KeScriptNone();
    if (placing == Placing::Matrix) {
        if (kit::Frame* frame = node->GetFrame()) {
            frame->SetIdentity();
            frame->Transform(request.place, kit::Combine::Postcombine);
        }
    }
    root->AddChild(node, root->GetFrame());
    if (placing == Placing::Position)
        node->SetWorldPosition(request.place.pos);
    return KeScriptNone();
}

PyObject* Explosion(PyObject* params)
{
    const char* markName;
    int type;
    float energy;
    int switches[6];
    int useOptions;
    PyObject* options;
    if (!ParseParams(params, "sifiiiiiiiO:Explosion", &markName, &type, &energy, &switches[0], &switches[1],
                     &switches[2], &switches[3], &switches[4], &switches[5], &useOptions, &options))
        return nullptr;
    YoScenaricMark* mark = FindMark(markName);
    if (!mark)
        return KeScriptNone();  // no mark: no explosion, no error
    // The energy scales every part: no number makes no explosion (a huge
    // one is brought within the explosion's most).
    if (!std::isfinite(energy))
        return KeScriptTypeError("The explosion's energy is not a finite number");
    KeSfxRequest request;
    request.kind = KeSfxKind::Explosion;
    request.place.pos = mark->GetPosition();
    // Type 2 is an air explosion; 1, and any other, one on the ground.
    request.explosion = KeExplosionParams::ForKind(type == 2 ? 1 : 0);
    request.explosion.energy = energy;
    for (int i = 0; i < 6; ++i)
        request.explosion.switches[i] = switches[i];
    if (useOptions) {
        const char* textures[3];
        if (!ParseParams(options, "sss:ExplosionOptions", &textures[0], &textures[1], &textures[2]))
            return nullptr;
        request.explosion.flameTexture = textures[0];
        request.explosion.plateTexture = textures[1];
        request.explosion.markTexture = textures[2];
    }
    return AddToScene(request, "Explosion", "No scene in Spy yet to attach explosion!", Placing::Position);
}

PyObject* AtomicExplosion(PyObject* params)
{
    PyObject* object;
    if (!ParseParams(params, "O:AtomicExplosion", &object))
        return nullptr;
    KeSfxRequest request;
    request.kind = KeSfxKind::AtomicExplosion;
    if (!PointOf(object, request.place.pos))
        return Invalid("vertex");
    return AddToScene(request, "AtomicExplosion", "No scene in Spy yet to attach atomic explosion!", Placing::Position);
}

PyObject* Missile(PyObject* params)
{
    PyObject* start;
    PyObject* end;
    float speed;
    if (!ParseParams(params, "OOf:Missile", &start, &end, &speed))
        return nullptr;
    KeSfxRequest request;
    request.kind = KeSfxKind::Missile;
    kit::V3d& a = request.missileStart;
    kit::V3d& b = request.missileEnd;
    // A point that is no number would leave a missile that never arrives
    // (an infinite flight) or stands nowhere.
    if (!PointOf(start, a))
        return Invalid("start vertex");
    if (!PointOf(end, b))
        return Invalid("end vertex");
    // A speed above 0; an infinite one arrives at once.
    if (!IsPositive(speed))
        return KeScriptTypeError("speed must be  > 0.0");
    request.missileSpeed = speed;
    return AddToScene(request, "Missile", "No scene in Spy yet to attach missile!", Placing::Itself);
}

PyObject* Destruction(PyObject* params)
{
    const char* markName;
    float dx, dy, dz, energy, duration;
    if (!ParseParams(params, "sfffff:Destruction", &markName, &dx, &dy, &dz, &energy, &duration))
        return nullptr;
    YoScenaricMark* mark = FindMark(markName);
    if (!mark)
        return KeScriptTypeError((std::string("The mark ") + markName + " can not be found!").c_str());
    if (!IsPositive(dx) || !IsPositive(dy) || !IsPositive(dz))
        return KeScriptTypeError("dimensions must be > 0.0");
    if (!IsPositive(duration))
        return KeScriptTypeError("duration must be > 0.0");
    if (!IsPositive(energy))
        return KeScriptTypeError("energy factor must be > 0.0");
    // Positive, and (IsPositive lets infinity through) within the range.
    if (!AllWithinWorld({dx, dy, dz}))
        return Invalid("size");
    if (!AllWithinWorld({duration}))
        return Invalid("duration");
    if (!AllWithinWorld({energy}))
        return Invalid("energy factor");
    KeSfxRequest request;
    request.kind = KeSfxKind::Destruction;
    request.place = mark->GetMatrix();
    request.destruction.sizeX = dx;
    request.destruction.sizeY = dy;
    request.destruction.sizeZ = dz;
    request.destruction.duration = KeFxTicks(duration);
    request.destruction.energy = energy;
    return AddToScene(request, "Destruction", "No scene in Spy yet to destructive object!", Placing::Matrix);
}

// The three animated-material effects: the material of that name, or
// nothing (not an error) when none is registered.
WAnimatedMaterial* Material(const char* name)
{
    WAnimatedMaterialManager* manager = WAnimatedMaterialManager::Get();
    return manager ? manager->Find(name) : nullptr;
}

PyObject* MaterialSetFrame(PyObject* params)
{
    const char* name;
    int frame;
    if (!ParseParams(params, "si:AnimatedMaterialSetFrame", &name, &frame))
        return nullptr;
    if (WAnimatedMaterial* material = Material(name))
        material->SetFrame(frame);
    return KeScriptNone();
}

PyObject* MaterialNextFrame(PyObject* params)
{
    const char* name;
    if (!ParseParams(params, "s:AnimatedMaterialNextFrame", &name))
        return nullptr;
    if (WAnimatedMaterial* material = Material(name))
        material->NextFrame();
    return KeScriptNone();
}

PyObject* MaterialSetAutoMode(PyObject* params)
{
    const char* name;
    int automatic;
    if (!ParseParams(params, "si:AnimatedMaterialSetAutoMode", &name, &automatic))
        return nullptr;
    if (WAnimatedMaterial* material = Material(name)) {
        if (automatic)
            material->Restart();
        else
            material->Stop();  // frame 0, by hand
    }
    return KeScriptNone();
}

PyObject* StartAlarm(PyObject* params)
{
    float phases[3];
    float red, green, blue;
    if (!ParseParams(params, "ffffff:Alarm", &phases[0], &phases[1], &phases[2], &red, &green, &blue))
        return nullptr;
    if (!AllWithinWorld({phases[0], phases[1], phases[2]}))
        return Invalid("phase");
    if (!AllWithinWorld({red, green, blue}))
        return Invalid("colour");
    W3dNode* root = SceneRoot();
    if (!root)
        return KeScriptTypeError("No scene in Spy yet !");
    KeSfxRequest request;
    request.kind = KeSfxKind::AlarmLight;
    for (int i = 0; i < 3; ++i)
        request.alarm.phases[i] = KeFxTicks(phases[i]);
    request.alarm.red = red;
    request.alarm.green = green;
    request.alarm.blue = blue;
    request.alarm.alpha = 1.0f;
    if (W3dNode* node = Create(request, "StartAlarm")) {
        // A light started before stays in the scene, forgotten.
        g_alarm.Set(node);
        root->AddChild(node, root->GetFrame());
    }
    return KeScriptNone();
}

PyObject* StopAlarm()
{
    W3dNode* alarm = g_alarm.Get();
    if (!alarm)
        return KeScriptTypeError("No alarm launched !");
    if (!SceneRoot())
        return KeScriptTypeError("No scene in Spy yet !");
    g_alarm.Clear();
    if (W3dNode* parent = alarm->GetParent())
        parent->RemoveChild(alarm);  // may delete it
    return KeScriptNone();
}

// The sand storm around the camera (the console's startstorm / stopstorm):
// one at a time, a new one replacing the one blowing.
PyObject* StartStorm(PyObject* params)
{
    if (!ParseParams(params, ":StartStorm"))
        return nullptr;
    if (!KeStartSandStorm())
        return KeScriptTypeError("No camera in Spy yet !");
    return KeScriptNone();
}

PyObject* StopStorm(PyObject* params)
{
    if (!ParseParams(params, ":StopStorm"))
        return nullptr;
    if (!KeStopSandStorm())
        return KeScriptTypeError("No storm launched !");
    return KeScriptNone();
}

PyObject* LensFlareCreate(PyObject* params)
{
    kit::V3d point;
    if (!ParseParams(params, "fff:LensFlareCreate", &point.x, &point.y, &point.z))
        return nullptr;
    if (!BkIsWithinWorld(point))
        return Invalid("position");
    GrActor* camera = GrSpy::GetInstance()->GetCamera();
    auto* node = camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
    if (!node)
        return KeScriptTypeError("No camera in Spy yet !");
    BkRef hold;
    if (KeStage* stage = KeRunningStage(hold))
        stage->CreateLensFlare(point, node);
    return KeScriptNone();
}

PyObject* LensFlareEnable(PyObject* params)
{
    int visible;
    if (!ParseParams(params, "i:LensFlareEnable", &visible))
        return nullptr;
    BkRef hold;
    if (KeStage* stage = KeRunningStage(hold))
        stage->EnableLensFlare(visible);
    return KeScriptNone();
}

PyObject* AttachLaserBeam(PyObject* params)
{
    PyObject* emitterObject;
    PyObject* offsetObject;
    int mode, attach;
    float length, width;
    int red, green, blue;
    const char* texture;
    if (!ParseParams(params, "OOiiffiiis:AttachedLaserBeam", &emitterObject, &offsetObject, &mode, &attach, &length,
                     &width, &red, &green, &blue, &texture))
        return nullptr;
    KeSfxRequest request;
    request.kind = KeSfxKind::DetectionBeam;
    kit::V3d& offset = request.beam.offset;
    if (!PointOf(offsetObject, offset))
        return Invalid("Offset Vector (vertex)");
    if (!AllWithinWorld({length}))
        return Invalid("length");
    if (!AllWithinWorld({width}))
        return Invalid("width");
    GrActor* emitter = GrActorOfScriptObject(emitterObject);
    W3dNode* emitterNode = emitter ? emitter->GetNode() : nullptr;
    if (!emitterNode)
        return KeScriptTypeError("emitter Actor is invalid");
    if (attach) {
        // The event the beam sends to an actor it touches.
        if (mode == 0)
            request.beam.eventKind = 8;  // collision
        else if (mode == 1)
            request.beam.eventKind = 10;  // hit
        else
            return KeScriptTypeError("beam mode is invalid");
        request.beam.emitter = emitter;
    }
    request.beam.length = length;
    request.beam.width = width;
    request.beam.colour = {LowByte(red), LowByte(green), LowByte(blue), 255};
    request.beam.texture = texture;
    if (W3dNode* node = Create(request, "AttachLaserBeam")) {
        emitterNode->AddChild(node, emitterNode->GetFrame());  // it moves with the emitter
    }
    return KeScriptNone();
}

// The smoke record's orientation: the mark's matrix without its position.
kit::Matrix Orientation(const YoScenaricMark* mark)
{
    kit::Matrix m = mark->GetMatrix();
    m.pos = {0.0f, 0.0f, 0.0f};
    return m;
}

PyObject* Smoke(PyObject* params)
{
    const char* markName;
    float duration, rate, lifetime, rise, swirlAmplitude, swirlFrequency, size, growth;
    int colours[8];
    const char* texture;
    if (!ParseParams(params, "sffffffffiiiiiiiis:Smoke", &markName, &duration, &rate, &lifetime, &rise, &swirlAmplitude,
                     &swirlFrequency, &size, &growth, &colours[0], &colours[1], &colours[2], &colours[3], &colours[4],
                     &colours[5], &colours[6], &colours[7], &texture))
        return nullptr;
    if (!AllWithinWorld({duration, lifetime}))
        return Invalid("duration");
    if (!AllWithinWorld({rate, rise, swirlAmplitude, swirlFrequency, size, growth}))
        return Invalid("smoke parameter");
    YoScenaricMark* mark = FindMark(markName);
    if (!mark)
        return KeScriptNone();
    W3dNode* root = SceneRoot();
    if (!root)
        return KeScriptTypeError("No scene in Spy yet !");
    const std::vector<std::string> textures{texture};
    const kit::Matrix orientation = Orientation(mark);
    W3dSmokeParticlesEmitterAutoStop* emitter = W3dSmokeParticlesEmitterAutoStop::Create();
    if (!emitter) {
        std::printf("Sfx : Smoke : the smoke emitter could not be made, nothing shown\n");
        return KeScriptNone();
    }
    W3dSmokeEmitterAutoStopParams p;
    p.rate = rate;
    p.boxA = {-0.5f, -0.5f, -0.5f};
    p.boxB = {0.5f, 0.5f, 0.5f};
    p.lifetime = KeFxTicks(lifetime);
    p.rise = rise;
    p.swayAmplitude = swirlAmplitude;
    p.swayFrequency = swirlFrequency;
    p.size = size;
    p.growth = growth;
    p.colourStart = {LowByte(colours[0]), LowByte(colours[1]), LowByte(colours[2]), LowByte(colours[3])};
    p.colourEnd = {LowByte(colours[4]), LowByte(colours[5]), LowByte(colours[6]), LowByte(colours[7])};
    p.textures = &textures;
    p.orientationNode = emitter;  // oriented: only its presence counts
    p.orientationMatrix = &orientation;
    p.duration = KeFxTicks(duration);
    emitter->SetParameters(p);
    root->AddChild(emitter, root->GetFrame());
    emitter->SetWorldPosition(mark->GetPosition());
    return KeScriptNone();
}

PyObject* Sparks(PyObject* params)
{
    const char* markName;
    float intensity, duration;
    const char* texture;
    if (!ParseParams(params, "sffs:Sparks", &markName, &intensity, &duration, &texture))
        return nullptr;
    if (!AllWithinWorld({intensity}))
        return Invalid("intensity");
    if (!AllWithinWorld({duration}))
        return Invalid("duration");
    YoScenaricMark* mark = FindMark(markName);
    if (!mark)
        return KeScriptNone();
    KeSfxRequest request;
    request.kind = KeSfxKind::GravitySmoke;
    request.place.pos = mark->GetPosition();
    KeGravitySmokeParams& g = request.gravitySmoke;
    W3dSmokeEmitterAutoStopParams& p = g.smoke;
    p.rate = intensity * 15.0f;
    p.boxA = {-10.0f, -10.0f, -10.0f};
    p.boxB = {10.0f, 10.0f, 10.0f};
    p.lifetime = KeFxTicks(duration * 0.5f);
    p.rise = duration * 50.0f;
    p.swayAmplitude = 200.0f;
    p.swayFrequency = 600.0f;
    p.size = 3.0f;
    p.growth = 5.0f;
    p.colourStart = {255, 255, 255, 255};
    p.colourEnd = {255, 255, 255, 0};
    p.duration = KeFxTicks(duration);
    g.textures = {texture};
    g.orientation = Orientation(mark);
    // Gravity and fall scale stay at their defaults (-9.81 and 1.0).
    return AddToScene(request, "Sparks", "No scene in Spy yet !", Placing::Position);
}

// The hero's shadow effects: nothing without a hero of the game's class.
VarekSolvane* Hero() { return BkCast<VarekSolvane>(GrSpy::GetInstance()->GetHero()); }

PyObject* ShadowHeroEnable(PyObject* params)
{
    int enabled;
    if (!ParseParams(params, "i:ShadowHeroEnable", &enabled))
        return nullptr;
    if (VarekSolvane* hero = Hero())
        hero->EnableShadow(enabled != 0);
    return KeScriptNone();
}

PyObject* ShadowHeroSetDirection(PyObject* params)
{
    kit::V3d direction;
    if (!ParseParams(params, "fff:ShadowHeroSetDirection", &direction.x, &direction.y, &direction.z))
        return nullptr;
    if (!BkIsWithinWorld(direction))
        return Invalid("direction");
    if (VarekSolvane* hero = Hero())
        hero->SetShadowDirection(direction);
    return KeScriptNone();
}

struct Effect {
    const char* name;
    PyObject* (*start)(PyObject* params);
};

PyObject* StopAlarmIgnoring(PyObject*) { return StopAlarm(); }

// In the order the names are tested.
const Effect kEffects[] = {
    {"Explosion", Explosion},
    {"AtomicExplosion", AtomicExplosion},
    {"Missile", Missile},
    {"Destruction", Destruction},
    {"AnimatedMaterialSetFrame", MaterialSetFrame},
    {"AnimatedMaterialNextFrame", MaterialNextFrame},
    {"AnimatedMaterialSetAutoMode", MaterialSetAutoMode},
    {"StartAlarm", StartAlarm},
    {"StopAlarm", StopAlarmIgnoring},
    {"StartStorm", StartStorm},
    {"StopStorm", StopStorm},
    {"LensFlareCreate", LensFlareCreate},
    {"AttachLaserBeam", AttachLaserBeam},
    {"LensFlareEnable", LensFlareEnable},
    {"Smoke", Smoke},
    {"Sparks", Sparks},
    {"ShadowHeroEnable", ShadowHeroEnable},
    {"ShadowHeroSetDirection", ShadowHeroSetDirection},
};

// --- the fader -------------------------------------------------------------

PyObject* Fade(PyObject* params)
{
    int direction, restart;
    float seconds;
    if (!ParseParams(params, "ifi:Fade", &direction, &seconds, &restart))
        return nullptr;
    if (!AllWithinWorld({seconds}))
        return Invalid("length");
    if (KeFrontend* frontend = KeFrontend::Get()) {
        if (direction == 0)
            frontend->FadeIn(KeFxTicks(seconds), restart);
        else
            frontend->FadeOut(KeFxTicks(seconds), restart);
    }
    return KeScriptNone();
}

S2dWipe* Fader()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? frontend->GetScreenFader() : nullptr;
}

PyObject* FadeTexture(PyObject* params)
{
    const char* texture;
    if (!ParseParams(params, "s:Texture", &texture))
        return nullptr;
    if (S2dWipe* fader = Fader())
        fader->SetTexture(texture);
    return KeScriptNone();
}

PyObject* FadeColour(PyObject* params)
{
    int r, g, b, a;
    if (!ParseParams(params, "iiii:Color", &r, &g, &b, &a))
        return nullptr;
    if (S2dWipe* fader = Fader()) {
        const BkUInt32 colour = S2dPackColour({LowByte(r), LowByte(g), LowByte(b), LowByte(a)});
        fader->SetColours(colour, colour, colour, colour);
    }
    return KeScriptNone();
}

const Effect kFaderFunctions[] = {
    {"Fade", Fade},
    {"Texture", FadeTexture},
    {"Color", FadeColour},
};

// Parses (name, parameters) and runs the entry of that name.
template <size_t N>
PyObject* Dispatch(PyObject* args, const char* format, const Effect (&table)[N], const char* unknown)
{
    const char* name;
    PyObject* params;
    if (!PyArg_ParseTuple(args, format, &name, &params))
        return nullptr;
    for (const Effect& effect : table)
        if (std::strcmp(effect.name, name) == 0)
            return effect.start(params);
    return KeScriptTypeError(unknown);
}

PyObject* Strips(BkInt32 (KeStage::*move)())
{
    BkRef hold;
    if (KeStage* stage = KeRunningStage(hold))
        (stage->*move)();
    return KeScriptNone();
}

}  // namespace

KeStage* KeRunningStage(BkRef& hold)
{
    KeFrontend* frontend = KeFrontend::Get();
    if (!frontend)
        return nullptr;
    frontend->GetStage(hold);
    return static_cast<KeStage*>(hold.Get());  // the front end gives only a stage
}

PyObject* ScSfx(PyObject* args, const char* format) { return Dispatch(args, format, kEffects, "This is an unknow sfx !"); }

PyObject* ScScreenFade(PyObject* args, const char* format)
{
    return Dispatch(args, format, kFaderFunctions, "This is an unknow ScreenFade function !");
}

PyObject* ScStripsAppear(PyObject*, const char*) { return Strips(&KeStage::StripsAppear); }

PyObject* ScStripsDisappear(PyObject*, const char*) { return Strips(&KeStage::StripsDisappear); }
