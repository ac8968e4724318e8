// Keys, key blocks and skin animations: the sign convention of key
// rotations, interpolation, playing with wraps and end callbacks, and the
// skin-animation stream.
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/memio.h"
#include "kit/skinanim.h"
#include "kit/stream.h"

#include "kit_testutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using kit::Key;
using kit::KeyBlock;
using kit::Matrix;
using kit::Quat;
using kit::SkinAnimation;
using kit::V3d;
using kittest::Near;

namespace {

const float kS = std::sqrt(0.5f);

::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tol = 1e-4f)
{
    // q and -q are the same rotation.
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (std::fabs(std::fabs(d) - 1.0f) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

float Length(const Quat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

Key MakeKey(Quat q, V3d t = {}, float time = 0.0f)
{
    Key k;
    k.rotation = q;
    k.translation = t;
    k.time = time;
    return k;
}

}  // namespace

TEST(KitKeys, KeyRotationsStandForTheirConjugate)
{
    struct Case {
        const char* name;
        Quat key;
        V3d x, y, z;  // images of the unit axes under the key's matrix
    };
    const Case cases[] = {
        {"identity key", {0, 0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"identity, positive w", {0, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // (0, 0, sin 45, cos 45) turns by -90 degrees about z.
        {"z", {0, 0, kS, kS}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"x", {kS, 0, 0, kS}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"y", {0, kS, 0, kS}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"half turn about y", {0, 1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        // Keys need not be unit quaternions: 2 / |q|^2 normalises them.
        {"z, length 3", {0, 0, 3 * kS, 3 * kS}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"no length", {0, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m;
        kit::MatrixSetFromKey(&m, MakeKey(c.key, {5, 6, 7}));
        EXPECT_TRUE(Near(kit::V3dTransformVector({1, 0, 0}, m), c.x));
        EXPECT_TRUE(Near(kit::V3dTransformVector({0, 1, 0}, m), c.y));
        EXPECT_TRUE(Near(kit::V3dTransformVector({0, 0, 1}, m), c.z));
        EXPECT_TRUE(Near(m.pos, {5, 6, 7}));
        EXPECT_EQ(m.flags & kit::MatrixOrthonormal, kit::MatrixOrthonormal);
        // Read back, the matrix gives the key's rotation again.
        if (Length(c.key) > 0) {
            Quat back = kit::KeyRotationFromMatrix(m);
            EXPECT_TRUE(SameRotation(back, kit::QuatNormalize(c.key)));
        }
        // The plain conversion turns the other way: the key's matrix is the
        // plain matrix of the negated vector part.
        Matrix plain = kit::MatrixIdentityValue();
        kit::MatrixSetRotationFromQuat(&plain, {-c.key.x, -c.key.y, -c.key.z, c.key.w});
        if (Length(c.key) > 0) {
            EXPECT_TRUE(Near(kit::V3dTransformVector({1, 0, 0}, plain), c.x));
        }
    }
}

TEST(KitKeys, InterpolationSlerpsTheShorterArcAndLerpsTranslation)
{
    const Quat identity{0, 0, 0, -1};
    const Quat quarterY{0, kS, 0, kS};                     // a key turning -90 degrees about y
    const Quat eighthY{0, std::sin(0.3926991f), 0, std::cos(0.3926991f)};
    struct Case {
        const char* name;
        Quat a, b;
        float t;
        Quat expect;
    };
    const Case cases[] = {
        {"t = 0", identity, quarterY, 0.0f, identity},
        {"t = 1", identity, quarterY, 1.0f, quarterY},
        {"t = 0.5", identity, quarterY, 0.5f, eighthY},
        // The same end rotation given with the opposite sign: the shorter arc
        // is taken all the same.
        {"t = 0.5, end negated", identity, {0, -kS, 0, -kS}, 0.5f, eighthY},
        // Opposite quaternions are one rotation: the result stays on it.
        {"opposite", quarterY, {0, -kS, 0, -kS}, 0.5f, quarterY},
        {"identical", quarterY, quarterY, 0.3f, quarterY},
        // 180 degrees apart: halfway is 90 degrees.
        {"half turn", {0, 0, 0, 1}, {1, 0, 0, 0}, 0.5f, {kS, 0, 0, kS}},
        // Keys of no length count as the identity.
        {"no length", {0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f, identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key out = MakeKey({}, {}, 0);
        out.link = 77;
        kit::KeyInterpolate(&out, MakeKey(c.a, {0, 0, 0}, 1.0f), MakeKey(c.b, {4, -2, 8}, 3.0f), c.t);
        EXPECT_TRUE(std::isfinite(out.rotation.x) && std::isfinite(out.rotation.w));
        EXPECT_NEAR(Length(out.rotation), 1.0f, 1e-5f);
        EXPECT_TRUE(SameRotation(out.rotation, kit::QuatNormalize(c.expect)));
        EXPECT_TRUE(Near(out.translation, {4 * c.t, -2 * c.t, 8 * c.t}));
        EXPECT_FLOAT_EQ(out.time, 1.0f + 2.0f * c.t);
        EXPECT_EQ(out.link, 77u);
    }
    // In place, as the mixer does it.
    Key k = MakeKey(identity, {2, 0, 0});
    kit::KeyInterpolate(&k, k, MakeKey(quarterY, {4, 0, 0}), 0.5f);
    EXPECT_TRUE(SameRotation(k.rotation, eighthY));
    EXPECT_TRUE(Near(k.translation, {3, 0, 0}));
}

namespace {

class KitKeyBlock : public kittest::KitTest {
protected:
    void TearDown() override
    {
        if (anim)
            anim->Destroy();
        kittest::KitTest::TearDown();
    }
    // One bone, keys at 0 (identity at the origin) and at the duration (a
    // quarter turn about y at (2, 0, 0)).
    void MakeAnimation(float duration)
    {
        const int counts[] = {2};
        anim = SkinAnimation::Create(1, counts, duration);
        ASSERT_NE(anim, nullptr);
        Key* keys = anim->BoneKeys(0);
        keys[1] = MakeKey({0, kS, 0, kS}, {2, 0, 0}, duration);
    }
    SkinAnimation* anim = nullptr;
};

struct Wraps {
    int calls = 0;
    int stopAfter = -1;  // answer null on this call (from 1)
    void* data = nullptr;
};

void* CountWrap(KeyBlock*, void* data)
{
    Wraps* w = static_cast<Wraps*>(data);
    ++w->calls;
    return w->calls == w->stopAfter ? nullptr : data;
}

}  // namespace

TEST_F(KitKeyBlock, LayoutHoldsThreeKeysPerBoneAndAlignedMatrices)
{
    KeyBlock* b = KeyBlock::Create(5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BoneCount(), 5);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(b->Keys()[i].rotation.w, -1.0f);
        EXPECT_TRUE(Near(b->Keys()[i].translation, {0, 0, 0}));
    }
    EXPECT_EQ(b->PoseKey(4), &b->Keys()[4]);
    EXPECT_EQ(b->PoseKey(5), nullptr);
    EXPECT_EQ(b->PoseKey(-1), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Matrices()) % 16, 0u);
    EXPECT_GE(reinterpret_cast<const char*>(b->Matrices()), reinterpret_cast<const char*>(b->Keys() + 15));
    EXPECT_TRUE(kit::MatrixIsIdentity(b->Matrices()[4]));

    // Clone copies the keys; Reset puts them back.
    b->PoseKey(2)->translation = {1, 2, 3};
    KeyBlock* c = b->Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Near(c->PoseKey(2)->translation, {1, 2, 3}));
    c->Reset();
    EXPECT_TRUE(Near(c->PoseKey(2)->translation, {0, 0, 0}));
    EXPECT_TRUE(c->CopyKeys(*b));
    EXPECT_TRUE(Near(c->PoseKey(2)->translation, {1, 2, 3}));
    c->Destroy();
    b->Destroy();

    for (int n : {0, -1, 256}) {
        kittest::Errors().clear();
        EXPECT_EQ(KeyBlock::Create(n), nullptr);
        EXPECT_EQ(kittest::Errors().size(), 1u);
    }
}

namespace {

// Memory functions that give blocks 8 bytes past a 16-byte boundary, as the
// engine's world pool may.
void* Misaligned(size_t bytes)
{
    char* raw = static_cast<char*>(std::malloc(bytes + 32));
    char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + 16 + 15) / 16 * 16 + 8);
    std::memcpy(p - 8, &raw, sizeof raw);
    return p;
}

void FreeMisaligned(void* p)
{
    if (!p)
        return;
    char* raw;
    std::memcpy(&raw, static_cast<char*>(p) - 8, sizeof raw);
    std::free(raw);
}

}  // namespace

TEST_F(KitKeyBlock, MatricesSitOn16BytesWhateverTheAllocatorGives)
{
    kit::Terminate();
    kit::MemoryFunctions m;
    m.alloc = Misaligned;
    m.free = FreeMisaligned;
    ASSERT_TRUE(kit::Init(&m, 0));
    for (int n : {1, 3, 60}) {
        KeyBlock* b = KeyBlock::Create(n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Matrices()) % 16, 0u);
        b->Matrices()[n - 1] = kit::MatrixIdentityValue();
        b->Destroy();
    }
    ASSERT_TRUE(kittest::RestartOnTheCLibrary());
}

TEST_F(KitKeyBlock, OtherBoneCountsAreRefusedWithOneLine)
{
    MakeAnimation(1.0f);
    KeyBlock* two = KeyBlock::Create(2);
    KeyBlock* one = KeyBlock::Create(1);
    kittest::Errors().clear();
    EXPECT_FALSE(two->SetAnimation(anim));
    EXPECT_FALSE(two->CopyKeys(*one));
    EXPECT_EQ(kittest::Errors().size(), 2u);
    EXPECT_EQ(two->GetAnimation(), nullptr);
    EXPECT_TRUE(one->SetAnimation(anim));
    two->Destroy();
    one->Destroy();
}

TEST_F(KitKeyBlock, PlayingInterpolatesBetweenTheBoneKeys)
{
    MakeAnimation(2.0f);
    KeyBlock* b = KeyBlock::Create(1);
    ASSERT_TRUE(b->SetAnimation(anim));
    EXPECT_TRUE(Near(b->PoseKey(0)->translation, {0, 0, 0}));
    ASSERT_TRUE(b->AddTime(1.0f));
    EXPECT_FLOAT_EQ(b->GetTime(), 1.0f);
    EXPECT_TRUE(Near(b->PoseKey(0)->translation, {1, 0, 0}));
    EXPECT_TRUE(SameRotation(b->PoseKey(0)->rotation, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}));
    // The other two keys of the bone are the ones it came between.
    EXPECT_FLOAT_EQ(b->Keys()[1].time, 0.0f);
    EXPECT_FLOAT_EQ(b->Keys()[2].time, 2.0f);
    // Not finite: refused, nothing changes.
    EXPECT_FALSE(b->AddTime(NAN));
    EXPECT_FALSE(b->SetTime(INFINITY));
    EXPECT_FLOAT_EQ(b->GetTime(), 1.0f);
    b->Destroy();
}

TEST_F(KitKeyBlock, SettingTheTimeAtTheDurationShowsTheEnd)
{
    MakeAnimation(2.0f);
    KeyBlock* b = KeyBlock::Create(1);
    Wraps w;
    b->SetEndCallback(CountWrap, &w);
    ASSERT_TRUE(b->SetAnimation(anim));
    struct Case {
        float set, time, x;
    };
    for (Case c : {Case{2.0f, 2.0f, 2.0f}, Case{5.0f, 1.0f, 1.0f}, Case{4.0f, 2.0f, 2.0f}, Case{-3.0f, 0.0f, 0.0f},
                   Case{0.5f, 0.5f, 0.5f}}) {
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(b->SetTime(c.set));
        EXPECT_FLOAT_EQ(b->GetTime(), c.time);
        EXPECT_TRUE(Near(b->PoseKey(0)->translation, {c.x, 0, 0}));
    }
    EXPECT_EQ(w.calls, 0);  // setting the time never wraps through the callback
    // Adding time up to exactly the end is not a wrap either.
    ASSERT_TRUE(b->AddTime(1.5f));
    EXPECT_FLOAT_EQ(b->GetTime(), 2.0f);
    EXPECT_EQ(w.calls, 0);
    b->Destroy();
}

TEST_F(KitKeyBlock, WrappingCallsTheCallbackOncePerWrapUntilItAnswersNull)
{
    MakeAnimation(1.0f);
    KeyBlock* b = KeyBlock::Create(1);
    Wraps w;
    w.stopAfter = 4;
    b->SetEndCallback(CountWrap, &w);
    ASSERT_TRUE(b->SetAnimation(anim));
    ASSERT_TRUE(b->AddTime(0.75f));
    EXPECT_EQ(w.calls, 0);
    ASSERT_TRUE(b->AddTime(0.5f));  // 1.25: one wrap
    EXPECT_EQ(w.calls, 1);
    EXPECT_NEAR(b->GetTime(), 0.25f, 1e-6f);
    EXPECT_TRUE(Near(b->PoseKey(0)->translation, {0.5f, 0, 0}));
    ASSERT_TRUE(b->AddTime(2.0f));  // two more wraps in one step
    EXPECT_EQ(w.calls, 3);
    EXPECT_NEAR(b->GetTime(), 0.25f, 1e-5f);
    // The fourth wrap answers null: the block stops at the end and stays.
    ASSERT_TRUE(b->AddTime(3.0f));
    EXPECT_EQ(w.calls, 4);
    EXPECT_TRUE(b->IsStopped());
    EXPECT_FLOAT_EQ(b->GetTime(), 1.0f);
    EXPECT_TRUE(Near(b->PoseKey(0)->translation, {2, 0, 0}));
    ASSERT_TRUE(b->AddTime(5.0f));
    EXPECT_EQ(w.calls, 4);
    EXPECT_FLOAT_EQ(b->GetTime(), 1.0f);
    // Setting the time plays again.
    ASSERT_TRUE(b->SetTime(0.0f));
    EXPECT_FALSE(b->IsStopped());
    w.stopAfter = -1;
    ASSERT_TRUE(b->AddTime(1.5f));
    EXPECT_EQ(w.calls, 5);
    // Without a callback the block loops silently; a step of any size ends.
    b->SetEndCallback(nullptr, nullptr);
    ASSERT_TRUE(b->AddTime(3.25f));
    EXPECT_NEAR(b->GetTime(), 0.75f, 1e-5f);
    b->SetEndCallback(CountWrap, &w);
    ASSERT_TRUE(b->AddTime(1e9f));
    EXPECT_EQ(w.calls, 5 + kit::kMaxWrapsPerStep);
    EXPECT_GE(b->GetTime(), 0.0f);
    EXPECT_LE(b->GetTime(), 1.0f);
    b->Destroy();
}

namespace {

struct Editor {
    KeyBlock* block = nullptr;
    int calls = 0;
    enum { SetTime, Destroy, StepThenDestroy, HandOver } what = SetTime;
    Wraps* next = nullptr;  // HandOver: the callback's data from then on
};

void* EditWalk(KeyBlock* block, void* data)
{
    Editor* e = static_cast<Editor*>(data);
    ++e->calls;
    if (e->what == Editor::SetTime) {
        block->SetTime(0.125f);
    } else if (e->what == Editor::StepThenDestroy) {
        // The first call steps its own block past the end again (a nested
        // wrap), and then destroys it.
        if (e->calls == 1) {
            block->AddTime(2.5f);
            block->Destroy();
        }
    } else if (e->what == Editor::HandOver) {
        // Hands the wraps to another callback with its own data word, and
        // answers its own data word (not null: the block keeps playing).
        block->SetEndCallback(CountWrap, e->next);
    } else {
        block->Destroy();
    }
    return data;
}

}  // namespace

TEST_F(KitKeyBlock, CallbacksMaySetTheTimeOrDestroyTheBlockDuringTheWraps)
{
    MakeAnimation(1.0f);
    // A time set by the callback stands, and ends the wrapping.
    Editor setter;
    KeyBlock* b = KeyBlock::Create(1);
    b->SetEndCallback(EditWalk, &setter);
    ASSERT_TRUE(b->SetAnimation(anim));
    ASSERT_TRUE(b->AddTime(5.5f));
    EXPECT_EQ(setter.calls, 1);
    EXPECT_FLOAT_EQ(b->GetTime(), 0.125f);
    EXPECT_TRUE(Near(b->PoseKey(0)->translation, {0.25f, 0, 0}));
    b->Destroy();
    // A block destroyed by its callback is freed when the callback returns
    // (AddressSanitizer checks that nothing touches it afterwards).
    Editor destroyer;
    destroyer.what = Editor::Destroy;
    KeyBlock* d = KeyBlock::Create(1);
    d->SetEndCallback(EditWalk, &destroyer);
    ASSERT_TRUE(d->SetAnimation(anim));
    EXPECT_TRUE(d->AddTime(3.5f));
    EXPECT_EQ(destroyer.calls, 1);
    // A callback that steps its own block (its wraps call the callback
    // again) and then destroys it: the block is freed once, after the
    // outermost wrap walk is done with it.
    Editor nested;
    nested.what = Editor::StepThenDestroy;
    KeyBlock* n = KeyBlock::Create(1);
    n->SetEndCallback(EditWalk, &nested);
    ASSERT_TRUE(n->SetAnimation(anim));
    EXPECT_TRUE(n->AddTime(3.5f));
    EXPECT_EQ(nested.calls, 3);  // the outer wrap, then the nested step's two
}

TEST_F(KitKeyBlock, ACallbackThatInstallsAnotherKeepsTheDataItGaveWithIt)
{
    MakeAnimation(1.0f);
    KeyBlock* b = KeyBlock::Create(1);
    Wraps counted;
    Editor handOver;
    handOver.what = Editor::HandOver;
    handOver.next = &counted;
    b->SetEndCallback(EditWalk, &handOver);
    ASSERT_TRUE(b->SetAnimation(anim));
    // Three wraps in one step: the first hands over, the next two are
    // counted with the new callback's own data word.
    ASSERT_TRUE(b->AddTime(3.5f));
    EXPECT_EQ(handOver.calls, 1);
    EXPECT_EQ(counted.calls, 2);
    EXPECT_EQ(b->GetEndCallback(), &CountWrap);
    EXPECT_EQ(b->GetEndCallbackData(), &counted);
    ASSERT_TRUE(b->AddTime(1.0f));
    EXPECT_EQ(counted.calls, 3);
    EXPECT_EQ(handOver.calls, 1);
    b->Destroy();
}

TEST_F(KitKeyBlock, DestroyingABlockUnbindsWhatIsBoundToIt)
{
    KeyBlock* b = KeyBlock::Create(2);
    kit::KeyBlockBinding x, y;
    b->AttachBinding(&x);
    b->AttachBinding(&y);
    EXPECT_EQ(b->BindingCount(), 2);
    KeyBlock::DetachBinding(&x);
    EXPECT_EQ(x.block, nullptr);
    EXPECT_EQ(b->BindingCount(), 1);
    b->Destroy();
    EXPECT_EQ(y.block, nullptr);
}

namespace {

std::vector<uint8_t> WriteAnimation(const SkinAnimation* a)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    EXPECT_TRUE(a->StreamWrite(&s));
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

SkinAnimation* ReadAnimation(const std::vector<uint8_t>& bytes)
{
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t size, version;
    if (!s.FindChunk(kit::ChunkSkinAnimation, &size, &version))
        return nullptr;
    return SkinAnimation::StreamRead(&s);
}

// Three bones of 2, 3 and 1 keys over 1.5 s.
SkinAnimation* SampleAnimation()
{
    const int counts[] = {2, 3, 1};
    SkinAnimation* a = SkinAnimation::Create(3, counts, 1.5f);
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < a->KeyCount(b); ++k) {
            Key& key = a->BoneKeys(b)[k];
            key.rotation = kit::QuatNormalize({0.1f * float(b), 0.2f * float(k), 0.3f, -0.9f});
            key.translation = {float(b), float(k), 0.5f};
            key.time = a->KeyCount(b) == 1 ? 0.0f : 1.5f * float(k) / float(a->KeyCount(b) - 1);
        }
    return a;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
void PutReal(std::vector<uint8_t>& bytes, size_t at, float v) { std::memcpy(&bytes[at], &v, 4); }

}  // namespace

TEST_F(KitKeyBlock, SkinAnimationsReadBackAsWritten)
{
    SkinAnimation* a = SampleAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FrameCount(), 6);
    std::vector<uint8_t> bytes = WriteAnimation(a);
    // Chunk 0x19 with its data chunk: 12 + 12 + 12 + 4 x 3 + 32 x 6 bytes.
    ASSERT_EQ(bytes.size(), 12u + 12u + 12u + 12u + 192u);
    uint32_t type;
    std::memcpy(&type, bytes.data(), 4);
    EXPECT_EQ(type, 0x19u);
    SkinAnimation* b = ReadAnimation(bytes);
    ASSERT_NE(b, nullptr) << kit::LastError();
    EXPECT_EQ(b->BoneCount(), 3);
    EXPECT_EQ(b->FrameCount(), 6);
    EXPECT_FLOAT_EQ(b->Duration(), 1.5f);
    for (int bone = 0; bone < 3; ++bone) {
        ASSERT_EQ(b->KeyCount(bone), a->KeyCount(bone));
        for (int k = 0; k < a->KeyCount(bone); ++k) {
            const Key& x = a->BoneKeys(bone)[k];
            const Key& y = b->BoneKeys(bone)[k];
            EXPECT_EQ(std::memcmp(&x, &y, 32), 0);
            EXPECT_EQ(y.link, uint32_t(bone));
        }
    }
    EXPECT_EQ(WriteAnimation(b), bytes);
    b->Destroy();
    a->Destroy();
}

TEST_F(KitKeyBlock, DamagedSkinAnimationsAreRefusedWithOneLine)
{
    SkinAnimation* a = SampleAnimation();
    const std::vector<uint8_t> good = WriteAnimation(a);
    a->Destroy();
    const size_t data = 24;  // the data chunk's payload
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"no frames", [](std::vector<uint8_t>& b) { PutInt32(b, data + 4, 0); }},
        {"no duration", [](std::vector<uint8_t>& b) { PutReal(b, data + 8, 0.0f); }},
        {"negative duration", [](std::vector<uint8_t>& b) { PutReal(b, data + 8, -1.0f); }},
        {"duration not finite", [](std::vector<uint8_t>& b) { PutReal(b, data + 8, NAN); }},
        {"no bones", [](std::vector<uint8_t>& b) { PutInt32(b, data, 0); }},
        {"too many bones", [](std::vector<uint8_t>& b) { PutInt32(b, data, 256); }},
        {"more frames than bytes", [](std::vector<uint8_t>& b) { PutInt32(b, data + 4, 0x7FFFFFFF); }},
        {"a bone without keys", [](std::vector<uint8_t>& b) {
             PutInt32(b, data + 12, 0);
             PutInt32(b, data + 16, 5);
         }},
        {"key counts not adding up", [](std::vector<uint8_t>& b) { PutInt32(b, data + 12, 1); }},
        {"keys out of order", [](std::vector<uint8_t>& b) { PutReal(b, data + 24 + 64 + 28, 1.0f); }},
        {"a key after the end", [](std::vector<uint8_t>& b) { PutReal(b, data + 24 + 32 + 28, 2.0f); }},
        {"a key not finite", [](std::vector<uint8_t>& b) { PutReal(b, data + 24 + 8, INFINITY); }},
        {"another version", [](std::vector<uint8_t>& b) { PutInt32(b, 8, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        kittest::Errors().clear();
        EXPECT_EQ(ReadAnimation(bytes), nullptr);
        EXPECT_EQ(kittest::Errors().size(), 1u);
    }
    // Every truncation is not found (no whole chunk header) or fails with
    // one line, the chunk sizes claiming bytes that are absent; nothing is
    // left allocated.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + long(n));
        kittest::Errors().clear();
        EXPECT_EQ(ReadAnimation(bytes), nullptr);
        EXPECT_EQ(kittest::Errors().size(), n < 12 ? 0u : 1u);
    }
}

TEST_F(KitKeyBlock, SkinAnimationSizesClaimedWithoutTheirBytesAllocateNothing)
{
    SkinAnimation* a = SampleAnimation();
    const std::vector<uint8_t> good = WriteAnimation(a);
    a->Destroy();
    // Both chunk headers and the data's counts claim `frames` keys of one
    // bone; the stream ends after the key count, or after `present` keys.
    auto claiming = [&good](int32_t frames, int present) {
        const uint64_t data = 16 + 32 * uint64_t(frames);
        std::vector<uint8_t> b(good.begin(), good.begin() + 40 + 32 * long(present));
        PutInt32(b, 4, int32_t(uint32_t(data + 12)));
        PutInt32(b, 16, int32_t(uint32_t(data)));
        PutInt32(b, 24, 1);
        PutInt32(b, 28, frames);
        PutInt32(b, 36, frames);
        std::memcpy(&b[40], &good[48], 32 * size_t(present));  // keys at 0 s of the first bone
        return b;
    };
    struct Case {
        const char* name;
        int32_t frames;
        int present;
    };
    const Case cases[] = {
        {"40 bytes claiming 4 GB", int32_t((0xFFFFFFFFu - 28) / 32), 0},
        {"40 bytes claiming 40 million keys", 40000000, 0},
        {"two keys of 1000", 1000, 2},
        {"no key of 2", 2, 0},
    };
    kittest::LargestAllocation largest;
    ASSERT_TRUE(largest.Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = claiming(c.frames, c.present);
        largest.Largest() = 0;
        kittest::Errors().clear();
        EXPECT_EQ(ReadAnimation(bytes), nullptr);
        EXPECT_LT(largest.Largest(), size_t(64) << 10);
        ASSERT_EQ(kittest::Errors().size(), 1u);
        EXPECT_NE(kittest::Errors()[0].find("needs"), std::string::npos) << kittest::Errors()[0];
    }
}
