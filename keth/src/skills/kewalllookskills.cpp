// The hero's looks past the wall's edge: the start and end transitions
// played once for the animation's length less their blend, and the two held
// looks, each side with its own blends.
#include "kewallendlookleftweapon.h"
#include "kewalllookleftweapon.h"
#include "kewalllookrightweapon.h"
#include "kewallstartlookleftweapon.h"

#include "bklink.h"
#include "bkstopwatch.h"
#include "grdof.h"
#include "grskillanim.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "skills/keskillanims.h"

#include "kit/skinanim.h"

BK_LINK_HOOK(kewalllookskills)

namespace {

// The animation's length in ticks; 0 when the library does not hold it, so
// the transition ends at its first update.
BkInt64 LengthOf(const BkString& name)
{
    RdAnim* anim = KeLibraryAnimation(name);
    return anim ? KeTicks(anim->GetAnimation()->Duration()) : 0;
}

void RampDownAll(GrActor* actor, float seconds)
{
    if (RdAnimController* controller = KeController(actor))
        controller->RampDownAll(seconds);
}

void Play(GrMSState* skill, BkUInt16& channelId, const BkString& name, float blendSeconds, BkInt32 loop)
{
    GrPlaySkillAnim(skill->GetActor(), channelId, name, KeTicks(blendSeconds), 1, loop, 1.0f);
}

void Fade(GrMSState* skill, BkUInt16& channelId, float seconds)
{
    GrStopSkillAnim(skill->GetActor(), channelId, KeTicks(seconds));
}

// The name of string slot 0.
void ReadName(GrMSState* skill, BkString* name)
{
    if (const GrSkillParameters* p = KeParameters(skill))
        *name = p->strings[0];
}

// The name of string slot 0 and its length.
void ReadTransition(GrMSState* skill, BkString* name, BkInt64* length)
{
    ReadName(skill, name);
    *length = LengthOf(*name);
}

// A held look's end: numeric slot 0 seconds from now, less `early` ticks.
void SetLookEnd(GrMSState* skill, BkInt64* end, BkInt64 early)
{
    if (const GrSkillParameters* p = KeParameters(skill))
        *end = KeTimeAfter(p->numbers[0].real) - early;
}

// A held look: its animation looping with the blend, the hero snapped onto
// the ground under him.
void Hold(GrMSState* skill, BkUInt16& channelId, const BkString& name, float blendSeconds)
{
    Play(skill, channelId, name, blendSeconds, 1);
    GrDofSurfaceProbeHere(skill->GetActor());
}

}  // namespace

// ---- the start look (both sides)

void WallStartLookSkill::PostCreate() { ReadTransition(this, &m_animName, &m_length); }

void WallStartLookSkill::Enter()
{
    m_end = KeNow() + m_length - KeTicks(0.5);
    Play(this, m_channelId, m_animName, 0.5f, 0);
}

void WallStartLookSkill::Leave() { Fade(this, m_channelId, 0.5f); }

// ---- the end look (both sides)

void WallEndLookSkill::PostCreate() { ReadTransition(this, &m_animName, &m_length); }

void WallEndLookSkill::Enter()
{
    RampDownAll(GetActor(), 0.1f);
    m_end = KeNow() + m_length - KeTicks(0.25);
    Play(this, m_channelId, m_animName, 0.25f, 0);
}

void WallEndLookSkill::Leave()
{
    Fade(this, m_channelId, 0.1f);
    RampDownAll(GetActor(), 0.1f);
}

// ---- the held looks: left and right, each with its own end and blends

void WallLookLeftWeaponSkill::PostCreate() { ReadName(this, &m_animName); }

void WallLookLeftWeaponSkill::Start()
{
    // The left look ends an eighth of a second early.
    SetLookEnd(this, &m_end, BkInt64(double(BkCounterFrequency) * 0.25) / 2);
}

void WallLookLeftWeaponSkill::Enter()
{
    RampDownAll(GetActor(), 0.25f);
    Hold(this, m_channelId, m_animName, 0.25f);
}

BkInt32 WallLookLeftWeaponSkill::Update() { return KeNow() <= m_end ? Running() : Succeeded(); }

void WallLookLeftWeaponSkill::Leave()
{
    Fade(this, m_channelId, 0.1f);
    RampDownAll(GetActor(), 0.1f);
}

void WallLookRightWeaponSkill::PostCreate() { ReadName(this, &m_animName); }

void WallLookRightWeaponSkill::Start() { SetLookEnd(this, &m_end, 0); }

void WallLookRightWeaponSkill::Enter() { Hold(this, m_channelId, m_animName, 0.5f); }

BkInt32 WallLookRightWeaponSkill::Update() { return KeNow() <= m_end ? Running() : Succeeded(); }

void WallLookRightWeaponSkill::Leave() { Fade(this, m_channelId, 0.5f); }
