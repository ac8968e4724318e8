/*
 * Keeps the list of picked scene nodes and turns a cursor position into a change to that list.
 * Each Update first lets the nodes already picked show their selection, then hands the cursor to
 * PickAt if the pick command fired. PickAt works down from screen to viewport to atomic to owning
 * node. List walks start by dropping dead references or test each entry as they go, because nodes
 * can be destroyed between frames. Instance must run before Get answers anything but null.
 */
#include "w3dpicker.h"

#include "bkapplication.h"
#include "bkcallbacks.h"
#include "bkcontrolermanager.h"
#include "bklink.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "wviewport.h"

#include "host/host.h"
#include "kit/collision.h"

#include <cstdio>
#include <new>

BK_LINK_HOOK(w3dpicker)

namespace {

W3dPicker* g_picker = nullptr;
bool g_created = false;

// The application's screen size (its window's client area).
void ScreenSize(float* width, float* height)
{
    const BkApplication* application = BkGetApplication();
    // Without an application the size comes from a default-constructed settings record, so callers
    // get numbers in either case.
    const WVideoModeSettings settings = application ? application->m_displaySettings : WVideoModeSettings();
    *width = float(settings.m_windowWidth);
    *height = float(settings.m_windowHeight);
}

W3dNode* NodeOf(BkRef& ref) { return BkCast<W3dNode>(ref.Get()); }

}  // namespace

W3dPicker* W3dPicker::Instance()
{
    // The flag is set before the allocation and is not reset by Destroy. After the exit clean-up,
    // or after a failed allocation, Instance therefore answers null instead of making a second
    // picker.
    if (!g_created) {
        g_created = true;
        g_picker = new (std::nothrow) W3dPicker();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&W3dPicker::Destroy);
    }
    return g_picker;
}

W3dPicker* W3dPicker::Get() { return g_picker; }

void W3dPicker::Destroy()
{
    // The global is cleared before the delete, so Get already answers null while the destructor
    // runs.
    W3dPicker* picker = g_picker;
    g_picker = nullptr;
    delete picker;
}

W3dPicker::~W3dPicker()
{
    // Covers a picker deleted by some path other than Destroy, which would otherwise leave the
    // global dangling.
    if (g_picker == this)
        g_picker = nullptr;
}

void W3dPicker::CenterPickPosition()
{
    float width, height;
    ScreenSize(&width, &height);
    // The halves are whole pixels: a width of 1023 gives 511, not 511.5.
    m_pickPosition[0] = float(BkInt32(width) / 2);
    m_pickPosition[1] = float(BkInt32(height) / 2);
}

void W3dPicker::SetCamera(BkRef camera) { m_camera = camera; }

// Compacts in place and keeps the order: with A, a dead entry and C, C moves to slot 1 and the
// list shrinks to two.
void W3dPicker::DropInvalid()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_picked.size(); ++i) {
        if (!m_picked[i].IsValid())
            continue;
        if (kept != i)
            m_picked[kept] = m_picked[i];
        ++kept;
    }
    m_picked.resize(kept);
}

W3dPicker::PickedNodes& W3dPicker::GetPickedNodes()
{
    DropInvalid();
    return m_picked;
}

BkInt32 W3dPicker::AddPickedNode(W3dNode* node)
{
    DropInvalid();
    if (!node)
        return 0;
    // A node joins at most once; picking it again changes neither its flag nor its place.
    for (BkRef& ref : m_picked)
        if (ref.Object() == node)
            return 1;
    m_picked.emplace_back(node);
    node->SetPicked();
    return 0;
}

void W3dPicker::ClearPickedNodes()
{
    // The list is taken first: a node's destructor run by a release cannot
    // reach an entry being walked.
    PickedNodes picked;
    picked.swap(m_picked);
    for (BkRef& ref : picked)
        if (W3dNode* node = NodeOf(ref))
            node->ClearPicked();
    picked.clear();
}

void W3dPicker::DumpPickedNodes()
{
    std::printf("\n\nStart of picked nodes info dump\n");
    std::printf("-------------------------------\n");
    DropInvalid();
    // By index, each entry tested again: a dump may change the list.
    for (size_t i = 0; i < m_picked.size(); ++i)
        if (W3dNode* node = NodeOf(m_picked[i]))
            node->Dump();
}

BkInt32 W3dPicker::IsInViewport(float position[2])
{
    W3dCamera* camera = BkCast<W3dCamera>(m_camera.Get());
    WViewport* viewport = camera ? camera->GetViewport() : nullptr;
    if (!viewport)
        return 0;
    float screenWidth, screenHeight;
    ScreenSize(&screenWidth, &screenHeight);
    const float x = viewport->GetPosition()[0] * screenWidth;
    const float y = viewport->GetPosition()[1] * screenHeight;
    const float width = viewport->GetSize()[0] * screenWidth;
    const float height = viewport->GetSize()[1] * screenHeight;
    // The caller's position is changed even when the answer is 0. On an 800 pixel wide screen with
    // a viewport at 0.5 and of size 0.5, x = 600 becomes 200 and lies within 0 to 400; x = 100
    // becomes -300 and fails.
    position[0] -= x;
    position[1] -= y;
    return position[0] >= 0.0f && position[0] <= width && position[1] >= 0.0f && position[1] <= height ? 1 : 0;
}

void W3dPicker::Update()
{
    DropInvalid();
    // Walking by index and reading the size each pass keeps the loop valid if a node's call alters
    // the list.
    for (size_t i = 0; i < m_picked.size(); ++i)
        if (W3dNode* node = NodeOf(m_picked[i]))
            node->ShowSelected();

    BkControlerManager* input = BkControlerManager::Get();
    if (!input || !input->GetCommand("DO_PICK"))
        return;
    int32_t x = 0, y = 0;
    host::Get().GetCursorPos(x, y);
    host::Get().ScreenToClient(x, y);
    PickAt(float(x), float(y));
}

void W3dPicker::PickAt(float x, float y)
{
    if (!m_camera.IsValid()) {
        m_camera.Release();
        return;
    }
    m_pickPosition[0] = x;
    m_pickPosition[1] = y;
    // A click outside the viewport leaves the list alone; only a click inside it that hits no
    // atomic empties the list.
    if (!IsInViewport(m_pickPosition))
        return;
    W3dCamera* camera = BkCast<W3dCamera>(m_camera.Get());
    WViewport* viewport = camera ? camera->GetViewport() : nullptr;
    if (!viewport)
        return;
    float screenWidth, screenHeight;
    ScreenSize(&screenWidth, &screenHeight);
    const kit::V2d size{viewport->GetSize()[0] * screenWidth, viewport->GetSize()[1] * screenHeight};
    kit::Atomic* atomic =
        kit::CameraPickAtomic(camera->GetKitCamera(), kit::V2d{m_pickPosition[0], m_pickPosition[1]}, size);
    if (!atomic) {
        ClearPickedNodes();
        return;
    }
    // Billboards and other owners that are not scene nodes cannot be picked.
    if (W3dNode* node = BkCast<W3dNode>(W3dGetAtomicOwner(atomic)))
        AddPickedNode(node);
}
