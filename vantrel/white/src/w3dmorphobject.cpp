/*
 * Plays the morph targets of a clump's first atomic as a looping, timed key sequence by writing
 * two targets and a position into that atomic's interpolator. Loading and cloning both end in
 * SetUpKeys, which rebuilds the key table, the durations and the range; Start or StartRange then
 * picks a range and stamps the start time, and Update turns the game clock into a blend. Playback
 * relies on m_keys and m_durations having m_keyCount entries, on the range ends indexing into
 * them, and on m_rangeDuration being the sum over the range. Console commands at the end place
 * test objects and drive the first one.
 */
#include "w3dmorphobject.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bknumberargument.h"
#include "bkvector.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3dscenehooks.h"
#include "wanimatedtexture.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/morph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

BK_LINK_HOOK(w3dmorphobject)

BK_IMPLEMENT_CLASS(W3dMorphObject, W3dObject)

BK_REGISTER_CLASS_ID(W3dMorphObject, BkClassId::W3dMorphObject)

namespace {
// Adapts Create to the BkRoot pointer that the factory registration below takes.
BkRoot* CreateMorphObject() { return W3dMorphObject::Create(); }

// The kit's defaults of a new interpolator, which the first update overrides.
constexpr float kDefaultInterpolatorTime = 240.0f;

// The most keys a 16-bit key count holds.
constexpr BkInt32 kMaxKeys = 0xFFFF;
}  // namespace

// The tag is the same string that GetTypeTag returns for this class.
BK_REGISTER_RESOURCE_FACTORY(W3dMorphObject, "W3DMORPH", &CreateMorphObject)

W3dMorphObject* W3dMorphObject::Create() { return W3dCreateNode<W3dMorphObject>(); }

BkInt32 W3dMorphObject::SetUpKeys(BkInt32 keyCount)
{
    // Nothing of a former clump is kept, even when this one is refused.
    m_morphAtomic = nullptr;
    m_interpolator = nullptr;
    m_keyCount = 0;
    m_keys.clear();
    m_durations.clear();
    m_running = 0;
    m_looping = 0;
    m_rangeFirst = m_rangeLast = m_currentKey = 0;
    // With no durations left this sets the total to -1 and the range duration to 0, so a refusal
    // below leaves an object without keys, on which Start and Update return at once.
    RecomputeDurations();
    kit::Atomic* atomic = m_clump && m_clump->AtomicCount() > 0 ? m_clump->GetAtomic(0) : nullptr;
    kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr;
    if (!geometry)
        return 0;
    const int targets = geometry->MorphTargetCount();
    // A negative count asks for the most keys the geometry can give: 5 targets make 4 keys,
    // numbered 0 to 3.
    if (keyCount < 0)
        keyCount = targets - 1;
    // Two targets at least (one key); the keys name targets below the last.
    if (targets < 2 || keyCount < 1 || keyCount > targets - 1) {
        std::printf("W3dMorphObject : %d morph targets cannot give %d keys (2 targets at least)\n", targets,
                    int(keyCount));
        return 0;
    }
    // Key counts, range ends and the key table's targets are 16-bit.
    if (keyCount > kMaxKeys) {
        std::printf("W3dMorphObject : %d morph targets give more than %d keys\n", targets, int(kMaxKeys));
        return 0;
    }
    kit::MorphInterpolator* interpolator = atomic->GetInterpolator();
    // The second call runs only when the first has succeeded; if either refuses, the fields are
    // written by hand below with the same targets and time.
    if (kit::MorphGeometryCreateInterpolators(geometry, 1) &&
        kit::MorphGeometrySetInterpolator(geometry, 0, 1, keyCount, kDefaultInterpolatorTime)) {
        kit::MorphAtomicSetCurrentInterpolator(atomic, 0);
    } else {
        // Without the morph plug-in the atomic's own interpolator is set.
        interpolator->startTarget = 1;
        interpolator->endTarget = keyCount;
        interpolator->time = kDefaultInterpolatorTime;
        interpolator->position = 0.0f;
        kit::MorphAtomicMarkChanged(atomic);
    }
    m_morphAtomic = atomic;
    m_interpolator = interpolator;
    // The cast loses nothing, because the count was held to kMaxKeys above.
    m_keyCount = uint16_t(keyCount);
    m_keys.resize(size_t(keyCount));
    for (BkInt32 i = 0; i < keyCount; ++i)
        m_keys[size_t(i)] = uint16_t(i);
    m_durations.assign(size_t(keyCount), 1.0f);
    m_rangeFirst = 0;
    m_rangeLast = uint16_t(keyCount - 1);
    m_currentKey = 0;
    m_timeScale = 1.0f;
    // Has to follow the durations and the range ends, since it sums both: 4 keys of 1 s give a
    // total and a range duration of 4.
    RecomputeDurations();
    if (kit::Frame* frame = GetFrame())
        frame->Scale({1.0f, 1.0f, 1.0f}, kit::Combine::Precombine);
    // RenderTree draws a node only when its pass number equals m_renderPass, so a morph object is
    // left out of walks made with another number.
    m_renderPass = 1;
    return 1;
}

BkInt32 W3dMorphObject::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!W3dObject::LoadResource(stream, resourceId))
        return 0;
    return SetUpKeys(-1);
}

BkInt32 W3dMorphObject::CloneInto(BkRoot* target)
{
    // The cast comes before the base clone, so a target of another class is refused before
    // anything is copied into it.
    W3dMorphObject* other = BkCast<W3dMorphObject>(target);
    if (!other || !W3dObject::CloneInto(target))
        return 0;
    // A source without keys passes 0 here, which SetUpKeys refuses, so cloning an object whose
    // set-up failed returns 0 as well.
    return other->SetUpKeys(m_keyCount);
}

// Has to be called after a change to m_durations or to the range ends. With 4 keys of 0.5 s and
// the range 1 to 2, the total becomes 2 and the range duration 1.
void W3dMorphObject::RecomputeDurations()
{
    if (m_durations.empty()) {
        m_totalDuration = -1.0f;
        m_rangeDuration = 0.0f;
        return;
    }
    float total = 0.0f;
    for (float d : m_durations)
        total += d;
    m_totalDuration = total;
    float range = 0.0f;
    for (size_t i = m_rangeFirst; i <= m_rangeLast && i < m_durations.size(); ++i)
        range += m_durations[i];
    m_rangeDuration = range;
}

void W3dMorphObject::Begin(float blendSeconds)
{
    // A negative game time is stored as 0, because m_startTime is unsigned.
    const BkInt64 now = WGameTicks();
    m_startTime = now > 0 ? uint64_t(now) : 0;
    // The blend's end (start + blend) stays within the signed game time: a
    // longer blend is as good as endless.
    const uint64_t longest = uint64_t(std::numeric_limits<BkInt64>::max() - BkInt64(m_startTime));
    // Seconds become ticks here: at 1000 ticks a second, a blend of 0.5 s lasts 500 ticks. The
    // negated test below also turns a NaN into no blend.
    const double ticks = double(blendSeconds) * double(WTickFrequency());
    if (!(ticks > 0.0))
        m_blendDuration = 0;
    else if (ticks >= double(longest))  // the double may round above `longest`
        m_blendDuration = longest;
    else
        m_blendDuration = std::min(uint64_t(ticks), longest);
    // m_currentKey is left alone, since Update opens the blend from the key it names.
    m_looping = 1;
    m_running = 1;
}

void W3dMorphObject::Start(float blendSeconds)
{
    // Without keys, m_keyCount - 1 would wrap to 65535 as a 16-bit range end.
    if (m_keyCount == 0)
        return;
    m_rangeFirst = 0;
    m_rangeLast = uint16_t(m_keyCount - 1);
    // The full range covers every key, so its duration is the total already at hand.
    m_rangeDuration = m_totalDuration;
    Begin(blendSeconds);
}

BkInt32 W3dMorphObject::StartRange(BkInt32 from, BkInt32 to, float blendSeconds)
{
    // Both ends are inclusive and must differ, so a single key is no range. With 11 keys the
    // highest accepted end is 10.
    if (!(from >= 0 && from < to && to < BkInt32(m_keyCount))) {
        std::printf("W3dMorphObject : key range %d to %d refused (%d keys)\n", int(from), int(to), int(m_keyCount));
        return 0;
    }
    m_rangeFirst = uint16_t(from);
    m_rangeLast = uint16_t(to);
    float range = 0.0f;
    for (BkInt32 i = from; i <= to; ++i)
        range += m_durations[size_t(i)];
    m_rangeDuration = range;
    Begin(blendSeconds);
    return 1;
}

void W3dMorphObject::Stop()
{
    // Update returns at once while this is 0, and m_currentKey stays, so a later start blends from
    // the key shown now.
    m_running = 0;
    m_looping = 0;
}

// Keys at or before the range's first give 0, and keys at or past its last give the start of the
// last interval. With durations 1, 2 and 3 over the range 0 to 2, key 1 starts at 1 and key 2 at 6
// - 3 = 3.
float W3dMorphObject::GetKeyTime(BkInt32 key) const
{
    if (key <= 0 || key <= BkInt32(m_rangeFirst) || m_durations.empty())
        return 0.0f;
    if (key >= BkInt32(m_rangeLast))
        return m_rangeDuration - m_durations[m_rangeLast];
    float time = 0.0f;
    for (BkInt32 i = m_rangeFirst; i < key; ++i)
        time += m_durations[size_t(i)];
    return time;
}

// A time before the range gives the key number below its first, which is -1 for a range that
// starts at 0; a time at or past the end gives the last key. An interval includes its start but
// not its end: with durations 1, 2 and 3, a time of 1.0 already belongs to key 1.
BkInt32 W3dMorphObject::FindKey(float seconds) const
{
    if (seconds < 0.0f)
        return BkInt32(m_rangeFirst) - 1;
    if (seconds >= m_rangeDuration || m_durations.empty())
        return m_rangeLast;
    float end = 0.0f;
    for (BkInt32 i = m_rangeFirst; i <= BkInt32(m_rangeLast); ++i) {
        end += m_durations[size_t(i)];
        if (seconds < end)
            return i;
    }
    return m_rangeLast;
}

namespace {
// Whether durations give totals that the playback can divide by and wrap
// with: every one and their sum are finite.
bool DurationsUsable(const std::vector<float>& durations)
{
    float total = 0.0f;
    for (float d : durations) {
        if (!std::isfinite(d))
            return false;
        total += d;
    }
    // Finite values can still overflow when added: two durations of 3e38 pass the loop, but their
    // sum is infinite as a float.
    return std::isfinite(total);
}
}  // namespace

void W3dMorphObject::ScaleKeyDurations(float factor)
{
    if (!(factor > 0.0f))
        return;
    // A scale that would make a duration or the total endless, or shrink a
    // duration to nothing, is refused whole.
    std::vector<float> scaled = m_durations;
    bool usable = std::isfinite(factor);
    for (size_t i = 0; usable && i < scaled.size(); ++i) {
        scaled[i] *= factor;
        // A positive duration that underflows to 0 makes the factor unusable; durations that were
        // already 0 or negative do not count against it.
        usable = !(m_durations[i] > 0.0f) || scaled[i] > 0.0f;
    }
    if (!usable || !DurationsUsable(scaled)) {
        std::printf("W3dMorphObject : time scale %g refused (the key durations would not be finite and above 0)\n",
                    double(factor));
        return;
    }
    m_timeScale = factor;
    m_durations = std::move(scaled);
    // The start time does not move, so scaling during playback shifts the pose. At 1.5 s into keys
    // of 1 s, key 1 is half done; after a factor of 2, the same time is three quarters through key
    // 0.
    RecomputeDurations();
}

// Zero and negative seconds pass the finite check; the range duration is then not above 0, and
// Update holds the range's first key.
void W3dMorphObject::SetKeyDurations(float seconds)
{
    if (!DurationsUsable(std::vector<float>(m_durations.size(), seconds))) {
        std::printf("W3dMorphObject : key duration %g refused (not finite)\n", double(seconds));
        return;
    }
    for (float& d : m_durations)
        d = seconds;
    m_timeScale = 1.0f;
    RecomputeDurations();
}

// Takes morph target numbers, not keys, so callers translate through m_keys first. Position 0
// shows the start target and 1 the end target.
void W3dMorphObject::ShowBlend(BkInt32 startTarget, BkInt32 endTarget, float position)
{
    if (!m_interpolator || !m_morphAtomic)
        return;
    m_interpolator->startTarget = startTarget;
    m_interpolator->endTarget = endTarget;
    m_interpolator->position = position;
    kit::MorphAtomicMarkChanged(m_morphAtomic);
}

void W3dMorphObject::Update()
{
    // The last test keeps the range from indexing past the key table.
    if (!m_running || m_keys.empty() || m_rangeLast >= m_keys.size())
        return;
    const BkInt64 now = WGameTicks();
    const BkInt64 start = BkInt64(m_startTime);
    // m_currentKey does not change during the blend, so it runs from one fixed key: 250 ticks into
    // a blend of 1000 gives position 0.25.
    const BkInt64 blend = BkInt64(m_blendDuration);
    // The opening blend, from the key shown most to the range's first key.
    if (blend != 0 && now >= start && now <= start + blend)
        ShowBlend(m_keys[m_currentKey < m_keys.size() ? m_currentKey : 0], m_keys[m_rangeFirst],
                  float(double(now - start) / double(blend)));
    if (now < start + blend)
        return;
    const float range = m_rangeDuration;
    // A range without duration (or a negative one) shows its first key.
    if (!(range > 0.0f) || !std::isfinite(range)) {
        ShowBlend(m_keys[m_rangeFirst], m_keys[m_rangeFirst], 0.0f);
        m_currentKey = m_rangeFirst;
        return;
    }
    double t = double(now - start - blend) / double(WTickFrequency());
    // Wraps the seconds since the blend ended into one pass of the range: with a range of 4 s, 9.5
    // becomes 9.5 - 2 * 4 = 1.5.
    if (m_looping)
        t -= std::floor(t / double(range)) * double(range);
    if (t >= double(range))
        return;
    // The key whose interval holds t, and the time its interval starts.
    BkInt32 key = m_rangeLast;
    double keyStart = 0.0;
    double end = 0.0;
    for (BkInt32 i = m_rangeFirst; i <= BkInt32(m_rangeLast); ++i) {
        keyStart = end;
        end += double(m_durations[size_t(i)]);
        if (end > t) {
            key = i;
            break;
        }
    }
    const BkInt32 next = key == BkInt32(m_rangeLast) ? BkInt32(m_rangeFirst) : key + 1;
    const double duration = double(m_durations[size_t(key)]);
    // With keys of 1 s, t = 1.5 finds key 1 starting at 1, so the position is 0.5 between keys 1
    // and 2. A key without duration shows its own target.
    const float position = duration > 0.0 ? float((t - keyStart) / duration) : 0.0f;
    ShowBlend(m_keys[size_t(key)], m_keys[size_t(next)], position);
    // Keeps whichever key is nearer, as the opening blend of the next start begins there; at
    // exactly 0.5 the earlier key wins.
    m_currentKey = uint16_t(position > 0.5f ? next : key);
}

void W3dMorphObject::Render()
{
    if (m_enabled && m_morphAtomic)
        m_morphAtomic->Render();
}

// ---------------------------------------------------------------------------
// Test commands on the resource ID_TEST_W3DMORPH.

namespace {
std::vector<W3dMorphObject*>& TestObjects()
{
    static std::vector<W3dMorphObject*> objects;  // one reference each
    return objects;
}

W3dMorphObject* FirstTestObject() { return TestObjects().empty() ? nullptr : TestObjects().front(); }

// A new test object under the root of the current camera's scene, at the
// camera's position + offset, playing every key from a blend of 1 s.
void PlaceTestObject(const kit::V3d& offset)
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* loaded = resources ? resources->GetLoadedResource("ID_TEST_W3DMORPH") : nullptr;
    W3dMorphObject* object = BkCast<W3dMorphObject>(loaded);
    if (!object) {
        delete loaded;
        return;
    }
    // This reference belongs to the list; AddChild below takes another for the tree.
    BkRefCounted::AddRef(object);
    TestObjects().push_back(object);
    W3dCamera* camera = W3dGetCurrentCamera();
    WScene* scene = camera ? camera->GetScene() : nullptr;
    if (W3dNode* root = scene ? scene->GetRootNode() : nullptr) {
        root->AddChild(object);
        kit::V3d position;
        camera->GetWorldPosition(&position);
        // Has to follow AddChild, because SetWorldPosition converts the point into the axes of the
        // parent frame, which the object gets there.
        object->SetWorldPosition(position + offset);
    }
    object->Start(1.0f);
}
}  // namespace

BK_COMMAND(CmdMorphStart, "morphstart", "start the morphing effect")
{
    PlaceTestObject({0.0f, -200.0f, -1000.0f});
    return 1;
}

BK_COMMAND(CmdMorphCopy, "morphcopy", "copy the morphing effect")
{
    // Loads a further object 500 units along negative x from the morphstart place; an object
    // already playing is not read.
    PlaceTestObject({-500.0f, -200.0f, -1000.0f});
    return 1;
}

BK_COMMAND(CmdMorphStop, "morphstop", "stop the morphing effect")
{
    W3dMorphObject* object = FirstTestObject();
    if (!object)
        return 0;
    object->Stop();
    return 1;
}

BK_COMMAND(CmdMorphRestart, "morphrestart", "restart the morphing effect")
{
    W3dMorphObject* object = FirstTestObject();
    if (!object)
        return 0;
    // StartRange accepts key 10 only when there are at least 11 keys.
    if (object->m_keyCount > 10)
        object->StartRange(5, 10, 1.0f);
    return 1;
}

BK_COMMAND(CmdMorphScale, "morphscale", "scale time between morphtargets")
{
    if (args.Count() != 2)
        return 0;
    // A factor above 0 within the world's range.
    float factor = 0.0f;
    // The lower bound FLT_MIN keeps out 0 and negative factors, which ScaleKeyDurations would
    // ignore without a message.
    if (!BkReadFloatArgument(args, 1, FLT_MIN, kBkWorldRange, &factor))
        return 0;
    W3dMorphObject* object = FirstTestObject();
    if (!object)
        return 0;
    object->ScaleKeyDurations(factor);  // says so when it refuses the scale
    return 1;
}
