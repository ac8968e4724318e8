// Two situational cameras. The neutralisation camera frames the hero
// overpowering a group from one of twelve viewpoints around the scene: it
// starts from the side the camera already stands on, tries each direction up
// to three times with a random variant, and keeps the first viewpoint whose
// line of sight is clear; when all are blocked it takes the first direction's
// nearest variant and lets the collision pass pull it in. The burrower-chase
// camera follows the chased actor and, while the camera follows the pair,
// lifts its aim and backs off as the creature's neck rises; where that leaves
// the creature's head or the chased actor out of the picture (a creature 20 m
// off reared 11 m high, or off to one side), it turns, backs off further and
// looks up as little as it takes to keep both in. Its eye stands no farther
// out than it sees them both, and where they do not both fit in the picture
// from there, the chased actor comes first.
#include "kecameraburrowerchase.h"
#include "kecameraneutralize.h"

#include "bklink.h"
#include "bkrandom.h"
#include "bkvector.h"
#include "grcamera.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "wcollision.h"
#include "wscene.h"

#include "camera/kecamera.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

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
// The bone of the creature's head, which the chase keeps in the picture.
constexpr BkInt32 kCreatureHeadBone = BoneIdOf("Head");
static_assert(kCreatureHeadBone != 0);

constexpr float kRadians = 3.14159265f / 180.0f;
// The share of the view window (each way from its centre) inside which the
// chase keeps the creature's head and the chased actor: the rest is room for
// the creature's sway and the camera's shakes.
constexpr float kFramedShare = 0.75f;
// The shares of the view window the head is held within, from the eye the
// collision pass left, tried in turn until the chased actor is whole in the
// picture with it: the room for the sway given up before his feet.
constexpr float kHeadShares[] = {kFramedShare, 0.8f, 0.85f, 0.9f, 0.95f};
// The share of the view window the chased actor's point and feet are held
// within where he and the head do not fit together: he comes first.
constexpr float kChasedShare = 0.9f;
// How far the creature's head reaches above its bone: the top of the head is
// kept in the picture too (its sphere in the creature's description, 150
// about a point 10 above the bone, reaches 160 above it; at 100 the top of
// the head went out of the picture).
constexpr float kHeadReach = 160.0f;
// The sphere that holds the head as drawn: 150 about a point 10 above the
// bone and 30 ahead of it, in the bone's frame.
constexpr float kHeadSphere = 150.0f, kHeadMiddleUp = 10.0f, kHeadMiddleAhead = 30.0f;
// The farthest the head is taken to move in a frame: a longer step (a
// creature put elsewhere) is not carried on.
constexpr float kLongestHeadStep = 500.0f;
// The lowest the chase takes its eye, above the chased actor's feet, to look
// up at a reared creature before it backs off.
constexpr float kLowestEye = 120.0f;
// The nearest the chase brings its eye in to see the chased actor and the
// creature's head both (the clear-eye pass takes no eye nearer than 130 to
// the point).
constexpr float kNearestEye = 150.0f;
// How high over where its node stands the creature's body is to be seen.
constexpr float kBodySeenAt = 100.0f;
// The farthest the chase backs off to get both in, as a multiple of the
// distance its own rules give.
constexpr float kFarthestBackOff = 3.0f;
// How fast the framing eases back towards the placement the rules give where
// the creature lets it: degrees a second for the turn, the lowering and the
// tilt, units a second for the backing off.
constexpr float kEaseBackRate = 20.0f;
constexpr float kBackOffEaseRate = 200.0f;

// Whether the level or an object solid to the camera stands between two
// points: a face of an object solid to the camera alone that the line leaves
// by is none (the hero walks through such objects).
bool LevelBetween(WScene* scene, const kit::V3d& from, const kit::V3d& to)
{
    WLineQuery query(kW3dCollisionSolid | kW3dCollisionCamera);
    const kit::V3d d = to - from;
    for (const WCollisionHit& hit : query.SetLine(kit::Line{from, to}, scene)->Run()) {
        kit::V3d normal{};
        hit.GetNormal(&normal);
        if (!(hit.m_onAtomic && W3dIsCameraOnlyAtomic(hit.m_atomic) &&
              normal.x * d.x + normal.y * d.y + normal.z * d.z > 0.0f))
            return true;
    }
    return false;
}

// A value moved towards 0 by at most a step.
float EasedBack(float value, float step)
{
    return value > 0.0f ? std::max(0.0f, value - step) : std::min(0.0f, value + step);
}

kit::V3d Turned(const kit::V3d& o, float degrees)
{
    const float c = std::cos(degrees * kRadians), s = std::sin(degrees * kRadians);
    return {o.x * c - o.z * s, 0.0f, o.x * s + o.z * c};
}

// The unit offset from the aimed point to the eye that the placement gives
// for the angles about a flat unit orientation (the camera looks back along
// it).
kit::V3d EyeOffset(const kit::V3d& o, float theta1, float theta2)
{
    const float t1 = theta1 * kRadians, t2 = theta2 * kRadians;
    const kit::V3d side{o.z, 0.0f, -o.x};
    const kit::V3d flat = o * std::cos(t1) + side * std::sin(t1);
    return flat * std::sin(t2) + kit::V3d{0.0f, std::cos(t2), 0.0f};
}

// A point seen from the eye of a view that looks along the flat unit
// direction `ahead`, tilted up by `pitch` degrees: its bearing off the view's
// centre across the picture (the screen's ratio) and its elevation in
// degrees (above the horizontal, in the view's upright plane).
struct Seen {
    float across;
    float elevation;
};
Seen SeenFrom(const kit::V3d& eye, const kit::V3d& ahead, float pitch, const kit::V3d& point)
{
    const kit::V3d d = point - eye;
    const float a = d.x * ahead.x + d.z * ahead.z;
    const float s = d.x * ahead.z - d.z * ahead.x;
    const float p = pitch * kRadians;
    const float forward = a * std::cos(p) + d.y * std::sin(p);
    return {forward > 1.0f ? s / forward : (s < 0.0f ? -1.0e6f : 1.0e6f), std::atan2(d.y, a) / kRadians};
}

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
    m_liftDistance = m_distance;
    m_liftTheta2 = m_theta2;
    m_baseOrientation = m_orientation;
    ClearFraming();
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
    ClearFraming();
}

void CameraBurrowerChaseSkill::Enter() {}

void CameraBurrowerChaseSkill::Leave()
{
    if (GrCamera* camera = Camera())
        camera->SetFramedBeside(BkRef());
    m_chased.Release();
    m_creature.Release();
    m_point = {0.0f, 0.0f, 0.0f};
    ClearFraming();
}

void CameraBurrowerChaseSkill::ClearFraming()
{
    m_hasLastHead = 0;
    m_framed = 0;
    m_turn = m_lowered = m_backedOff = m_tilt = 0.0f;
    m_orientation = m_baseOrientation;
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

void CameraBurrowerChaseSkill::FrameThePair(const kit::V3d& reference, const kit::V3d& feet)
{
    auto* creature = BkCast<GrActor>(m_creature.Get());
    RdAnimController* controller = creature ? creature->GetAnimController() : nullptr;
    RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
    kit::Frame* bone = skeleton ? skeleton->FindBoneFrame(kCreatureHeadBone) : nullptr;
    auto* view = BkCast<W3dCamera>(Camera()->GetNode());
    if (!bone || !view)
        return;
    // Under the sand the head is framed where the sand above it is.
    kit::V3d head = bone->GetLTM()->pos;
    // A head with no place to frame leaves the rules' placement.
    if (!BkIsFinite(head))
        return;
    kit::V3d ground{};
    creature->GetNode()->GetWorldPosition(&ground);
    head.y = std::max(head.y, ground.y);
    // Where the head will stand when the picture is drawn: as far on again as
    // it moved since the last frame (at 10 frames a second, rising out of
    // the sand, a step of 110).
    const kit::V3d step = m_hasLastHead ? head - m_lastHead : kit::V3d{0.0f, 0.0f, 0.0f};
    const kit::V3d next = kit::V3dLength(step) < kLongestHeadStep ? head + step : head;
    m_lastHead = head;
    m_hasLastHead = 1;
    // The sphere that holds the head as drawn (its ball, the crest and the
    // jaw), now and a step on, and the chased actor, for the look from the
    // eye where the placement puts it.
    const kit::Matrix* headFrame = bone->GetLTM();
    const kit::V3d drawnMiddle = headFrame->up * kHeadMiddleUp + headFrame->at * kHeadMiddleAhead;
    m_framedSpheres[0] = {head + drawnMiddle, kHeadSphere};
    m_framedSpheres[1] = {next + drawnMiddle, kHeadSphere};
    m_framedSpheres[2] = {reference, 0.0f};
    m_framedSpheres[3] = {feet, 0.0f};
    m_framed = 1;
    const kit::V3d up{0.0f, kHeadReach, 0.0f};
    const kit::V3d framed[6] = {head, head + up, next, next + up, reference, feet};
    float width = 0.0f, height = 0.0f;
    view->GetViewWindow(&width, &height);
    const float acrossLimit = kFramedShare * width * W3dCamera::kAspect;
    const float upDown = std::atan(kFramedShare * height) / kRadians;
    const kit::V3d base = m_baseOrientation * (1.0f / std::hypot(m_baseOrientation.x, m_baseOrientation.z));

    // The placement being fitted: the turn of the orientation, theta2 and the
    // distance about the aimed point, and the tilt of the view from the eye
    // (degrees above the horizontal).
    struct Fit {
        float turn, theta2, distance, pitch;
    };
    auto eyeOf = [&](const Fit& f) {
        return m_point + EyeOffset(Turned(base, f.turn), m_theta1, f.theta2) * f.distance;
    };
    auto aheadOf = [&](const Fit& f) {
        const kit::V3d u = EyeOffset(Turned(base, f.turn), m_theta1, f.theta2);
        const float flat = std::hypot(u.x, u.z);
        return flat > 1.0e-4f ? kit::V3d{-u.x / flat, 0.0f, -u.z / flat} : Turned(base, f.turn);
    };
    // The highest and the lowest elevation of the framed points.
    auto spread = [&](const Fit& f) {
        const kit::V3d eye = eyeOf(f), ahead = aheadOf(f);
        float high = -90.0f, low = 90.0f;
        for (const kit::V3d& x : framed) {
            const float e = SeenFrom(eye, ahead, f.pitch, x).elevation;
            high = std::max(high, e);
            low = std::min(low, e);
        }
        return std::pair{high, low};
    };
    // How far they spread beyond the picture's height (0 when they fit).
    auto overSpread = [&](const Fit& f) {
        const auto [high, low] = spread(f);
        return std::max(0.0f, high - low - 2.0f * upDown);
    };
    // The theta2 that puts the eye kLowestEye above the chased actor's feet
    // at a distance (the rules' theta2 when that already stands lower).
    auto lowestTheta2 = [&](float distance) {
        const float c = (feet.y + kLowestEye - m_point.y) / distance;
        return std::max(m_theta2, std::acos(std::clamp(c, -1.0f, 1.0f)) / kRadians);
    };
    // The least of a quantity between two bounds that makes the framed
    // points fit (the upper bound when none does).
    auto leastFitting = [&](Fit f, float Fit::*what, float lower, float upper, auto&& also) {
        for (int step = 0; step < 12; ++step) {
            f.*what = 0.5f * (lower + upper);
            also(f);
            (overSpread(f) > 0.0f ? lower : upper) = f.*what;
        }
        f.*what = upper;
        also(f);
        return f;
    };
    auto nothing = [](Fit&) {};
    // Whether the eye of a placement sees the chased actor (as the clear-eye
    // pass asks) and the creature: its body over where its node stands (under
    // the sand too, so that the eye already stands where it sees it break
    // out) and, once its head stands above the sand, the head's middle, past
    // the level and the objects solid to the camera (its own body hides
    // nothing of it). The head's middle alone was seen past the end of the
    // gate's wall with all the rest of the creature behind it. A camera in no
    // level has nothing that could hide them.
    W3dNode* node = Camera()->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    const bool headRisen = headFrame->pos.y + drawnMiddle.y > ground.y;
    auto seesThem = [&](const Fit& f) {
        const kit::V3d eye = eyeOf(f);
        return !scene || (Camera()->IsViewClear(reference, eye) != 0 &&
                          !LevelBetween(scene, eye, ground + kit::V3d{0.0f, kBodySeenAt, 0.0f}) &&
                          (!headRisen || !LevelBetween(scene, eye, m_framedSpheres[0].center)));
    };
    // The farthest the eye backs off, lowered, and still sees the chased
    // actor and the creature: backed off through a wall (the field's north
    // wall behind a hero gone along it from the gate), the collision pass
    // brought the eye in along the line from the tilted aim, high up the
    // wall, from where the reared head and he did not both fit.
    auto farthestClear = [&](const Fit& from) {
        if (!scene)
            return kFarthestBackOff * m_distance;
        auto clearAt = [&](float distance) {
            Fit f = from;
            f.distance = distance;
            f.theta2 = lowestTheta2(distance);
            return seesThem(f);
        };
        float near = from.distance, far = kFarthestBackOff * m_distance;
        if (clearAt(far))
            return far;
        if (!clearAt(near))
            return near;
        for (int step = 0; step < 8; ++step)
            (clearAt(0.5f * (near + far)) ? near : far) = 0.5f * (near + far);
        return near;
    };

    // What the framing added last frame, eased back towards the rules'
    // placement, is where the framing starts.
    const float dt = KeCameraFrameTime();
    const float ease = kEaseBackRate * dt;
    const float rulesTheta2 = m_theta2, rulesDistance = m_distance, rulesPitch = m_theta2 - 90.0f;
    Fit fit{EasedBack(m_turn, ease), m_theta2 + EasedBack(m_lowered, ease),
            m_distance + EasedBack(m_backedOff, kBackOffEaseRate * dt), 0.0f};
    fit.theta2 = std::min(fit.theta2, lowestTheta2(fit.distance));
    fit.pitch = fit.theta2 - 90.0f + EasedBack(m_tilt, ease);
    // The eye no farther out than it sees them both: the rules stand it 4.5 m
    // behind him, so that, stopped 3 m past the gate by either of its sides,
    // it stood behind the courtyard's wall and saw him through the gate but
    // nothing of the creature, off to that side, in a sixth to a third of
    // the frames its head stood above the sand. Where no nearer eye sees
    // them both, the placement stays.
    if (!seesThem(fit)) {
        Fit nearer = fit;
        nearer.distance = std::min(fit.distance, kNearestEye);
        if (seesThem(nearer)) {
            float near = nearer.distance, far = fit.distance;
            for (int step = 0; step < 8; ++step) {
                nearer.distance = 0.5f * (near + far);
                (seesThem(nearer) ? near : far) = nearer.distance;
            }
            fit.distance = near;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Sideways: the orientation turned as far as the head needs to stand
        // inside the picture's sides (the chased actor, on the axis the
        // camera turns about, stays in the middle); turning moves the head
        // across the picture by a share of the turn that falls with its
        // distance.
        for (int step = 0; step < 4; ++step) {
            const kit::V3d eye = eyeOf(fit);
            const float now = SeenFrom(eye, aheadOf(fit), fit.pitch, head).across;
            const float then = SeenFrom(eye, aheadOf(fit), fit.pitch, next).across;
            const float across = std::fabs(then) > std::fabs(now) ? then : now;
            if (std::fabs(across) <= acrossLimit)
                break;
            const float excess = (std::atan(std::fabs(across)) - std::atan(acrossLimit)) / kRadians;
            const float near = std::hypot(reference.x - eye.x, reference.z - eye.z);
            const float far = std::hypot(head.x - reference.x, head.z - reference.z);
            const float gain = std::min(4.0f, (far + near) / std::max(far, 1.0f));
            fit.turn = KeCameraWrap(fit.turn + (across > 0.0f ? -excess : excess) * gain);
        }
        // Up and down: a creature reared high over a chased actor near the
        // camera spreads wider than the picture is high. The eye first goes
        // lower (looking up at the creature), down to kLowestEye above the
        // feet, then backs off as little as fits both.
        if (overSpread(fit) > 0.0f) {
            const float lowest = std::max(fit.theta2, lowestTheta2(fit.distance));
            fit = leastFitting(fit, &Fit::theta2, fit.theta2, lowest, nothing);
            if (overSpread(fit) > 0.0f)
                fit = leastFitting(fit, &Fit::distance, fit.distance, farthestClear(fit),
                                   [&](Fit& f) { f.theta2 = lowestTheta2(f.distance); });
        }
        // Then tilted as little as puts the span inside.
        const auto [high, low] = spread(fit);
        fit.pitch = high - upDown > low + upDown ? 0.5f * (high + low)
                                                 : std::clamp(fit.pitch, high - upDown, low + upDown);
    }
    m_turn = fit.turn;
    m_lowered = fit.theta2 - rulesTheta2;
    m_backedOff = fit.distance - rulesDistance;
    m_tilt = fit.pitch - (fit.theta2 - 90.0f);
    if (fit.turn == 0.0f && fit.theta2 == rulesTheta2 && fit.distance == rulesDistance && fit.pitch == rulesPitch)
        return;
    // The eye stays where the turn, the lowering and the backing off put it;
    // the aimed point moves so that the placement looks from there with the
    // tilt.
    const kit::V3d eye = eyeOf(fit);
    m_orientation = Turned(base, fit.turn);
    m_theta2 = std::clamp(fit.pitch + 90.0f, 1.0f, 179.0f);
    m_distance = fit.distance;
    m_point = eye - EyeOffset(m_orientation, m_theta1, m_theta2) * m_distance;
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
                m_liftDistance = m_baseDistance + 0.05f * h;
                m_liftTheta2 = m_baseTheta2 + 0.008f * h;
            } else {
                m_point = p;
            }
            m_distance = m_liftDistance;
            m_theta2 = m_liftTheta2;
            m_orientation = m_baseOrientation;
            if (game && game->GetPairFollow()) {
                kit::V3d feet{};
                BkCast<GrActor>(m_chased.Get())->GetNode()->GetWorldPosition(&feet);
                FrameThePair(p, feet);
            }
        }
    }
    // The creature framed with the chased actor is no obstacle to the eye.
    auto* game = BkCast<KeCamera>(camera);
    camera->SetFramedBeside(game && game->GetPairFollow() && m_chased.IsValid() && m_creature.IsValid() ? m_creature
                                                                                                      : BkRef());
    PlaceWithCollision();
    camera->PlaceAtWall();
    KeepTheHeadWhole();
    camera->PublishFrame();
    CopyTarget();
    return Running();
}

void CameraBurrowerChaseSkill::KeepTheHeadWhole()
{
    // Where the collision pass or a wall moved the eye off the framing's
    // place (by the field's north wall, the gate), or the head's sphere
    // reaches out of the picture from where it stands, the view from the
    // eye is turned as little as keeps the head whole and the chased actor
    // in: looking from there at the placement's point, the creature's head
    // was cut by the top of the picture while it crossed close by.
    GrCamera* camera = Camera();
    auto* view = camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!m_framed || !view || !frame)
        return;
    m_framed = 0;
    float width = 0.0f, height = 0.0f;
    view->GetViewWindow(&width, &height);
    const float halfWidth = width * W3dCamera::kAspect;
    const kit::Matrix* m = frame->GetLTM();
    const kit::V3d eye = m->pos;
    // Whether a sphere lies wholly inside the picture's share `share` from
    // the eye looking along `at` (upright).
    auto inside = [&](const kit::V3d& at, const kit::Sphere& s, float share = kFramedShare) {
        kit::V3d right{at.z, 0.0f, -at.x};
        const float flat = std::hypot(right.x, right.z);
        if (!(flat > 1.0e-4f))
            return false;
        right = right * (1.0f / flat);
        const kit::V3d up{at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
                          at.x * right.y - at.y * right.x};
        const kit::V3d d = s.center - eye;
        const float ahead = d.x * at.x + d.y * at.y + d.z * at.z;
        const float across = std::fabs(d.x * right.x + d.y * right.y + d.z * right.z);
        const float high = std::fabs(d.x * up.x + d.y * up.y + d.z * up.z);
        const float w = share * halfWidth, h = share * height;
        return across - w * ahead <= -s.radius * std::sqrt(1.0f + w * w) &&
               high - h * ahead <= -s.radius * std::sqrt(1.0f + h * h);
    };
    // The chased actor whole: his point and his feet inside the picture.
    auto holdsHim = [&](const kit::V3d& at) {
        return inside(at, {m_framedSpheres[2].center, 0.0f}, 1.0f) &&
               inside(at, {m_framedSpheres[3].center, 0.0f}, 1.0f);
    };
    auto framedFrom = [&](const kit::V3d& at) {
        return inside(at, m_framedSpheres[0]) && inside(at, m_framedSpheres[1]) && inside(at, m_framedSpheres[2]) &&
               holdsHim(at);
    };
    if (!m_collisionAdjusted && framedFrom(m->at))
        return;
    // The head kept whole with the chased actor in the picture. Where the
    // head held within kFramedShare leaves his feet out (the eye held low
    // against the field's north wall, looking up at the reared creature),
    // the head may come nearer the picture's edge, up to the last share.
    // Where even that leaves him out, he comes first: the view holds his
    // point and his feet, and the head as far as that lets. By the gate's
    // side the eye, held against the wall 2.5 m from him, looked up at the
    // reared head with his feet and legs out of the picture, half of him
    // shown for a second. Where not even he fits, the view the placement
    // gave stays.
    kit::V3d look{}, at{};
    auto aim = [&](std::span<const kit::Sphere> kept, std::span<const kit::Sphere> also, float share) {
        look = KeCameraFramingPoint(eye, kept, also, halfWidth, height, share);
        at = look - eye;
        const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
        if (!BkIsFinite(look) || !(length > 1.0e-3f))
            return false;
        at = at * (1.0f / length);
        return holdsHim(at);
    };
    const std::span<const kit::Sphere> head{m_framedSpheres, 2}, him{m_framedSpheres + 2, 2};
    bool held = false;
    for (float share : kHeadShares)
        if ((held = aim(head, him, share)))
            break;
    if (!held && !aim(him, head, kChasedShare))
        return;
    kit::V3d aimed = look;
    const kit::V3d kept = camera->GetTargetPoint();
    camera->LookAt(&aimed);
    camera->SetTargetPoint(kept);
}
