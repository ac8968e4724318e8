// Test doubles of the inventory's objects: a prop and a shooting weapon that
// the actor class factory makes again from their class names, registered as
// classes an inventory holds, so that a saved inventory rebuilds. The prop's node is a frame node named after the
// resource ID it was given ("MISSING_W3DOBJECT" does not load); the gun's is
// a code-built weapon model. Include from one source file per program (the
// classes register with the factory). Never linked into the program.
#pragma once

#include "actorstandin.h"
#include "skillstandin.h"
#include "weaponstandin.h"

#include "grscripttables.h"

#include <string>

class InventoryProp : public skilltest::NodeActor {
    BK_DECLARE_CLASS(InventoryProp)
public:
    static const BkInt32 s_kind;
    static inline float radius = 10.0f;

    InventoryProp() { SetNodeByName(""); }
    BkInt32 SetNodeByName(const char* id) override
    {
        if (std::string(id) == "MISSING_W3DOBJECT") {
            HoldNode(nullptr);
            return 0;
        }
        skilltest::FrameNode* node = skilltest::FrameNode::Create();
        node->m_name = id;
        const_cast<kit::Sphere*>(node->GetBoundingSphere())->radius = radius;
        const_cast<kit::Sphere*>(node->GetBoundingSphere())->center = {1.0f, 2.0f, 3.0f};
        HoldNode(node);
        return 1;
    }
};
BK_IMPLEMENT_CLASS(InventoryProp, GrActor)
GR_REGISTER_INVENTORY_CLASS(InventoryProp)

class InventoryGun : public weapontest::RecordingGun {
    BK_DECLARE_CLASS(InventoryGun)
public:
    static const BkInt32 s_kind;
    InventoryGun() { SetNodeByName("GUN_W3DMORPH"); }
    BkInt32 SetNodeByName(const char* id) override
    {
        auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
        model->LoadResource(nullptr, id);
        model->m_name = id;
        SetNode(model);
        return GetNode() ? 1 : 0;
    }
};
BK_IMPLEMENT_CLASS(InventoryGun, weapontest::RecordingGun)
GR_REGISTER_INVENTORY_CLASS(InventoryGun)

// A prop of a class the actor class factory makes but no inventory holds (as
// a crate or a creature): a saved inventory does not make it again.
class FixtureProp : public InventoryProp {
    BK_DECLARE_CLASS(FixtureProp)
public:
    static const BkInt32 s_kind;
    static inline int made = 0;  // how many were ever made
    FixtureProp() { ++made; }
};
BK_IMPLEMENT_CLASS(FixtureProp, InventoryProp)
GR_REGISTER_ACTOR_CLASS(FixtureProp)

// A prop of a class of its own that is never registered with the actor class
// factory: a saved inventory cannot make it again.
class UnlistedProp : public InventoryProp {
    BK_DECLARE_CLASS(UnlistedProp)
};
BK_IMPLEMENT_CLASS(UnlistedProp, InventoryProp)
