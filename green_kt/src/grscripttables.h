// The script-exported tables behind the modules `family`, `actors_type` and
// `resource`: the actor families, the actor class factory (an actor of a
// class created from the class's kind number) and the resource IDs. The
// script host exports them at every stage start.
#pragma once

#include "bkroot.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

class GrActor;

// An ordered list of (name, signed 32-bit value) entries, names and values
// unique.
class GrScriptConstantTable : public BkRoot {
public:
    struct Entry {
        BkString name;
        BkInt32 value;
    };

    virtual BkInt32 IsValidEntry(const Entry& entry);
    virtual BkInt32 IsValidValue(BkInt32 value) { return 1; }
    virtual BkInt32 IsValidName(const BkString& name) { return 1; }
    // 0 when the name or the value is present; otherwise the entry is
    // appended when IsValidEntry accepts it, and 1 answered either way.
    virtual BkInt32 AddEntry(const BkString& name, BkInt32 value);
    // 0 here.
    virtual BkInt32 ExportToModule(const char* moduleName) { return 0; }

    const std::vector<Entry>& Entries() const { return m_entries; }

protected:
    // Writes every entry as an integer into the named module (created when
    // absent); 0 for a null name or an empty list.
    BkInt32 ExportEntries(const char* moduleName);

private:
    std::vector<Entry> m_entries;
};

// The actor families: UndefinedFamily 0, HeroFamily 1, HeroFriendFamily 2,
// HeroEnemyFamily 4, WeaponFamily 8, HeroWeaponFamily 16.
enum GrFamily : BkInt32 {
    UndefinedFamily = 0,
    HeroFamily = 1,
    HeroFriendFamily = 2,
    HeroEnemyFamily = 4,
    WeaponFamily = 8,
    HeroWeaponFamily = 16,
};

class GrFamilyRegistry : public GrScriptConstantTable {
public:
    // The registry, created by the first family registration.
    static GrFamilyRegistry* Get();
    static GrFamilyRegistry* Instance();

    // 1 when every bit of the mask belongs to a registered family (0 too).
    static BkInt32 IsValidFilter(BkInt32 mask);
    static BkInt32 Matches(BkInt32 a, BkInt32 b) { return a & b; }
    // At most one of bits 0-3 set; the higher bits are not examined.
    BkInt32 IsValidValue(BkInt32 value) override;
    BkInt32 ExportToModule(const char* moduleName) override { return ExportEntries(moduleName); }
};

// Creates an actor of one class (with one reference).
class GrActorCreator {
public:
    virtual ~GrActorCreator() = default;
    virtual GrActor* Create() = 0;
};

class GrActorClassFactory : public GrScriptConstantTable {
public:
    // Null before the first registration.
    static GrActorClassFactory* Get();
    static GrActorClassFactory* Instance();

    // 0 for a null creator, or a name or kind already present. With
    // `inventory`, the class is one whose actors an inventory holds.
    BkInt32 Register(GrActorCreator* creator, const char* name, BkInt32 kind, BkInt32 inventory = 0);
    // A new actor of the kind, or null.
    GrActor* Create(BkInt32 kind);
    // 1 when the class of the kind was registered as one an inventory holds
    // (the weapons and items the hero carries): the only classes a saved
    // inventory makes again.
    BkInt32 IsInventoryClass(BkInt32 kind) const { return m_inventoryKinds.count(kind) ? 1 : 0; }
    BkInt32 ExportToModule(const char* moduleName) override { return ExportEntries(moduleName); }
    // Counts the class registrations; the new count is the next class's kind.
    BkInt32 NextKind() { return ++m_counter; }

private:
    std::unordered_map<BkUInt32, GrActorCreator*> m_creators = std::unordered_map<BkUInt32, GrActorCreator*>(100);
    std::unordered_set<BkInt32> m_inventoryKinds;
    BkInt32 m_counter = 0;
};

// The resource IDs: `resource.ID` is the text "ID" for every ID the resource
// manager describes.
class GrScriptResourceTable : public BkRoot {
public:
    static GrScriptResourceTable* Instance();
    // 0 for a null name.
    BkInt32 ExportToModule(const char* moduleName);
};

// Registers an actor class with the factory at static start-up; the class's
// kind is the factory's count of registrations (Class::s_kind).
#define GR_REGISTER_ACTOR_CLASS(Class) GR_REGISTER_ACTOR_CLASS_HELD(Class, 0)
// The same for a class whose actors an inventory holds (a weapon, an item
// the hero carries): a saved inventory makes only these again.
#define GR_REGISTER_INVENTORY_CLASS(Class) GR_REGISTER_ACTOR_CLASS_HELD(Class, 1)
#define GR_REGISTER_ACTOR_CLASS_HELD(Class, inventory)                                      \
    namespace {                                                                             \
    class GrCreator_##Class final : public GrActorCreator {                                 \
    public:                                                                                 \
        GrActor* Create() override                                                          \
        {                                                                                   \
            auto* actor = new Class();                                                      \
            BkRefCounted::AddRef(actor);                                                    \
            return actor;                                                                   \
        }                                                                                   \
    };                                                                                      \
    BkInt32 GrRegisterClass_##Class()                                                       \
    {                                                                                       \
        static GrCreator_##Class creator;                                                   \
        GrActorClassFactory* factory = GrActorClassFactory::Instance();                     \
        const BkInt32 kind = factory->NextKind();                                           \
        return factory->Register(&creator, #Class, kind, inventory) ? kind : 0;             \
    }                                                                                       \
    }                                                                                       \
    const BkInt32 Class::s_kind = GrRegisterClass_##Class();
