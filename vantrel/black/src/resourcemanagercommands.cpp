// The resource manager's console commands, and "A", the class that `savetest`
// saves: a root object with a class record of its own whose SaveResource
// succeeds and whose other operations do nothing.
#include "bkcommand.h"
#include "bklink.h"
#include "bkroot.h"
#include "resourcemanager.h"

BK_LINK_HOOK(resourcemanagercommands)

namespace {

class BkSaveTestObject final : public BkRoot {
public:
    static BkClassRecord s_classRecord;
    const BkClassRecord* GetClassRecord() const override { return &s_classRecord; }
    BkInt32 SaveResource(BkStream*) override { return 1; }
};

BkClassRecord BkSaveTestObject::s_classRecord("A", &BkRoot::s_classRecord);

}  // namespace

BK_REGISTER_RESOURCE_TYPE(BkSaveTestObject, "A")

BK_COMMAND(CmdParseResources, "parseresources", "parse a resource file - arg is filename")
{
    if (args.Count() != 2)
        return 0;
    if (ResourceManager* manager = ResourceManager::Instance())
        manager->LoadDescriptions(args[1].c_str());
    return 1;
}

// Three saves that the manager refuses: no tag, a tag without a factory, and
// a tag whose factory makes another class.
BK_COMMAND(CmdSaveTest, "savetest", "source {string}: execute {string} commands file")
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return 1;
    BkSaveTestObject object;
    manager->SaveResource(&object, object.m_name.c_str());
    object.m_name = "toto_B";
    manager->SaveResource(&object, object.m_name.c_str());
    object.m_name = "toto_POV";
    manager->SaveResource(&object, object.m_name.c_str());
    return 1;
}
