/*
 * Plays a skin animation into an array of bone keys and keeps the list of skins bound to that
 * array. Time comes in through SetTime, AddTime or SetAnimation, which set m_time and leave the
 * pose to Sample: it finds the two keys around the time for each bone and blends them. Two
 * counters and two flags let the end callback change, step or destroy the block while AddTime is
 * still running on it. Header and arrays share one allocation, so a block is made by Create and
 * released by Destroy.
 */
#include "kit/keyblock.h"

#include "kit/engine.h"
#include "kit/memory.h"
#include "kit/skinanim.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kit {

namespace {

size_t Align16(size_t n) { return (n + 15) / 16 * 16; }

struct Layout {
    size_t keys, matrices, total;
};

// The matrices sit on 16 bytes in memory whatever the allocator's alignment
// (the engine's world pool gives 8): up to 15 bytes are left unused before
// them.
Layout LayoutFor(int bones)
{
    Layout l;
    l.keys = Align16(sizeof(KeyBlock));
    l.matrices = l.keys + 3 * size_t(bones) * sizeof(Key);
    // The 15 spare bytes pay for rounding the matrices' address up in Create. For 2 bones the keys
    // before them take 3 * 2 * 36 = 216 bytes.
    l.total = l.matrices + 15 + size_t(bones) * sizeof(Matrix) + size_t(bones) * sizeof(int32_t);
    return l;
}

}  // namespace

KeyBlock* KeyBlock::Create(int boneCount)
{
    if (boneCount < 1 || boneCount > kMaxSkinBones) {
        ReportError("key block: %d bones (1 to %d)", boneCount, kMaxSkinBones);
        return nullptr;
    }
    const Layout l = LayoutFor(boneCount);
    char* memory = static_cast<char*>(Malloc(l.total));
    if (!memory)
        return nullptr;
    KeyBlock* b = new (memory) KeyBlock();
    b->m_boneCount = boneCount;
    b->m_keys = reinterpret_cast<Key*>(memory + l.keys);
    // Rounds up to a multiple of 16: an address ending in 0x08 becomes 0x17 after the addition and
    // 0x10 after the mask, skipping 8 bytes. The cursors are placed from this rounded address, not
    // from a layout offset.
    const uintptr_t matrices = (reinterpret_cast<uintptr_t>(memory + l.matrices) + 15) & ~uintptr_t(15);
    b->m_matrices = reinterpret_cast<Matrix*>(matrices);
    b->m_cursor = reinterpret_cast<int32_t*>(b->m_matrices + boneCount);
    for (int i = 0; i < 3 * boneCount; ++i)
        new (&b->m_keys[i]) Key();
    for (int i = 0; i < boneCount; ++i) {
        new (&b->m_matrices[i]) Matrix(MatrixIdentityValue());
        b->m_cursor[i] = 0;
    }
    return b;
}

void KeyBlock::Destroy()
{
    // AddTime still uses the members while a callback runs, so the request is only noted here; the
    // outermost AddTime calls Destroy again once the flag is down.
    if (m_inCallback) {
        m_destroyPending = true;
        return;
    }
    // Detaching the head moves m_bindings to the next entry, so the loop ends with no binding
    // pointing at freed memory.
    while (m_bindings)
        DetachBinding(m_bindings);
    // Placement new built the block in memory from Malloc, so the destructor is called by hand and
    // delete must not be used.
    this->~KeyBlock();
    Free(this);
}

KeyBlock* KeyBlock::Clone() const
{
    KeyBlock* b = Create(m_boneCount);
    if (b)
        std::memcpy(static_cast<void*>(b->m_keys), m_keys, 3 * size_t(m_boneCount) * sizeof(Key));
    return b;
}

void KeyBlock::Reset()
{
    for (int i = 0; i < 3 * m_boneCount; ++i)
        m_keys[i] = KeyIdentity();
}

bool KeyBlock::CopyKeys(const KeyBlock& from)
{
    if (from.m_boneCount != m_boneCount) {
        ReportError("key block: cannot copy the keys of %d bones into a block of %d", from.m_boneCount, m_boneCount);
        return false;
    }
    // memcpy does not allow overlapping ranges, so copying a block onto itself is skipped and
    // still succeeds.
    if (&from != this)
        std::memcpy(static_cast<void*>(m_keys), from.m_keys, 3 * size_t(m_boneCount) * sizeof(Key));
    return true;
}

bool KeyBlock::SetAnimation(const SkinAnimation* animation)
{
    if (animation && animation->BoneCount() != m_boneCount) {
        ReportError("key block of %d bones cannot play an animation of %d bones", m_boneCount,
                    animation->BoneCount());
        return false;
    }
    m_animation = animation;
    // Tells an AddTime waiting on a callback further up the stack that the time set here must
    // stand.
    ++m_generation;
    m_time = 0.0f;
    m_stopped = false;
    for (int i = 0; i < m_boneCount; ++i)
        m_cursor[i] = 0;
    Sample();
    return true;
}

void KeyBlock::SetEndCallback(KeyBlockEndCallback callback, void* data)
{
    m_callback = callback;
    m_callbackData = data;
    // Counts a call that installs the same pair too, so AddTime can tell it from no call.
    ++m_callbackSets;
}

bool KeyBlock::AddTime(float seconds)
{
    if (!std::isfinite(seconds))
        return false;
    if (m_stopped)
        return true;
    double t = double(m_time) + double(seconds);
    if (t < 0.0)
        t = 0.0;
    if (!m_animation || t <= double(m_animation->Duration())) {
        m_time = float(t);
        Sample();
        return true;
    }
    // Past the end: the whole passes are wraps, and the time is what is left
    // of the last one (exactly at an end shows that end).
    const double d = double(m_animation->Duration());
    // With a duration of 2, t = 6.5 gives 3 passes and rest 0.5. At t = 4 the rest is 0, so it
    // becomes 1 pass with rest 2, which shows the end and not the start.
    double passes = std::floor(t / d);
    double rest = t - passes * d;
    if (rest <= 0.0) {
        passes -= 1.0;
        rest = d;
    }
    m_time = float(rest);
    for (int i = 0; i < m_boneCount; ++i)
        m_cursor[i] = 0;
    // One callback per wrap, at most kMaxWrapsPerStep for one step. A
    // callback that sets the time or the animation ends the wrapping (what it
    // set stands); one that destroys the block has it freed on return.
    // A callback may step the block again: only the outermost walk frees it.
    const uint32_t generation = m_generation;
    // The cap limits only the callbacks; m_time already accounts for all the passes.
    const double calls = passes < double(kMaxWrapsPerStep) ? passes : double(kMaxWrapsPerStep);
    const bool nested = m_inCallback;
    m_inCallback = true;
    // m_callback is read again each round because a callback may remove itself.
    for (double i = 0; i < calls && m_callback && !m_destroyPending && m_generation == generation; i += 1.0) {
        const uint32_t sets = m_callbackSets;
        void* keep = m_callback(this, m_callbackData);
        if (m_destroyPending || m_generation != generation)
            break;
        if (!keep) {
            m_stopped = true;
            // Replaces the wrapped time, so the Sample below produces the last pose.
            m_time = float(d);
            break;
        }
        // A callback that installed a callback keeps the data word it gave
        // with it; otherwise the answer is the next data word.
        if (m_callbackSets == sets)
            m_callbackData = keep;
    }
    m_inCallback = nested;
    if (m_destroyPending) {
        // A nested call must leave the block alive, since the outer loop still reads its members.
        // After the outermost call returns, the caller must not touch a block its callback
        // destroyed.
        if (!nested)
            Destroy();
        return true;
    }
    if (m_generation == generation)
        Sample();
    return true;
}

bool KeyBlock::SetTime(float seconds)
{
    if (!std::isfinite(seconds))
        return false;
    m_stopped = false;
    ++m_generation;
    if (seconds < 0.0f)
        seconds = 0.0f;
    if (m_animation && seconds > m_animation->Duration()) {
        const float d = m_animation->Duration();
        // With a duration of 2, 5 becomes 1, while 4 leaves 0 and is turned into 2.
        seconds = std::fmod(seconds, d);
        if (seconds == 0.0f)
            seconds = d;  // a whole number of durations shows the end
    }
    // Moving forward keeps the cursors, so Sample searches on from the last key found.
    if (!m_animation || seconds < m_time)
        for (int i = 0; i < m_boneCount; ++i)
            m_cursor[i] = 0;
    m_time = seconds;
    Sample();
    return true;
}

void KeyBlock::Sample()
{
    if (!m_animation || m_animation->BoneCount() != m_boneCount)
        return;
    const float t = m_time;
    for (int b = 0; b < m_boneCount; ++b) {
        const Key* keys = m_animation->BoneKeys(b);
        const int n = m_animation->KeyCount(b);
        int k = m_cursor[b];
        // A cursor past the time, as after a negative AddTime, restarts from the first key because
        // the search below only goes forward.
        if (k < 0 || k >= n || keys[k].time > t)
            k = 0;
        while (k + 1 < n && keys[k + 1].time <= t)
            ++k;
        m_cursor[b] = k;
        const int next = k + 1 < n ? k + 1 : k;
        Key& from = m_keys[m_boneCount + b];
        Key& to = m_keys[2 * m_boneCount + b];
        from = keys[k];
        from.link = uint32_t(k);
        to = keys[next];
        to.link = uint32_t(next);
        const float span = to.time - from.time;
        float f = 0.0f;
        // Keys at 1 and 3 with t = 1.5 give f = 0.25. On the last key next equals k, so f stays 0
        // and that key is held.
        if (next != k && span > 0.0f)
            f = (t - from.time) / span;
        if (f < 0.0f)
            f = 0.0f;  // before the bone's first key
        if (f > 1.0f)
            f = 1.0f;
        KeyInterpolate(&m_keys[b], from, to, f);
        // The blended time stops at the first or last key when f is clamped, so the block's own
        // time replaces it.
        m_keys[b].time = t;
    }
}

void KeyBlock::AttachBinding(KeyBlockBinding* binding)
{
    if (!binding || binding->block == this)
        return;
    // A binding has one pair of links and can be in only one list, so it leaves its old block
    // first.
    DetachBinding(binding);
    binding->block = this;
    binding->prev = nullptr;
    binding->next = m_bindings;
    if (m_bindings)
        m_bindings->prev = binding;
    m_bindings = binding;
}

void KeyBlock::DetachBinding(KeyBlockBinding* binding)
{
    if (!binding || !binding->block)
        return;
    KeyBlock* b = binding->block;
    // No previous entry means the binding is the head, so the owning block's m_bindings moves
    // instead.
    if (binding->prev)
        binding->prev->next = binding->next;
    else
        b->m_bindings = binding->next;
    if (binding->next)
        binding->next->prev = binding->prev;
    binding->block = nullptr;
    binding->next = binding->prev = nullptr;
}

int KeyBlock::BindingCount() const
{
    int n = 0;
    for (const KeyBlockBinding* b = m_bindings; b; b = b->next)
        ++n;
    return n;
}

}  // namespace kit
