// The five generic skill functions of the script module `skills`: a level
// script gives an actor a skill by id, runs it one step at a time and reads
// the state of the actor's skill set. They follow the `scenaric` module's
// rules (actor arguments, TypeError texts) and register with the skill
// registry at start-up like every other spy function.
#include "script/kescenaric.h"

#include "bklink.h"
#include "gractor.h"
#include "grmsstate.h"
#include "grskillregistry.h"
#include "grskillset.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <string>

BK_LINK_HOOK(kescenaricskills)

namespace {

// Reports of invalid skill requests left before one silences its set; never reset.
BkInt32 g_reportsLeft = 10;

// The skill set of an actor argument; null with TypeError set.
GrSkillSet* SkillSetOf(PyObject* object, const char* function)
{
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    GrSkillSet* set = actor->GetSkillSet();
    if (!set)
        PyErr_Format(PyExc_TypeError, "%s : the actor has no skill set", function);
    return set;
}

// Parses (actor) and gives its skill set; null with the error set.
GrSkillSet* ParseSkillSet(PyObject* args, const char* format, const char* function)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    return SkillSetOf(object, function);
}

PyObject* NewAddSkill(PyObject*, PyObject* args)
{
    PyObject *object, *configuration;
    int id;
    if (!PyArg_ParseTuple(args, "OiO:NewAddSkill", &object, &id, &configuration))
        return nullptr;
    GrSkillSet* set = SkillSetOf(object, "NewAddSkill");
    if (!set)
        return nullptr;
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    const BkString* name = registry->GetSkillNameById(BkUInt32(id));
    if (name && set->FindSkill(*name))
        return KeScriptTypeError("ERROR :Trying to register 2 times the same skill");
    GrMSState* skill = registry->CreateSkill(BkUInt32(id), set->GetOwner(), configuration);
    if (!skill) {
        // The registry or the skill's set-up said why on the console.
        if (!PyErr_Occurred())
            KeScriptTypeError("NewAddSkill failed");
        return nullptr;
    }
    set->InsertSkill(skill);
    return KeScriptNone();
}

PyObject* LoopSkill(PyObject*, PyObject* args)
{
    PyObject* object;
    int id;
    if (!PyArg_ParseTuple(args, "Oi:LoopSkill", &object, &id))
        return nullptr;
    GrSkillSet* set = SkillSetOf(object, "LoopSkill");
    if (!set)
        return nullptr;
    // An id without a name is a skill the set does not hold.
    const BkString* name = GrSkillRegistry::Instance()->GetSkillNameById(BkUInt32(id));
    const BkInt32 result = set->ChangeSkill(name ? std::string_view(*name) : std::string_view());
    if (!(set->m_status & MS_INVALID_NAME))
        return PyLong_FromLong(result);
    const std::string report = std::string("\nAn Invalid Skill state has been requested.\n"
                                           "This probably means that you forget to register the skill on this "
                                           "actor class\n.Actor class is ") +
                               Py_TYPE(object)->tp_name + " \nSkill PythonId is " + std::to_string(id) +
                               "\nskill Name is " + (name ? name->c_str() : "No Skill register with this Id") +
                               " \n";
    if (g_reportsLeft-- == 0)
        set->m_status &= ~BkUInt32(MS_REPORT_INVALID_NAMES);
    if (set->m_status & MS_REPORT_INVALID_NAMES) {
        std::printf("%s", report.c_str());
        std::printf("The invalid state has been exited immediately (SUCCESS,NO_ERROR) \n");
    }
    set->m_status &= ~BkUInt32(MS_INVALID_NAME);
    set->m_status |= MS_SUCCEEDED;
    set->m_error = 0;
    return PyLong_FromLong(0);
}

PyObject* GetSkillStatus(PyObject*, PyObject* args)
{
    GrSkillSet* set = ParseSkillSet(args, "O:GetSkillStatus", "GetSkillStatus");
    return set ? PyLong_FromLong(long(set->m_status)) : nullptr;
}

PyObject* GetSkillError(PyObject*, PyObject* args)
{
    GrSkillSet* set = ParseSkillSet(args, "O:GetSkillError", "GetSkillError");
    return set ? PyLong_FromLong(set->m_error) : nullptr;
}

PyObject* GetChangingSkillId(PyObject*, PyObject* args)
{
    GrSkillSet* set = ParseSkillSet(args, "O:GetChangingSkillId", "GetChangingSkillId");
    if (!set)
        return nullptr;
    return PyLong_FromLong(BkInt32(GrSkillRegistry::Instance()->GetSkillIdByName(set->m_changingSkillName.c_str())));
}

const bool g_queued = GrSkillRegistry::Queue([]() -> BkInt32 {
    const char* const doc = "This function is not documented";
    GrSkillRegistry* registry = GrSkillRegistry::Instance();
    registry->RegisterSpyFunction(NewAddSkill, "NewAddSkill", doc, "Scenaricmodule", 1149);
    registry->RegisterSpyFunction(LoopSkill, "LoopSkill", doc, "Scenaricmodule", 1192);
    registry->RegisterSpyFunction(GetSkillStatus, "GetSkillStatus", doc, "Scenaricmodule", 1288);
    registry->RegisterSpyFunction(GetSkillError, "GetSkillError", doc, "Scenaricmodule", 1300);
    registry->RegisterSpyFunction(GetChangingSkillId, "GetChangingSkillId", doc, "Scenaricmodule", 1313);
    return 1;
});

}  // namespace

BkInt32 KeScenaricReportsLeft() { return g_reportsLeft; }
