// The `scenaric` functions that load a level's data, end or start a stage,
// show a loading picture, preload animation data, switch the input command
// context, bracket texture loading and play 2D sounds of the script's own.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "frontend/kefrontend.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "grheroactor.h"
#include "grspy.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "pybkrootobject.h"
#include "wtexturemanager.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>

BK_LINK_HOOK(kescenariclevel)

namespace {

// Parses one text and hands it to `run`, whose int answer is the result.
template <class Run>
PyObject* OnText(PyObject* args, const char* format, Run run)
{
    const char* text;
    if (!PyArg_ParseTuple(args, format, &text))
        return nullptr;
    return PyLong_FromLong(run(text));
}

// The stage result of the scheduler's hero: 1 failed, 2 complete. Without a
// hero nothing changes.
PyObject* SetStageResult(BkInt32 result)
{
    if (auto* hero = BkCast<GrHeroActor>(GrSpy::GetInstance()->GetHero()))
        hero->m_gameStateWord = result;
    return KeScriptNone();
}

// Pushes or pops a command context; TypeError when the manager refuses.
PyObject* ChangeContext(PyObject* args, const char* format, BkInt32 (BkControlerManager::*change)(const char*))
{
    const char* name;
    if (!PyArg_ParseTuple(args, format, &name))
        return nullptr;
    BkControlerManager* controls = BkControlerManager::Instance();
    if (!controls || !(controls->*change)(name))
        return KeScriptTypeError("Unable to Reset command context");
    return KeScriptNone();
}

Pu2dListener* GameListener()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? frontend->GetGameSoundListener() : nullptr;
}

// When the script's sound object goes: the source stops, leaves its listener
// and loses the creation's reference (the wrapper then drops its own).
void ReleaseSound(BkRoot* object)
{
    PuReleaseSource(BkCast<PuSoundSource>(object));
}

// Parses one sound object: the wrapped object (null with the unwrapping's
// error for a value that is not a wrapper), its 2D source in `source` (null
// for another kind).
BkRoot* ParseSound(PyObject* args, const char* format, Pu2dSoundSource** source, int* volume = nullptr)
{
    PyObject* object;
    const bool parsed = volume ? PyArg_ParseTuple(args, format, &object, volume) : PyArg_ParseTuple(args, format, &object);
    BkRoot* root = parsed ? PyBkRootObject_AsBkRootPtr(object) : nullptr;
    *source = root ? BkCast<Pu2dSoundSource>(root) : nullptr;
    return root;
}

}  // namespace

// --- level data --------------------------------------------------------------

PyObject* ScLoadLevel(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* id) { return GrSpy::GetInstance()->LoadLevel(id); });
}

PyObject* ScLoadAStar(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* id) { return GrSpy::GetInstance()->LoadAStar(id); });
}

PyObject* ScLoadScenaricData(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* id) { return GrSpy::GetInstance()->LoadScenaricData(id); });
}

PyObject* ScLoadDofs(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* id) { return GrSpy::GetInstance()->LoadDofs(id); });
}

// --- stage -------------------------------------------------------------------

PyObject* ScLevelComplete(PyObject*, const char*) { return SetStageResult(2); }

PyObject* ScLevelFailed(PyObject*, const char*) { return SetStageResult(1); }

PyObject* ScStartStage(PyObject* args, const char* format)
{
    return OnText(args, format, [](const char* name) {
        KeFrontend* frontend = KeFrontend::Get();
        return frontend ? frontend->StartStage(name) : 0;
    });
}

PyObject* ScDisplayLoadingScreen(PyObject* args, const char* format)
{
    const char *picture, *text;
    if (!PyArg_ParseTuple(args, format, &picture, &text))
        return nullptr;
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->DisplayLoadingScreen(picture, text);
    return KeScriptNone();
}

PyObject* ScPrealoadStageData(PyObject* args, const char* format)
{
    const char* list;
    if (!PyArg_ParseTuple(args, format, &list))
        return nullptr;
    KeFrontend* frontend = KeFrontend::Get();
    if (!frontend || !frontend->PreloadStageData(list))
        return KeScriptTypeError("Unable to preload data");
    return KeScriptNone();
}

// --- input and textures ------------------------------------------------------

PyObject* ScPushCommandContext(PyObject* args, const char* format)
{
    return ChangeContext(args, format, &BkControlerManager::PushContext);
}

PyObject* ScPopCommandContext(PyObject* args, const char* format)
{
    return ChangeContext(args, format, &BkControlerManager::PopContext);
}

PyObject* ScPyOpenTextureDictionary(PyObject* args, const char* format)
{
    const char* id;
    if (!PyArg_ParseTuple(args, format, &id))
        return nullptr;
    WTextureManager::Instance()->StartTextureLoad(id, 1);
    return KeScriptNone();
}

PyObject* ScPyCloseTextureDictionary(PyObject* args, const char* format)
{
    const char* id;
    if (!PyArg_ParseTuple(args, format, &id))
        return nullptr;
    WTextureManager::Instance()->StopTextureLoad(id);
    return KeScriptNone();
}

// --- 2D sounds ---------------------------------------------------------------

PyObject* ScCreate2dSound(PyObject* args, const char* format)
{
    const char* id;
    if (!PyArg_ParseTuple(args, format, &id))
        return nullptr;
    auto* source = new Pu2dSoundSource();
    BkRefCounted::AddRef(source);  // the creation's reference, given back by ReleaseSound
    source->SetSound(id);
    source->SetParam3(1);
    if (Pu2dListener* listener = GameListener())
        listener->AttachSource(source);
    PyObject* wrapper = PyBkRootObject_FromBkRootPtr(source, ReleaseSound);
    if (!wrapper)
        ReleaseSound(source);
    return wrapper;
}

PyObject* ScStart2dSound(PyObject* args, const char* format)
{
    Pu2dSoundSource* source;
    if (!ParseSound(args, format, &source) || !source)
        return nullptr;  // a wrapper of another kind: no message of its own
    if (!source->m_listener)
        if (Pu2dListener* listener = GameListener())
            listener->AttachSource(source);
    source->Start();
    return KeScriptNone();
}

PyObject* ScStop2dSound(PyObject* args, const char* format)
{
    Pu2dSoundSource* source;
    if (!ParseSound(args, format, &source))
        return nullptr;
    if (source)
        source->Stop();
    return KeScriptNone();
}

PyObject* ScSoundSetVolume(PyObject* args, const char* format)
{
    Pu2dSoundSource* source;
    int volume = 0;
    if (!ParseSound(args, format, &source, &volume))
        return nullptr;
    if (source)
        source->SetVolume(std::clamp(volume, -10000, 0));  // nothing without a buffer
    return KeScriptNone();
}
