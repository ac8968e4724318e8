#include "grcamera.h"

#include "bkframe.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkvector.h"
#include "granimactor.h"
#include "grheroactor.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "w3dscenehooks.h"
#include "w3dsky.h"

#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/atomic.h"
#include "kit/world.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <vector>

BK_LINK_HOOK(grcamera)
BK_IMPLEMENT_CLASS(GrCamera, GrActor)

namespace {

BkInt32 g_obstacleTestSwitch = 1;

constexpr float kPi = 3.14159265358979f;

bool AnyAbove(const kit::V3d& v, float limit)
{
    return std::fabs(v.x) > limit || std::fabs(v.y) > limit || std::fabs(v.z) > limit;
}

// The eye's least distance from the point it looks at (the followed
// character's chest) when the straight line to it meets the level.
constexpr float kClearNearest = 130.0f;
// And from the followed character's middle, that far at least: nearer, he
// fills the picture.
constexpr float kClearMiddle = 120.0f;
// How much farther than where the pass brought the eye in a skill may frame
// it next and still only be taking that nearness up (the lock's hold eases
// out by 200 a second: 20 in a frame of 0.1 s).
constexpr float kTakenUp = 25.0f;
// Room for the near plane's corners (10 out, 12 to the corners with the
// game's view window) along the line of sight past the eye.
constexpr float kNearPlaneRoom = 15.0f;
// Room round the eye that nothing comes into: a wall or a prop 30 from the
// eye fills the picture.
constexpr float kEyeRoom = 35.0f;
// Room that a point shifted beside the followed character keeps from what
// the camera keeps clear of: an eye's room on either side of it, so that an
// eye can stand between it and a wall.
constexpr float kPointRoom = 2.0f * kEyeRoom;
// The most places one pass tries round the point (each asks some twenty
// lines and spheres of the scene): a pass that finds none soon (the eye in
// the reared creature's body, each frame of the chase) keeps to a frame's
// share of the work.
constexpr int kMostPlaces = 48;
// Polar angles (degrees from straight above) of the clear-eye search: it
// rises no steeper than kSteepest before it tries the sides, and only then
// up to kHighest, nearly overhead.
constexpr float kSteepest = 50.0f;
constexpr float kHighest = 10.0f;
// How far ahead of the eye the clear-eye pass would have no prop or body in
// the picture, and the picture's half width and height at unit distance
// (the game's view window, 0.5 high, the display 4/3 wider).
constexpr float kNearView = 100.0f;
constexpr float kViewHalfWidth = 0.5f * 4.0f / 3.0f;
constexpr float kViewHalfHeight = 0.5f;

// Whether a hit on a face whose normal runs along `d` is one the line
// leaves by: the hero walks through the objects solid to the camera alone
// (and through drawn props that have no collision), so a line leaving one
// starts inside, where he stands, and goes on.
bool Leaving(const kit::V3d& normal, const kit::V3d& d) { return kit::V3dDot(normal, d) > 0.0f; }

// Whether the frame hangs under `root` (or is it).
bool Under(kit::Frame* frame, kit::Frame* root)
{
    for (; frame && root; frame = frame->Parent())
        if (frame == root)
            return true;
    return false;
}

// The drawn props the camera's line of sight meets besides its line query:
// the drawn atomics of the scene's objects (a keypad, a post, a barrel)
// that the camera's query does not meet, so that a prop placed without a
// collision set, or with one smaller than its drawn shape, still stands in
// the camera's sight. The characters are bodies (Sight), effects no
// objects; what hangs under the followed actor (the weapon in his hand) is
// his own. The kit's own walks skip atomics that are not marked for
// collision tests, which a drawn prop need not be: the world's atomics are
// looked through here.
struct DrawnProp {
    kit::Atomic* atomic;
    kit::Sphere sphere;
    // The box about its triangles in the world, wider by a margin for the
    // rounding of its frame both ways, made when a line first meets the
    // sphere (`boxed` -1 until then, 0 when it has none: every line that
    // meets the sphere is then tried against its triangles). A line that
    // misses the box meets none of them: the creature's ring, 37 m across
    // and 7 m thick, holds most of the courtyard in its sphere and only a
    // strip along its east wall in its box.
    mutable int boxed = -1;
    mutable kit::BBox box{};
};

// The world box about the atomic's triangles (its geometry's first morph
// target, as the triangle walk reads them); false when it has none or a
// value is no finite number.
bool DrawnPropBox(kit::Atomic* atomic, kit::BBox* box)
{
    kit::Geometry* g = atomic->GetGeometry();
    const kit::MorphTarget* target = g ? g->GetMorphTarget(0) : nullptr;
    kit::Frame* frame = atomic->GetFrame();
    if (!target || !target->positions || g->VertexCount() <= 0 || !frame)
        return false;
    const kit::Matrix& ltm = *frame->GetLTM();
    kit::V3d lo{}, hi{};
    for (int i = 0; i < g->VertexCount(); ++i) {
        const kit::V3d p = kit::V3dTransformPoint(target->positions[i], ltm);
        if (!BkIsFinite(p))
            return false;
        lo = i == 0 ? p : kit::V3d{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = i == 0 ? p : kit::V3d{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const float size = 1.0f + std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)),
                                        std::fmax(std::fmax(std::fabs(lo.y), std::fabs(hi.y)),
                                                  std::fmax(std::fabs(lo.z), std::fabs(hi.z))));
    const float margin = 1e-3f * size;
    box->inf = lo - kit::V3d{margin, margin, margin};
    box->sup = hi + kit::V3d{margin, margin, margin};
    return true;
}

// Every drawn prop of the scene's world: its atomics that are drawn, belong
// to an object that is shown (a disabled node is not drawn: the creature's
// ring, hidden at the world's origin until it rises, stood in the camera's
// sight in the courtyard's north-east corner), do not hang under `excluded`
// and that the line query does not meet already (marked for collision
// tests, with a collision word it sees).
void GatherDrawnProps(WScene* scene, BkUInt32 seen, kit::Frame* excluded, std::vector<DrawnProp>* props)
{
    props->clear();
    struct Walk {
        BkUInt32 seen;
        kit::Frame* excluded;
        std::vector<DrawnProp>* props;
    } walk{seen, excluded, props};
    kit::World* world = scene ? W3dGetSceneKitWorld(scene) : nullptr;
    if (!world)
        return;
    world->ForAllAtomics(
        [](kit::Atomic* atomic, void* data) {
            auto* w = static_cast<Walk*>(data);
            const bool queried =
                (atomic->GetFlags() & kit::AtomicCollisionTest) && (W3dGetAtomicCollision(atomic) & w->seen) != 0;
            if (!(atomic->GetFlags() & kit::AtomicRender) || queried)
                return atomic;
            auto* owner = BkCast<W3dObject>(W3dGetAtomicOwner(atomic));
            if (!owner || !owner->m_enabled || Under(atomic->GetFrame(), w->excluded))
                return atomic;
            const kit::Sphere sphere = atomic->GetWorldBoundingSphere();
            if (BkIsFinite(sphere.center))
                w->props->push_back({atomic, sphere});
            return atomic;
        },
        &walk);
}

// The drawn props of the frame being evaluated: the world's atomics are
// walked once a frame, not for every line the camera casts. While the
// camera's state machine runs (nothing else moves then), the props gathered
// at the first request serve the frame's other requests; a request outside
// it gathers afresh.
struct FramePropCache {
    BkInt32 handle = 0;
    BkUInt32 evaluation = 0;
    WScene* scene = nullptr;
    kit::Frame* excluded = nullptr;
    BkUInt32 seen = 0;
    bool valid = false;
    std::vector<DrawnProp> props;
};

const std::vector<DrawnProp>& FrameDrawnProps(GrCamera* camera, WScene* scene, BkUInt32 seen, kit::Frame* excluded)
{
    static FramePropCache cache;
    static std::vector<DrawnProp> fresh;
    if (!camera->IsEvaluating()) {
        GatherDrawnProps(scene, seen, excluded, &fresh);
        return fresh;
    }
    if (!cache.valid || cache.handle != camera->m_handle || cache.evaluation != camera->GetEvaluation() ||
        cache.scene != scene || cache.excluded != excluded || cache.seen != seen) {
        GatherDrawnProps(scene, seen, excluded, &cache.props);
        cache.handle = camera->m_handle;
        cache.evaluation = camera->GetEvaluation();
        cache.scene = scene;
        cache.excluded = excluded;
        cache.seen = seen;
        cache.valid = true;
    }
    return cache.props;
}

// The drawn props whose bounding sphere comes within `reach` of `point`,
// into `near` (emptied first; a buffer kept from call to call, so that a
// steady frame takes no memory).
void DrawnProps(GrCamera* camera, WScene* scene, BkUInt32 seen, kit::Frame* excluded, const kit::V3d& point,
                float reach, std::vector<DrawnProp>* near)
{
    near->clear();
    for (const DrawnProp& prop : FrameDrawnProps(camera, scene, seen, excluded))
        if (kit::V3dLength(prop.sphere.center - point) < reach + prop.sphere.radius)
            near->push_back(prop);
}

struct DrawnHit {
    kit::V3d d;
    float first;
};

kit::CollisionTriangle* DrawnPropTriangle(const kit::Intersection*, kit::Atomic* atomic, kit::CollisionTriangle* triangle,
                                          float distance, void* data)
{
    auto* hit = static_cast<DrawnHit*>(data);
    kit::Frame* frame = atomic->GetFrame();
    const kit::V3d normal = frame ? kit::V3dTransformVector(triangle->normal, *frame->GetLTM()) : triangle->normal;
    if (!Leaving(normal, hit->d) && distance < hit->first)
        hit->first = distance;
    return triangle;
}

// The fraction along the segment at which it first meets one of the drawn
// props (a face it does not leave by); `first` when none nearer.
float NearestDrawnHit(const std::vector<DrawnProp>& props, const kit::Line& segment, float first)
{
    const kit::V3d d = segment.end - segment.start;
    const float dd = kit::V3dDot(d, d);
    if (!(dd > 0.0001f))
        return first;
    kit::Intersection is;
    is.type = kit::IntersectionType::Line;
    is.line = segment;
    DrawnHit hit{d, first};
    for (const DrawnProp& prop : props) {
        // The segment's nearest approach to the sphere's centre.
        const kit::V3d f = segment.start - prop.sphere.center;
        const float s = std::fmax(0.0f, std::fmin(1.0f, -kit::V3dDot(f, d) / dd));
        if (!(kit::V3dLength(f + d * s) <= prop.sphere.radius))
            continue;
        if (prop.boxed < 0)
            prop.boxed = DrawnPropBox(prop.atomic, &prop.box) ? 1 : 0;
        float enter = 0.0f, leave = 0.0f;
        if (!prop.boxed || kit::LineBoxIntersection(segment, prop.box, &enter, &leave))
            kit::AtomicForAllIntersections(prop.atomic, is, DrawnPropTriangle, &hit);
    }
    return hit.first;
}

// The fraction along the segment at which the camera's line of sight first
// meets what stands in it (only the objects', not the level's walls, with
// `propsOnly`): the camera's line query (the level, the objects solid to
// it, the camera-only sets) and the drawn props; 2 when nothing.
float NearestSightHit(WLineQuery* query, const kit::Line& segment, WScene* scene,
                      const std::vector<DrawnProp>& props, bool propsOnly = false)
{
    const kit::V3d d = segment.end - segment.start;
    query->Clear();
    float first = 2.0f;
    for (const WCollisionHit& hit : query->SetLine(segment, scene)->Run()) {
        if (propsOnly && !hit.m_onAtomic)
            continue;
        if (hit.m_onAtomic && W3dIsCameraOnlyAtomic(hit.m_atomic)) {
            kit::V3d normal;
            hit.GetNormal(&normal);
            if (Leaving(normal, d))
                continue;
        }
        if (hit.GetDistance() < first)
            first = hit.GetDistance();
    }
    return NearestDrawnHit(props, segment, first);
}

// The nearest point, within a sphere, of the triangles met: the level's
// (world space) and the atomics' (carried out of their model space).
struct NearestWalk {
    kit::V3d centre;
    BkUInt32 seen;
    float nearest;
    kit::V3d point;

    void Take(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c)
    {
        const kit::V3d p = kit::ClosestPointOnTriangle(centre, a, b, c);
        const float d = kit::V3dLength(p - centre);
        if (d < nearest) {
            nearest = d;
            point = p;
        }
    }
};

kit::CollisionTriangle* NearestSectorTriangle(const kit::Intersection*, kit::WorldSector*,
                                              kit::CollisionTriangle* triangle, float, void* data)
{
    static_cast<NearestWalk*>(data)->Take(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]);
    return triangle;
}

kit::CollisionTriangle* NearestAtomicTriangle(const kit::Intersection*, kit::Atomic* atomic,
                                              kit::CollisionTriangle* triangle, float, void* data)
{
    kit::Frame* frame = atomic->GetFrame();
    kit::V3d v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = frame ? kit::V3dTransformPoint(triangle->vertices[i], *frame->GetLTM()) : triangle->vertices[i];
    static_cast<NearestWalk*>(data)->Take(v[0], v[1], v[2]);
    return triangle;
}

kit::Atomic* NearestSeenAtomic(const kit::Intersection* is, kit::WorldSector*, kit::Atomic* atomic, float, void* data)
{
    if ((W3dGetAtomicCollision(atomic) & static_cast<NearestWalk*>(data)->seen) != 0)
        kit::AtomicForAllIntersections(atomic, *is, NearestAtomicTriangle, data);
    return atomic;
}

// The node frame of the actor the camera follows, or null.
kit::Frame* FollowedFrame(GrCamera* camera)
{
    BkRef target = camera->GetTarget();
    auto* followed = BkCast<GrActor>(target.Get());
    W3dNode* node = followed ? followed->GetNode() : nullptr;
    return node ? node->GetFrame() : nullptr;
}

// The console's "followActor" sets the camera actor's target through the
// spy's hooks; the other entries (the path finder's) are kept.
struct FollowInstaller {
    FollowInstaller()
    {
        static GrSpyCommandHooks hooks;
        if (const GrSpyCommandHooks* installed = GrGetSpyCommandHooks())
            hooks = *installed;
        hooks.setCameraTarget = [](GrActor* camera, const BkRef& target) {
            if (auto* c = BkCast<GrCamera>(camera))
                c->SetTarget(target);
        };
        GrSetSpyCommandHooks(&hooks);
    }
};
const FollowInstaller g_followInstaller;

}  // namespace

BkInt32 GrCamera::GetObstacleTestSwitch() { return g_obstacleTestSwitch; }
void GrCamera::SetObstacleTestSwitch(BkInt32 on) { g_obstacleTestSwitch = on; }

GrCamera::GrCamera()
{
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
    // The camera's line of sight meets the camera-only collision sets too.
    m_lineQuery = new WLineQuery(kW3dCollisionSolid | kW3dCollisionCamera);
    m_contacts = new WSceneContacts();
    m_workingFrame = kit::Frame::Create();
}

GrCamera::~GrCamera()
{
    ReleaseNode();
    if (m_skillSet) {
        m_skillSet->DetachOwner();
        GrSkillSet* set = m_skillSet;
        m_skillSet = nullptr;
        BkRefCounted::Release(set);
    }
    m_target.Release();
    delete m_stateMachine;
    if (m_workingFrame)
        m_workingFrame->Destroy();
    delete m_lineQuery;
    delete m_contacts;
}

void GrCamera::ReleaseNode()
{
    W3dNode* slot = m_node;
    m_node = nullptr;
    GrDropActorNode(slot, this);
}

W3dNode* GrCamera::GetNode() { return m_node; }

void GrCamera::SetNode(BkRoot* node)
{
    W3dNode* slot = m_node;
    m_node = nullptr;
    GrKeepActorNode(slot, BkCast<W3dCamera>(node), this);
    m_node = static_cast<W3dCamera*>(slot);
}

BkInt32 GrCamera::EvaluateState()
{
    P_1_1_1_1_3_2_2_000_CAMERA_EVAL_STATE.Start();
    PyObject* control = GetStateChange();
    BkInt32 result = 0;
    if (!control || control == Py_None) {
        // Numbered across every camera: a camera made later (another
        // level) never meets the props gathered for an earlier one's pass.
        static BkUInt32 evaluations = 0;
        m_evaluation = ++evaluations;
        m_evaluating = 1;
        if (m_stateMachine)
            m_stateMachine->Update();
        m_evaluating = 0;
        result = 1;
    }
    P_1_1_1_1_3_2_2_000_CAMERA_EVAL_STATE.Stop();
    return result;
}

void GrCamera::ResetFollow()
{
    m_followReset = 1;
    for (float& value : m_followValues)
        value = 0.0f;
}

void GrCamera::SetStateMachine(GrCameraStateMachine* machine)
{
    if (machine == m_stateMachine)
        return;
    delete m_stateMachine;
    m_stateMachine = machine;
}

void GrCamera::Pan(kit::Line* segment, float up, float right)
{
    if (!segment)
        return;
    const kit::Matrix* m = m_workingFrame->GetLTM();
    const kit::V3d offset = up * m->up + right * m->right;
    segment->start = segment->start + offset;
    segment->end = segment->end + offset;
}

BkInt32 GrCamera::TestSegment(const kit::Line& segment)
{
    m_lineQuery->Clear();
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!scene)
        return 0;
    const kit::V3d middle = (segment.start + segment.end) * 0.5f;
    static std::vector<DrawnProp> props;
    DrawnProps(this, scene, m_lineQuery->GetSeen(), FollowedFrame(this), middle,
               0.5f * kit::V3dLength(segment.end - segment.start), &props);
    const float t = NearestSightHit(m_lineQuery, segment, scene, props);
    if (t > 1.0f)
        return 0;
    const float length = kit::V3dLength(segment.end - segment.start);
    m_workingFrame->Translate({0.0f, 0.0f, length * (1.0f - t)}, kit::Combine::Precombine);
    return 1;
}

BkInt32 GrCamera::ProbeOffset(float up, float right)
{
    kit::Line segment;
    segment.start = m_targetPoint;
    GetFramePosition(&segment.end);
    Pan(&segment, up, right);
    return TestSegment(segment);
}

float GrCamera::CollisionRadius()
{
    if (m_node)
        if (WCollisionVolume* root = m_node->GetCollisionSet().GetRootVolume())
            return root->GetLocalSphere().radius;
    return 1.0f;
}

BkInt32 GrCamera::ProbeFlaggedDirections()
{
    const float r = CollisionRadius();
    float w = 0.0f, h = 0.0f;
    if (auto* camera = BkCast<W3dCamera>(m_node))
        camera->GetViewWindow(&w, &h);
    if (m_diagonalRequest) {
        m_diagonalRequest = 0;
        m_flags[kUpRight] = m_flags[kDownRight] = m_flags[kUpLeft] = m_flags[kDownLeft] = 1;
    }
    const float wr = w * r, hr = h * r;
    struct Probe {
        BkInt32 set;
        float up, right;
    };
    const Probe probes[] = {
        {m_probeCentre, 0.0f, 0.0f},     {m_flags[kRight], 0.0f, wr},    {m_flags[kLeft], 0.0f, -wr},
        {m_flags[kUp], hr, 0.0f},        {m_flags[kDown], -hr, 0.0f},    {m_flags[kUpLeft], hr, -wr},
        {m_flags[kUpRight], hr, wr},     {m_flags[kDownLeft], -hr, -wr}, {m_flags[kDownRight], -hr, wr},
    };
    BkInt32 result = 0;
    for (const Probe& probe : probes)
        if (probe.set)
            result |= ProbeOffset(probe.up, probe.right);
    return result;
}

GrSkillSet* GrCamera::SetSkillSet(GrSkillSet* skillSet)
{
    if (m_skillSet && m_skillSet != skillSet)
        m_skillSet->ChangeSkill("MS_DO_NOTHING");
    return GrHoldCounted(m_skillSet, skillSet);
}

void GrCamera::SetTarget(const BkRef& target)
{
    if (BkHandleIsValid(target))
        m_target = target;
}

BkInt32 GrCamera::IsFiniteFrame(const kit::Matrix& m)
{
    return BkIsFinite(m.right) && BkIsFinite(m.up) && BkIsFinite(m.at) && BkIsFinite(m.pos) ? 1 : 0;
}

BkInt32 GrCamera::PublishFrame()
{
    if (!m_node)
        return 0;
    const kit::Matrix working = *m_workingFrame->GetLTM();
    // A placement from numbers that are not finite (a NaN angle, an
    // overflowing distance) would empty the view for good: the node keeps
    // the last frame that was finite.
    if (!IsFiniteFrame(working))
        return 0;
    m_lastPosition = working.pos;
    m_previousForward = working.at;
    if (kit::Frame* frame = m_node->GetFrame()) {
        frame->Transform(working, kit::Combine::Replace);
        frame->GetMatrix()->pos = working.pos;
        frame->UpdateObjects();
    }
    return 1;
}

BkInt32 GrCamera::MoveTo(const kit::V3d* point)
{
    // The frame moves by the difference from where it stands: a point that is
    // not a number would keep the camera there for good.
    if (!point || !BkIsFinite(*point))
        return 0;
    const kit::Matrix current = *m_workingFrame->GetLTM();
    if (!IsFiniteFrame(current)) {
        // A frame that lost its numbers cannot move by a difference: it is
        // put at the point outright (its axes, when they are lost too,
        // become the world's).
        const bool axesKept = BkIsFinite(current.right) && BkIsFinite(current.up) && BkIsFinite(current.at);
        kit::Matrix placed = axesKept ? current : kit::MatrixIdentityValue();
        placed.pos = *point;
        m_workingFrame->Transform(placed, kit::Combine::Replace);
        m_workingFrame->UpdateObjects();
        return 1;
    }
    m_workingFrame->Translate(*point - current.pos, kit::Combine::Postcombine);
    return 1;
}

BkInt32 GrCamera::GetFramePosition(kit::V3d* out)
{
    if (!out)
        return 0;
    *out = m_workingFrame->GetLTM()->pos;
    return 1;
}

void GrCamera::LookAt(const kit::V3d* point)
{
    if (point)
        m_targetPoint = *point;
    kit::V3d position;
    GetFramePosition(&position);
    BkFrameSetAtDirection(m_workingFrame, m_targetPoint - position);
}

BkInt32 GrCamera::SetDirection(const kit::V3d* direction)
{
    if (!direction)
        return 0;
    BkFrameSetAtDirection(m_workingFrame, *direction);
    return 1;
}

namespace {

// How far round the point the bodies of characters are looked for: farther
// than any framing stands from it.
constexpr float kBodySearch = 1500.0f;
// A followed actor's middle farther than this from the point the camera
// looks at is not what the camera frames.
constexpr float kMiddleReach = 200.0f;
// The followed actor's knees and the top of his head, below and above his
// middle in shares of his root sphere's radius (the hero's: 86 about a
// middle 100 above his feet, so 48 and 177 above them).
constexpr float kKneesBelowMiddle = 0.6f;
constexpr float kTopAboveMiddle = 0.9f;
// His chest and shoulders, above his middle (143 above the hero's feet).
constexpr float kChestAboveMiddle = 0.5f;
// How far his sides reach from his axis, across the way the eye looks at
// him, in shares of the radius (26 for the hero: his trunk and the arms at
// his sides).
constexpr float kSideOfAxis = 0.3f;
// How wide another character's body stands about his axis, in shares of
// his root sphere's radius (34 for a sample character: his trunk, his arms
// and what he holds).
constexpr float kBodySide = 0.4f;
// A side that reaches into something stops this short of it.
constexpr float kSideShort = 2.0f;

// The axes of a view from the eye looking at `t` (its right axis level):
// the distance to `t`, the axes unset when it is none.
float ViewAxes(const kit::V3d& eye, const kit::V3d& t, kit::V3d* at, kit::V3d* right, kit::V3d* up)
{
    const kit::V3d v = t - eye;
    const float distance = kit::V3dLength(v);
    if (!(distance > 0.01f))
        return distance;
    *at = v * (1.0f / distance);
    const float flat = std::hypot(at->x, at->z);
    *right = flat > 0.01f ? kit::V3d{-at->z / flat, 0.0f, at->x / flat} : kit::V3d{1.0f, 0.0f, 0.0f};
    *up = kit::V3dCross(*right, *at);
    return distance;
}

// The fraction of the way along `d` from `from` at which the line enters
// the sphere about `centre`, 2 when it does not (or starts inside it).
float SphereEntry(const kit::V3d& centre, float radius, const kit::V3d& from, const kit::V3d& d, float dd)
{
    // |from + s d - centre| = radius, the entry's s.
    const kit::V3d f = from - centre;
    const float c = kit::V3dDot(f, f) - radius * radius;
    const float b = kit::V3dDot(f, d);
    const float disc = b * b - dd * c;
    if (c <= 0.0f || b >= 0.0f || disc < 0.0f)
        return 2.0f;
    const float s = (-b - std::sqrt(disc)) / dd;
    return s >= 0.0f && s <= 1.0f ? s : 2.0f;
}

// How far `p` stands from the axis of another character's body (the upright
// capsule below), its ends included.
float OffBodyAxis(const kit::Sphere& body, const kit::V3d& p)
{
    const float half = body.radius - kBodySide * body.radius;
    const float y = std::fmax(body.center.y - half, std::fmin(body.center.y + half, p.y));
    return kit::V3dLength(p - kit::V3d{body.center.x, y, body.center.z});
}

// The fraction of the way along `d` (dd its length squared) from `from` at
// which the line enters another character's body, 2 when it does not. The
// body is an upright capsule as tall as his root sphere and kBodySide of its
// radius wide, the way he is drawn standing: the sphere, as wide as he is
// tall, held the hero's middle and knees when the guard walked past a step
// in front of him, and a body holding a line's start does not stop it (a
// guard grappling the hero hides him from no eye), so the lines to them
// passed through the guard's drawn trunk.
float BodyEntry(const kit::Sphere& body, const kit::V3d& from, const kit::V3d& d, float dd)
{
    const float side = kBodySide * body.radius, half = body.radius - side;
    const kit::V3d low = body.center - kit::V3d{0.0f, half, 0.0f}, high = body.center + kit::V3d{0.0f, half, 0.0f};
    // A line starting in the body: the nearest point of its axis is nearer
    // than its side.
    if (OffBodyAxis(body, from) < side)
        return 2.0f;
    float first = std::fmin(SphereEntry(low, side, from, d, dd), SphereEntry(high, side, from, d, dd));
    // Its upright side, entered between the two ends.
    const float fx = from.x - body.center.x, fz = from.z - body.center.z;
    const float a = d.x * d.x + d.z * d.z, b = fx * d.x + fz * d.z, c = fx * fx + fz * fz - side * side;
    const float disc = b * b - a * c;
    if (a > 0.0f && c > 0.0f && b < 0.0f && disc >= 0.0f) {
        const float s = (-b - std::sqrt(disc)) / a;
        const float at = from.y + s * d.y;
        if (s >= 0.0f && s <= 1.0f && at >= low.y && at <= high.y && s < first)
            first = s;
    }
    return first;
}

// What the camera's eye and its lines of sight keep clear of: the level and
// the objects solid to the camera (its line query sees the camera-only
// collision sets too), and the bodies of the characters round the point it
// looks at (each animated actor's root collision sphere), but the one it
// follows. The followed actor's middle (his root sphere's centre) is to be
// seen as well as the point, which is higher (the point the cameras orbit
// is his chest): a ledge or a platform's edge may hide his body from an eye
// that sees the point.
class Sight {
public:
    // One sight lives at a time: its props and bodies are kept in buffers
    // from one to the next, so that a steady frame takes no memory.
    Sight(GrCamera* camera, WLineQuery* query, WScene* scene, const kit::V3d& point)
        : m_query(query), m_scene(scene), m_props(Buffers().props), m_bodies(Buffers().bodies)
    {
        if (kit::World* world = W3dGetSceneKitWorld(scene))
            m_bottom = world->GetBoundingBox().inf.y - 1.0f;
        // Without its sky (the sand storm hides it and fills the picture with
        // its own fog and colour) the picture shows no void.
        W3dSky* sky = W3dGetLevelSky(W3dGetSceneLevel(scene));
        m_skyLowestSine = sky && sky->m_visible ? std::fmin(sky->LowestSine(), 0.0f) : 1.0f;
        BkRef target = camera->GetTarget();
        auto* followed = BkCast<GrActor>(target.Get());
        DrawnProps(camera, scene, query->GetSeen(), FollowedFrame(camera), point, kBodySearch, &m_props);
        m_bodies.clear();
        if (W3dNode* node = followed ? followed->GetNode() : nullptr)
            if (WCollisionVolume* root = node->GetCollisionSet().GetRootVolume()) {
                const kit::Sphere body = root->GetWorldSphere();
                if (BkIsFinite(body.center) && kit::V3dLength(body.center - point) < kMiddleReach) {
                    m_middle = body.center;
                    m_hasMiddle = true;
                    m_knees = body.center - kit::V3d{0.0f, kKneesBelowMiddle * body.radius, 0.0f};
                    m_top = body.center + kit::V3d{0.0f, kTopAboveMiddle * body.radius, 0.0f};
                    m_chest = body.center + kit::V3d{0.0f, kChestAboveMiddle * body.radius, 0.0f};
                }
            }
        Gather(point, followed, BkCast<GrActor>(camera->GetFramedBeside().Get()));
        // A middle that the point does not see (the hero pressed against a
        // crate or a ledge, his middle level with its top) is seen from
        // nowhere: the point alone is then what the eye must see.
        if (m_hasMiddle && FirstHit(point, m_middle) <= 1.0f)
            m_hasMiddle = false;
        // So are knees the point does not see (he stands in a prop that only
        // the camera meets), and a head his middle does not see (under a
        // low ceiling).
        m_hasKnees = m_hasMiddle && FirstHit(point, m_knees) > 1.0f;
        m_hasTop = m_hasMiddle && FirstHit(m_middle, m_top) > 1.0f;
        m_hasChest = m_hasMiddle && FirstHit(m_middle, m_chest) > 1.0f;
        m_side = m_hasMiddle ? kSideOfAxis * (m_top.y - m_middle.y) / kTopAboveMiddle : 0.0f;
    }

    // The bodies of the animated actors round the point, but the followed one
    // and the one framed beside him: the chase's creature, whose body's
    // sphere (27 m about its middle) holds the hero and every eye near him,
    // left the eye no room anywhere while it was within reach, so the pass
    // took the farthest of its places, high up the wall behind him.
    void Gather(const kit::V3d& point, GrActor* followed, GrActor* beside)
    {
        GrSpy* spy = GrSpy::GetInstance();
        if (!spy)
            return;
        std::vector<GrActor*>& near = Buffers().actors;
        near.clear();
        spy->GetActorsNearPoint(near, point, kBodySearch);
        for (GrActor* actor : near) {
            // A body whose collision is switched off (a guard taken down,
            // lying where the hero walks through him) is none.
            W3dNode* node =
                actor != followed && actor != beside && BkIsKindOf<GrAnimActor>(actor) ? actor->GetNode() : nullptr;
            WCollisionVolume* root =
                node && node->GetCollisionSet().IsEnabled() ? node->GetCollisionSet().GetRootVolume() : nullptr;
            if (!root)
                continue;
            const kit::Sphere body = root->GetWorldSphere();
            if (BkIsFinite(body.center) && body.radius > 0.0f && std::isfinite(body.radius))
                m_bodies.push_back(body);
        }
    }

    // The fraction of the way from `from` to `to` at which the line first
    // meets the level, an object solid to the camera or a body that does not
    // hold `from`; 2 when it meets nothing.
    float FirstHit(const kit::V3d& from, const kit::V3d& to, bool propsOnly = false) const
    {
        kit::Line segment;
        segment.start = from;
        segment.end = to;
        const kit::V3d d = to - from;
        float first = NearestSightHit(m_query, segment, m_scene, m_props, propsOnly);
        m_query->Clear();
        const float dd = kit::V3dDot(d, d);
        if (!(dd > 0.0f))
            return first;
        for (const kit::Sphere& body : m_bodies) {
            const float s = BodyEntry(body, from, d, dd);
            if (s < first)
                first = s;
        }
        return first;
    }

    // The nearest point within `reach` of the eye of the level, the objects
    // solid to the camera and the drawn props; false when none is that
    // near. Lines along a few ways out of the eye miss a wall's corner or a
    // sign's edge between them.
    bool NearestWithin(const kit::V3d& eye, float reach, kit::V3d* nearest) const
    {
        kit::World* world = W3dGetSceneKitWorld(m_scene);
        if (!world)
            return false;
        kit::Intersection is;
        is.type = kit::IntersectionType::Sphere;
        is.sphere = kit::Sphere{eye, reach};
        NearestWalk walk{eye, m_query->GetSeen(), reach, eye};
        world->ForAllIntersections(is, NearestSectorTriangle, &walk);
        world->ForAllAtomicIntersections(is, NearestSeenAtomic, &walk);
        for (const DrawnProp& prop : m_props)
            if (kit::V3dLength(prop.sphere.center - eye) < prop.sphere.radius + reach)
                kit::AtomicForAllIntersections(prop.atomic, is, NearestAtomicTriangle, &walk);
        if (!(walk.nearest < reach))
            return false;
        *nearest = walk.point;
        return true;
    }

    // Whether the level stands under the eye: the line straight down from it
    // meets something. Beyond the level's walls there is nothing, and an eye
    // there (risen over a wall behind the hero) looks at the void beyond.
    bool OverLevel(const kit::V3d& eye) const
    {
        return eye.y > m_bottom && FirstHit(eye, {eye.x, m_bottom, eye.z}) <= 1.0f;
    }

    // Whether the picture from the eye looking at `t` shows what lies beyond
    // the level: a line of it under the sky (which reaches down to some
    // angle under the horizon round the eye) that meets nothing. The
    // shallowest such line reaches farthest (over a wall's top, first), so
    // the lines at its elevation at the picture's middle and sides are
    // asked. An eye risen over the courtyard's wall tops to frame a jump
    // looked over the north wall into the void beyond.
    bool ShowsBeyond(const kit::V3d& eye, const kit::V3d& t) const
    {
        const kit::V3d look = t - eye;
        const float flat = std::hypot(look.x, look.z);
        if (m_skyLowestSine >= 1.0f || !(flat > 0.01f || std::fabs(look.y) > 0.01f))
            return false;
        const float halfHeight = std::atan(kViewHalfHeight), halfWidth = std::atan(kViewHalfWidth);
        const float elevation = std::atan2(look.y, flat);
        const float sky = std::asin(m_skyLowestSine) - kPi / 360.0f;  // half a degree under the sky
        if (elevation - halfHeight >= sky)
            return false;
        const float e = std::fmin(sky, elevation + halfHeight);
        if (!(e < 0.0f))
            return false;
        const float reach = (eye.y - m_bottom) / -std::sin(e) + 100.0f;
        const float heading = flat > 0.01f ? std::atan2(look.x, look.z) : 0.0f;
        for (float h : {heading, heading - halfWidth, heading + halfWidth}) {
            const kit::V3d d{std::cos(e) * std::sin(h), std::sin(e), std::cos(e) * std::cos(h)};
            if (FirstHit(eye, eye + d * reach) > 1.0f)
                return true;
        }
        return false;
    }

    // Whether the eye stands in a body or nearer than `room` to one.
    bool NearBody(const kit::V3d& eye, float room) const
    {
        for (const kit::Sphere& body : m_bodies)
            if (OffBodyAxis(body, eye) < kBodySide * body.radius + room)
                return true;
        return false;
    }

    // Whether the near part of the view from the eye looking at `t` (out to
    // kNearView, or less than two thirds of the way to `t`) holds no object
    // and no body: lines from the eye to eight points round the edge of the
    // picture there meet none. A prop or a character that near would fill
    // much of the picture (a stone pillar filled half of it); the level's
    // walls beside the eye are the room's business.
    bool Wide(const kit::V3d& t, const kit::V3d& eye) const
    {
        kit::V3d at, right, up;
        const float distance = ViewAxes(eye, t, &at, &right, &up);
        if (!(distance > 0.01f))
            return true;
        const float reach = std::fmin(kNearView, distance * 2.0f / 3.0f);
        for (int across = -1; across <= 1; ++across)
            for (int down = -1; down <= 1; ++down)
                if (across != 0 || down != 0) {
                    const kit::V3d end = eye + at * reach + right * (kViewHalfWidth * reach * float(across)) +
                                         up * (kViewHalfHeight * reach * float(down));
                    if (FirstHit(eye, end, true) <= 1.0f)
                        return false;
                }
        return true;
    }

    // Whether the followed actor's middle stands farther than `distance` from
    // the eye (always, when the camera frames no actor).
    bool MiddleFartherThan(const kit::V3d& eye, float distance) const
    {
        return !m_hasMiddle || kit::V3dLength(m_middle - eye) > distance;
    }

    // Whether the followed actor's middle is seen from the eye (always, when
    // the camera frames no actor).
    bool SeesMiddle(const kit::V3d& eye) const { return !m_hasMiddle || FirstHit(m_middle, eye) > 1.0f; }

    // Whether the followed actor's body is seen from the eye: on his axis his
    // knees, his middle, his chest and the top of his head, and his sides at
    // the height of his knees, his middle and his chest (across the way from
    // the eye to him). A drum, a crate or a post's head that leaves the line
    // to his middle clear hides his legs or his chest; a post or a wall's
    // corner near the eye that passes beside his axis hides one side of him,
    // a third to a half of what is drawn. A point on his axis that his middle
    // does not see (his head under a low ceiling) is not asked for; a side
    // that reaches into a wall or a pillar beside him is asked for as far as
    // it reaches (a pillar just beside him hides that side from every eye
    // that sees it past the pillar).
    bool SeesBody(const kit::V3d& eye) const
    {
        if (!SeesMiddle(eye))
            return false;
        if (!m_hasMiddle)
            return true;
        if ((m_hasKnees && FirstHit(m_knees, eye) <= 1.0f) || (m_hasChest && FirstHit(m_chest, eye) <= 1.0f) ||
            (m_hasTop && FirstHit(m_top, eye) <= 1.0f))
            return false;
        const float dx = m_middle.x - eye.x, dz = m_middle.z - eye.z, flat = std::hypot(dx, dz);
        if (!(flat > 0.01f))
            return true;
        const kit::V3d across{-dz / flat * m_side, 0.0f, dx / flat * m_side};
        const struct {
            const kit::V3d& axis;
            bool asked;
        } rows[] = {{m_middle, true}, {m_chest, m_hasChest}, {m_knees, m_hasKnees}};
        for (const auto& row : rows)
            for (float sign : {1.0f, -1.0f}) {
                if (!row.asked)
                    continue;
                // A side that reaches into what stands beside him is his
                // side as far as that.
                kit::V3d side = row.axis + across * sign;
                const float reaches = FirstHit(row.axis, side);
                if (reaches <= 1.0f)
                    side = row.axis + across * (sign * std::fmax(0.0f, reaches - kSideShort / m_side));
                if (FirstHit(side, eye) <= 1.0f)
                    return false;
            }
        return true;
    }

    // Whether the followed actor stands whole in the picture from the eye
    // looking at `t`, from the top of his head to his knees: an eye nearer
    // than that shows a part of him.
    bool Fits(const kit::V3d& eye, const kit::V3d& t) const
    {
        if (!m_hasMiddle)
            return true;
        kit::V3d at, right, up;
        if (!(ViewAxes(eye, t, &at, &right, &up) > 0.01f))
            return false;
        for (const kit::V3d& p : {m_top, m_knees}) {
            const kit::V3d d = p - eye;
            const float ahead = kit::V3dDot(d, at);
            if (ahead < kNearPlaneRoom || std::fabs(kit::V3dDot(d, right)) > kViewHalfWidth * ahead ||
                std::fabs(kit::V3dDot(d, up)) > kViewHalfHeight * ahead)
                return false;
        }
        return true;
    }

private:
    WLineQuery* m_query;
    WScene* m_scene;
    struct SightBuffers {
        std::vector<DrawnProp> props;
        std::vector<kit::Sphere> bodies;
        std::vector<GrActor*> actors;
    };
    static SightBuffers& Buffers()
    {
        static SightBuffers buffers;
        return buffers;
    }
    std::vector<DrawnProp>& m_props;
    std::vector<kit::Sphere>& m_bodies;
    kit::V3d m_middle{}, m_knees{}, m_top{}, m_chest{};
    float m_side = 0.0f;
    // Below the level's lowest point, and the sine of the elevation the
    // level's sky reaches down to (1 without a sky drawn: nothing to check).
    float m_bottom = -1.0e6f;
    float m_skyLowestSine = 0.0f;
    bool m_hasMiddle = false, m_hasKnees = false, m_hasTop = false, m_hasChest = false;
};

// How far from `from` towards `to` the line runs clear of what the camera
// keeps clear of, with `margin` to spare beyond it: |to - from| when
// nothing is met.
float ClearReach(const Sight& sight, const kit::V3d& from, const kit::V3d& to, float margin)
{
    const kit::V3d v = to - from;
    const float length = kit::V3dLength(v);
    if (!(length > 0.01f))
        return 0.0f;
    const float fraction = sight.FirstHit(from, to + v * (margin / length));
    const float reach = fraction <= 1.0f ? fraction * (length + margin) - margin : length;
    return reach < 0.0f ? 0.0f : reach < length ? reach : length;
}

// 1 when nothing stands within the eye's room of it (the level, an object,
// a drawn prop, a body): an eye there is clear of walls on every side, not
// only along its line of sight. Whatever a line out of the eye that long
// would meet stands within that room, so no such lines are cast.
bool Roomy(const Sight& sight, const kit::V3d& eye)
{
    kit::V3d nearest;
    return !sight.NearestWithin(eye, kEyeRoom, &nearest) && !sight.NearBody(eye, kEyeRoom);
}

// The eye moved off whatever stands nearer than its room (and 2 more) to it
// (a wall beside it, a wall's corner, a sign's edge, a floor or ceiling),
// away from its nearest point by as much as it lacks, a few times over (a
// corner of two walls); 1 when it moved.
bool PushOut(const Sight& sight, kit::V3d* eye)
{
    constexpr float kReach = kEyeRoom + 2.0f;
    kit::V3d moved = *eye;
    for (int turn = 0; turn < 4; ++turn) {
        kit::V3d nearest;
        if (!sight.NearestWithin(moved, kReach, &nearest))
            break;
        const kit::V3d away = moved - nearest;
        const float d = kit::V3dLength(away);
        if (!(d > 0.01f))
            break;
        moved = moved + away * ((kReach - d) / d);
    }
    const bool pushed = kit::V3dLength(moved - *eye) > 0.01f;
    *eye = moved;
    return pushed;
}

// The eye moved off a wall beside it (PushOut), when the line from the
// point `t` to the moved eye stays clear; 1 when it moved. The line is not
// carried on past the eye: the room round the moved eye is what PushOut
// made, and a wall just beyond it (the corner of two walls behind the eye)
// must not keep the eye in the other one.
bool PushedOff(const Sight& sight, const kit::V3d& t, kit::V3d* eye)
{
    kit::V3d off = *eye;
    if (!PushOut(sight, &off))
        return false;
    // Where the way off the wall runs mostly towards the point (a wall behind
    // the eye), the eye comes in along its line of sight as far as it takes
    // to stand that far off the wall: its angles round the point stay as
    // placed. A sideways push would turn them a little every frame, and the
    // skill that places the eye from its angles each frame would carry that
    // on, the more the more frames a second. Where coming in leaves a wall
    // beside the eye within its room (the corner of two walls), the push
    // off both is taken instead.
    const kit::V3d push = off - *eye;
    const kit::V3d toPoint = t - *eye;
    const float pushed = kit::V3dLength(push), distance = kit::V3dLength(toPoint);
    if (distance > 0.01f) {
        const kit::V3d u = toPoint * (1.0f / distance);
        const float along = kit::V3dDot(push, u);
        if (along > 0.5f * pushed) {
            const float in = pushed * pushed / along;
            if (in < 0.5f * distance) {
                const kit::V3d moved = *eye + u * in;
                kit::V3d nearest;
                if (ClearReach(sight, t, moved, 0.0f) >= kit::V3dLength(moved - t) - 0.01f &&
                    !sight.NearestWithin(moved, kEyeRoom, &nearest)) {
                    *eye = moved;
                    return true;
                }
            }
        }
    }
    if (ClearReach(sight, t, off, 0.0f) < kit::V3dLength(off - t) - 0.01f)
        return false;
    *eye = off;
    return true;
}

// The eye brought in along its line from the point `t` to where the level
// stands under it and its picture shows nothing beyond the level, its room
// short of where that ends, as it stands in front of a wall (the point
// stands in the level: the followed character does; `pointOverLevel` says
// whether the level stands under it); 1 when it moved.
bool KeptInLevel(const Sight& sight, const kit::V3d& t, bool pointOverLevel, kit::V3d* eye)
{
    auto inLevel = [&](const kit::V3d& p) { return sight.OverLevel(p) && !sight.ShowsBeyond(p, t); };
    if (!pointOverLevel || inLevel(*eye))
        return false;
    const kit::V3d v = *eye - t;
    const float length = kit::V3dLength(v);
    float in = 0.0f, out = 1.0f;  // shares of the way from the point
    for (int halving = 0; halving < 8; ++halving) {
        const float half = 0.5f * (in + out);
        (inLevel(t + v * half) ? in : out) = half;
    }
    const float reach = std::fmax(0.0f, in * length - kEyeRoom);
    *eye = t + v * (length > 0.01f ? reach / length : 0.0f);
    return true;
}

// Whatever the mode's rays did: the eye stays on the near side of anything
// on the straight line from the target point, with room for the near plane
// (the collision radius and a little more), and sees the followed actor's
// middle. Where that leaves it too close to the point to see what stands
// there (nearer than kClearNearest, or than `framed`, the distance the skill
// placed it at, when that is less), or his middle hidden, it moves round the
// point to the nearest place from which both are seen that far: rising, no
// steeper than kSteepest; failing that swinging to either side (at its
// height, then that high), round to the far side; failing that rising
// higher, nearly overhead (the farthest reach when nothing serves). 1 when
// the camera moved.
BkInt32 KeepClear(GrCamera* camera, WLineQuery* query, float radius, float framed)
{
    W3dNode* node = camera->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return 0;
    const kit::V3d t = camera->GetTargetPoint();
    kit::V3d p;
    camera->GetFramePosition(&p);
    const kit::V3d v = p - t;
    const float length = kit::V3dLength(v);
    if (!(length > 0.01f) || !BkIsFinite(p) || !BkIsFinite(t))
        return 0;
    const Sight sight(camera, query, scene, t);
    // A point with the level under it (the followed character stands on its
    // ground) keeps the eye over the level too.
    const bool pointOverLevel = sight.OverLevel(t);
    // An eye that looked at the point still does from where it is moved to:
    // moved off a wall or into a corner without turning, it showed the hero
    // at the edge of the picture, or partly out of it.
    kit::V3d look = camera->GetWorkingFrame()->GetLTM()->at;
    const bool lookedAtPoint = kit::V3dNormalize(&look, look) > 0.0f && kit::V3dDot(look, v) < -0.999f * length;
    // Room for the near plane's corners (10 out, 12 to the corners with the
    // game's view window) or the collision sphere, whichever is larger.
    const float margin = (radius > kNearPlaneRoom ? radius : kNearPlaneRoom) + 5.0f;
    // A framing nearer than kClearNearest (a close shot) is never taken
    // farther out than it was placed. An eye the probe rays pulled in nearer
    // than that goes back out along its line as far as the line is clear.
    const float nearest = framed < kClearNearest ? framed : kClearNearest;
    // Off the walls beside it (the eye's room is wider than the line's
    // margin), an eye left in the skill's own direction may come in by the
    // difference and a little more (the hero at the ladder's foot, 1.4 m
    // from the courtyard's wall), no more; a place the search moves it to
    // stands that far once off them.
    const float nearestOff = nearest - (kEyeRoom - kNearPlaneRoom) - 5.0f;
    // Whether the followed character shows whole from the eye looking at the
    // point.
    auto showsWhole = [&](const kit::V3d& eye) { return sight.Fits(eye, t); };
    auto farEnough = [&](const kit::V3d& eye) {
        return kit::V3dLength(eye - t) >= nearestOff - 0.01f &&
               (nearest < kClearNearest || (sight.MiddleFartherThan(eye, kClearMiddle) && showsWhole(eye)));
    };
    const float wanted = length > nearest ? length : nearest;
    const kit::V3d out = t + v * (wanted / length);
    float best = ClearReach(sight, t, out, margin);
    const bool seen = best >= wanted - 0.01f && sight.SeesBody(out);
    // The place the eye takes: where the skill put it (brought out to the
    // nearest), in front of what stands between, or a place round the point.
    kit::V3d direction = v * (1.0f / length);
    bool turned = false;
    // The search round the point for a place with room from which the point
    // and his body are seen that far. A place is acceptable so; it is
    // preferred when no prop or body stands just off the line of sight near
    // the eye as well. One pass looks for the first preferred place, noting
    // on its way the first acceptable one and the farthest reach (where it
    // finds neither). A second pass for the acceptable places found the
    // pass's share of places spent by the first: backed against a wall
    // beside a guard just taken down, whose body stood near every preferred
    // place, it tried only the rise and took the farthest reach of those,
    // just over the hero's head.
    const float reach = wanted;
    const float heading = std::atan2(v.x, v.z);
    const float polar = std::acos(std::fmax(-1.0f, std::fmin(1.0f, v.y / length)));
    enum Worth { kNothing = 0, kAcceptable = 1, kPreferred = 2 };
    struct Found {
        bool any = false;
        float h = 0.0f, e = 0.0f, lastH = 0.0f, lastE = 0.0f;
    };
    Found preferred, acceptable;
    float farthest = -1.0f;
    kit::V3d farthestDirection = direction;
    // Run when a place round the point is asked for, once.
    bool searched = false;
    auto search = [&] {
        if (searched)
            return;
        searched = true;
        int tried = 0, limit = kMostPlaces;
        const float step = 5.0f * kPi / 180.0f, swing = 15.0f * kPi / 180.0f;
        const float highest = kHighest * kPi / 180.0f, steepest = kSteepest * kPi / 180.0f;
        const float top = polar < steepest ? polar : steepest;
        auto along = [&](float h, float e) {
            return kit::V3d{std::sin(e) * std::sin(h), std::cos(e), std::sin(e) * std::cos(h)};
        };
        // How far the line along `d` runs clear, and what the place it then
        // gives is worth.
        auto worthAlong = [&](const kit::V3d& d, float* clear) {
            // Past the pass's share of places, none is tried: the search
            // stops where it is.
            if (++tried > limit) {
                *clear = 0.0f;
                return kNothing;
            }
            *clear = ClearReach(sight, t, t + d * reach, margin);
            // The eye as it is then placed: off the walls beside it.
            kit::V3d eye = t + d * *clear;
            PushedOff(sight, t, &eye);
            if (!(*clear >= nearest - 0.01f && kit::V3dLength(eye - t) >= nearest - 0.01f &&
                  (nearest < kClearNearest || showsWhole(eye)) && Roomy(sight, eye) && sight.SeesBody(eye) &&
                  (!pointOverLevel || sight.OverLevel(eye))))
                return kNothing;
            return sight.Wide(t, eye) ? kPreferred : kAcceptable;
        };
        // Each place tried with the one before it in the search's order
        // (the eye itself for the first step up, one side step less for
        // the sides): the place taken is narrowed down between the two to
        // the lowest, least turned one of its worth, within a fraction of a
        // degree. Taking the step itself would lift an eye that the follow
        // eases back a little each frame by a whole step each frame, so
        // higher the more frames a second there are.
        auto attempt = [&](float h, float e, float lastH, float lastE) {
            const kit::V3d d = along(h, e);
            float clear = 0.0f;
            const Worth worth = worthAlong(d, &clear);
            if (worth >= kAcceptable && !acceptable.any)
                acceptable = {true, h, e, lastH, lastE};
            if (worth == kPreferred)
                preferred = {true, h, e, lastH, lastE};
            if (clear > farthest + 0.01f) {
                farthest = clear;
                farthestDirection = d;
            }
            return preferred.any;
        };
        bool done = false;
        float lastE = polar;
        for (float e = polar - step; !done && e >= steepest - 0.001f; lastE = e, e -= step)
            done = attempt(heading, e, heading, lastE);
        const int heights = top < polar ? 2 : 1;
        for (int k = 0; !done && k < heights; ++k)
            for (int side = 1; !done && side <= 12; ++side)
                for (float sign : {1.0f, -1.0f}) {
                    const float e = k == 0 ? polar : top;
                    if (!done)
                        done = attempt(heading + sign * float(side) * swing, e,
                                       heading + sign * float(side - 1) * swing, e);
                }
        // The places nearly overhead and the narrowing down are tried even
        // when the rise and the sides took the pass's share: a shaft open
        // only to the sky is seen from above.
        limit = std::max(limit, tried + int((kSteepest - kHighest) / 5.0f) + 1 + 5);
        lastE = top;
        for (float e = top - step; !done && e >= highest - 0.001f; lastE = e, e -= step)
            done = attempt(heading, e, heading, lastE);
        // The place taken, narrowed down between it and the one before it.
        const Worth worth = preferred.any ? kPreferred : kAcceptable;
        Found& found = preferred.any ? preferred : acceptable;
        if (found.any) {
            float lastH = found.lastH, lastE2 = found.lastE;
            for (int halving = 0; halving < 5; ++halving) {
                const float h = 0.5f * (lastH + found.h), e = 0.5f * (lastE2 + found.e);
                float c = 0.0f;
                if (worthAlong(along(h, e), &c) >= worth) {
                    found.h = h;
                    found.e = e;
                } else {
                    lastH = h;
                    lastE2 = e;
                }
            }
        }
    };
    // Takes the place the search found (the preferred one, or with
    // `orAcceptable` the acceptable one): `direction` and `best` set to it.
    auto take = [&](bool orAcceptable) {
        search();
        const Found& found = preferred.any ? preferred : acceptable;
        if (!found.any || (!preferred.any && !orAcceptable))
            return false;
        direction = {std::sin(found.e) * std::sin(found.h), std::cos(found.e), std::sin(found.e) * std::cos(found.h)};
        best = ClearReach(sight, t, t + direction * reach, margin);
        turned = true;
        return true;
    };
    if (seen) {
        // A clear line of sight; with a prop or a body just off it near the
        // eye, or a wall's corner or a prop within the eye's room where the
        // push off the walls cannot take it, a place round the point
        // without one, if there is one (without the room, an acceptable one
        // if there is no such place).
        kit::V3d off = out;
        const bool pushed = PushedOff(sight, t, &off) | KeptInLevel(sight, t, pointOverLevel, &off);
        const bool wide = sight.Wide(t, out), roomy = Roomy(sight, off) && farEnough(off);
        if ((wide && roomy) || !take(!roomy)) {
            if (!pushed && wanted <= length)
                return 0;
            camera->MoveTo(&off);
            if (lookedAtPoint)
                camera->LookAt(nullptr);
            return 1;
        }
    } else {
        // In front of what stands between, far enough and seeing his body,
        // and better without a prop or body just off the line of sight, nor
        // anything within the eye's room; else a place round the point, an
        // acceptable one when the front is not, else the farthest reach.
        kit::V3d front = t + direction * best;
        PushedOff(sight, t, &front);
        KeptInLevel(sight, t, pointOverLevel, &front);
        const bool frontSeen = farEnough(front) && sight.SeesBody(front);
        const bool frontAcceptable = frontSeen && Roomy(sight, front);
        if (!(frontAcceptable && sight.Wide(t, front)) && !take(!frontAcceptable) && !frontAcceptable &&
            (search(), farthest > best + 0.01f)) {
            direction = farthestDirection;
            best = farthest;
            turned = true;
        }
    }
    kit::V3d placed = t + direction * best;
    PushedOff(sight, t, &placed);
    KeptInLevel(sight, t, pointOverLevel, &placed);
    camera->MoveTo(&placed);
    if (turned || lookedAtPoint)
        camera->LookAt(nullptr);
    return 1;
}

}  // namespace

BkInt32 GrCamera::AvoidObstacles()
{
    if (!m_node)
        return 0;
    if (!g_obstacleTestSwitch) {
        kit::Line segment;
        segment.start = m_targetPoint;
        GetFramePosition(&segment.end);
        const BkInt32 pulled = TestSegment(segment);
        m_lineQuery->Clear();
        const BkInt32 placed = PlaceAtWall();
        return pulled | placed;
    }
    const kit::Matrix* m = m_workingFrame->GetLTM();
    kit::V3d position;
    GetFramePosition(&position);
    const kit::V3d moved = position - m_lastPosition;
    bool directionsSet = false;
    if (AnyAbove(moved, 0.01f)) {
        if (m_flags[kHold] || SetProbeDirections(kit::V3dDot(moved, m->right), kit::V3dDot(moved, m->up)))
            directionsSet = true;
        else
            RequestDiagonalProbes();
    }
    if (!directionsSet) {
        // The view turned: probe toward the side it turned to.
        const kit::V3d turn = kit::V3dCross(m->at, m_previousForward);
        if (AnyAbove(turn, 0.01f)) {
            const kit::V3d toward = kit::V3dCross(turn, m->at);
            SetProbeDirections(kit::V3dDot(toward, m->right), kit::V3dDot(toward, m->up));
        }
    }
    const BkInt32 result = ProbeFlaggedDirections();
    m_lineQuery->Clear();
    return result;
}

BkInt32 GrCamera::AvoidObstaclesKeepingClear()
{
    if (!m_node)
        return 0;
    kit::V3d eye;
    GetFramePosition(&eye);
    float framed = kit::V3dLength(eye - m_targetPoint);
    // A skill that measures its distance from where the eye stands (the
    // lock's interpolation and hold) frames next what the pass brought the
    // eye in to, or a little farther as it eases out: that is no close shot
    // of its own, and the pass weighs it as a framing from 130 out. Taken
    // for a close shot, it kept the eye 110 from the hero backed against the
    // courtyard's west wall, his legs out of the picture.
    if (m_clearBroughtIn > 0.0f && framed < kClearNearest && framed <= m_clearBroughtIn + kTakenUp)
        framed = kClearNearest;
    const BkInt32 moved = AvoidObstacles() | KeepClear(this, m_lineQuery, CollisionRadius(), framed);
    GetFramePosition(&eye);
    const float placed = kit::V3dLength(eye - m_targetPoint);
    m_clearBroughtIn = placed < kClearNearest && placed < framed - 0.5f ? placed : 0.0f;
    return moved;
}

BkInt32 GrCamera::IsViewClear(const kit::V3d& from, const kit::V3d& eye)
{
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!scene || !BkIsFinite(from) || !BkIsFinite(eye))
        return 0;
    const Sight sight(this, m_lineQuery, scene, from);
    return sight.FirstHit(from, eye) > 1.0f && Roomy(sight, eye) ? 1 : 0;
}

BkInt32 GrCamera::KeepPointClear(const kit::V3d& from, kit::V3d* to)
{
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!to || !scene || !BkIsFinite(from) || !BkIsFinite(*to))
        return 0;
    const float way = kit::V3dLength(*to - from);
    if (!(way > 0.01f))
        return 0;
    const Sight sight(this, m_lineQuery, scene, from);
    const float clear = ClearReach(sight, from, *to, kPointRoom);
    if (clear >= way - 0.01f)
        return 0;
    *to = from + (*to - from) * (clear / way);
    return 1;
}

BkInt32 GrCamera::KeepFlightInLevel(const kit::V3d& from)
{
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    kit::V3d to;
    GetFramePosition(&to);
    if (!scene || !BkIsFinite(from) || !BkIsFinite(to))
        return 0;
    kit::V3d kept = to;
    // Within the level's box, the near plane's room inside it.
    if (kit::World* world = W3dGetSceneKitWorld(scene)) {
        const kit::BBox& box = world->GetBoundingBox();
        const float lo[3] = {box.inf.x, box.inf.y, box.inf.z}, hi[3] = {box.sup.x, box.sup.y, box.sup.z};
        float* at[3] = {&kept.x, &kept.y, &kept.z};
        for (int axis = 0; axis < 3; ++axis)
            if (hi[axis] - lo[axis] > 2.0f * kNearPlaneRoom)
                *at[axis] = std::fmax(lo[axis] + kNearPlaneRoom, std::fmin(hi[axis] - kNearPlaneRoom, *at[axis]));
    }
    // Before the first thing on the way there, off what stands beside it,
    // and never through anything.
    const Sight sight(this, m_lineQuery, scene, from);
    const float way = kit::V3dLength(kept - from);
    if (way > 0.01f) {
        const float clear = ClearReach(sight, from, kept, kNearPlaneRoom + 5.0f);
        if (clear < way - 0.01f)
            kept = from + (kept - from) * (clear / way);
    }
    PushOut(sight, &kept);
    // A crack narrower than the eye's room is no place to fly into.
    if ((kit::V3dLength(kept - from) > 0.01f && sight.FirstHit(from, kept) <= 1.0f) ||
        (!Roomy(sight, kept) && Roomy(sight, from)))
        kept = from;
    if (kit::V3dLength(kept - to) <= 0.01f)
        return 0;
    // Put there outright: a move by the difference from a position far out
    // loses the place in the float's precision.
    kit::Matrix placed = *m_workingFrame->GetLTM();
    placed.pos = kept;
    m_workingFrame->Transform(placed, kit::Combine::Replace);
    m_workingFrame->UpdateObjects();
    return 1;
}

float GrCamera::GetDistanceToTarget()
{
    kit::V3d position;
    GetFramePosition(&position);
    return kit::V3dLength(position - m_targetPoint);
}

BkInt32 GrCamera::GetTargetAngles(float* heading, float* elevation, float* distance)
{
    if (!heading || !elevation || !distance)
        return 0;
    kit::V3d position;
    GetFramePosition(&position);
    const kit::V3d v = position - m_targetPoint;
    const float d = AnyAbove(v, 0.01f) ? kit::V3dLength(v) : 0.0f;
    *distance = d;
    const kit::V3d& r = m_referenceDirection;
    const float x = kit::V3dDot(r, v);
    const float y = r.z * v.x - r.x * v.z;
    if (std::fabs(x) > 0.01f || std::fabs(y) > 0.01f) {
        float degrees = std::atan2(y, x) * 180.0f / kPi;
        *heading = degrees < -180.0f ? -180.0f : (degrees > 180.0f ? 180.0f : degrees);
    }
    if (d > 0.01f) {
        float c = v.y / d;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        *elevation = std::acos(c) * 180.0f / kPi;
    }
    return 1;
}

BkInt32 GrCamera::GetLockedTargetPosition(kit::V3d* out)
{
    auto* hero = BkCast<GrHeroActor>(m_target.Get());
    if (!out || !hero || hero->GetHitPoints() <= 0)
        return 0;
    BkRef locked = hero->GetLockedTarget();
    auto* target = BkCast<GrActor>(locked.Get());
    W3dNode* node = target ? target->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return 0;
    *out = frame->GetLTM()->pos;
    return 1;
}

BkInt32 GrCamera::ClearProbeDirections()
{
    m_probeCentre = 1;
    for (BkInt32& flag : m_flags)
        flag = 0;
    return 0;
}

void GrCamera::RequestDiagonalProbes()
{
    m_diagonalRequest = 1;
    m_probeCentre = 0;
    for (BkInt32& flag : m_flags)
        flag = 0;
}

BkInt32 GrCamera::SetProbeDirections(float h, float v)
{
    if (std::fabs(h) <= 0.01f && std::fabs(v) <= 1.0f)
        return 0;
    ClearProbeDirections();
    BkInt32* f = m_flags;
    if (h > 0.01f)
        f[kRight] = 1, m_probeCentre = 0;
    if (h < -0.01f)
        f[kLeft] = 1, m_probeCentre = 0;
    if (v > 1.0f)
        f[kUp] = 1, m_probeCentre = 0;
    if (v < -1.0f)
        f[kDown] = 1, m_probeCentre = 0;
    // A move to one side probes both sides; so does a move up or down.
    if (!f[kUp] && !f[kDown]) {
        if (f[kLeft])
            f[kRight] = 1;
        if (f[kRight])
            f[kLeft] = 1;
    }
    if (!f[kLeft] && !f[kRight]) {
        if (f[kUp])
            f[kDown] = 1;
        if (f[kDown])
            f[kUp] = 1;
    }
    // A slanted move probes the two diagonals across it.
    if (f[kLeft] && f[kDown])
        f[kLeft] = f[kDown] = 0, f[kDownLeft] = f[kUpRight] = 1;
    if (f[kLeft] && f[kUp])
        f[kLeft] = f[kUp] = 0, f[kUpLeft] = f[kDownRight] = 1;
    if (f[kRight] && f[kDown])
        f[kRight] = f[kDown] = 0, f[kUpLeft] = f[kDownRight] = 1;
    if (f[kRight] && f[kUp])
        f[kRight] = f[kUp] = 0, f[kDownLeft] = f[kUpRight] = 1;
    return 1;
}

BkInt32 GrCamera::PlaceAtWall()
{
    PublishFrame();
    m_contacts->Clear();
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!scene)
        return 0;
    W3dCollideSetWithScene(m_contacts, &m_node->GetCollisionSet(), scene, 0);
    const std::vector<WCollisionHit>& hits = m_contacts->GetHits();
    if (hits.empty()) {
        m_contacts->Clear();
        return 0;
    }
    const kit::Matrix* m = m_workingFrame->GetLTM();
    const kit::V3d a = m->at;
    const kit::V3d p = m->pos;
    const float r = CollisionRadius();

    // The wall seen most edge-on: the smallest |n . a| (the first contact
    // when none is below 1).
    const WCollisionHit* wall = &hits.front();
    float best = 1.0f;
    for (const WCollisionHit& hit : hits) {
        kit::V3d n;
        hit.GetNormal(&n);
        const float edge = std::fabs(kit::V3dDot(n, a));
        if (edge < best) {
            best = edge;
            wall = &hit;
        }
    }
    kit::V3d n;
    wall->GetNormal(&n);
    kit::V3d v[3];
    if (!wall->GetTriangle(v)) {
        m_contacts->Clear();
        return 0;
    }
    const float na = kit::V3dDot(n, a);
    const float toTarget = kit::V3dLength(m_targetPoint - p);
    kit::V3d placed = p;
    if (na >= 0.04f) {
        // Looking into the wall: forward to the plane moved out by r, but not
        // past the target point nor the sphere around the wall's nearest corner.
        float s = kit::V3dDot(n, (v[0] + r * n) - p) / na;
        if (s < -0.01f) {
            s = 0.0f;
        } else {
            float reach = 0.0f;
            int corner = -1;
            for (int i = 0; i < 3; ++i) {
                const float projection = kit::V3dDot(v[i] - p, a);
                if (projection > reach + 0.01f)
                    reach = projection, corner = i;
            }
            float limit = 0.0f;
            if (corner >= 0 && reach > 0.01f) {
                kit::Line segment;
                segment.start = m_targetPoint;
                segment.end = p;
                kit::Sphere sphere;
                sphere.center = v[corner];
                sphere.radius = r;
                const float u = kit::LineSphereIntersection(segment, sphere);
                if (std::fabs(u + 1.0f) > 0.01f)
                    limit = toTarget * (1.0f - u);
            }
            float k = toTarget - r > 0.0f ? toTarget - r : 0.0f;
            k = k < limit ? k : limit;
            if (k + 0.01f < s)
                s = k;
        }
        placed = p + s * a;
    } else {
        // Along the wall: beside its farthest corner, at the camera's height.
        float reach = -1.0f;
        int corner = -1;
        for (int i = 0; i < 3; ++i) {
            const float projection = kit::V3dDot(v[i] - p, a);
            if (projection > reach + 0.01f)
                reach = projection, corner = i;
        }
        if (corner >= 0)
            placed = {v[corner].x + r * n.x, p.y, v[corner].z + r * n.z};
    }
    MoveTo(&placed);
    LookAt(nullptr);
    m_contacts->Clear();
    return 1;
}
