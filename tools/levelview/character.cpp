/*
 * Loads an animated object, places it in the level and cycles through a list of animations on it.
 * Create measures the animations first, then takes the object, writes its frame and starts
 * animation 0. From then on Advance counts m_left down and calls Start for the next index when it
 * runs out. Start keeps the channel of the animation playing in m_channel, so that the following
 * call can fade it out.
 */
#include "character.h"

#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdresourcedictionary.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "resourcemanager.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

#include <cmath>

namespace levelview {

namespace {

constexpr float kFade = 0.3f;      // seconds of the cross-fade between turns
constexpr float kLeastTurn = 2.0f;  // seconds

}  // namespace

Character* Character::Create(const CharacterPlacement& placement, std::string* error)
{
    auto fail = [error](const std::string& what) -> Character* {
        if (error)
            *error = what;
        return nullptr;
    };
    // Start indexes m_animations and Advance takes a remainder by its size, so an empty list must
    // be refused here.
    if (placement.animations.empty())
        return fail("no animation for " + placement.object);
    // Owned by the unique_ptr until the final release(), so every failing return below also runs
    // the destructor.
    auto character = std::unique_ptr<Character>(new Character());
    for (const std::string& id : placement.animations) {
        auto* anim = BkCast<RdAnim>(RdAnimLibrary::Instance()->Acquire(id));
        const float length = anim && anim->GetAnimation() ? anim->GetAnimation()->Duration() : 0.0f;
        // Written as a negation so that a NaN length is refused too; a zero one would break the
        // division below.
        if (!(length > 0.0f))
            return fail("unable to load the animation " + id);
        // Rounds the turn up to whole plays: 0.8 s gives ceil(2.5) = 3 plays, 2.4 s, while 3 s
        // gives one play.
        character->m_turns.push_back(length * std::ceil(kLeastTurn / length));
    }
    character->m_animations = placement.animations;
    BkRoot* resource = ResourceManager::Instance()->GetLoadedResource(placement.object.c_str());
    character->m_object = BkCast<W3dAnimObject>(resource);
    if (!character->m_object) {
        if (resource)
            BkRefCounted::Release(resource);
        return fail("unable to load the animated object " + placement.object);
    }
    BkRefCounted::AddRef(character->m_object);
    character->m_object->m_alwaysVisible = 1;
    kit::Frame* frame = character->m_object->GetFrame();
    kit::Matrix* m = frame->GetMatrix();
    *m = kit::MatrixRotationValue({0.0f, 1.0f, 0.0f}, placement.heading);
    // Set after the rotation, whose assignment overwrites the whole matrix.
    m->pos = placement.position;
    kit::MatrixUpdate(m);
    frame->UpdateObjects();
    if (!character->Start(0))
        return fail("the animation " + placement.animations[0] + " does not fit " + placement.object);
    return character.release();
}

Character::~Character()
{
    // Null when Create failed before it had the object.
    if (m_object)
        BkRefCounted::Release(m_object);
}

// Changes the members only once the controller has accepted the animation; on false the channel,
// index and time left stay as they were.
bool Character::Start(size_t index)
{
    RdAnimController* controller = m_object->GetAnimController();
    RdAnimChannelData* data = controller->StartAnim(m_animations[index], RD_BODY_PART_ALL, 0.0f);
    if (!data)
        return false;
    data->SetLoop(1);
    // The ramps take their length in ticks, not seconds.
    const BkInt64 fade = BkInt64(kFade * float(RdTicksPerSecond()));
    // Zero means nothing has played yet, so the first animation starts without a fade.
    if (m_channel != 0) {
        controller->StartRamp(RdChannelId(m_channel), 1.0f, 0.0f, fade);
        controller->StartRamp(data->GetId(), 0.0f, 1.0f, fade);
    }
    m_channel = data->GetId();
    m_current = index;
    m_left = m_turns[index];
    return true;
}

void Character::Advance(float seconds)
{
    m_left -= seconds;
    // The new turn starts from its full length, and time past the end is not carried over. With a
    // single animation the remainder is 0 again, so it follows itself.
    if (m_left <= 0.0f)
        Start((m_current + 1) % m_animations.size());
}

}  // namespace levelview
