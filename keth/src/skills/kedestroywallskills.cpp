// The destroy-wall skill: the walk to the object, the Vexel drawn, the
// destroy animation with the model swapped at its second generic marker, and
// the weapon of before put back (an empty hand emptied again). Each phase is
// another skill of the hero, driven by hand; a phase whose skill the hero
// lacks is skipped.
#include "kedestroywall.h"

#include "actors/kedestructivedecoration.h"
#include "hero/keequipment.h"
#include "hero/vareksolvane.h"

#include "bklink.h"
#include "grheroactor.h"
#include "grinventoryitem.h"
#include "grskillset.h"

#include <cstdio>

BK_LINK_HOOK(kedestroywallskills)

BK_IMPLEMENT_CLASS(DestroyWallMSState, BkRoot)

namespace {

// The walk to the object.
constexpr float kWalkSpeed = 500.0f;
constexpr const char* kWalkAnim = "ID_VAREK_USTR_STATIC_WALK_ANM";
// The item drawn for the destroy animation.
constexpr const char* kDrawnItem = "Vexel";

constexpr BkInt32 kFirstPhase = 1;
constexpr BkInt32 kDonePhase = 5;

// The skill run in each of phases 1 to 4.
constexpr const char* kPhaseSkills[4] = {
    "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM",
    "MS_NORMAL_CHANGE_KNOWN_WEAPON",
    "MS_PLAYANIM",
    "MS_NORMAL_CHANGE_KNOWN_WEAPON",
};

}  // namespace

void DestroyWallMSState::PostCreate()
{
    m_savedWeapon = BkRef();
    m_target = BkRef();
    m_phase = 0;
    for (GrMSState*& delegate : m_delegates)
        delegate = nullptr;
    const GrSkillParameters* p = KeParameters(this);
    m_destroyAnimName = p ? p->strings[0] : BkString();
    m_brokenName.clear();
}

void DestroyWallMSState::SetTarget(BkRoot* object)
{
    m_target = BkRef(object && BkIsKindOf<KeDestructiveDecoration>(object) ? object : nullptr);
}

void DestroyWallMSState::Start()
{
    // The phases' own set-ups write the slots (and raise the changed bit) for
    // their skills: once entered, what the slots hold is no longer the
    // script's target and name.
    if (m_phase != 0)
        return;
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    SetTarget(p->values[3].object.Get());
    m_brokenName = p->strings[0];
}

void DestroyWallMSState::BeginPhase(BkInt32 phase)
{
    GrActor* actor = GetActor();
    GrSkillSet* set = GetSkillSet();
    for (; phase < kDonePhase; ++phase) {
        GrMSState* delegate = set ? set->FindSkill(kPhaseSkills[phase - 1]) : nullptr;
        if (!delegate) {
            std::printf("MS_DESTROY_WALL: no %s, phase %d skipped\n", kPhaseSkills[phase - 1], int(phase));
            continue;
        }
        switch (phase) {
        case 1:
            SetSkillFloat0(actor, kWalkSpeed);
            SetSkillString0(actor, BkString(kWalkAnim));
            SetSkillString1(actor, m_destroyAnimName);
            SetSkillValue3(actor, m_target.Get());
            break;
        case 2: {
            auto* hero = BkCast<GrHeroActor>(actor);
            m_savedWeapon = BkRef(hero ? hero->GetCurrentItem() : nullptr);
            auto* varek = BkCast<VarekSolvane>(actor);
            KeEquipment* equipment = varek ? varek->GetEquipment() : nullptr;
            GrInventoryItem* item = equipment ? equipment->SelectByName(BkString(kDrawnItem)) : nullptr;
            SetSkillValue3(actor, static_cast<BkRoot*>(item));
            break;
        }
        case 3: SetSkillString0(actor, m_destroyAnimName); break;
        case 4: SetSkillValue3(actor, m_savedWeapon.Get()); break;
        default: break;
        }
        m_phase = phase;
        m_delegates[phase - 1] = delegate;
        delegate->Start();
        delegate->Enter();
        return;
    }
    m_phase = kDonePhase;
}

void DestroyWallMSState::Enter()
{
    m_phase = 0;
    for (GrMSState*& delegate : m_delegates)
        delegate = nullptr;
    BeginPhase(kFirstPhase);
    m_firstListener.Subscribe();
    m_secondListener.Subscribe();
    m_thirdListener.Subscribe();
}

BkInt32 DestroyWallMSState::Update()
{
    if (m_phase >= kFirstPhase && m_phase < kDonePhase) {
        GrMSState* delegate = m_delegates[m_phase - 1];
        if (delegate->Update())
            return 1;  // the delegate set the status bits
        // Succeeded or failed alike: on to the next phase.
        delegate->Leave();
        m_delegates[m_phase - 1] = nullptr;
        // The weapon of before is back. A hand that held nothing before
        // holds nothing again: the change takes no weapon when given none,
        // so the drawn Vexel is put away here.
        if (m_phase == 4 && !m_savedWeapon.Get()) {
            auto* hero = BkCast<GrHeroActor>(GetActor());
            if (hero && hero->GetCurrentItem())
                hero->SelectItem(nullptr);
        }
        BeginPhase(m_phase + 1);
        return 1;
    }
    if (m_phase == kDonePhase)
        return Succeeded();
    return 1;
}

void DestroyWallMSState::Leave()
{
    // A phase still running is left with the skill.
    if (m_phase >= kFirstPhase && m_phase < kDonePhase) {
        if (GrMSState* delegate = m_delegates[m_phase - 1])
            delegate->Leave();
    }
    m_firstListener.Unsubscribe();
    m_secondListener.Unsubscribe();
    m_thirdListener.Unsubscribe();
    m_savedWeapon = BkRef();
    m_target = BkRef();
    m_phase = 0;
    for (GrMSState*& delegate : m_delegates)
        delegate = nullptr;
}

void DestroyWallMSState::BreakTarget()
{
    auto* target = BkCast<KeDestructiveDecoration>(m_target.Get());
    if (!target)
        return;
    target->ReplaceModel(m_brokenName.c_str());
}

void DestroyWallMSState::OnEvent(const RdVantrelFirstEvent&) { std::printf("1st\n"); }

void DestroyWallMSState::OnEvent(const RdVantrelSecondEvent&) { BreakTarget(); }

void DestroyWallMSState::OnEvent(const RdVantrelThirdEvent&) { std::printf("3rd\n"); }
