/*
 * Keeps two lists of initialisation callbacks, one for the renderer's plug-ins and one for its
 * extensions. Each is built on the first Instance call, which also hands its freeing function to
 * the exit list. The plug-in list is filled here by a static object's constructor; the extension
 * list starts empty.
 */
#include "rendererplugininitlist.h"

#include "bklink.h"
#include "w3dmaterialdata.h"
#include "w3dplugins.h"

#include "kit/engine.h"

#include <new>

BK_LINK_HOOK(rendererplugininitlist)

namespace {
InitCallbackList* g_list = nullptr;
// Kept apart from the pointer: it stays true after the list is freed, so a late Instance call
// returns null instead of building a second list.
bool g_created = false;

// Makes one argument-free function per set, which the list can hold as an entry.
template <kit::PluginSet Set>
BkInt32 AttachKitPlugin()
{
    return kit::AttachPlugin(Set) ? 1 : 0;
}

// The entries, put on the list while the program starts: the kit's skin,
// morph, random-number and particle plug-ins (skins and key blocks, morph
// interpolators, particle emitters), then the engine's own plug-ins.
struct Adders {
    Adders()
    {
        InitCallbackList* list = RendererPluginInitList::Instance();
        if (!list)
            return;
        list->Add(AttachKitPlugin<kit::PluginSet::Skin>);
        list->Add(AttachKitPlugin<kit::PluginSet::Morph>);
        list->Add(AttachKitPlugin<kit::PluginSet::Random>);
        list->Add(AttachKitPlugin<kit::PluginSet::Particles>);
        list->Add(W3dAtomicOwnerRegister);
        list->Add(W3dSectorDataRegister);
        list->Add(W3dMaterialDataRegister);
        list->Add(W3dGeometryDataRegister);
    }
};
// Its constructor does the adding; g_list and g_created are constant-initialised, so they are
// ready before it runs.
const Adders g_adders;
}  // namespace

InitCallbackList* RendererPluginInitList::Instance()
{
    if (!g_created) {
        g_created = true;
        g_list = new (std::nothrow) InitCallbackList();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(WFreeRendererInitCallbacks);
    }
    return g_list;
}

void WFreeRendererInitCallbacks()
{
    delete g_list;
    g_list = nullptr;
}

namespace {
InitCallbackList* g_extensions = nullptr;
bool g_extensionsCreated = false;
}  // namespace

InitCallbackList* RendererExtensionList::Instance()
{
    if (!g_extensionsCreated) {
        g_extensionsCreated = true;
        g_extensions = new (std::nothrow) InitCallbackList();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(WFreeRendererList);
    }
    return g_extensions;
}

void WFreeRendererList()
{
    delete g_extensions;
    g_extensions = nullptr;
}
