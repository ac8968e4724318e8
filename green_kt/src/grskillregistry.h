// The skill registry: the one catalogue of skills (GrMSState subclasses,
// created for actors by numeric skill ID) and of spy functions (the native
// functions level scripts call through the module `skills`). Every skill and
// spy function queues its registration at static start-up; the script host
// runs the queue at each stage start, then builds the method table of
// `skills` from the spy functions.
//
// Also the logical material table: the handler of each logical material (the
// low byte of a triangle's data word), which movement skills call for the
// ground they step on.
#pragma once

#include "bkcallbacks.h"
#include "bkroot.h"
#include "grpyfwd.h"

#include "kit/types.h"

#include <map>
#include <memory>
#include <vector>

class GrActor;
class GrMSState;
struct PyMethodDef;

// Creates the skill for an actor from a configuration object: the new skill,
// or null when its Init refused the configuration.
using GrSkillCreate = GrMSState* (*)(GrActor* actor, PyObject* configuration);
// A spy function: (self, argument tuple) -> result.
using GrSpyNative = PyObject* (*)(PyObject* self, PyObject* args);

class GrSkillRecord : public BkRoot {
public:
    BkString m_skillName;  // "MS_..."
    BkUInt32 m_id = 0;     // never 0
    GrSkillCreate m_create = nullptr;
    BkString m_location;   // "file(line)" of the registration
};

struct GrSpyFunction {
    GrSpyNative m_function = nullptr;
    BkString m_name;
    BkString m_doc;  // empty when none was given
    BkString m_location;
};

// The method table of `skills`: one entry per spy function in name order and
// a terminating zero entry, with the copies of the names and documentations
// its entries point to. Shared: the script functions made from it keep it
// alive as long as any of them exists.
class GrMethodTable {
public:
    GrMethodTable();
    ~GrMethodTable();
    GrMethodTable(const GrMethodTable&) = delete;
    GrMethodTable& operator=(const GrMethodTable&) = delete;
    // The entries, the terminating one included.
    const PyMethodDef* Entries() const;
    size_t FunctionCount() const;

private:
    friend class GrSkillRegistry;
    std::vector<PyMethodDef> m_entries;
    std::vector<std::unique_ptr<char[]>> m_texts;
};

class GrSkillRegistry {
public:
    // The registry, created on first use (its Destroy joins the exit list).
    static GrSkillRegistry* Instance();
    static GrSkillRegistry* Get();
    // Exit callback: ClearSkills, then the registry goes.
    static void Destroy();

    // Queues a registration callback (static start-up); always 1, so that a
    // static initialiser can keep the result.
    static bool Queue(InitCallbackList::Callback callback);
    InitCallbackList& RegistrationList() { return m_registrations; }

    // Skill ID 0 ends the program with exit code 1; an ID already registered
    // shows "You have 2 skills with similar ID\n" and ends it with code 1. A
    // name already registered under another ID keeps its first record for
    // name lookups. Exports the name as a constant of `skills`.
    void RegisterSkill(BkUInt32 id, const char* name, GrSkillCreate create, const char* file, BkInt32 line);
    // A name already registered shows the same box and ends the program.
    void RegisterSpyFunction(GrSpyNative function, const char* name, const char* doc, const char* file,
                             BkInt32 line);
    // Sets `name` to the integer `value` in the module `skills` of the
    // running stage (nothing without one).
    static void RegisterSkillConstant(const char* name, BkInt32 value);

    // A new skill for the actor, or null ("No skill correspond to this Id
    // number" printed for an unknown ID; nothing printed when Init refused).
    GrMSState* CreateSkill(BkUInt32 id, GrActor* actor, PyObject* configuration);
    // 0 ("No skill correspond to this Id name" printed) for an unknown name.
    BkUInt32 GetSkillIdByName(const char* name);
    // Null ("No skill correspond to this Id id" printed) for an unknown ID.
    const BkString* GetSkillNameById(BkUInt32 id);

    // The method table of the spy functions registered since the last build;
    // the spy-function map is emptied (the next stage registers them again).
    std::shared_ptr<GrMethodTable> BuildMethodTable();
    std::shared_ptr<GrMethodTable> GetMethodTable() const { return m_methodTable; }
    // Forgets every skill record, every spy function not yet built into a
    // table and the method table: the registration list can run again without
    // conflicts.
    void ClearSkills();

    size_t SkillCount() const { return m_byId.size(); }
    size_t SpyFunctionCount() const { return m_spyFunctions.size(); }

private:
    GrSkillRegistry() = default;
    ~GrSkillRegistry();

    InitCallbackList m_registrations;
    std::map<BkString, GrSpyFunction> m_spyFunctions;
    std::map<BkUInt32, GrSkillRecord*> m_byId;
    std::map<BkString, GrSkillRecord*> m_byName;
    std::shared_ptr<GrMethodTable> m_methodTable;
};

// The create callback every skill shares: construct, name, Init (a refused
// configuration deletes the skill), PostCreate.
template <class Skill>
GrMSState* GrCreateSkill(GrActor* actor, PyObject* configuration, const char* name);

// Registers a skill class under its ID and `MS_` name at each stage start.
#define GR_REGISTER_SKILL(Skill, id, name)                                                       \
    namespace {                                                                                  \
    GrMSState* GrCreate_##Skill(GrActor* actor, PyObject* configuration)                        \
    {                                                                                            \
        return GrCreateSkill<Skill>(actor, configuration, name);                                 \
    }                                                                                            \
    BkInt32 GrRegister_##Skill()                                                                 \
    {                                                                                            \
        GrSkillRegistry::Instance()->RegisterSkill(id, name, GrCreate_##Skill, __FILE__, __LINE__); \
        return 1;                                                                                \
    }                                                                                            \
    const bool g_grQueued_##Skill = GrSkillRegistry::Queue(GrRegister_##Skill);                 \
    }

// Registers a spy function of the module `skills` at each stage start (doc
// may be null).
#define GR_REGISTER_SPY_FUNCTION(function, name, doc)                                                \
    namespace {                                                                                      \
    BkInt32 GrRegisterSpy_##function()                                                               \
    {                                                                                                \
        GrSkillRegistry::Instance()->RegisterSpyFunction(function, name, doc, __FILE__, __LINE__);   \
        return 1;                                                                                    \
    }                                                                                                \
    const bool g_grQueuedSpy_##function = GrSkillRegistry::Queue(GrRegisterSpy_##function);         \
    }

// Exports an MS_ERROR_ code (or any integer) into `skills` at each stage start.
#define GR_REGISTER_SKILL_CONSTANT(tag, name, value)                                \
    namespace {                                                                     \
    BkInt32 GrRegisterConstant_##tag()                                              \
    {                                                                               \
        GrSkillRegistry::RegisterSkillConstant(name, BkInt32(value));              \
        return 1;                                                                   \
    }                                                                               \
    const bool g_grQueuedConstant_##tag = GrSkillRegistry::Queue(GrRegisterConstant_##tag); \
    }

// A handler of one logical material: what the ground of that material does
// when an actor's foot meets it walking or running, when an actor lands on
// it, when the hero or an enemy falls on it, and when a missile hits it. Each
// operation takes the acting actor (the weapon for a missile), the point the
// caller gives and a vector: the ground normal for steps, landings and falls,
// the impact vector for a missile.
class GrLogicalMaterialHandler {
public:
    virtual ~GrLogicalMaterialHandler() = default;
    virtual void OnWalkStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
    virtual void OnRunStep(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
    virtual void OnLand(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
    virtual void OnHeroFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
    virtual void OnEnemyFall(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
    virtual void OnMissileImpact(GrActor* actor, const kit::V3d& point, const kit::V3d& normal) = 0;
};

// 256 slots, one per logical material; owns its handlers.
class GrLogicalMaterialTable : public BkRoot {
public:
    static constexpr BkInt32 kSlots = 256;
    GrLogicalMaterialTable();
    ~GrLogicalMaterialTable() override;

    // 1 when stored. A taken slot prints "Error when trying to register  logical
    // material \n slot %d is not empty\n" and answers 0 (the old handler
    // stays); an index outside 0-255 prints "Error when trying to register
    // logical material \n slot %d does not exist\n" and answers 0. A handler
    // that is not stored is deleted.
    BkInt32 Register(BkInt32 index, GrLogicalMaterialHandler* handler);
    // Deletes every handler; the slots stay.
    void Clear();
    // The handler of a logical material, or null.
    GrLogicalMaterialHandler* Get(BkInt32 index) const;

private:
    std::vector<GrLogicalMaterialHandler*> m_handlers;
};

// The game's logical material table, which its accessor installs when it
// makes the table (and uninstalls with null when it deletes it); null until
// then, so engine code that asks for a handler finds none.
void GrSetLogicalMaterialTable(GrLogicalMaterialTable* table);
GrLogicalMaterialTable* GrGetLogicalMaterialTable();

#include "grmsstate.h"

template <class Skill>
GrMSState* GrCreateSkill(GrActor* actor, PyObject* configuration, const char* name)
{
    Skill* skill = new Skill(actor);
    skill->SetName(name);
    if (!skill->Init(configuration)) {
        delete skill;
        return nullptr;
    }
    skill->PostCreate();
    return skill;
}
