#include "sfx/kesfxcreate.h"

#include "bklink.h"
#include "bkstopwatch.h"

BK_LINK_HOOK(kesfxcreate)

namespace {

// The effect classes are not part of this build yet: nothing is made.
W3dNode* CreateBuiltIn(const KeSfxRequest&) { return nullptr; }

KeSfxCreator g_creator = CreateBuiltIn;

}  // namespace

const char* KeSfxKindName(KeSfxKind kind)
{
    switch (kind) {
    case KeSfxKind::Explosion: return "explosion";
    case KeSfxKind::AtomicExplosion: return "atomic explosion";
    case KeSfxKind::Missile: return "missile";
    case KeSfxKind::Destruction: return "destructive object";
    case KeSfxKind::AlarmLight: return "alarm light";
    case KeSfxKind::DetectionBeam: return "detection beam";
    case KeSfxKind::GravitySmoke: return "gravity smoke emitter";
    }
    return "effect";
}

KeExplosionParams KeExplosionParams::ForKind(BkInt32 kind)
{
    KeExplosionParams params;
    params.kind = kind;
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    params.duration = 7 * BkCounterFrequency;
    if (kind == 1) {
        params.switches[3] = 0;
        params.switches[5] = 0;
    }
    return params;
}

W3dNode* KeCreateSfx(const KeSfxRequest& request) { return g_creator(request); }

KeSfxCreator KeSetSfxCreator(KeSfxCreator creator)
{
    KeSfxCreator previous = g_creator == CreateBuiltIn ? nullptr : g_creator;
    g_creator = creator ? creator : CreateBuiltIn;
    return previous;
}
