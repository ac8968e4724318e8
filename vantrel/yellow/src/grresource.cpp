/*
 * Reads scenario marks, paths and boxes into counted lists and can show them as nodes for
 * debugging. GrResource walks the three inner chunks of its file and keeps the objects made from
 * their records; a GrPath holds its own marks the same way. Keep and ReleaseAll are the two ends
 * of that ownership: what enters a list through Keep is counted once and given back once by the
 * owner's destructor. The box display switch stands apart, changed by its command and read through
 * a getter.
 */
#include "grresource.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bkstream.h"
#include "bkvector.h"
#include "resourcemanager.h"
#include "w3ddebugnodes.h"
#include "w3dnode.h"
#include "yorecords.h"
#include "yoscenaricbox.h"
#include "yoscenaricpath.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(grresource)

BK_IMPLEMENT_CLASS(GrMark, BkRoot)
BK_IMPLEMENT_CLASS(GrPath, BkRoot)
BK_IMPLEMENT_CLASS(GrBox, BkRoot)
BK_IMPLEMENT_CLASS(GrResource, BkRoot)
// These IDs equal those of the scenario marks, paths, boxes and YODATABASE:
// harmless while nothing runs the class-ID registrations (docs/scenario.md).
BK_REGISTER_CLASS_ID(GrMark, BkClassId::GrMark)
BK_REGISTER_CLASS_ID(GrPath, BkClassId::GrPath)
BK_REGISTER_CLASS_ID(GrBox, BkClassId::GrBox)
BK_REGISTER_CLASS_ID(GrResource, BkClassId::GrResource)
BK_REGISTER_RESOURCE_TYPE(GrMark, "GRMARK")
BK_REGISTER_RESOURCE_TYPE(GrPath, "GRPATH")
BK_REGISTER_RESOURCE_TYPE(GrBox, "GRBOX")
BK_REGISTER_RESOURCE_TYPE(GrResource, "GRRESOURCE")

namespace {
BkInt32 g_boxDisplay = 0;

// The list is emptied by the swap before the first release, so code run by an object's destruction
// cannot meet a pointer already given up.
void ReleaseAll(std::vector<BkRoot*>& list)
{
    std::vector<BkRoot*> taken;
    taken.swap(list);
    for (BkRoot* object : taken)
        BkRefCounted::Release(object);
}

void Keep(std::vector<BkRoot*>& list, BkRoot* object)
{
    BkRefCounted::AddRef(object);
    list.push_back(object);
}
}  // namespace

BkInt32 GrGetBoxDisplaySwitch() { return g_boxDisplay; }

// A short read returns 0 before position and direction are touched, though the name may already
// have changed.
BkInt32 GrMark::Load(BkStream* stream)
{
    BkReal position[3], direction[3];
    if (!stream || !BkStreamReadString(stream, m_scenarioName) || !BkStreamReadVec3(stream, position) ||
        !BkStreamReadVec3(stream, direction))
        return 0;
    m_position = {position[0], position[1], position[2]};
    m_direction = {direction[0], direction[1], direction[2]};
    for (BkReal value : {position[0], position[1], position[2], direction[0], direction[1], direction[2]})
        if (!std::isfinite(value)) {
            // One report is enough for the body, so the loop stops at the first bad value. The
            // load still counts as done, since the bytes were all read.
            YoRefuseBody(this, m_scenarioName);
            break;
        }
    return 1;
}

void GrMark::Show(W3dNode* holder) const
{
    if (!holder)
        return;
    W3dArrowNode* arrow = W3dArrowNode::Create();
    if (!arrow)
        return;
    // Until a holder takes the arrow nobody else owns it, so a refusal means deleting it here.
    if (!holder->AddChild(arrow)) {
        delete arrow;
        return;
    }
    // Turned from its at axis onto the direction, then placed at the position.
    kit::Frame* frame = arrow->GetFrame();
    kit::V3d axis{1.0f, 0.0f, 0.0f};
    const float angle = BkAngleBetween(kit::V3d{0.0f, 0.0f, 1.0f}, m_direction, &axis);
    // Replace discards the frame's earlier transform. The move is combined after the turn, so the
    // position itself is not rotated. A direction of (1, 0, 0) lies 90 degrees from the at axis
    // (0, 0, 1).
    frame->Rotate(axis, angle, kit::Combine::Replace);
    frame->Translate(m_position, kit::Combine::Postcombine);
    frame->UpdateObjects();
}

GrPath::~GrPath() { ReleaseAll(m_marks); }

void GrPath::Show(W3dNode* holder) const
{
    for (BkRoot* root : m_marks)
        if (auto* mark = BkCast<GrMark>(root))
            mark->Show(holder);
}

BkInt32 GrPath::Load(BkStream* stream)
{
    // The records of the path's marks make objects of whatever class their
    // type IDs name.
    return YoReadPathBody(stream, m_scenarioName, nullptr, [this](BkRoot* mark) { Keep(m_marks, mark); });
}

GrBox::~GrBox() { BkRefCounted::Release(m_display); }

void GrBox::Show(W3dNode* holder) const
{
    if (holder && m_display)
        holder->AddChild(m_display);
}

BkInt32 GrBox::Load(BkStream* stream)
{
    if (!stream || !BkStreamReadString(stream, m_scenarioName) || !YoReadMatrix(stream, m_transform))
        return 0;
    if (!YoMatrixFinite(m_transform))
        YoRefuseBody(this, m_scenarioName);
    // The corners are the same for every box, a unit cube about the origin; size and place come
    // from the transform alone, from which the bounds below are worked out.
    m_upper = {0.5f, 0.5f, 0.5f};
    m_lower = {-0.5f, -0.5f, -0.5f};
    YoBoxBounds(m_transform, &m_centre, &m_radius);
    return 1;
}

GrResource::~GrResource()
{
    ReleaseAll(m_boxes);
    ReleaseAll(m_paths);
    ReleaseAll(m_marks);
}

BkInt32 GrResource::LoadResource(BkStream* stream, const char*)
{
    const BkUInt32 id = BkClassId::GrResource;
    if (!YoEnterChunk(stream, id, 0, 0))
        return 0;
    std::vector<BkRoot*>* lists[] = {&m_marks, &m_paths, &m_boxes};
    for (BkUInt32 minor = 1; minor <= 3; ++minor) {
        BkUInt32 count = 0;
        // A missing inner chunk leaves its list empty and the others are still tried. Minor 2 goes
        // to lists[1], the paths, so the array order must follow the minor numbers.
        if (!YoEnterChunk(stream, id, minor, 0, &count))
            continue;
        YoReadRecords(stream, count, nullptr, [&](BkRoot* object) { Keep(*lists[minor - 1], object); });
        stream->LeaveChunk();
    }
    stream->LeaveChunk();
    return 1;
}

BK_COMMAND(CmdToggleGrBox, "toggleGrBox", " active BrBox")
{
    g_boxDisplay = !g_boxDisplay;
    return 1;
}
