#include "wbillboardbase.h"

#include "bklink.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <cmath>
#include <cstring>
#include <new>

BK_LINK_HOOK(wbillboardbase)

BK_IMPLEMENT_CLASS(WBillboardBase, W3dBase)
BK_IMPLEMENT_CLASS(W3dDynamicBillboard, WBillboardBase)
// The record's parent is the billboard base, not the dynamic billboard.
BK_IMPLEMENT_CLASS(WAnimBillboard, WBillboardBase)

namespace {

// Textured, prelit, normals, modulate material colour.
constexpr BkUInt32 kQuadFormat = kit::GeometryTextured | kit::GeometryPrelit | kit::GeometryNormals |
                                 kit::GeometryModulateMaterialColor;
static_assert(kQuadFormat == 92, "the billboard quad's geometry flags");

kit::Geometry* CreateQuadGeometry()
{
    kit::Geometry* g = kit::Geometry::Create(4, 2, kQuadFormat | kit::GeometryPositions);
    if (!g)
        return nullptr;
    g->Lock(kit::LockAll);
    static const kit::V3d positions[4] = {{0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f},
                                          {-0.5f, 0.5f, 0.0f}};
    static const float uv[4][2] = {{1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};
    kit::MorphTarget* target = g->GetMorphTarget(0);
    kit::TexCoords* coords = g->GetTexCoords(1);
    kit::Rgba* prelit = g->GetPrelitColors();
    for (int i = 0; i < 4; ++i) {
        target->positions[i] = positions[i];
        if (target->normals)
            target->normals[i] = {0.0f, 0.0f, -1.0f};
        if (coords)
            coords[i] = {uv[i][0], uv[i][1]};
        if (prelit)
            prelit[i] = {255, 255, 255, 255};
    }
    g->SetTriangleVertexIndices(0, 0, 2, 1);
    g->SetTriangleVertexIndices(1, 0, 3, 2);
    if (kit::Material* material = kit::Material::Create()) {
        material->SetColor({255, 255, 255, 255});
        g->SetTriangleMaterial(0, material);
        g->SetTriangleMaterial(1, material);
        material->Destroy();  // the geometry keeps the only reference
    }
    target->sphere = g->ComputeMorphTargetSphere(0);
    g->Unlock();
    return g;
}

kit::V3d Normalised(const kit::V3d& v)
{
    kit::V3d out;
    kit::V3dNormalize(&out, v);
    return out;
}

bool IdentityAxes(const kit::V3d& right, const kit::V3d& up, const kit::V3d& at)
{
    return right == kit::V3d{1.0f, 0.0f, 0.0f} && up == kit::V3d{0.0f, 1.0f, 0.0f} && at == kit::V3d{0.0f, 0.0f, 1.0f};
}

bool NearZero(const kit::V3d& v)
{
    return std::fabs(v.x) <= 0.01f && std::fabs(v.y) <= 0.01f && std::fabs(v.z) <= 0.01f;
}

BkRoot* CreateAnimBillboard() { return new (std::nothrow) WAnimBillboard(); }

// Bit for bit: a remembered result serves only the very same input.
bool Same(const kit::V3d& a, const kit::V3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The last facing worked out and the last turn applied. Every quad of a
// frame faces the one camera, mostly at one scale, so each is mostly asked
// for again with the same input; answering from here gives the very numbers
// working them out again would.
struct FacingMemo {
    bool valid = false;
    kit::V3d direction, right, up, at;
};
struct TurnMemo {
    bool valid = false;
    kit::V3d right, up, at, scale;
    kit::V3d scaledRight, scaledUp, scaledAt;
    BkUInt32 flags = 0;
};
thread_local FacingMemo t_facing;
thread_local TurnMemo t_turn;
using FacingPass = WCameraFacingPass::Facing;
thread_local const FacingPass* t_pass = nullptr;

}  // namespace

BK_REGISTER_RESOURCE_FACTORY(WAnimBillboard, "WANIMBILLBOARD", &CreateAnimBillboard)

WBillboardBase::WBillboardBase()
{
    m_atomic = kit::Atomic::Create();
    if (!m_atomic)
        return;
    if (kit::Frame* frame = kit::Frame::Create()) {
        m_atomic->SetFrame(frame);
        m_frame = frame;
    }
    if (kit::Geometry* geometry = CreateQuadGeometry()) {
        m_atomic->SetGeometry(geometry);
        m_material = geometry->GetMaterial(0);
        geometry->Destroy();
    }
    m_atomic->SetFlags(kit::AtomicRender);
    W3dSetAtomicOwner(m_atomic, this);
}

WBillboardBase::~WBillboardBase()
{
    if (!m_atomic)
        return;
    kit::Frame* frame = m_atomic->GetFrame();
    if (kit::Clump* clump = m_atomic->GetClump()) {
        if (frame && frame->Parent())
            frame->RemoveChild();
        clump->RemoveAtomic(m_atomic);
    } else if (kit::World* world = m_atomic->GetWorld()) {
        world->RemoveAtomic(m_atomic);
    }
    m_atomic->SetFrame(nullptr);
    m_atomic->Destroy();
    m_atomic = nullptr;
    m_frame = nullptr;
    m_material = nullptr;
    if (frame)
        frame->Destroy();
}

kit::Frame* WBillboardBase::GetFrame() const { return m_frame; }

// The turn remembered for these axes and scale, or null. Axes other than the
// identity's leave the flags free of the position, so the scaled axes and the
// flags of a turn seen before serve again; only such turns are remembered.
static const TurnMemo* RememberedTurn(const kit::V3d& right, const kit::V3d& up, const kit::V3d& at,
                                      const kit::V3d& scale)
{
    const TurnMemo& memo = t_turn;
    if (!memo.valid || !Same(memo.scale, scale) || !Same(memo.right, right) || !Same(memo.up, up) ||
        !Same(memo.at, at))
        return nullptr;
    return &memo;
}

// Finishes a matrix holding the remembered turn's axes and its position as
// the scaling would: the origin carried through the turned matrix, then the
// scaled axes and their flags.
static void ApplyTurn(kit::Matrix* m, const TurnMemo& memo)
{
    m->pos = kit::V3dTransformPoint(kit::V3d{}, *m);
    m->right = memo.scaledRight;
    m->up = memo.scaledUp;
    m->at = memo.scaledAt;
    m->flags = memo.flags;
}

void WBillboardBase::SetRotation(const kit::V3d& right, const kit::V3d& up, const kit::V3d& at)
{
    kit::Frame* frame = GetFrame();
    if (!frame)
        return;
    kit::Matrix* m = frame->GetMatrix();  // marks the frame changed
    m->right = right;
    m->up = up;
    m->at = at;
    if (const TurnMemo* memo = RememberedTurn(right, up, at, m_scale)) {
        ApplyTurn(m, *memo);
        return;
    }
    kit::MatrixUpdate(m);
    frame->Scale(m_scale, kit::Combine::Precombine);
    if (!IdentityAxes(right, up, at))
        t_turn = {true, right, up, at, m_scale, m->right, m->up, m->at, m->flags};
}

// The facing along `direction` (not near zero), remembered for the next ask.
static const FacingMemo& FacingAlong(const kit::V3d& direction)
{
    FacingMemo& memo = t_facing;
    if (!memo.valid || !Same(memo.direction, direction)) {
        const kit::V3d at = Normalised(-direction);
        // World y x at; along world y that vanishes and world x serves instead.
        kit::V3d right = Normalised({at.z, 0.0f, -at.x});
        if (right == kit::V3d{})
            right = {1.0f, 0.0f, 0.0f};
        memo = {true, direction, right, kit::V3dCross(at, right), at};
    }
    return memo;
}

void WBillboardBase::OrientAlong(const kit::V3d& direction)
{
    if (NearZero(direction))
        return;
    const FacingMemo& facing = FacingAlong(direction);
    SetRotation(facing.right, facing.up, facing.at);
}

// The camera's at vector: the one the current pass asked for, or else the
// current camera's now. False without a camera.
static bool CameraAt(kit::V3d* at)
{
    if (const FacingPass* pass = t_pass) {
        *at = pass->at;
        return pass->hasCamera;
    }
    W3dCamera* camera = W3dGetCurrentCamera();
    if (!camera)
        return false;
    camera->GetWorldAt(at);
    return true;
}

WCameraFacingPass::WCameraFacingPass() : m_outer(t_pass)
{
    t_pass = nullptr;  // the camera's own answer, not an outer pass's
    FacingPass pass;
    pass.hasCamera = CameraAt(&pass.at);
    m_pass = pass;
    t_pass = &m_pass;
}

WCameraFacingPass::~WCameraFacingPass() { t_pass = m_outer; }

void WBillboardBase::PlaceFacingCamera(const kit::V3d& point, const kit::V3d& scale)
{
    m_scale = scale;
    kit::V3d direction;
    const bool camera = CameraAt(&direction);
    kit::Frame* frame = GetFrame();
    const FacingMemo* facing = camera && !NearZero(direction) ? &FacingAlong(direction) : nullptr;
    const TurnMemo* turn = facing ? RememberedTurn(facing->right, facing->up, facing->at, m_scale) : nullptr;
    if (!frame || !turn) {
        SetPosition(point);
        if (facing)
            SetRotation(facing->right, facing->up, facing->at);
        return;
    }
    // The matrix SetPosition and SetRotation would leave, written once.
    kit::Matrix* m = frame->GetMatrix();  // marks the frame changed
    m->right = facing->right;
    m->up = facing->up;
    m->at = facing->at;
    m->pos = point;
    ApplyTurn(m, *turn);
}

void WBillboardBase::OrientAlongWithUp(const kit::V3d& direction, const kit::V3d& up)
{
    if (NearZero(direction))
        return;
    const kit::V3d at = Normalised(-direction);
    kit::V3d right = Normalised(kit::V3dCross(up, at));
    if (right == kit::V3d{})
        right = Normalised({at.z, 0.0f, -at.x});
    if (right == kit::V3d{})
        right = {1.0f, 0.0f, 0.0f};
    SetRotation(right, kit::V3dCross(at, right), at);
}

void WBillboardBase::FaceCamera()
{
    kit::V3d at;
    if (CameraAt(&at))
        OrientAlong(at);
}

void WBillboardBase::SetTexture(kit::Texture* texture) { W3dSetAtomicTexture(texture, m_atomic); }

void WBillboardBase::SetColor(BkUInt8 r, BkUInt8 g, BkUInt8 b, BkUInt8 a)
{
    // The quad's one material; its geometry modulates by it from the start.
    if (m_material)
        m_material->SetColor(kit::Rgba{r, g, b, a});
}

void WBillboardBase::SetAlpha(BkUInt8 a)
{
    const kit::Rgba c = GetColor();
    SetColor(c.r, c.g, c.b, a);
}

kit::Rgba WBillboardBase::GetColor() const
{
    return m_material ? m_material->GetColor() : kit::Rgba{255, 255, 255, 255};
}

void WBillboardBase::SetPosition(const kit::V3d& point)
{
    if (kit::Frame* frame = GetFrame())
        frame->Translate(point, kit::Combine::Replace);
}

void WBillboardBase::AddToWorld(kit::World* world)
{
    if (world && m_atomic)
        world->AddAtomic(m_atomic);
}

void WBillboardBase::RemoveFromWorld(kit::World* world)
{
    if (world && m_atomic && m_atomic->GetWorld() == world)
        world->RemoveAtomic(m_atomic);
}

kit::World* WBillboardBase::GetWorld() const { return m_atomic ? m_atomic->GetWorld() : nullptr; }

void WBillboardBase::AddToClump(kit::Clump* clump)
{
    if (!clump || !m_atomic)
        return;
    clump->AddAtomic(m_atomic);
    kit::Frame* frame = GetFrame();
    if (frame && clump->GetFrame() && frame->Parent() != clump->GetFrame()) {
        if (frame->Parent())
            frame->RemoveChild();
        clump->GetFrame()->AddChild(frame);
    }
}

void WBillboardBase::RemoveFromClump(kit::Clump* clump)
{
    if (!clump || !m_atomic)
        return;
    if (kit::Frame* frame = GetFrame(); frame && frame->Parent())
        frame->RemoveChild();
    clump->RemoveAtomic(m_atomic);
}

void WBillboardBase::Render()
{
    if (m_atomic)
        m_atomic->Render();
}

BkInt32 WAnimBillboard::LoadResource(BkStream*, const char*) { return 1; }
BkInt32 WAnimBillboard::CloneInto(BkRoot* target) { return BkIsKindOf<WAnimBillboard>(target) ? 1 : 0; }

void WReleaseBillboard(WBillboardBase* billboard)
{
    if (billboard)
        BkRefCounted::Release(billboard);
}
