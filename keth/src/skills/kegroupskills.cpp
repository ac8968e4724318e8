// The group scenes: MS_PLAY_ANIM_GROUP (several animated actors play one
// scene from one reference placement, led by a camera), MS_GROUP_NEUTRALISATION
// (the same scene as a takedown: input cut, the knife's trail drawn long, the
// camera framing the members), and their script functions PlayAnimGroup and
// GroupNeutralise.
//
// A scene is copied into the group's skill when the script function is
// called: the members as checked references, the animation names as strings.
// Two groups prepared before either steps keep their own scenes, and a member
// that dies before the scene starts is left out with its animation.
#include "kegroupneutralisation.h"
#include "kegroupplayanim.h"
#include "ketransportandplayanim.h"

#include "bklink.h"
#include "grcamera.h"
#include "grheroactor.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "hero/keherostateids.h"
#include "camera/kecamerastateids.h"
#include "hero/vareksolvane.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "skills/keskillanims.h"
#include "weapons/ktweaponskarn.h"
#include "w3dnode.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <utility>

BK_LINK_HOOK(kegroupskills)

namespace {

// The knife's trail while a takedown plays: long.
constexpr BkInt32 kTakedownTrailMode = 2;

kit::Matrix WorldMatrixOf(GrActor* actor)
{
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    return frame ? *frame->GetLTM() : kit::MatrixIdentityValue();
}

VarekSolvane* SceneHero()
{
    GrSpy* spy = GrSpy::GetInstance();
    return spy ? BkCast<VarekSolvane>(spy->GetHero()) : nullptr;
}

GrGroupAnimActor* GroupOf(const GrMSState* skill) { return BkCast<GrGroupAnimActor>(skill->GetActor()); }

// The scene tuple of PlayAnimGroup and GroupNeutralise: (group actor, N,
// ((camera, name), (member 1, animation 1) ... (member N, animation N)),
// blend). On success the scene is copied into the group's skill of that
// name and the group's parameter block written; on any error the script
// gets the exception and nothing is written or copied.
PyObject* PrepareScene(PyObject* args, const char* format, const char* function, const char* skillName,
                       bool skipStill)
{
    PyObject *groupObject, *scene;
    int count = 0;
    float blend = 0.0f;
    if (!PyArg_ParseTuple(args, format, &groupObject, &count, &scene, &blend))
        return nullptr;
    GrActor* actor = GrActorArgument(groupObject);
    if (!actor)
        return nullptr;
    auto* group = BkCast<GrGroupAnimActor>(actor);
    if (!group) {
        PyErr_Format(PyExc_TypeError, "%s : the actor is not a group", function);
        return nullptr;
    }
    GrSkillSet* set = group->GetSkillSet();
    auto* skill = dynamic_cast<GroupPlayAnimSkill*>(set ? set->FindSkill(skillName) : nullptr);
    if (!skill) {
        PyErr_Format(PyExc_TypeError, "%s : the group has no %s skill", function, skillName);
        return nullptr;
    }
    if (count < 0) {
        PyErr_Format(PyExc_ValueError, "%s : the member count must not be negative", function);
        return nullptr;
    }
    if (!PyTuple_Check(scene)) {
        PyErr_Format(PyExc_TypeError, "%s : the scene must be a tuple", function);
        return nullptr;
    }
    GrCamera* camera = nullptr;
    std::vector<BkRef> members;
    std::vector<BkString> names;
    for (int i = 0; i <= count; ++i) {
        if (i >= PyTuple_GET_SIZE(scene)) {
            PyErr_Format(PyExc_IndexError, "%s : the scene has no entry %d", function, i);
            return nullptr;
        }
        PyObject* entry = PyTuple_GET_ITEM(scene, i);
        if (!PyTuple_Check(entry)) {
            PyErr_Format(PyExc_TypeError, "%s : entry %d must be an (actor, animation) tuple", function, i);
            return nullptr;
        }
        PyObject* object;
        const char* name;
        if (!PyArg_ParseTuple(entry, "Os:PlayAnimGroupGetActorAndAnimationIteration", &object, &name))
            return nullptr;
        GrActor* entryActor = GrActorOfScriptObject(object);
        if (i == 0) {
            // The camera leads the group; any other first entry leads nothing.
            camera = BkCast<GrCamera>(entryActor);
            continue;
        }
        // Members and names go by position: an entry that cannot play would
        // give its animation to the next member. A takedown leaves it out
        // with its animation; a scene refuses it.
        if (!BkCast<GrAnimActor>(entryActor) && skipStill)
            continue;
        if (!BkCast<GrAnimActor>(entryActor)) {
            PyErr_Format(PyExc_TypeError, "%s : entry %d is not an animated actor", function, i);
            return nullptr;
        }
        // An actor plays one part: named again, it would leave its first
        // part unplayed and be stepped twice a frame. A takedown keeps its
        // first part; a scene refuses the entry.
        const bool named = std::any_of(members.begin(), members.end(),
                                       [entryActor](BkRef& m) { return m.Get() == entryActor; });
        if (named && skipStill)
            continue;
        if (named) {
            PyErr_Format(PyExc_ValueError, "%s : entry %d names an actor already in the scene", function, i);
            return nullptr;
        }
        members.emplace_back(entryActor);
        names.emplace_back(name);
    }
    const intptr_t kept = intptr_t(names.size());
    skill->Prepare(std::move(members), std::move(names));
    SetSkillValue5(group, static_cast<BkRoot*>(group));
    SetSkillValue2(group, kept);
    SetSkillFloat0(group, blend);
    SetSkillValue6(group, static_cast<BkRoot*>(camera));
    Py_RETURN_NONE;
}

PyObject* PlayAnimGroup(PyObject*, PyObject* args)
{
    return PrepareScene(args, "OiOf:PlayAnimGroup", "PlayAnimGroup", GroupPlayAnimSkill::kName, false);
}

PyObject* GroupNeutralise(PyObject*, PyObject* args)
{
    return PrepareScene(args, "OiOf:GroupNeutralise", "GroupNeutralise", GroupNeutralisationSkill::kName, true);
}

const bool g_queued = GrSkillRegistry::Queue([]() -> BkInt32 {
    const char* const doc = "(tuple) Play on N actors, N differents anims";
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    registry->RegisterSpyFunction(PlayAnimGroup, "PlayAnimGroup", doc, "keth/src/skills/kegroupskills.cpp", __LINE__);
    registry->RegisterSpyFunction(GroupNeutralise, "GroupNeutralise", doc, "keth/src/skills/kegroupskills.cpp",
                                  __LINE__);
    return 1;
});

}  // namespace

// ---- MS_PLAY_ANIM_GROUP

void GroupPlayAnimSkill::Prepare(std::vector<BkRef> members, std::vector<BkString> names)
{
    m_pendingMembers = std::move(members);
    m_pendingNames = std::move(names);
    m_prepared = 1;
}

BkInt32 GroupPlayAnimSkill::GetActorPosition(kit::V3d* out)
{
    GrGroupAnimActor* group = GroupOf(this);
    if (!group || group->GetMembers().empty())
        return 0;
    kit::V3d sum{0.0f, 0.0f, 0.0f};
    for (GrActor* member : group->GetMembers())
        sum = sum + KeWorldPosition(member);
    *out = sum * (1.0f / float(group->GetMembers().size()));
    return 1;
}

BkInt32 GroupPlayAnimSkill::GetActorOrientation(kit::V3d* out)
{
    GrGroupAnimActor* group = GroupOf(this);
    if (!group || group->GetMembers().size() < 2)
        return 0;
    kit::V3d d;
    const kit::V3d v = KeWorldPosition(group->GetMembers()[0]) - KeWorldPosition(group->GetMembers()[1]);
    if (!(kit::V3dNormalize(&d, v) > 0.0f))
        return 0;
    *out = d;
    return 1;
}

void GroupPlayAnimSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    GrGroupAnimActor* group = GroupOf(this);
    // Parameters written by anything but a scene call change nothing: the
    // scene in play goes on.
    if (!p || !group || !m_prepared)
        return;
    // A scene given while another plays: the one playing ends as if the
    // skill were left (its members let go, the hero's state and the input
    // given back), and the new one is entered in its place. Otherwise the
    // step after this Start would only update a scene nobody entered.
    const bool replacing = m_entered != 0;
    if (replacing)
        Leave();
    m_prepared = 0;
    std::vector<BkRef> members;
    std::vector<BkString> names;
    members.swap(m_pendingMembers);
    names.swap(m_pendingNames);
    m_blend = KeBlendSeconds(p->numbers[0].real);
    group->ClearMembers();
    m_names.clear();
    m_playing.clear();
    for (size_t i = 0; i < members.size() && i < names.size(); ++i)
        if (GrActor* member = BkCast<GrAnimActor>(members[i].Get())) {
            group->AddMember(member);
            m_names.push_back(names[i]);
        }
    m_count = BkInt32(m_names.size());
    if (VarekSolvane* hero = SceneHero())
        hero->EnableShadow(0);
    // The camera leads the group (the scheduler leaves it alone meanwhile);
    // without one the group has no leader.
    BkRef leader = p->values[6].object;
    if (GrCamera* camera = BkCast<GrCamera>(leader.Get()))
        group->SetLeader(camera);
    else
        group->ClearLeader();
    if (replacing)
        Enter();
}

void GroupPlayAnimSkill::Enter()
{
    GrGroupAnimActor* group = GroupOf(this);
    if (!group)
        return;
    m_entered = 1;
    const std::vector<GrActor*> members = group->GetMembers();
    const size_t count = std::min(members.size(), m_names.size());
    m_playing.assign(count, 0);
    // A member still in the transport of an earlier scene leaves it first
    // (which puts it back where that scene found it): leaving later would
    // drop the target given below, and the reference would be taken from a
    // placement the member is about to leave.
    for (size_t i = 0; i < count; ++i) {
        GrSkillSet* set = members[i]->GetSkillSet();
        if (set && set->GetCurrent() && set->GetCurrent()->GetName() == TransportAndPlayAnimSkill::kName)
            set->ChangeSkill(MS_DO_NOTHING);
    }
    if (count > 0) {
        // R: where the first member stands relative to its animation's
        // placement. An animation the library cannot give has no placement.
        kit::Matrix inverse0 = kit::MatrixIdentityValue();
        if (RdAnim* a0 = KeLibraryAnimation(m_names[0]))
            inverse0 = a0->GetInverseRootTransform();
        kit::MatrixMultiply(&m_reference, inverse0, WorldMatrixOf(members[0]));
        if (!kit::MatrixInvert(&m_inverseReference, m_reference))
            m_inverseReference = kit::MatrixIdentityValue();
    }
    for (size_t i = 0; i < count; ++i) {
        GrSkillSet* set = members[i]->GetSkillSet();
        auto* transport = dynamic_cast<TransportAndPlayAnimSkill*>(set ? set->FindSkill("MS_TRANSPORTANDPLAYANIM")
                                                                       : nullptr);
        // A member that cannot be carried sits the scene out.
        if (!transport)
            continue;
        kit::Matrix target = WorldMatrixOf(members[i]);
        if (RdAnim* anim = KeLibraryAnimation(m_names[i]))
            kit::MatrixMultiply(&target, anim->GetRootTransform(), m_reference);
        transport->SetTarget(target);
        m_playing[i] = 1;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!m_playing[i])
            continue;
        GrActor* member = members[i];
        GrSkillSet* set = member->GetSkillSet();
        SetSkillString0(member, m_names[i]);
        if (RdAnimController* controller = member->GetAnimController())
            controller->RampDownAll(m_blend);
        SetSkillFloat0(member, m_blend);
        set->ChangeSkill(TransportAndPlayAnimSkill::kName);
    }
    OnMembersPlaced();
}

BkInt32 GroupPlayAnimSkill::Update()
{
    GrGroupAnimActor* group = GroupOf(this);
    if (!group)
        return Running();
    const std::vector<GrActor*> members = group->GetMembers();
    BkInt32 ended = 0;
    for (size_t i = 0; i < members.size() && i < m_playing.size(); ++i) {
        if (!m_playing[i])
            continue;
        GrSkillSet* set = members[i]->GetSkillSet();
        GrMSState* current = set ? set->GetCurrent() : nullptr;
        if (current && !current->Update())
            ended = 1;
    }
    return ended ? Succeeded() : Running();
}

void GroupPlayAnimSkill::Leave()
{
    if (VarekSolvane* hero = SceneHero())
        hero->EnableShadow(1);
    GrGroupAnimActor* group = GroupOf(this);
    if (group) {
        for (GrActor* member : group->GetMembers())
            if (auto* hero = BkCast<GrHeroActor>(member))
                if (GrHeroStateMachine* machine = hero->GetStateMachine()) {
                    // A hero killed during the scene stays dead: his death
                    // state is never left.
                    GrState* state = machine->GetCurrentState();
                    if (!state || state->GetId() != HEROSTATE_DIE)
                        machine->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
                }
        group->ClearMembers();
        group->ClearLeader();
    }
    m_names.clear();
    m_playing.clear();
    m_count = 0;
    m_entered = 0;
}

// ---- MS_GROUP_NEUTRALISATION

void GroupNeutralisationSkill::Enter()
{
    m_inputHold.Take();
    GroupPlayAnimSkill::Enter();
    GrSpy* spy = GrSpy::GetInstance();
    if (KtWeaponSkarn* knife = KtGetHeldSkarn(spy ? spy->GetHero() : nullptr)) {
        savedTrailMode = knife->GetTrailMode();
        m_trailKnife.Assign(knife);
        knife->SetTrailMode(kTakedownTrailMode);
    }
}

void GroupNeutralisationSkill::Leave()
{
    // The knife whose trail the takedown lengthened gets its own mode back
    // (a hero without the knife in hand was left untouched).
    if (auto* knife = BkCast<KtWeaponSkarn>(m_trailKnife.Get()))
        knife->SetTrailMode(savedTrailMode);
    m_trailKnife.Release();
    GrGroupAnimActor* group = GroupOf(this);
    if (auto* camera = BkCast<GrCamera>(group ? group->GetLeader() : nullptr))
        if (GrCameraStateMachine* machine = camera->GetStateMachine())
            machine->SetState(CAMERASTATE_INIT_FOLLOW);
    GroupPlayAnimSkill::Leave();
    m_inputHold.Release();
}

void GroupNeutralisationSkill::OnMembersPlaced()
{
    GrGroupAnimActor* group = GroupOf(this);
    auto* camera = BkCast<GrCamera>(group ? group->GetLeader() : nullptr);
    GrSkillSet* set = camera ? camera->GetSkillSet() : nullptr;
    kit::V3d position;
    // The neutralisation camera is a skill of the camera's own: a camera
    // without it frames nothing and stays where it is.
    if (!set || !set->FindSkill("MS_CAMERA_NEUTRALIZE") || !GetActorPosition(&position))
        return;
    // One member has no second to face from: its own facing is used.
    kit::V3d orientation;
    if (!GetActorOrientation(&orientation))
        orientation = KeForward(group->GetMembers()[0]);
    const float p[3] = {position.x, position.y, position.z};
    const float o[3] = {orientation.x, orientation.y, orientation.z};
    SetSkillVector0(camera, p);
    SetSkillVector1(camera, o);
    set->ChangeSkill("MS_CAMERA_NEUTRALIZE");
}
