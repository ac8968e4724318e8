#include "w3dsky.h"

#include "bklink.h"

BK_LINK_HOOK(w3dsky)

BK_IMPLEMENT_CLASS(W3dSky, BkRoot)

// Interface only so far: the clump reading and drawing come next.
W3dSky::~W3dSky() = default;
BkInt32 W3dSky::CloneInto(BkRoot*) { return 0; }
BkInt32 W3dSky::Load(BkStream*) { return 1; }
BkInt32 W3dSky::Save(BkStream*) { return 0; }
BkInt32 W3dSky::LoadResource(BkStream*, const char*) { return 0; }
BkInt32 W3dSky::SaveResource(BkStream*) { return 0; }
BkString W3dSky::GetTypeTag() const { return "W3DSKY"; }
void W3dSky::AttachToLevel(W3dLevel* level) { m_level = level; }
void W3dSky::DetachFromLevel() { m_level = nullptr; }
void W3dSky::Render(W3dCamera*) {}
