/*
 * Turns a resource ID into a sound buffer object. The ID's tag picks a factory, and the new object
 * is then filled either by cloning the remembered instance of that ID or by loading the described
 * file. Tags must be registered and descriptions set before a request can succeed.
 */
#include "puresources.h"

#include "bklink.h"
#include "bkref.h"
#include "bkroot.h"
#include "pufile.h"
#include "pusoundbuffer.h"

#include <map>

BK_LINK_HOOK(puresources)

namespace {

struct Table {
    std::map<BkString, PuResourceCreate> factories;
    std::map<BkString, BkString> descriptions;
    std::map<BkString, BkRef> loaded;
};

Table& TheTable()
{
    static Table* table = new Table();  // lives to the end: static objects release buffers late
    return *table;
}

BkString BaseName(const BkString& id)
{
    // "door_S2DSB" gives "door", and "a_b_S2DSB" gives "a_b", since only the last underscore
    // splits. "_S2DSB" gives an empty name.
    size_t u = id.rfind('_');
    return u == BkString::npos ? id : id.substr(0, u);
}

}  // namespace

void PuRegisterResourceType(const char* tag, PuResourceCreate create)
{
    if (tag && create)
        TheTable().factories.emplace(tag, create);
}

BkString PuGetTypeTag(const char* id)
{
    BkString s = id ? id : "";
    size_t u = s.rfind('_');
    return u == BkString::npos ? s : s.substr(u + 1);
}

BkString PuGetResourceFile(const char* id)
{
    auto it = TheTable().descriptions.find(id ? id : "");
    return it == TheTable().descriptions.end() ? BkString() : it->second;
}

void PuSetResourceDescription(const char* id, const char* path)
{
    // A later path for the same ID replaces the earlier one, unlike the factories, where the first
    // stays.
    if (id && path)
        TheTable().descriptions[id] = path;
}

void PuClearResourceDescriptions()
{
    TheTable().descriptions.clear();
    TheTable().loaded.clear();
}

BkRoot* PuGetLoadedResource(const char* idText)
{
    Table& t = TheTable();
    const BkString id = idText ? idText : "";
    auto f = t.factories.find(PuGetTypeTag(id.c_str()));
    if (f == t.factories.end())
        return nullptr;
    BkRoot* object = f->second();
    if (!object)
        return nullptr;
    object->m_loadState = 1;
    object->m_name = id;
    // An ID that is only a tag asks for an empty object: it counts as loaded without any file.
    if (BaseName(id).empty()) {
        object->m_loadState = 2;
        return object;
    }
    auto l = t.loaded.find(id);
    // The remembered instance has died, so its entry goes and the file is loaded again. Clones are
    // not remembered, so living clones do not prevent this.
    if (l != t.loaded.end() && !l->second.IsValid()) {
        t.loaded.erase(l);
        l = t.loaded.end();
    }
    if (l != t.loaded.end()) {
        if (l->second.Object()->CloneInto(object))
            object->m_loadState = 2;
    } else {
        auto d = t.descriptions.find(id);
        PuSoundBuffer* buffer = static_cast<PuSoundBuffer*>(object);  // every factory here makes a buffer
        if (d != t.descriptions.end()) {
            if (PuFile* file = PuFOpen(d->second.c_str(), "rb")) {
                BkInt32 ok = buffer->LoadFromFile(file, id.c_str());
                // The close comes first in the test so that it also happens after a failed load; a
                // failed close fails the load too.
                if (PuFClose(file) == 0 && ok) {
                    t.loaded[id].Assign(object);
                    object->m_loadState = 2;
                }
            }
        }
    }
    return BkKeepIfLoaded(object);
}
