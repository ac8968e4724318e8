// Two situational cameras. The neutralisation camera frames the hero
// overpowering a group from one of twelve viewpoints around the scene: it
// starts from the side the camera already stands on, tries each direction up
// to three times with a random variant, and keeps the first viewpoint whose
// line of sight is clear; when all are blocked it takes the first direction's
// nearest variant and lets the collision pass pull it in. The burrower-chase
// camera follows the chased actor and, while the camera follows the pair,
// lifts its aim and backs off as the creature's neck rises.
#include "kecameraburrowerchase.h"
#include "kecameraneutralize.h"

#include "bklink.h"
#include "bkrandom.h"
#include "grcamera.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wscene.h"

#include "camera/kecamera.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <string_view>

BK_LINK_HOOK(kesituationcameraskills)

namespace {

// The direction order of each quadrant; the first is also the fallback.
constexpr BkInt32 kDirectionOrder[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
constexpr float kDirectionTheta1[4] = {-135.0f, 135.0f, 45.0f, -45.0f};
struct Variant {
    float theta2, distance, height;
};
constexpr Variant kVariants[3] = {{60.0f, 440.0f, 80.0f}, {90.0f, 430.0f, 125.0f}, {110.0f, 450.0f, 140.0f}};
constexpr int kTriesPerDirection = 3;

// The bone whose height the chase camera follows, by its name in the bone
// vocabulary.
constexpr BkInt32 BoneIdOf(std::string_view name)
{
    for (const RdNameTableEntry& entry : kRdBoneNames)
        if (name == entry.name)
            return entry.value;
    return 0;
}
constexpr BkInt32 kCreatureNeckBone = BoneIdOf("Neck_4");
static_assert(kCreatureNeckBone == 119);

}  // namespace

// ---- MS_CAMERA_NEUTRALIZE

BkUInt8 CameraNeutralizeSkill::QuadrantOf(const kit::V3d& o, const kit::V3d& v)
{
    const float dot = o.x * v.x + o.y * v.y + o.z * v.z;
    const float side = o.z * v.x - o.x * v.z;
    if (dot <= 0.0f)
        return side > 0.0f ? 1 : 0;
    return side < 0.0f ? 3 : 2;
}

BkInt32 CameraNeutralizeSkill::VariantFor(float r)
{
    if (r < 0.4f)
        return 0;
    return r <= 0.6f ? 1 : 2;
}

BkInt32 CameraNeutralizeSkill::DirectionAt(BkUInt8 quadrant, BkInt32 rank)
{
    return kDirectionOrder[quadrant & 3][rank & 3];
}

void CameraNeutralizeSkill::PostCreate()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            m_viewpoints[i][j] = {kDirectionTheta1[i], kVariants[j].theta2, kVariants[j].distance, kVariants[j].height};
}

void CameraNeutralizeSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_neutralisationPoint = KeVectorSlot(*p, 0);
    m_orientation = KeCameraFlattened(KeVectorSlot(*p, 1));
}

BkInt32 CameraNeutralizeSkill::PlaceOn(BkInt32 direction, BkInt32 variant)
{
    const KeCameraViewpoint& view = m_viewpoints[direction][variant];
    m_point = m_neutralisationPoint + kit::V3d{0.0f, view.height, 0.0f};
    m_theta1 = view.theta1;
    m_theta2 = view.theta2;
    m_distance = view.distance;
    return PlaceFrame();
}

BkInt32 CameraNeutralizeSkill::LineOfSightClear()
{
    GrCamera* camera = Camera();
    W3dNode* node = camera ? camera->GetNode() : nullptr;
    WScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return 1;
    // As the camera sees: the objects solid to it and the characters' bodies
    // too (an eye in the guard's back is no viewpoint).
    kit::V3d eye{};
    camera->GetFramePosition(&eye);
    return camera->IsViewClear(m_point, eye);
}

void CameraNeutralizeSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera || !camera->GetWorkingFrame())
        return;
    // The side the previous camera skill left the camera on.
    kit::V3d position{};
    camera->GetFramePosition(&position);
    m_quadrant = QuadrantOf(camera->GetReferenceDirection(), position - camera->GetTargetPoint());
    for (BkInt32 rank = 0; rank < 4; ++rank) {
        const BkInt32 direction = DirectionAt(m_quadrant, rank);
        for (int attempt = 0; attempt < kTriesPerDirection; ++attempt) {
            PlaceOn(direction, VariantFor(BkRandom::DrawUniform()));
            if (LineOfSightClear()) {
                camera->PublishFrame();
                return;
            }
        }
    }
    // Every viewpoint blocked: the first direction's nearest variant, pulled
    // in by the collision pass; the node shows the pulled-in frame.
    const BkInt32 fallback = DirectionAt(m_quadrant, 0);
    m_fallbackHeight = m_viewpoints[fallback][0].height;
    PlaceOn(fallback, 0);
    camera->AvoidObstacles();
    camera->PublishFrame();
}

BkInt32 CameraNeutralizeSkill::Update()
{
    if (!Camera())
        return Failed(kKeCameraNoCode);
    return Running();
}

// ---- MS_CAMERA_BURROWER_CHASE

void CameraBurrowerChaseSkill::PostCreate()
{
    CameraInitRayCastSkill::PostCreate();
    if (const GrSkillParameters* p = KeParameters(this)) {
        kit::V3d o = KeVectorSlot(*p, 1);
        o.y = 0.0f;
        if (std::fabs(o.x) <= 0.01f && std::fabs(o.z) <= 0.01f)
            o = {0.0f, 0.0f, 1.0f};
        m_orientation = o;
        m_theta1 = p->numbers[0].real;
        m_theta2 = p->numbers[1].real;
        m_distance = p->numbers[2].real;
    }
    m_baseDistance = m_distance;
    m_baseTheta2 = m_theta2;
    m_chased.Release();
    m_creature.Release();
    m_point = {0.0f, 0.0f, 0.0f};
}

void CameraBurrowerChaseSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_chased = p->values[6].object;
        m_creature = p->values[7].object;
    }
}

void CameraBurrowerChaseSkill::Enter() {}

void CameraBurrowerChaseSkill::Leave()
{
    m_chased.Release();
    m_creature.Release();
    m_point = {0.0f, 0.0f, 0.0f};
}

BkInt32 CameraBurrowerChaseSkill::CreatureNeckHeight(float* height)
{
    auto* creature = BkCast<GrActor>(m_creature.Get());
    RdAnimController* controller = creature ? creature->GetAnimController() : nullptr;
    RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
    kit::Frame* neck = skeleton ? skeleton->FindBoneFrame(kCreatureNeckBone) : nullptr;
    if (!neck)
        return 0;
    *height = neck->GetLTM()->pos.y;
    return 1;
}

BkInt32 CameraBurrowerChaseSkill::Update()
{
    GrCamera* camera = Camera();
    if (!camera)
        return Failed(kKeCameraNoCode);
    // A gone actor is let go and the camera keeps its last point.
    if (!m_chased.IsValid()) {
        m_chased.Release();
    } else if (!m_creature.IsValid()) {
        m_creature.Release();
    } else {
        kit::V3d p{};
        if (KeCameraReferencePosition(BkCast<GrActor>(m_chased.Get()), &p)) {
            auto* game = BkCast<KeCamera>(camera);
            float h = 0.0f;
            if (!game || !game->GetPairFollow()) {
                m_point = p;
            } else if (CreatureNeckHeight(&h) && h > 0.0f) {
                m_point = {p.x, (11.0f * p.y + h) / 12.0f, p.z};
                m_distance = m_baseDistance + 0.05f * h;
                m_theta2 = m_baseTheta2 + 0.008f * h;
            } else {
                m_point = p;
            }
        }
    }
    PlaceWithCollision();
    camera->PlaceAtWall();
    camera->PublishFrame();
    CopyTarget();
    return Running();
}
