/*
 * Assembles a character from a skeleton, a list of models and one animation, and shows it as a
 * scene node. Create joins them in a skeleton instance, whose key block holds the animation and
 * whose anchor frame hangs under the node's own frame. Advance moves the key block's time and
 * Render draws the instance. The node keeps one counted reference each to the instance and the
 * animation, which the destructor gives back.
 */
#include "characternode.h"

#include "rdanim.h"
#include "rdclump.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"

#include "kit/frame.h"
#include "kit/keyblock.h"
#include "kit/matrix.h"
#include "kit/skinanim.h"

namespace levelview {

namespace {

// Receives the node as `data`, as registered in Create, and hands it straight back.
void* KeepLooping(kit::KeyBlock*, void* data) { return data; }

}  // namespace

CharacterNode* CharacterNode::Create(const CharacterPlacement& placement, std::string* error)
{
    auto fail = [error](const std::string& what) -> CharacterNode* {
        if (error)
            *error = what;
        return nullptr;
    };
    RdSkeletonLibrary* skeletons = RdSkeletonLibrary::Instance();
    RdModelLibrary* models = RdModelLibrary::Instance();
    RdAnimLibrary* animations = RdAnimLibrary::Instance();
    auto* skeleton = dynamic_cast<RdSkeleton*>(skeletons->Acquire(placement.skeleton));
    if (!skeleton)
        return fail("unable to load the skeleton " + placement.skeleton);
    // Both lookups come before the node is made, so their failures have nothing to delete.
    auto* animation = dynamic_cast<RdAnim*>(animations->Acquire(placement.animation));
    if (!animation)
        return fail("unable to load the animation " + placement.animation);

    // From here on a failure must delete the node; the destructor checks each member and so copes
    // with a partly built one.
    auto* node = new CharacterNode();
    node->m_frame = kit::Frame::Create();
    node->m_instance = new RdSkeletonInstance(skeleton);
    BkRefCounted::AddRef(node->m_instance);
    node->m_animation = animation;
    BkRefCounted::AddRef(animation);
    node->Init();
    node->m_alwaysVisible = 1;
    for (const std::string& id : placement.models) {
        auto* model = dynamic_cast<RdClump*>(models->Acquire(id));
        // Each model becomes a further level of detail of the same instance, in the order of the
        // list; one that fails to load or is refused ends the whole creation.
        if (!model || !node->m_instance->AddLevelOfDetail(model->GetClump(), id)) {
            delete node;
            return fail("unable to load the model " + id);
        }
    }
    node->m_instance->SetLevelOfDetailRange(300.0f);
    // Fetched after the models are in; a missing block and a refused animation give the same
    // error.
    kit::KeyBlock* block = node->m_instance->GetKeyBlock();
    if (!block || !block->SetAnimation(animation->GetAnimation())) {
        delete node;
        return fail("the animation " + placement.animation + " does not fit the models");
    }
    block->SetEndCallback(KeepLooping, node);
    node->m_frame->AddChild(node->m_instance->GetAnchorFrame());
    kit::Matrix* m = node->m_frame->GetMatrix();
    *m = kit::MatrixRotationValue({0.0f, 1.0f, 0.0f}, placement.heading);
    // The rotation assignment replaces the whole matrix, so the position has to follow it.
    m->pos = placement.position;
    kit::MatrixUpdate(m);
    node->m_frame->UpdateObjects();
    return node;
}

CharacterNode::~CharacterNode()
{
    RemoveAllChildren();
    if (m_instance) {
        // Takes the animation off the key block while the instance is still held, before the node
        // drops its references to either.
        if (kit::KeyBlock* block = m_instance->GetKeyBlock())
            block->SetAnimation(nullptr);
        BkRefCounted::Release(m_instance);
    }
    if (m_animation)
        BkRefCounted::Release(m_animation);
    if (m_frame)
        m_frame->Destroy();
}

void CharacterNode::Render()
{
    if (m_instance)
        m_instance->Render();
}

void CharacterNode::Advance(float seconds)
{
    // Does nothing without an instance or a key block.
    if (kit::KeyBlock* block = m_instance ? m_instance->GetKeyBlock() : nullptr)
        block->AddTime(seconds);
}

}  // namespace levelview
