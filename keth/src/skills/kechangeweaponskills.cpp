// The weapon change skills: the change animation at double speed with the
// weapon switched a quarter of a second in, its known-weapon and
// next-weapon variants, and the three skills that step a locomotion skill
// and the change side by side.
#include "kecollisionnormalmovechangeweapon.h"
#include "kecollisionnormalrotatechangeweapon.h"
#include "kenormalchangeknownweapon.h"
#include "kenormalchangenextweapon.h"
#include "kenormalchangeweapon.h"
#include "kenormalwaitchangeweapon.h"
#include "kewallchangeweapon.h"

#include "bklink.h"
#include "grheroactor.h"
#include "grinventoryitem.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "rdanim.h"
#include "rdchanneldata.h"
#include "skills/keskillanims.h"

#include "kit/skinanim.h"

#if __has_include("hero/keheropredicates.h")
#include "hero/keheropredicates.h"
#define KE_HAVE_NEXT_WEAPON_NAME 1
#endif

BK_LINK_HOOK(kechangeweaponskills)

namespace {

// The change animation plays on the upper body.
constexpr BkInt32 kUpperBodyProfile = 2;
constexpr float kChangeBlendSeconds = 0.25f;
constexpr float kChangeSpeed = 2.0f;
// The weapon switches this long after the change begins.
constexpr double kSwitchSeconds = 0.25;

// The animation's length in seconds as the animation library gives it;
// -1 when the library does not hold it.
double LibraryLength(const BkString& name)
{
    RdAnim* anim = KeLibraryAnimation(name);
    return anim ? double(anim->GetAnimation()->Duration()) : -1.0;
}

}  // namespace

// ---- MS_NORMAL_CHANGE_WEAPON

void NormalChangeWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void NormalChangeWeaponSkill::ArmTimers()
{
    m_switch = KeTimeAfter(kSwitchSeconds);
    // Without the animation's length the change ends at the switch, so the
    // weapon still changes.
    m_end = m_halfLength > 0.0 ? KeTimeAfter(m_halfLength) : m_switch;
    m_switched = 0;
}

void NormalChangeWeaponSkill::PlayChange()
{
    GrActor* actor = GetActor();
    if (RdAnimChannelData* data = GrPlaySkillAnim(actor, m_channelId, m_animName, KeTicks(kChangeBlendSeconds),
                                                  kUpperBodyProfile, 0, 1.0f))
        data->SetSpeedFactor(kChangeSpeed);
    const double length = LibraryLength(m_animName);
    m_halfLength = length > 0.0 ? length / 2.0 : 0.0;
    ArmTimers();
}

void NormalChangeWeaponSkill::Enter()
{
#ifdef KE_HAVE_NEXT_WEAPON_NAME
    KeHeroNextWeaponName(&m_weaponName);
#endif
    PlayChange();
}

void NormalChangeWeaponSkill::SwitchWeapon()
{
    if (auto* hero = BkCast<GrHeroActor>(GetActor()))
        hero->SelectWeapon(m_weaponName.c_str());  // a name not held is told on the board
}

BkInt32 NormalChangeWeaponSkill::Update()
{
    const BkInt64 now = KeNow();
    if (!m_switched && now >= m_switch) {
        SwitchWeapon();
        m_switched = 1;
    }
    if (now < m_end)
        return Running();
    // Stepped on, the skill changes weapon again a quarter of a second later
    // without playing the animation again.
    ArmTimers();
    return Succeeded();
}

// The change animation plays out.
void NormalChangeWeaponSkill::Leave() {}

// ---- MS_NORMAL_CHANGE_KNOWN_WEAPON

void NormalChangeKnownWeaponSkill::PostCreate()
{
    NormalChangeWeaponSkill::PostCreate();
    m_weapon = BkRef();
}

void NormalChangeKnownWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_weapon = p->values[3].object;
}

void NormalChangeKnownWeaponSkill::Enter() { PlayChange(); }

void NormalChangeKnownWeaponSkill::SwitchWeapon()
{
    auto* hero = BkCast<GrHeroActor>(GetActor());
    auto* item = BkCast<GrInventoryItem>(m_weapon.Get());
    // No item, nothing taken.
    if (hero && item)
        hero->SelectItem(item);
}

void NormalChangeKnownWeaponSkill::Leave() { m_weapon = BkRef(); }

// ---- MS_NORMAL_CHANGE_NEXT_WEAPON

void NormalChangeNextWeaponSkill::Enter()
{
    m_weaponName.clear();
    PlayChange();
}

void NormalChangeNextWeaponSkill::Leave() {}

// ---- the composites

namespace {

enum class PairStep { kStart, kEnter, kLeave };

// The actor's skill of that name, or null.
GrMSState* PartOf(GrMSState* composite, const char* name)
{
    GrSkillSet* set = composite->GetSkillSet();
    return set ? set->FindSkill(name) : nullptr;
}

// Start, Enter or Leave of both parts, locomotion first.
void ForwardToParts(GrMSState* composite, const char* locomotion, const char* change, PairStep step)
{
    for (const char* name : {locomotion, change}) {
        GrMSState* part = PartOf(composite, name);
        if (!part)
            continue;
        switch (step) {
        case PairStep::kStart: part->Start(); break;
        case PairStep::kEnter: part->Enter(); break;
        case PairStep::kLeave: part->Leave(); break;
        }
    }
}

// Both parts stepped; 1 while both run. A missing part fails the step.
BkInt32 UpdateParts(GrMSState* composite, const char* locomotion, const char* changeName)
{
    GrSkillSet* set = composite->GetSkillSet();
    GrMSState* move = PartOf(composite, locomotion);
    GrMSState* change = PartOf(composite, changeName);
    if (!move || !change) {
        if (set) {
            set->m_error = 0;
            set->m_status |= MS_FAILED;
        }
        return 0;
    }
    const BkInt32 a = move->Update();
    const BkInt32 b = change->Update();
    // Both parts write the one status word: a step where one part ended
    // shows its succeeded bit beside the other's running bit.
    if (!a && set)
        set->m_status |= MS_SUCCEEDED;
    return a && b ? 1 : 0;
}

}  // namespace

#define KE_CHANGE_WEAPON_PAIR(Class, Locomotion, Change)                                  \
    void Class::Start() { ForwardToParts(this, Locomotion, Change, PairStep::kStart); }   \
    void Class::Enter() { ForwardToParts(this, Locomotion, Change, PairStep::kEnter); }   \
    void Class::Leave() { ForwardToParts(this, Locomotion, Change, PairStep::kLeave); }   \
    BkInt32 Class::Update() { return UpdateParts(this, Locomotion, Change); }

KE_CHANGE_WEAPON_PAIR(NormalWaitChangeWeaponSkill, "MS_NORMAL_WAIT_WEAPON", NormalChangeWeaponSkill::kName)
KE_CHANGE_WEAPON_PAIR(CollisionNormalMoveChangeWeaponSkill, "MS_COLLISION_NORMAL_MOVE_WEAPON",
                      NormalChangeWeaponSkill::kName)
KE_CHANGE_WEAPON_PAIR(CollisionNormalRotateChangeWeaponSkill, "MS_COLLISION_NORMAL_ROTATE_WEAPON",
                      NormalChangeWeaponSkill::kName)
// The change to the next weapon beside the wall wait; it ends when the wait
// does.
KE_CHANGE_WEAPON_PAIR(WallChangeWeaponSkill, "MS_WALL_WAIT_WEAPON", NormalChangeNextWeaponSkill::kName)

void CollisionNormalMoveChangeWeaponSkill::OnAnimEvent(BkInt32 event)
{
    if (GrMSState* change = PartOf(this, NormalChangeWeaponSkill::kName))
        change->OnAnimEvent(event);
}
