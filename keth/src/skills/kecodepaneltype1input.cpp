// The keypad input skill, the code it shares with the grid's, and the script
// function that gives it the panel and its valid codes.
#include "skills/kecodepanelinput.h"

#include "actors/kesmallactors.h"

#include "bklink.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>

// Runs a code panel as an actor's skill, from the script call to the written code state. A script
// function finds the skill on the actor, puts the resource ID in string slot 0 and stores the
// codes in the skill; Start then loads the panel and passes the codes on, Enter shows it, Update
// plays it to its end and Leave lets it go. The script call must therefore come before Start. The
// grid skill inherits this sequence, and its script function is registered here too.
BK_LINK_HOOK(kecodepaneltype1input)

BK_IMPLEMENT_CLASS(KeCodePanelType1InputMSState, BkRoot)

KeCodePanelType1InputMSState::~KeCodePanelType1InputMSState() { ReleaseResource(); }

void KeCodePanelType1InputMSState::ReleaseResource()
{
    // The last reference hides and unloads the panel.
    if (m_resource)
        BkRefCounted::Release(m_resource);
    // Clearing the pointer lets this run repeatedly: Start, Leave and the destructor all call it,
    // and a second Release would give up a reference the skill no longer holds.
    m_resource = nullptr;
}

void KeCodePanelType1InputMSState::PostCreate() { m_resource = nullptr; }

BkInt32 KeCodePanelType1InputMSState::IsCompatible(GrActor* actor)
{
    return BkIsKindOf<KeCodePanelActor>(actor) ? 1 : 0;
}

void KeCodePanelType1InputMSState::Start()
{
    GrSkillSet* set = GetSkillSet();
    ResourceManager* resources = ResourceManager::Instance();
    if (!set || !resources)
        return;
    // A panel left from an earlier Start is given up first; if the load below fails, the pointer
    // stays null and Update reports failure.
    ReleaseResource();
    const BkString id = set->m_parameters.strings[0];
    BkRoot* loaded = resources->GetLoadedResource(id.c_str());
    if (!loaded)
        return;
    auto* resource = BkCast<KeCodePanelResource>(loaded);
    if (!resource) {
        // Another kind of resource under that ID is no panel.
        delete loaded;
        return;
    }
    BkRefCounted::AddRef(resource);
    m_resource = resource;
    // The call is virtual, so the grid skill hands over its single code here instead of the list.
    AddValidCodesToPanel();
}

void KeCodePanelType1InputMSState::AddValidCodesToPanel()
{
    if (m_validCodes.empty())
        std::printf("KE Warning: no valid code specified for this code panel\n");
    KeCodePanel* panel = m_resource ? m_resource->GetPanel() : nullptr;
    if (!panel)
        return;
    for (const KeCodeType1& code : m_validCodes)
        panel->AddValidCode(code);
}

void KeCodePanelType1InputMSState::Enter()
{
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    // Without a camera nothing is shown, but the panel stays held and Update still steps it.
    if (m_resource && camera)
        m_resource->Show(camera);
}

void KeCodePanelType1InputMSState::Leave()
{
    // The script function only appends, so codes kept here would reach the next panel along with
    // its own.
    m_validCodes.clear();
    ReleaseResource();
}

void KeCodePanelType1InputMSState::SetCodeState(BkInt32 state)
{
    if (auto* actor = BkCast<KeCodePanelActor>(GetActor()))
        actor->SetCodeState(state);
}

BkInt32 KeCodePanelType1InputMSState::Update()
{
    if (!m_resource)
        return Failed(0);
    if (m_resource->Update() != 0)
        return Running();
    // The result is read while the resource is still held, since Leave drops it. A resource
    // without a panel writes -1.
    SetCodeState(m_resource->GetPanel() ? m_resource->GetPanel()->m_result : -1);
    return Succeeded();
}

namespace {

// The skill of the name on the actor that the script object stands for, when
// it is of class Skill; else TypeError.
template <class Skill>
Skill* CodePanelSkill(PyObject* object, const char* resourceId, const char* skillName)
{
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    GrSkillSet* set = actor->GetSkillSet();
    Skill* skill = set ? BkCast<Skill>(set->FindSkill(skillName)) : nullptr;
    if (!skill) {
        PyErr_SetString(PyExc_TypeError, "KeCodePanelInput : invalid argument");
        return nullptr;
    }
    set->m_parameters.strings[0] = resourceId;
    set->m_status |= MS_PARAMETERS_CHANGED;
    return skill;
}

PyObject* KeCodePanelType1Input(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* resourceId = nullptr;
    int count = 0;
    PyObject* codes = nullptr;
    if (!PyArg_ParseTuple(args, "OsiO:KeCodePanelInput", &object, &resourceId, &count, &codes))
        return nullptr;
    auto* skill =
        CodePanelSkill<KeCodePanelType1InputMSState>(object, resourceId, "MS_CODEPANEL_TYPE1_INPUT");
    if (!skill)
        return nullptr;
    // The count decides how many codes are read: 2 with a tuple of three takes the first two,
    // while 3 with a tuple of two raises IndexError at index 2.
    for (int i = 0; i < count; ++i) {
        PyObject* item = PyTuple_Check(codes) && i < PyTuple_Size(codes) ? PyTuple_GetItem(codes, i) : nullptr;
        if (!item) {
            PyErr_SetString(PyExc_IndexError, "KeCodePanelInput : invalid argument");
            return nullptr;
        }
        int k[5];
        if (!PyArg_ParseTuple(item, "iiiii:KeCodePanelType1InputCode", &k[0], &k[1], &k[2], &k[3], &k[4]))
            return nullptr;
        skill->m_validCodes.emplace_back(k[0], k[1], k[2], k[3], k[4]);
    }
    Py_RETURN_NONE;
}

PyObject* KeCodePanelType2Input(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* resourceId = nullptr;
    PyObject* code = nullptr;
    if (!PyArg_ParseTuple(args, "OsO:KeCodePanelInput2", &object, &resourceId, &code))
        return nullptr;
    auto* skill =
        CodePanelSkill<KeCodePanelType2InputMSState>(object, resourceId, "MS_CODEPANEL_TYPE2_INPUT");
    if (!skill)
        return nullptr;
    int v[20];
    // Exactly twenty integers are required: a tuple of nineteen fails here, before the skill's
    // stored code is touched.
    if (!PyArg_ParseTuple(code, "iiiiiiiiiiiiiiiiiiii:KeCodePanelType2InputCode", &v[0], &v[1], &v[2], &v[3],
                          &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
                          &v[15], &v[16], &v[17], &v[18], &v[19]))
        return nullptr;
    skill->m_validCode.Assign(KeCodeType2(std::vector<BkInt32>(v, v + 20)));
    Py_RETURN_NONE;
}

}  // namespace

// The script function finds the skill by this same string, so a change to one must be made to
// both.
GR_REGISTER_SKILL(KeCodePanelType1InputMSState, MS_CODEPANEL_TYPE1_INPUT_ID, "MS_CODEPANEL_TYPE1_INPUT")
GR_REGISTER_SPY_FUNCTION(KeCodePanelType1Input, "KeCodePanelType1Input",
                         "(Self, codepanel RID, number of valid codes, (valid code) )")
GR_REGISTER_SPY_FUNCTION(KeCodePanelType2Input, "KeCodePanelType2Input", "(Self, codepanel RID, valid code)")
