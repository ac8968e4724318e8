/*
 * Keeps one 2D group in a file-local pointer: creation fills it once and puts its deletion on the
 * exit list, while readers get the bare pointer, null before creation and again after clean-up.
 */
#include "rdmonologgroup.h"

#include "bkcallbacks.h"
#include "bklink.h"

BK_LINK_HOOK(rdmonologgroup)

namespace {
RdMonologGroup* g_monologGroup = nullptr;
}

RdMonologGroup::RdMonologGroup() : W2dNamedItem("MONOLOG") {}

RdMonologGroup::~RdMonologGroup() = default;

RdMonologGroup* RdBuildMonologGroup()
{
    auto* group = new RdMonologGroup();
    const kit::V3d position{0.0f, 0.85f, 0.0f};
    const kit::V3d size{1.0f, 0.08f, 0.0f};
    // The qualified calls bind to the W2dGroupItem versions and bypass virtual dispatch.
    group->W2dGroupItem::SetPosition(&position);
    group->W2dGroupItem::SetSize(&size);
    return group;
}

RdMonologGroup* RdGetMonologGroup() { return g_monologGroup; }

void RdDestroyMonologGroup()
{
    delete g_monologGroup;
    g_monologGroup = nullptr;
}

void RdCreateMonologGroup()
{
    if (g_monologGroup)
        return;
    g_monologGroup = RdBuildMonologGroup();
    if (ExitCallbackList* exits = ExitCallbackList::Instance())
        exits->Add(RdDestroyMonologGroup);
}
