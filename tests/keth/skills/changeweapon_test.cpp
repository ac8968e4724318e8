// The weapon change skills: when the weapon switches and the change ends,
// what they take, and the skills that step a locomotion skill and the change
// side by side.
#include "skillworld.h"

#include "gamebindings.h"

#include "herostandin.h"
#include "recordingskill.h"

#include "kecollisionnormalmovechangeweapon.h"
#include "kecollisionnormalrotatechangeweapon.h"
#include "kenormalchangeknownweapon.h"
#include "kenormalchangenextweapon.h"
#include "kenormalchangeweapon.h"
#include "kenormalwaitchangeweapon.h"

#include "grinventoryitem.h"
#include "hero/keheropredicates.h"

#include "bkcontrolermanager.h"

#include <string>
#include <vector>

namespace {

// A hero that records the weapons it is asked to take.
class ChangingHero : public stagetest::StandInHero {
public:
    BkInt32 SelectWeapon(const char* name) override
    {
        taken.push_back(std::string("name:") + name);
        return 1;
    }
    BkInt32 SelectItem(GrInventoryItem* item) override
    {
        taken.push_back(item ? "item" : "null item");
        return 1;
    }
    std::vector<std::string> taken;
};

struct ChangeWeapon : skillworld::SkillWorld {
    void Add(const char* actor, const char* skill, const char* configuration = "()")
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
};

}  // namespace

TEST_F(ChangeWeapon, TheUnitsRegisterTheirSkillsAndFunctions)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_NORMAL_CHANGE_WEAPON", "2058"},
        {"skills.MS_NORMAL_CHANGE_KNOWN_WEAPON", "12064"},
        {"skills.MS_NORMAL_CHANGE_NEXT_WEAPON", "2060"},
        {"skills.MS_NORMAL_WAIT_CHANGE_WEAPON", "2053"},
        {"skills.MS_COLLISION_NORMAL_MOVE_CHANGE_WEAPON", "2309"},
        {"skills.MS_COLLISION_NORMAL_ROTATE_CHANGE_WEAPON", "2310"},
        {"skills.NormalChangeWeapon.__doc__", "'This function is not documented'"},
        {"skills.CollisionNormalRotateChangeWeapon.__doc__", "'This function is not documented'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    GrActor* w = Character("w", {0, 0, 0});
    // The move composite's parser keeps its own name in its messages.
    EXPECT_EQ(ErrorOf("skills.CollisionNormalMoveChangeWeapon(w, 1, 0, 0, 100, 100)"),
              "TypeError: CollisionNormalChangeMoveWeapon() takes exactly 7 arguments (6 given)");
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(w, skills.MS_NORMAL_CHANGE_WEAPON, ())"),
              "TypeError: NormalChangeWeaponInit() takes exactly 1 argument (0 given)");
    Script("skills.NormalWaitChangeWeapon(w, 2.5, 7)\n"
           "skills.CollisionNormalMoveChangeWeapon(w, 0, 0, 1, 150, 300, 9)\n");
    EXPECT_FLOAT_EQ(SetOf(w)->m_parameters.numbers[0].real, 150.0f);
    EXPECT_FLOAT_EQ(SetOf(w)->m_parameters.numbers[1].real, 300.0f);
    EXPECT_FLOAT_EQ(SetOf(w)->m_parameters.vectors[0][2], 1.0f);
    EXPECT_EQ(SetOf(w)->m_parameters.values[0].word, 9);
}

// Without the change animation in the library the change ends at the switch,
// so the weapon still changes; stepped on, it changes again a quarter of a
// second after each success.
TEST_F(ChangeWeapon, TheWeaponSwitchesAQuarterOfASecondInEvenWithoutTheAnimation)
{
    auto* hero = Character<ChangingHero>("h", {0, 0, 0});
    Add("h", "MS_NORMAL_CHANGE_NEXT_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
    const struct {
        float seconds;
        BkInt32 result;
        size_t taken;
    } steps[] = {
        {0.0f, 1, 0},   // entered: running, nothing taken yet
        {0.2f, 1, 0},   // 0.2 s in
        {0.05f, 0, 1},  // 0.25 s: the switch, and the end
        {0.2f, 1, 1},   // re-armed from the success
        {0.05f, 0, 2},  // changes again
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_NEXT_WEAPON", steps[k].seconds), steps[k].result) << k;
        EXPECT_EQ(hero->taken.size(), steps[k].taken) << k;
    }
    EXPECT_EQ(hero->taken, (std::vector<std::string>{"name:", "name:"})) << "the next usable weapon";
    EXPECT_EQ(SetOf(hero)->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
}

TEST_F(ChangeWeapon, AnActorThatIsNoHeroTakesNothingAndANullItemIsNotTaken)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_CHANGE_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
    EXPECT_EQ(Step(w, "MS_NORMAL_CHANGE_WEAPON"), 1);
    EXPECT_EQ(Step(w, "MS_NORMAL_CHANGE_WEAPON", 0.3f), 0) << "times out all the same";

    // Without the bound command at Enter the name keeps its value: empty at
    // first, the next usable weapon.
    auto* hero = Character<ChangingHero>("h", {0, 0, 0});
    Add("h", "MS_NORMAL_CHANGE_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
    EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_WEAPON"), 1);
    EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_WEAPON", 0.3f), 0);
    EXPECT_EQ(hero->taken, (std::vector<std::string>{"name:"}));
    hero->taken.clear();

    Add("h", "MS_NORMAL_CHANGE_KNOWN_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
    EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_KNOWN_WEAPON"), 1);
    EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_KNOWN_WEAPON", 0.3f), 0);
    EXPECT_TRUE(hero->taken.empty()) << "value slot 3 held no item";

    // A plain object in value slot 3 is no item either.
    skilltest::FrameNode* notAnItem = skilltest::FrameNode::Create();
    BkRefCounted::AddRef(notAnItem);
    SetOf(hero)->m_parameters.values[3].object.Assign(notAnItem);
    SetOf(hero)->m_status |= MS_PARAMETERS_CHANGED;
    EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_KNOWN_WEAPON", 0.3f), 0);
    EXPECT_TRUE(hero->taken.empty());
    SetOf(hero)->m_parameters.values[3].object.Release();
    BkRefCounted::Release(notAnItem);
}

TEST_F(ChangeWeapon, TheCompositesStepBothPartsAndFailWithoutOne)
{
    struct Case {
        const char* composite;
        const char* locomotion;
    } cases[] = {
        {"MS_NORMAL_WAIT_CHANGE_WEAPON", "MS_NORMAL_WAIT_WEAPON"},
        {"MS_COLLISION_NORMAL_MOVE_CHANGE_WEAPON", "MS_COLLISION_NORMAL_MOVE_WEAPON"},
        {"MS_COLLISION_NORMAL_ROTATE_CHANGE_WEAPON", "MS_COLLISION_NORMAL_ROTATE_WEAPON"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "a" + std::to_string(n++);
        GrActor* actor = Character(name.c_str(), {0, 0, 0});
        Add(name.c_str(), c.composite);
        // Without its parts the composite fails at once.
        EXPECT_EQ(Step(actor, c.composite), 0) << c.composite;
        EXPECT_EQ(SetOf(actor)->m_status & MS_FAILED, BkUInt32(MS_FAILED)) << c.composite;

        auto* move = herotest::RecordingSkill::InsertInto(actor, c.locomotion);
        EXPECT_EQ(Step(actor, c.composite), 0) << "still without the change part";
        Add(name.c_str(), "MS_NORMAL_CHANGE_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
        Step(actor, "MS_DO_NOTHING");
        move->calls.clear();
        SetOf(actor)->m_status |= MS_PARAMETERS_CHANGED;  // as a script function call does
        EXPECT_EQ(Step(actor, c.composite), 1) << c.composite;
        EXPECT_EQ(move->calls, (std::vector<std::string>{"Start", "Enter", "Update"})) << c.composite;
        // The locomotion part ends first: the composite ends on that step
        // with both parts' bits.
        move->outcome = herotest::RecordingSkill::Outcome::Succeeded;
        EXPECT_EQ(Step(actor, c.composite, 0.1f), 0) << c.composite;
        EXPECT_EQ(SetOf(actor)->m_status & (MS_RUNNING | MS_SUCCEEDED), BkUInt32(MS_RUNNING | MS_SUCCEEDED))
            << c.composite;
        EXPECT_EQ(SetOf(actor)->m_status & MS_FAILED, 0u) << c.composite;
        // Leaving the composite leaves both parts.
        Step(actor, "MS_DO_NOTHING");
        EXPECT_EQ(move->calls.back(), "Leave") << c.composite;
    }
}

// With the bound "CHANGE_WEAPON" command active as it is entered, the change
// asks for the next of the two weapon names; without it the name is kept.
TEST_F(ChangeWeapon, TheBoundKeyAlternatesTheTwoNamesAndWithoutItTheNameIsKept)
{
    ASSERT_TRUE(frontendtest::GameBindings::Load());
    KeHeroResetControlState();
    auto* hero = Character<ChangingHero>("h", {0, 0, 0});
    Add("h", "MS_NORMAL_CHANGE_WEAPON", "('ID_NO_SUCH_CHANGE_ANM',)");
    const struct {
        bool key;
        const char* taken;
    } changes[] = {
        {true, "name:Skarn"},
        {true, "name:Vexel"},
        {false, "name:Vexel"},
        {true, "name:Skarn"},
    };
    for (const auto& c : changes) {
        if (c.key) {
            frontendtest::GameBindings::Press("VK_C");
            BkControlerManager::Instance()->Update();
        }
        EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_WEAPON"), 1);
        if (c.key)
            frontendtest::GameBindings::Release("VK_C");
        EXPECT_EQ(Step(hero, "MS_NORMAL_CHANGE_WEAPON", 0.3f), 0);
        ASSERT_FALSE(hero->taken.empty());
        EXPECT_EQ(hero->taken.back(), c.taken);
        Step(hero, "MS_DO_NOTHING");
    }
    KeHeroResetControlState();
}
