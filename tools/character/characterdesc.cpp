/*
 * Turns the text description of a character into the bytes of its resource files. ParseDescription
 * strips comments, feeds the lines to Parser and fills a Description; BuildCharacterFiles then
 * goes through skeletons, models, animations and objects in that order, makes engine objects with
 * the Build functions and hands them to the animfiles writers. Bones are named by their index in
 * the skeleton's list, parents before children, and the joint sums, hierarchy flags and skins rest
 * on that order. Models and animations dereference their skeleton with no further check, so a
 * Description has to pass the parser first. Failures return false or null.
 */
#include "characterdesc.h"

#include "animfiles.h"
#include "descriptionparser.h"
#include "rdvocabulary.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyframe.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/skin.h"
#include "kit/skinanim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace character {

namespace {

constexpr float kPi = 3.14159265358979f;

// Exact, case-sensitive match against one of the engine's name tables; the array is taken by
// reference so that its length N is deduced from the table itself.
template <size_t N>
bool InTable(const RdNameTableEntry (&rows)[N], const std::string& name)
{
    for (const RdNameTableEntry& row : rows)
        if (name == row.name)
            return true;
    return false;
}

// Index of the first bone with that name, or -1. Shapes, motions and parents store this index
// rather than the name, so the bone list must not be reordered after parsing.
int FindBone(const Skeleton& s, const std::string& name)
{
    for (size_t i = 0; i < s.bones.size(); ++i)
        if (s.bones[i].name == name)
            return int(i);
    return -1;
}

// Reads the description line by line with one section open at a time. A skeleton, animation or
// object line sets its own pointer and clears the other two; a model line clears all three,
// because a model is complete on its line. The lines that follow are accepted according to the
// pointer that is set.
class Parser : public description::LineParser {
public:
    Parser(Description* out, std::string* error) : LineParser(error), m_out(out) {}

    // Section openers are tried first, so they end the previous section from wherever they stand.
    // `words` must hold at least one word, since words[0] picks the case.
    bool Line(int number, const std::vector<std::string>& words)
    {
        Begin(number, words);
        const std::string& w = words[0];
        if (w == "skeleton")
            return Skeleton();
        if (w == "model")
            return Model();
        if (w == "animation")
            return Animation();
        if (w == "object")
            return Object();
        if (m_object) {
            // The new level is appended first and Id() writes into it. If the ID is refused an
            // empty level stays in the list, which does no harm because the false result ends the
            // parse.
            if (w == "lod")
                return Count(2, 2) && Id(1, "MDL", &m_object->levels.emplace_back());
            if (w == "sphere")
                return SphereLine();
            if (w == "hitboxes") {
                m_object->hitBoxes = true;
                return Count(1, 1);
            }
            if (w == "hires")
                return Count(2, 2) && Id(1, "MDL", &m_object->highResolution);
            if (w == "subpart")
                return SubPartLine();
            if (w == "default")
                return Count(2, 2) && Id(1, "ANM", &m_object->defaultAnimation);
        }
        if (m_skeleton) {
            if (w == "bone")
                return BoneLine();
            if (w == "profile")
                return ProfileLine();
            if (w == "limb" || w == "ball" || w == "box")
                return ShapeLine();
        }
        // Here the value is stored before the word count is tested; a line with surplus words has
        // already changed the animation, but it still fails the parse.
        if (m_animation) {
            if (w == "keys")
                return Int(1, 2, 100000, &m_animation->keys) && Count(2, 2);
            if (w == "eventframes")
                return Int(1, 1, 1000000, &m_animation->eventFrames) && Count(2, 2);
            if (w == "velocity")
                return Vector(1, &m_animation->velocity) && Count(4, 4);
            // The flag records that the line was there, so that a turn of 0 is still written to
            // the file instead of being taken for no turn.
            if (w == "turn") {
                m_animation->hasTurn = true;
                return Real(1, &m_animation->turn) && Count(2, 2);
            }
            if (w == "placement") {
                m_animation->hasPlacement = true;
                // Three coordinates are required and the turn is optional: four words leave
                // placementTurn at its default, five words read it from the last one.
                if (!Count(4, 5) || !Vector(1, &m_animation->placement))
                    return false;
                return m_words->size() < 5 || Real(4, &m_animation->placementTurn);
            }
            if (w == "swing" || w == "spin" || w == "bob")
                return MotionLine();
            if (w == "event")
                return EventLine();
        }
        // Also reached by a known word in the wrong section, such as 'bone' after an animation
        // line.
        return Fail("unknown line '" + w + "' here");
    }

    // Checks that have to wait for the last line, because models and objects may name things
    // described further down. Line number 0 goes with these errors, as they concern a whole
    // section and not one line.
    bool Finish()
    {
        for (const character::Model& m : m_out->models)
            if (!m_out->FindSkeleton(m.skeleton))
                return FailAt(0, "model " + m.id + ": no skeleton " + m.skeleton);
        // BuildAnimation reads counts[0] and BuildCharacterFiles reads KeyCount(0), so a skeleton
        // with an empty bone list must not get past this point.
        for (const character::Skeleton& s : m_out->skeletons)
            if (s.bones.empty())
                return FailAt(0, "skeleton " + s.id + " has no bone");
        for (const character::AnimObject& o : m_out->objects)
            if (!FinishObject(o))
                return false;
        return true;
    }

private:
    // Resolves each reference an object makes within the description: its skeleton, models, sphere
    // and sub-part bones, and default animation. The models and the default animation must also be
    // made for the object's own skeleton, as their bone indices mean nothing on another one.
    bool FinishObject(const character::AnimObject& o)
    {
        const std::string what = "object " + o.id + ": ";
        const character::Skeleton* skeleton = m_out->FindSkeleton(o.skeleton);
        if (!skeleton)
            return FailAt(0, what + "no skeleton " + o.skeleton);
        if (o.levels.empty())
            return FailAt(0, what + "no level of detail ('lod MODEL')");
        // The high-resolution model goes through the same test as the levels of detail; this is a
        // copy, so o.levels keeps to the levels alone.
        std::vector<std::string> models = o.levels;
        if (!o.highResolution.empty())
            models.push_back(o.highResolution);
        for (const std::string& id : models) {
            const auto m = std::find_if(m_out->models.begin(), m_out->models.end(),
                                        [&](const character::Model& x) { return x.id == id; });
            if (m == m_out->models.end() || m->skeleton != o.skeleton)
                return FailAt(0, what + "no model " + id + " of " + o.skeleton);
        }
        // The first sphere holds the hit boxes in the collision tree.
        if (o.hitBoxes && o.spheres.empty())
            return FailAt(0, what + "hit boxes need a sphere to hold them ('sphere BONE RADIUS')");
        for (const CollisionSphere& sphere : o.spheres)
            if (FindBone(*skeleton, sphere.bone) < 0)
                return FailAt(0, what + "the sphere's bone " + sphere.bone + " is not a bone of " + o.skeleton);
        for (const SubPart& sub : o.subParts)
            if (FindBone(*skeleton, sub.bone) < 0)
                return FailAt(0, what + "the sub-part's bone " + sub.bone + " is not a bone of " + o.skeleton);
        // The sub-part list is written together with the high-resolution model in
        // BuildCharacterFiles; without that model the sub-parts would silently be left out.
        if (!o.subParts.empty() && o.highResolution.empty())
            return FailAt(0, what + "sub-parts need a high-resolution model ('hires MODEL')");
        if (!o.defaultAnimation.empty()) {
            const auto a = std::find_if(m_out->animations.begin(), m_out->animations.end(),
                                        [&](const character::Animation& x) { return x.id == o.defaultAnimation; });
            if (a == m_out->animations.end() || a->skeleton != o.skeleton)
                return FailAt(0, what + "no animation " + o.defaultAnimation + " of " + o.skeleton);
        }
        return true;
    }

    bool Vector(size_t i, kit::V3d* v) { return Real(i, &v->x) && Real(i + 1, &v->y) && Real(i + 2, &v->z); }
    // Reads '#RRGGBB' into a colour with alpha 255. For example #FF8000 parses to 0xFF8000, and
    // the shifts by 16, 8 and 0 give 255, 128 and 0.
    bool Color(size_t i, kit::Rgba* c)
    {
        if (i >= m_words->size())
            return Fail("'" + W(0) + "' needs a colour");
        const std::string& t = W(i);
        char* end = nullptr;
        // `end` stays null when the word has the wrong length or no leading '#', and points at the
        // first character that is not a hex digit otherwise. The next test therefore catches both
        // kinds of mistake.
        const unsigned long v = t.size() == 7 && t[0] == '#' ? std::strtoul(t.c_str() + 1, &end, 16) : 0;
        if (!end || *end)
            return Fail("'" + t + "' is not a colour #RRGGBB");
        *c = kit::Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
        return true;
    }
    // Reads a signed unit axis: '-x' gives sign -1 and the letter 'x', hence {-1, 0, 0}. An empty
    // word falls through to the error.
    bool Axis(size_t i, kit::V3d* axis)
    {
        if (i >= m_words->size())
            return Fail("'" + W(0) + "' needs an axis");
        const std::string& t = W(i);
        const float sign = !t.empty() && t[0] == '-' ? -1.0f : 1.0f;
        const std::string a = sign < 0.0f ? t.substr(1) : t;
        if (a == "x")
            *axis = {sign, 0.0f, 0.0f};
        else if (a == "y")
            *axis = {0.0f, sign, 0.0f};
        else if (a == "z")
            *axis = {0.0f, 0.0f, sign};
        else
            return Fail("'" + t + "' is not an axis (x, y, z, -x, -y, -z)");
        return true;
    }
    // Looks word i up in the skeleton `s` and stores its index. On failure *bone may be left at
    // -1, so callers must stop on false.
    bool SkeletonBone(const character::Skeleton& s, size_t i, int* bone)
    {
        if (i >= m_words->size())
            return Fail("'" + W(0) + "' needs a bone");
        *bone = FindBone(s, W(i));
        if (*bone < 0)
            return Fail("'" + W(i) + "' is not a bone of " + s.id);
        return true;
    }

    // Opens a skeleton section. An ID can be opened once, so the bone list is complete as soon as
    // another section starts, and an animation further down can rely on it.
    bool Skeleton()
    {
        m_animation = nullptr;
        m_object = nullptr;
        character::Skeleton s;
        if (!Id(1, "SKL", &s.id) || !Count(2, 2))
            return false;
        if (m_out->FindSkeleton(s.id))
            return Fail("skeleton " + s.id + " is described twice");
        m_out->skeletons.push_back(std::move(s));
        // Points into the vector, whose growth would leave it dangling; the push above is the only
        // one and the pointer is set anew right after it.
        m_skeleton = &m_out->skeletons.back();
        return true;
    }
    // Parses a whole model from one line. The optional parts must come in the order sides, colour
    // pairs, without, and `i` moves past each one that is found. With 'sides 8' and one colour
    // pair it goes from 3 to 5 to 8, and 'without' then takes the rest.
    bool Model()
    {
        m_skeleton = nullptr;
        m_animation = nullptr;
        m_object = nullptr;
        character::Model m;
        if (!Id(1, "MDL", &m.id) || !Id(2, "SKL", &m.skeleton) || !Count(3, 1000))
            return false;
        size_t i = 3;
        if (i < m_words->size() && W(i) == "sides") {
            if (!Int(i + 1, 3, 64, &m.sides))
                return false;
            i += 2;
        }
        while (i < m_words->size() && W(i) == "colour") {
            Recolour r;
            if (!Color(i + 1, &r.from) || !Color(i + 2, &r.to))
                return false;
            // BuildModel applies the first swap that matches, so a second one from the same colour
            // would have no effect; it is reported instead. Alpha needs no comparison because
            // Color() sets it to 255.
            for (const Recolour& other : m.recolours)
                if (other.from.r == r.from.r && other.from.g == r.from.g && other.from.b == r.from.b)
                    return Fail("the colour " + W(i + 1) + " is swapped twice");
            m.recolours.push_back(r);
            i += 3;
        }
        if (i < m_words->size() && W(i) == "without") {
            if (i + 1 == m_words->size())
                return Fail("'without' needs bones");
            // Everything after 'without' is taken as a bone name, so nothing else can follow it.
            // The names are not looked up here, as the skeleton may be described further down.
            m.without.assign(m_words->begin() + long(i) + 1, m_words->end());
            i = m_words->size();
        }
        // Words left over mean an unknown part or a part out of order, for instance 'colour'
        // before 'sides'.
        if (i != m_words->size())
            return Fail("a model line ends with 'sides N', 'colour #FROM #TO'... and 'without BONE...'");
        m_out->models.push_back(m);
        return true;
    }
    // Opens an object section. Its skeleton and models are not looked up until FinishObject, so
    // they may come later in the text.
    bool Object()
    {
        m_skeleton = nullptr;
        m_animation = nullptr;
        character::AnimObject o;
        if (!Id(1, "PRS", &o.id) || !Id(2, "SKL", &o.skeleton) || !Count(3, 3))
            return false;
        for (const character::AnimObject& other : m_out->objects)
            if (other.id == o.id)
                return Fail("object " + o.id + " is described twice");
        m_out->objects.push_back(std::move(o));
        // Valid until the next object is pushed, which sets it again; the lines of this section
        // write through it.
        m_object = &m_out->objects.back();
        return true;
    }
    // Adds one collision sphere to the open object. The optional 'under BONE' is cut off the end
    // first, which leaves either three words or, with a centre, six to be read.
    bool SphereLine()
    {
        CollisionSphere sphere;
        if (!Count(3, 8) || !Real(2, &sphere.radius))
            return false;
        sphere.bone = W(1);
        // "under BONE" at the end: the sphere hangs under the earlier sphere
        // of that bone instead of the first one.
        size_t words = m_words->size();
        std::string parent;
        if (words >= 5 && W(words - 2) == "under") {
            parent = W(words - 1);
            words -= 2;
        }
        // 'sphere B 1 0 2 0 under C' has 8 words, which become 6, so the centre is read from words
        // 3 to 5. Remainders of 4, 5 or 7 words are refused.
        if (words != 3 && !(words == 6 && Vector(3, &sphere.centre)))
            return Fail("a sphere is 'sphere BONE RADIUS [X Y Z] [under BONE]'");
        // Written as a negated comparison so that a NaN radius is refused as well.
        if (!(sphere.radius > 0.0f))
            return Fail("a sphere's radius is more than 0");
        if (m_object->spheres.size() >= 255)
            return Fail("more than 255 spheres");
        if (!parent.empty()) {
            const auto& earlier = m_object->spheres;
            const auto found = std::find_if(earlier.begin(), earlier.end(),
                                            [&](const CollisionSphere& x) { return x.bone == parent; });
            if (found == earlier.end())
                return Fail("no earlier sphere of " + parent + " to hang the sphere under");
            // An index into the object's sphere list, smaller than the index the new sphere is
            // about to get. Parents thus come before their children and the collision tree cannot
            // contain a loop.
            sphere.parent = int(found - earlier.begin());
        }
        m_object->spheres.push_back(sphere);
        return true;
    }
    // The words are 'subpart SUBPART PRS_ID BONE BODYPART'. The two engine names are checked at
    // once against their tables, while the bone waits for FinishObject.
    bool SubPartLine()
    {
        SubPart sub;
        if (!Count(5, 5) || !Id(2, "PRS", &sub.resourceId))
            return false;
        sub.subPart = W(1);
        sub.bone = W(3);
        sub.bodyPart = W(4);
        if (!InTable(kRdSubPartNames, sub.subPart))
            return Fail("'" + sub.subPart + "' is not a sub-part of the engine");
        if (!InTable(kRdBodyPartNames, sub.bodyPart))
            return Fail("'" + sub.bodyPart + "' is not a body part of the engine");
        if (m_object->subParts.size() >= 255)
            return Fail("more than 255 sub-parts");
        m_object->subParts.push_back(sub);
        return true;
    }
    // Opens an animation section. Unlike a model, it needs its skeleton described earlier, because
    // the motion lines turn bone names into indices as they are read.
    bool Animation()
    {
        m_skeleton = nullptr;
        m_object = nullptr;
        character::Animation a;
        if (!Id(1, "ANM", &a.id) || !Id(2, "SKL", &a.skeleton) || !Real(3, &a.seconds) || !Count(4, 4))
            return false;
        // The negated comparison also refuses NaN. The upper limit bounds the default key count in
        // BuildAnimation: 3600 seconds at 30 keys a second make 108001 keys for each bone.
        if (!(a.seconds > 0.0f) || a.seconds > 3600.0f)
            return Fail("an animation lasts more than 0 and at most 3600 seconds");
        if (!m_out->FindSkeleton(a.skeleton))
            return Fail("no skeleton " + a.skeleton + " described before");
        for (const character::Animation& other : m_out->animations)
            if (other.id == a.id)
                return Fail("animation " + a.id + " is described twice");
        m_out->animations.push_back(std::move(a));
        m_animation = &m_out->animations.back();
        return true;
    }
    // Adds a bone as 'bone NAME PARENT X Y Z', with '-' for the root's parent. It is pushed after
    // the last check, so a refused line leaves the list as it was.
    bool BoneLine()
    {
        Bone b;
        if (!Count(6, 6))
            return false;
        b.name = W(1);
        // InvalidBoneName is turned down by name, whatever the table test says about it.
        if (!InTable(kRdBoneNames, b.name) || b.name == "InvalidBoneName")
            return Fail("'" + b.name + "' is not a bone name of the engine");
        if (FindBone(*m_skeleton, b.name) >= 0)
            return Fail("bone " + b.name + " twice");
        // The root keeps the default parent, which later code recognises by its being negative. A
        // first bone that names a parent fails too, since the list to look it up in is still
        // empty.
        if (W(2) == "-") {
            if (!m_skeleton->bones.empty())
                return Fail("only the first bone is the root");
        } else {
            if (!SkeletonBone(*m_skeleton, 2, &b.parent))
                return false;
            // Depth-first: the parent is the last bone or one of its ancestors.
            int walk = int(m_skeleton->bones.size()) - 1;
            // Climbs from the last bone towards the root in search of the parent. With A, B under
            // A and C under A, a new bone under B is refused: the climb visits C, then A, then
            // runs out. HierarchyFlags relies on this order.
            while (walk >= 0 && walk != b.parent)
                walk = m_skeleton->bones[size_t(walk)].parent;
            if (walk < 0)
                return Fail("bone " + b.name + ": its parent's subtree is closed (list bones depth-first)");
        }
        // Bone indices are stored as uint8_t in Mesh::bones, so the list must stay short enough
        // for them to fit.
        if (m_skeleton->bones.size() >= size_t(kit::kMaxSkinBones))
            return Fail("more than 255 bones");
        if (!Vector(3, &b.offset))
            return false;
        m_skeleton->bones.push_back(b);
        return true;
    }
    bool ProfileLine()
    {
        Profile p;
        if (!Count(2, 1000))
            return false;
        p.bodyPart = W(1);
        if (!InTable(kRdBodyPartNames, p.bodyPart))
            return Fail("'" + p.bodyPart + "' is not a body part of the engine");
        for (size_t i = 2; i < m_words->size(); ++i) {
            // The index serves just to check the name; profiles keep bone names because that is
            // what the skeleton writer takes.
            int bone = 0;
            if (!SkeletonBone(*m_skeleton, i, &bone))
                return false;
            p.bones.push_back(W(i));
        }
        m_skeleton->profiles.push_back(std::move(p));
        return true;
    }
    // The words of a ball or box line but a last 'drawn' (a shape drawn on
    // the body with no hit box about it: a face's features, the hair), when
    // the line has that word at its end and no more than `most` words.
    size_t DrawnOnly(size_t most, bool* drawnOnly) const
    {
        // 'ball B 1 #RRGGBB drawn' has 5 words, so this yields 4 and sets the flag. A line longer
        // than `most` keeps its full count, which the caller then refuses as a wrong shape.
        const size_t n = m_words->size();
        *drawnOnly = n <= most && n > 0 && (*m_words)[n - 1] == "drawn";
        return *drawnOnly ? n - 1 : n;
    }
    // Reads the three shapes, each fixed to the bone in word 1. A limb runs from that bone's joint
    // to the joint of a second bone; balls and boxes sit at the joint, moved by an optional
    // offset.
    bool ShapeLine()
    {
        Shape s;
        if (!SkeletonBone(*m_skeleton, 1, &s.bone))
            return false;
        if (W(0) == "limb") {
            s.kind = Shape::Kind::Limb;
            if (!Count(5, 5) || !SkeletonBone(*m_skeleton, 2, &s.toBone) || !Real(3, &s.radius) || !Color(4, &s.color))
                return false;
        } else if (W(0) == "ball") {
            s.kind = Shape::Kind::Ball;
            const size_t n = DrawnOnly(8, &s.drawnOnly);
            if (!Real(2, &s.radius) || !Color(3, &s.color))
                return false;
            // Vector() is reached just when seven words remain, so the offset is parsed only if
            // there is one; without it the default offset stands.
            if (n != 4 && !(n == 7 && Vector(4, &s.offset)))
                return Fail("a ball is 'ball BONE RADIUS #RRGGBB [DX DY DZ] [drawn]'");
        } else {
            s.kind = Shape::Kind::Box;
            const size_t n = DrawnOnly(10, &s.drawnOnly);
            if (!Vector(2, &s.size) || !Color(5, &s.color))
                return false;
            if (n != 6 && !(n == 9 && Vector(6, &s.offset)))
                return Fail("a box is 'box BONE SX SY SZ #RRGGBB [DX DY DZ] [drawn]'");
        }
        // Zero is allowed: a limb or ball of radius 0, or a box with a flat side, still goes into
        // the skeleton.
        if (s.radius < 0.0f || s.size.x < 0.0f || s.size.y < 0.0f || s.size.z < 0.0f)
            return Fail("a shape of negative size");
        m_skeleton->shapes.push_back(s);
        return true;
    }
    // Reads 'swing' and 'bob' as BONE AXIS AMOUNT [CYCLES [PHASE [BIAS]]], but 'spin' as BONE AXIS
    // AMOUNT [BIAS]. Word 4 is therefore a cycle count for the first two and a start angle for a
    // spin.
    bool MotionLine()
    {
        // Not null: Animation() refuses an animation whose skeleton has not been described before.
        const character::Skeleton* s = m_out->FindSkeleton(m_animation->skeleton);
        Motion m;
        m.kind = W(0) == "swing" ? Motion::Kind::Swing : W(0) == "spin" ? Motion::Kind::Spin : Motion::Kind::Bob;
        if (!SkeletonBone(*s, 1, &m.bone) || !Axis(2, &m.axis) || !Real(3, &m.amount))
            return false;
        if (m.kind == Motion::Kind::Spin) {
            if (!Count(4, 5) || (m_words->size() > 4 && !Real(4, &m.bias)))
                return false;
        } else {
            // Each optional value is read only if its word exists, so those left out keep the
            // defaults of Motion. A bias can be given just when cycles and phase are given too.
            if (!Count(4, 7) || (m_words->size() > 4 && !Real(4, &m.cycles)) ||
                (m_words->size() > 5 && !Real(5, &m.phase)) || (m_words->size() > 6 && !Real(6, &m.bias)))
                return false;
        }
        m_animation->motions.push_back(m);
        return true;
    }
    // Checks the name and a general range for the frame. Whether the frame lies within the
    // animation is tested in BuildCharacterFiles, since the 'keys' and 'eventframes' lines may
    // follow the event.
    bool EventLine()
    {
        Event e;
        int frame = 0;
        if (!Count(3, 3) || !Int(1, 0, 1000000, &frame))
            return false;
        e.frame = unsigned(frame);
        e.name = W(2);
        if (!InTable(kRdEventNames, e.name))
            return Fail("'" + e.name + "' is not an animation event of the engine");
        if (m_animation->events.size() >= 255)
            return Fail("more than 255 events");
        m_animation->events.push_back(e);
        return true;
    }

    Description* m_out;
    // The three section pointers refer to the last element of their vector in *m_out, and at most
    // one is set once a section line has succeeded.
    character::Skeleton* m_skeleton = nullptr;
    character::Animation* m_animation = nullptr;
    character::AnimObject* m_object = nullptr;
};

// A mesh under construction: vertices with their bone, triangles with their
// material.
struct Mesh {
    // Positions, normals and bones run in parallel, one entry for each vertex.
    std::vector<kit::V3d> positions;
    std::vector<kit::V3d> normals;
    std::vector<uint8_t> bones;
    // Three entries for each triangle, so triangle t starts at 3 * t; `materials` has one entry
    // for each triangle and serves as the triangle count.
    std::vector<uint32_t> indices;
    std::vector<int> materials;  // per triangle

    // Appends without looking for equal vertices, so corners that need different normals stay
    // separate. The bone index is narrowed to 8 bits.
    uint32_t Vertex(const kit::V3d& p, const kit::V3d& n, int bone)
    {
        positions.push_back(p);
        normals.push_back(n);
        bones.push_back(uint8_t(bone));
        return uint32_t(positions.size() - 1);
    }
    // The order of a, b and c decides which side faces out; the shape builders below list them so
    // that Cross(b - a, c - a) points outwards.
    void Triangle(uint32_t a, uint32_t b, uint32_t c, int material)
    {
        indices.insert(indices.end(), {a, b, c});
        materials.push_back(material);
    }
};

kit::V3d Add(kit::V3d a, kit::V3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
kit::V3d Sub(kit::V3d a, kit::V3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
kit::V3d Scale(kit::V3d a, float s) { return {a.x * s, a.y * s, a.z * s}; }
kit::V3d Cross(kit::V3d a, kit::V3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(kit::V3d a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A vector of length 0 becomes +Y instead of dividing by zero. AddLimb depends on this when both
// joints are in the same place.
kit::V3d Unit(kit::V3d a)
{
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : kit::V3d{0.0f, 1.0f, 0.0f};
}

// A closed prism of `sides` sides from a to b.
void AddLimb(Mesh* mesh, kit::V3d a, kit::V3d b, float radius, int sides, int bone, int material)
{
    const kit::V3d axis = Unit(Sub(b, a));
    // The helper must not be close to parallel with the axis, or the cross product below would
    // shrink towards zero. A nearly vertical limb therefore takes X in place of Y.
    const kit::V3d helper = std::fabs(axis.y) < 0.9f ? kit::V3d{0.0f, 1.0f, 0.0f} : kit::V3d{1.0f, 0.0f, 0.0f};
    const kit::V3d u = Unit(Cross(axis, helper));
    // Already of unit length, as axis and u are unit vectors at right angles. With u, v and axis
    // right-handed, a growing angle runs anticlockwise seen from the end at b.
    const kit::V3d v = Cross(axis, u);
    std::vector<uint32_t> bottom, top;
    for (int i = 0; i < sides; ++i) {
        const float angle = 2.0f * kPi * float(i) / float(sides);
        const kit::V3d n = Add(Scale(u, std::cos(angle)), Scale(v, std::sin(angle)));
        bottom.push_back(mesh->Vertex(Add(a, Scale(n, radius)), n, bone));
        top.push_back(mesh->Vertex(Add(b, Scale(n, radius)), n, bone));
    }
    // Two triangles for each side; the modulo joins the last side to the first. The sides use the
    // radial normals, so the limb is shaded as if round.
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        mesh->Triangle(bottom[size_t(i)], bottom[size_t(j)], top[size_t(i)], material);
        mesh->Triangle(bottom[size_t(j)], top[size_t(j)], top[size_t(i)], material);
    }
    // Caps, fanned about their centres.
    const uint32_t ca = mesh->Vertex(a, Scale(axis, -1.0f), bone);
    const uint32_t cb = mesh->Vertex(b, axis, bone);
    // The rims are added again with the cap normals, because the side vertices carry radial ones.
    // With 8 sides a limb has 4 * 8 + 2 = 34 vertices and 4 * 8 = 32 triangles.
    std::vector<uint32_t> capA, capB;
    for (int i = 0; i < sides; ++i) {
        capA.push_back(mesh->Vertex(mesh->positions[bottom[size_t(i)]], Scale(axis, -1.0f), bone));
        capB.push_back(mesh->Vertex(mesh->positions[top[size_t(i)]], axis, bone));
    }
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        // The two caps are wound in opposite directions, as one faces along -axis and the other
        // along +axis.
        mesh->Triangle(ca, capA[size_t(j)], capA[size_t(i)], material);
        mesh->Triangle(cb, capB[size_t(i)], capB[size_t(j)], material);
    }
}

// A sphere of `segments` segments around and segments / 2 rings.
void AddBall(Mesh* mesh, kit::V3d centre, float radius, int segments, int bone, int material)
{
    // At least two rings, so that there is a row between the poles: 3 segments would otherwise
    // give 3 / 2 = 1 ring and a ball with no triangle.
    const int rings = segments / 2 < 2 ? 2 : segments / 2;
    std::vector<uint32_t> grid;
    for (int r = 0; r <= rings; ++r) {
        const float phi = kPi * float(r) / float(rings);
        // Runs one step past the last segment, repeating the first column at a full turn. The loop
        // below can then take s + 1 without wrapping round.
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2.0f * kPi * float(s) / float(segments);
            const kit::V3d n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            grid.push_back(mesh->Vertex(Add(centre, Scale(n, radius)), n, bone));
        }
    }
    // Vertices in one row of the grid. 8 segments give 4 rings, hence 5 rows of 9, or 45 vertices.
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = grid[size_t(r * row + s)], b = grid[size_t(r * row + s + 1)];
            const uint32_t c = grid[size_t((r + 1) * row + s)], d = grid[size_t((r + 1) * row + s + 1)];
            // In the first ring a and b are both at the top pole, so this triangle would have no
            // area.
            if (r > 0)
                mesh->Triangle(a, b, c, material);
            // The same at the bottom pole, where c and d fall together. 8 segments and 4 rings
            // thus make 2 * 8 * 3 = 48 triangles.
            if (r < rings - 1)
                mesh->Triangle(b, d, c, material);
        }
}

// Makes six faces with four vertices each, 24 in all, so that each face has its own flat normal;
// two triangles a face make 12.
void AddBox(Mesh* mesh, kit::V3d centre, kit::V3d size, int bone, int material)
{
    const kit::V3d h = Scale(size, 0.5f);
    const kit::V3d axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float half[3] = {h.x, h.y, h.z};
    for (int a = 0; a < 3; ++a)
        for (float sign : {1.0f, -1.0f}) {
            const kit::V3d n = Scale(axes[a], sign);
            // Taking the next two axes in cyclic order makes u x v equal to axes[a], for example Y
            // x Z = X.
            const kit::V3d u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            const float hu = half[(a + 1) % 3], hv = half[(a + 2) % 3];
            const kit::V3d c = Add(centre, Scale(n, half[a]));
            uint32_t q[4];
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k)
                q[k] = mesh->Vertex(Add(c, Add(Scale(u, su[k] * hu), Scale(v, sv[k] * hv))), n, bone);
            // The corners run anticlockwise about +axes[a]. The opposite face has to reverse them,
            // or its triangles would face into the box.
            if (sign > 0.0f) {
                mesh->Triangle(q[0], q[1], q[2], material);
                mesh->Triangle(q[0], q[2], q[3], material);
            } else {
                mesh->Triangle(q[0], q[2], q[1], material);
                mesh->Triangle(q[0], q[3], q[2], material);
            }
        }
}

// A sine about `bias`, with phase counted in whole turns and not in radians. With amount 30, one
// cycle, no phase or bias and a duration of 2 s, t = 0.5 gives sin(pi / 2) * 30 = 30. A whole
// number of cycles ends on the value it started with.
float Wave(const Motion& m, float t, float seconds)
{
    return m.bias + m.amount * std::sin(2.0f * kPi * (m.cycles * t / seconds + m.phase));
}

}  // namespace

// The pointer refers into `skeletons` and is good until that vector changes; null when no skeleton
// has the ID.
const Skeleton* Description::FindSkeleton(const std::string& id) const
{
    for (const Skeleton& s : skeletons)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Starts from an empty description, so nothing from an earlier parse remains. After a failure *out
// holds what was read up to that point and should not be built from.
bool ParseDescription(const std::string& text, Description* out, std::string* error)
{
    *out = Description();
    Parser parser(out, error);
    // A '#' starts a comment unless it starts a colour word.
    auto strip = [](const std::string& line) {
        std::string kept = line;
        // A '#' inside a word is passed over; just one at the start of the line or after a space
        // can begin a comment.
        for (size_t at = kept.find('#'); at != std::string::npos; at = kept.find('#', at + 1))
            if (at == 0 || std::isspace(static_cast<unsigned char>(kept[at - 1]))) {
                // A colour word has exactly seven characters and a hex digit after the '#'. So
                // '#FF0000' stays and '# note' cuts the line. The other five digits are left to
                // Color(), so that a mistyped colour is reported and not dropped as a comment.
                const bool colour = at + 7 <= kept.size() && (at + 7 == kept.size() || std::isspace(static_cast<unsigned char>(kept[at + 7]))) &&
                                    std::isxdigit(static_cast<unsigned char>(kept[at + 1]));
                if (!colour) {
                    kept.resize(at);
                    break;
                }
            }
        return kept;
    };
    if (!description::ForEachLine(text, strip, [&](int number, const std::vector<std::string>& words,
                                                    const std::string&) { return parser.Line(number, words); }))
        return false;
    // Reached only when each line was accepted; the references across sections can be settled now.
    return parser.Finish();
}

// Encodes the bone tree as push and pop flags on a depth-first list. For A with children B and C:
// A gets none, B gets both (C follows as a sibling, and B has no child), and C gets pop alone.
std::vector<uint32_t> HierarchyFlags(const Skeleton& skeleton)
{
    const size_t n = skeleton.bones.size();
    std::vector<uint32_t> flags(n, 0);
    for (size_t i = 0; i < n; ++i) {
        bool hasChild = false, laterSibling = false;
        // Looking at later bones is enough, because the parser puts a bone after its parent.
        for (size_t j = i + 1; j < n; ++j) {
            if (skeleton.bones[j].parent == int(i))
                hasChild = true;
            // The root is left out, as its negative parent stands for no parent at all.
            if (i > 0 && skeleton.bones[j].parent == skeleton.bones[i].parent)
                laterSibling = true;
        }
        if (laterSibling)
            flags[i] |= kit::SkinBonePushParent;
        if (!hasChild)
            flags[i] |= kit::SkinBonePopParent;
    }
    return flags;
}

// Joint positions in model space at rest, found by adding offsets down the tree; the skeleton has
// no rest rotation. Parents come first in the list, so joints[parent] is ready when a child needs
// it.
std::vector<kit::V3d> JointPositions(const Skeleton& skeleton)
{
    std::vector<kit::V3d> joints;
    for (const Bone& b : skeleton.bones)
        joints.push_back(b.parent < 0 ? b.offset : Add(joints[size_t(b.parent)], b.offset));
    return joints;
}

// Merges the skeleton's shapes into one mesh, then makes a skinned geometry from it and wraps that
// in a clump, which the caller must Destroy. Returns null with `error` set on failure.
kit::Clump* BuildModel(const Skeleton& skeleton, const Model& model, std::string* error)
{
    const std::vector<kit::V3d> joints = JointPositions(skeleton);
    Mesh mesh;
    std::vector<kit::Rgba> colours;
    // Gives the material index for a shape's colour, adding new colours in order of first use. A
    // swap is applied once: with A to B and B to C, a shape of colour A ends as B.
    auto materialOf = [&colours, &model](kit::Rgba c) {
        for (const Recolour& r : model.recolours)
            if (r.from.r == c.r && r.from.g == c.g && r.from.b == c.b) {
                c = r.to;
                break;
            }
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i].r == c.r && colours[i].g == c.g && colours[i].b == c.b)
                return int(i);
        colours.push_back(c);
        return int(colours.size() - 1);
    };
    for (const Shape& s : skeleton.shapes) {
        // Leaves out the shapes of the named bones, but not those of their child bones. A limb
        // belongs to the bone it starts from. The test precedes materialOf, so a colour used just
        // by skipped shapes makes no material.
        if (std::find(model.without.begin(), model.without.end(), skeleton.bones[size_t(s.bone)].name) !=
            model.without.end())
            continue;
        const int material = materialOf(s.color);
        const kit::V3d joint = joints[size_t(s.bone)];
        switch (s.kind) {
        case Shape::Kind::Limb:
            AddLimb(&mesh, joint, joints[size_t(s.toBone)], s.radius, model.sides, s.bone, material);
            break;
        case Shape::Kind::Ball:
            AddBall(&mesh, Add(joint, s.offset), s.radius, model.sides, s.bone, material);
            break;
        case Shape::Kind::Box:
            AddBox(&mesh, Add(joint, s.offset), s.size, s.bone, material);
            break;
        }
    }
    // Happens when the skeleton has no shape, and also when the model's 'without' list removes all
    // of them.
    if (mesh.materials.empty()) {
        *error = model.id + ": the skeleton " + skeleton.id + " has no shape";
        return nullptr;
    }
    const int vertexCount = int(mesh.positions.size());
    const int triangleCount = int(mesh.materials.size());
    kit::Geometry* g = kit::Geometry::Create(vertexCount, triangleCount,
                                             kit::GeometryPositions | kit::GeometryNormals | kit::GeometryPrelit |
                                                 kit::GeometryLight | kit::GeometryModulateMaterialColor);
    if (!g) {
        *error = model.id + ": the geometry cannot be made";
        return nullptr;
    }
    g->Lock(kit::LockAll);
    kit::MorphTarget* target = g->GetMorphTarget(0);
    // One entry for each vertex. Just the first bone index is filled in below and the rest stays
    // as constructed, so a vertex follows a single bone and the shapes move as rigid pieces.
    std::vector<kit::SkinWeights> weights(static_cast<size_t>(vertexCount));
    // A light of its own baked into the prelit colours (from above, in front
    // and to the left), so that the model shows its shape wherever it
    // stands; the scene's lights add to it.
    const kit::V3d light = Unit({0.3f, 0.8f, 0.5f});
    kit::Rgba* prelit = g->GetPrelitColors();
    for (int v = 0; v < vertexCount; ++v) {
        target->positions[v] = mesh.positions[size_t(v)];
        target->normals[v] = mesh.normals[size_t(v)];
        const kit::V3d& n = mesh.normals[size_t(v)];
        // Cosine between the normal and the light, cut off at 0 so that sides turned away share
        // the darkest shade.
        const float facing = std::max(0.0f, n.x * light.x + n.y * light.y + n.z * light.z);
        // Ranges from 0.45 * 255, rounded to 115, up to 0.95 * 255, rounded to 242, so it fits 8
        // bits. It is grey because the colour comes from the material.
        const uint8_t shade = uint8_t(std::lround(255.0f * (0.45f + 0.5f * facing)));
        prelit[v] = kit::Rgba{shade, shade, shade, 255};
        weights[size_t(v)].bones[0] = mesh.bones[size_t(v)];
    }
    std::vector<kit::Material*> materials;
    // One material for each entry of `colours`, in the same order, so the indices kept in
    // mesh.materials select the right one.
    for (const kit::Rgba& c : colours) {
        kit::Material* m = kit::Material::Create();
        m->SetColor(c);
        materials.push_back(m);
    }
    for (int t = 0; t < triangleCount; ++t) {
        const size_t i = size_t(t) * 3;
        g->SetTriangleVertexIndices(t, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
        g->SetTriangleMaterial(t, materials[size_t(mesh.materials[size_t(t)])]);
    }
    // Gives up the references from Create. This must come after the triangles are assigned, as the
    // materials live on through the geometry from here.
    for (kit::Material* m : materials)
        m->Destroy();
    g->Unlock();

    const std::vector<uint32_t> flags = HierarchyFlags(skeleton);
    std::vector<kit::SkinBone> bones(skeleton.bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
        // The rest pose of a bone is a plain move to its joint, which matches the vertices built
        // around those same joints.
        bones[b].boneToSkin = kit::MatrixIdentityValue();
        bones[b].boneToSkin.pos = joints[b];
        // Needed because pos was written directly into the matrix.
        kit::MatrixUpdate(&bones[b].boneToSkin);
        bones[b].index = int32_t(b);
        bones[b].flags = flags[b];
    }
    // Bones and weights are passed in the order of the skeleton's list, the one the vertex bone
    // indices refer to.
    if (!kit::GeometrySetSkin(g, int(bones.size()), bones.data(), weights.data())) {
        g->Destroy();
        *error = model.id + ": the skin is refused";
        return nullptr;
    }
    kit::Clump* clump = animfiles::OneAtomicClump(g);
    // The clump has its own reference on the geometry, so this gives up just the one held here.
    g->Destroy();
    return clump;
}

// Builds one collision box for each shape that is neither 'drawn' nor left out by the model.
// *bones receives one name for each atomic, in the order they are added, and a bone with several
// shapes appears several times. The caller owns the clump.
kit::Clump* BuildHitBoxes(const Skeleton& skeleton, const Model& model, std::vector<std::string>* bones,
                          std::string* error)
{
    const std::vector<kit::V3d> joints = JointPositions(skeleton);
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* top = kit::Frame::Create();
    clump->SetFrame(top);
    // Shared by the boxes, and released once after the loop or on the way out of a failure.
    kit::Material* material = kit::Material::Create();
    bones->clear();
    for (const Shape& s : skeleton.shapes) {
        const std::string& bone = skeleton.bones[size_t(s.bone)].name;
        if (s.drawnOnly || std::find(model.without.begin(), model.without.end(), bone) != model.without.end())
            continue;
        // The shape's extent about its joint, in the bone's frame.
        kit::V3d lo{}, hi{};
        switch (s.kind) {
        case Shape::Kind::Limb: {
            // The limb's end relative to its start. For an end at (0, -4, 0) and radius 1, lo is
            // (-1, -5, -1) and hi is (1, 1, 1). The min and max against 0 keep the start inside,
            // whichever way the limb points.
            const kit::V3d to = Sub(joints[size_t(s.toBone)], joints[size_t(s.bone)]);
            const kit::V3d r{s.radius, s.radius, s.radius};
            lo = Sub({std::min(0.0f, to.x), std::min(0.0f, to.y), std::min(0.0f, to.z)}, r);
            hi = Add({std::max(0.0f, to.x), std::max(0.0f, to.y), std::max(0.0f, to.z)}, r);
            break;
        }
        case Shape::Kind::Ball:
            lo = Sub(s.offset, {s.radius, s.radius, s.radius});
            hi = Add(s.offset, {s.radius, s.radius, s.radius});
            break;
        case Shape::Kind::Box:
            lo = Sub(s.offset, Scale(s.size, 0.5f));
            hi = Add(s.offset, Scale(s.size, 0.5f));
            break;
        }
        Mesh mesh;
        // Centre and size from the two corners: the limb above gives (0, -2, 0) and (2, 6, 2).
        // Bone and material are 0 because this mesh's bone and material lists are not read for
        // their values.
        AddBox(&mesh, Scale(Add(lo, hi), 0.5f), Sub(hi, lo), 0, 0);
        kit::Geometry* g = kit::Geometry::Create(int(mesh.positions.size()), int(mesh.materials.size()),
                                                 kit::GeometryPositions | kit::GeometryNormals);
        if (!g) {
            material->Destroy();
            clump->Destroy();
            *error = model.id + ": a hit box cannot be made";
            return nullptr;
        }
        g->Lock(kit::LockAll);
        kit::MorphTarget* target = g->GetMorphTarget(0);
        for (size_t v = 0; v < mesh.positions.size(); ++v) {
            target->positions[v] = mesh.positions[v];
            target->normals[v] = mesh.normals[v];
        }
        for (size_t t = 0; t < mesh.materials.size(); ++t) {
            g->SetTriangleVertexIndices(int(t), mesh.indices[t * 3], mesh.indices[t * 3 + 1], mesh.indices[t * 3 + 2]);
            g->SetTriangleMaterial(int(t), material);
        }
        g->Unlock();
        // Comes after the positions are filled in, since the bounding sphere is computed from
        // them.
        g->ComputeMorphTargetSphere(0);
        kit::Atomic* atomic = kit::Atomic::Create();
        atomic->SetGeometry(g);
        g->Destroy();
        atomic->SetFrame(top);
        // Collision test is the only flag set, in contrast to the atomic of BuildModel, which is
        // drawn as well.
        atomic->SetFlags(kit::AtomicCollisionTest);
        clump->AddAtomic(atomic);
        // Pushed together with the atomic, so that skipped shapes do not shift the names against
        // the boxes.
        bones->push_back(bone);
    }
    material->Destroy();
    if (bones->empty()) {
        clump->Destroy();
        *error = model.id + ": no shape to make hit boxes about";
        return nullptr;
    }
    return clump;
}

// Samples the motions into keys, the same number at the same times for each bone; bones without a
// motion get constant keys. The caller must Destroy the result. Returns null with `error` set on
// failure.
kit::SkinAnimation* BuildAnimation(const Skeleton& skeleton, const Animation& animation, std::string* error)
{
    // With no 'keys' line, 30 keys a second and one more for the end: 2 seconds make 61 keys.
    const int keys = animation.keys > 0 ? animation.keys : int(std::lround(animation.seconds * 30.0f)) + 1;
    const int boneCount = int(skeleton.bones.size());
    // Two keys at least, as n - 1 is a divisor below. An animation of 0.01 s would otherwise round
    // to 0 + 1 = 1 key.
    std::vector<int> counts(size_t(boneCount), keys < 2 ? 2 : keys);
    kit::SkinAnimation* a = kit::SkinAnimation::Create(boneCount, counts.data(), animation.seconds);
    if (!a) {
        *error = animation.id + ": the animation cannot be made";
        return nullptr;
    }
    const int n = counts[0];
    for (int b = 0; b < boneCount; ++b) {
        kit::Key* k = a->BoneKeys(b);
        for (int i = 0; i < n; ++i) {
            // The last key lands exactly on the duration.
            const float t = i == n - 1 ? animation.seconds : animation.seconds * float(i) / float(n - 1);
            kit::Matrix rotation = kit::MatrixIdentityValue();
            kit::V3d translation = skeleton.bones[size_t(b)].offset;
            // Motions of one bone add up. Bobs shift the translation from the bone's rest offset,
            // while swings and spins multiply into the rotation in the order of the description,
            // which matters because rotations about different axes do not commute.
            for (const Motion& m : animation.motions) {
                if (m.bone != b)
                    continue;
                if (m.kind == Motion::Kind::Bob) {
                    translation = Add(translation, Scale(m.axis, Wave(m, t, animation.seconds)));
                    continue;
                }
                // A swing follows the sine, but a spin turns evenly from `bias` through `amount`
                // degrees. With amount 360 and no bias, a quarter of the way in it stands at 90.
                const float degrees =
                    m.kind == Motion::Kind::Swing ? Wave(m, t, animation.seconds) : m.bias + m.amount * t / animation.seconds;
                kit::Matrix step = kit::MatrixRotationValue(m.axis, degrees);
                kit::Matrix combined;
                kit::MatrixMultiply(&combined, rotation, step);
                rotation = combined;
            }
            k[i].rotation = kit::KeyRotationFromMatrix(rotation);
            k[i].translation = translation;
            k[i].time = t;
        }
    }
    // A last check of the finished keys by the library; on refusal the animation is destroyed
    // here, since the caller gets null.
    if (!a->Validate()) {
        a->Destroy();
        *error = animation.id + ": the keys do not validate";
        return nullptr;
    }
    return a;
}

// Fills *files with skeletons, then models, animations and objects, each in the order of the
// description. On failure the files finished before the error remain in the list, so callers must
// go by the return value.
bool BuildCharacterFiles(const Description& description, std::vector<OutputFile>* files, std::string* error)
{
    files->clear();
    auto fileName = [](const std::string& id) {
        std::string name;
        // The split is at the last underscore, and what follows becomes the extension:
        // HERO_BODY_MDL turns into hero_body.mdl.
        const size_t cut = id.rfind('_');
        for (size_t i = 0; i < cut; ++i)
            name.push_back(char(std::tolower(static_cast<unsigned char>(id[i]))));
        return name + "." + [&] {
            std::string ext;
            for (size_t i = cut + 1; i < id.size(); ++i)
                ext.push_back(char(std::tolower(static_cast<unsigned char>(id[i]))));
            return ext;
        }();
    };
    for (const Skeleton& s : description.skeletons) {
        // withProfiles keeps its default of true, so the profile chunk is written even for a
        // skeleton without profiles.
        animfiles::Skeleton file;
        for (const Bone& b : s.bones)
            file.bones.push_back(b.name);
        for (const Profile& p : s.profiles)
            file.profiles.push_back({p.bodyPart, p.bones});
        OutputFile out{s.id, fileName(s.id), {}};
        if (!animfiles::SkeletonBytes(file, &out.bytes, error))
            return false;
        files->push_back(std::move(out));
    }
    for (const Model& m : description.models) {
        // The dereference relies on Parser::Finish, which refuses a model whose skeleton is
        // missing.
        kit::Clump* clump = BuildModel(*description.FindSkeleton(m.skeleton), m, error);
        if (!clump)
            return false;
        OutputFile out{m.id, fileName(m.id), {}};
        const bool ok = animfiles::ModelBytes(clump, &out.bytes, error);
        // The clump is needed just for the writing, so it is released before the result is looked
        // at and both outcomes free it.
        clump->Destroy();
        if (!ok)
            return false;
        files->push_back(std::move(out));
    }
    for (const Animation& a : description.animations) {
        const Skeleton& skeleton = *description.FindSkeleton(a.skeleton);
        kit::SkinAnimation* keys = BuildAnimation(skeleton, a, error);
        if (!keys)
            return false;
        animfiles::Animation file;
        // A borrowed pointer: the keys must outlive the AnimationBytes call and are destroyed here
        // afterwards.
        file.keys = keys;
        file.velocity = a.velocity;
        file.skeleton = a.skeleton;
        file.withEvents = !a.events.empty();
        const int keyCount = keys->KeyCount(0);
        // Without an 'eventframes' line the frames are the intervals between keys: 61 keys make 60
        // frames.
        file.eventFrames = uint32_t(a.eventFrames > 0 ? a.eventFrames : keyCount - 1);
        for (const Event& e : a.events) {
            // A frame equal to eventFrames is still accepted, so an event can sit at the very end.
            // The keys have to be released on this early return as well.
            if (e.frame > file.eventFrames) {
                keys->Destroy();
                *error = a.id + ": the event at frame " + std::to_string(e.frame) + " lies past the " +
                         std::to_string(file.eventFrames) + " event frames";
                return false;
            }
            file.events.push_back({e.frame, e.name});
        }
        file.withPlacement = a.hasPlacement;
        if (a.hasPlacement) {
            // The placement turns about the vertical Y axis by placementTurn degrees. The position
            // is written in afterwards, and MatrixUpdate follows because pos was changed directly.
            file.placement = kit::MatrixRotationValue({0.0f, 1.0f, 0.0f}, a.placementTurn);
            file.placement.pos = a.placement;
            kit::MatrixUpdate(&file.placement);
        }
        file.withAngularSpeed = a.hasTurn;
        file.angularSpeed = a.turn;
        OutputFile out{a.id, fileName(a.id), {}};
        const bool ok = animfiles::AnimationBytes(file, &out.bytes, error);
        keys->Destroy();
        if (!ok) {
            *error = a.id + ": " + *error;
            return false;
        }
        files->push_back(std::move(out));
    }
    for (const AnimObject& o : description.objects) {
        animfiles::AnimObject file;
        file.skeleton = o.skeleton;
        file.models = o.levels;
        // Centres need the version 1 spheres.
        const bool centred = std::any_of(o.spheres.begin(), o.spheres.end(), [](const CollisionSphere& x) {
            return x.centre.x != 0.0f || x.centre.y != 0.0f || x.centre.z != 0.0f;
        });
        (centred ? file.withSpheresV1 : file.withSpheresV0) = !o.spheres.empty();
        // One list takes all the spheres, so a single centre other than zero moves the whole set
        // to version 1. Their order is kept, as the tree refers to spheres by position.
        for (const CollisionSphere& x : o.spheres)
            (centred ? file.spheresV1 : file.spheresV0).push_back({x.radius, x.centre, x.bone});
        // The hit boxes: the collision atomics, one bone name each; the
        // volumes count them first, then the spheres.
        kit::Clump* hitBoxes = nullptr;
        if (o.hitBoxes) {
            // The boxes are made about the first level of detail, so that model's 'without' list
            // also decides which shapes have none.
            const auto model = std::find_if(description.models.begin(), description.models.end(),
                                            [&](const Model& m) { return m.id == o.levels.front(); });
            const Skeleton* skeleton = description.FindSkeleton(o.skeleton);
            hitBoxes = model != description.models.end() && skeleton
                           ? BuildHitBoxes(*skeleton, *model, &file.atomicBones, error)
                           : nullptr;
            if (!hitBoxes) {
                *error = o.id + ": " + *error;
                return false;
            }
            file.collision = hitBoxes;
            file.withBoneNames = true;
        }
        const size_t atomics = file.atomicBones.size();
        // Volume numbers are written as uint8_t in the tree. The limit of 255 in SphereLine covers
        // the spheres alone, so the total with the hit boxes has to be tested again.
        if (atomics + o.spheres.size() > 255) {
            if (hitBoxes)
                hitBoxes->Destroy();
            *error = o.id + ": more than 255 collision volumes";
            return false;
        }
        // The first sphere holds the others, but for those hung under
        // another, and the hit boxes: the tree is written breadth first,
        // each volume with the number of its children.
        if (!o.spheres.empty()) {
            file.withTree = true;
            // Boxes are numbered 0 to atomics - 1 and spheres follow, so the first sphere is
            // number `atomics`. With 2 boxes and 3 spheres, the third under the second, 2 gets
            // children 3, 0 and 1, and 3 gets child 4.
            std::vector<std::vector<size_t>> children(atomics + o.spheres.size());
            // Starts at 1 because the first sphere is the root. A negative parent counts as 0,
            // which hangs the sphere under that root.
            for (size_t i = 1; i < o.spheres.size(); ++i)
                children[atomics + size_t(std::max(o.spheres[i].parent, 0))].push_back(atomics + i);
            for (size_t i = 0; i < atomics; ++i)
                children[atomics].push_back(i);
            // The list is its own queue: it grows while it is walked, hence the index in place of
            // an iterator. The example above gives 2, 3, 0, 1, 4. It ends because each volume but
            // the root is the child of exactly one other.
            std::vector<size_t> order{atomics};
            for (size_t k = 0; k < order.size(); ++k)
                order.insert(order.end(), children[order[k]].begin(), children[order[k]].end());
            // For the same example the pairs are {2, 3}, {3, 1}, {0, 0}, {1, 0} and {4, 0}.
            for (size_t i : order)
                file.tree.push_back({uint8_t(i), uint8_t(children[i].size())});
        }
        // The chunk is written for a high-resolution model even with no sub-part; the reverse case
        // was refused in FinishObject.
        if (!o.highResolution.empty()) {
            file.withSubParts = true;
            file.highResolutionModel = o.highResolution;
            for (const SubPart& sub : o.subParts)
                file.subParts.push_back({sub.resourceId, sub.bone, sub.bodyPart, sub.subPart});
        }
        file.withDefaultAnimation = !o.defaultAnimation.empty();
        file.defaultAnimation = o.defaultAnimation;
        OutputFile out{o.id, fileName(o.id), {}};
        // `file` borrows the hit box clump, so that is destroyed after this call; it is null for
        // an object without hit boxes.
        const bool written = animfiles::AnimObjectBytes(file, &out.bytes, error);
        if (hitBoxes)
            hitBoxes->Destroy();
        if (!written) {
            *error = o.id + ": " + *error;
            return false;
        }
        files->push_back(std::move(out));
    }
    return true;
}

}  // namespace character
