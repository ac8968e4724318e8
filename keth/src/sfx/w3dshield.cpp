/*
 * Clones the model its wearer currently shows into a separate, tinted shell and draws it around
 * the wearer. Setup does the building: it clones the clump, gives it a new root frame, binds it to
 * the wearer's skeleton and sets the ready flag last. Drawing needs that flag and the active flag
 * together. Setup has to come before the node enters the world, because the world methods do
 * nothing without a shell. The two console commands at the end drive this sequence for the hero.
 */
#include "sfx/w3dshield.h"

#include "sfx/kefxclump.h"
#include "sfx/kelasteffect.h"

#include "bkcommand.h"
#include "bklink.h"
#include "gractor.h"
#include "grspy.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"

#include <cstdio>
#include <new>

BK_LINK_HOOK(w3dshield)

BK_IMPLEMENT_CLASS(W3dShield, W3dNode)

namespace {

// The shield the `shield` command made last.
KeLastEffect g_lastShield;

}  // namespace

W3dShield* W3dShield::Create()
{
    auto* shield = new (std::nothrow) W3dShield();
    if (shield && !shield->Init()) {
        delete shield;
        return nullptr;
    }
    return shield;
}

W3dShield::W3dShield() { m_renderPass = 1; }

W3dShield::~W3dShield()
{
    // Children go first, while the frame they may hang under still exists.
    RemoveAllChildren();
    if (m_shell)
        W3dDestroyClump(m_shell);  // the frame hierarchy goes with it
}

kit::Frame* W3dShield::GetFrame() { return m_shell ? m_shell->GetFrame() : nullptr; }

W3dShield* W3dShield::Last() { return BkCast<W3dShield>(g_lastShield.Get()); }

void W3dShield::Setup(RdSkeletonInstance* wearer)
{
    // A shield is built once: with a shell in place a second call changes nothing, not even the
    // wearer.
    if (!wearer || m_shell)
        return;
    m_wearer = wearer;
    kit::Clump* model = wearer->GetCurrentClump();
    if (!model)
        return;
    kit::Clump* copy = W3dCloneClumpOutOfWorld(model);
    if (!copy)
        return;
    // The atomic count matters below, where the last atomic is fetched by count - 1; an empty
    // clump would give index -1. From here each failure destroys the copy, and m_shell stays null.
    if (!KeFxOwnGeometries(copy) || copy->AtomicCount() == 0) {
        copy->Destroy();
        return;
    }
    // A root of its own, holding the last atomic's frame; the copy's old root
    // hangs there too when it is another frame, so the whole hierarchy stays
    // the shell's.
    kit::Frame* root = kit::Frame::Create();
    if (!root) {
        copy->Destroy();
        return;
    }
    kit::Frame* oldRoot = copy->GetFrame();
    kit::Frame* atomicFrame = copy->GetAtomic(copy->AtomicCount() - 1)->GetFrame();
    if (atomicFrame) {
        // The frame leaves its old parent before the new root takes it.
        if (atomicFrame->Parent())
            atomicFrame->RemoveChild();
        root->AddChild(atomicFrame);
    }
    // When the old root is the last atomic's own frame, it already hangs under the new root and
    // must not be added twice.
    if (oldRoot && oldRoot != atomicFrame && !oldRoot->Parent())
        root->AddChild(oldRoot);
    copy->SetFrame(root);
    m_shell = copy;

    W3dSetClumpOwner(m_shell, this);
    for (int i = 0; i < m_shell->AtomicCount(); ++i)
        W3dSetAtomicColor(kColour, m_shell->GetAtomic(i));
    wearer->BindClump(m_shell);

    if (kit::Frame* frame = GetFrame()) {
        std::printf("Frame non nulle \n");
        // Both calls precombine, so the later translation acts first on a point and is itself
        // enlarged: a point at height 100 ends at (100 - 15) x 1.1 = 93.5. Swapping the two calls
        // would give 100 x 1.1 - 15 = 95.
        frame->Scale({kScale, kScale, kScale}, kit::Combine::Precombine);
        frame->Translate({0.0f, kDrop, 0.0f}, kit::Combine::Precombine);
        m_ready = 1;
    } else {
        std::printf("Frame nulle \n");
    }
}

void W3dShield::AddToWorld()
{
    if (m_shell)
        W3dObjectAddToWorld(this, m_shell);
}

void W3dShield::RemoveFromWorld()
{
    if (m_shell)
        W3dObjectRemoveFromWorld(this, m_shell);
}

void W3dShield::Update()
{
    if (m_active && m_ready)
        m_visible = 1;
}

void W3dShield::Render()
{
    // The flags are tested again here, so switching the shield off stops the drawing without
    // waiting for an Update.
    if (m_active && m_ready && m_shell)
        m_shell->Render();
}

// --- the console's shield ----------------------------------------------------------

BK_COMMAND(CmdShield, "shield", "creates the shield effect")
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    W3dNode* heroNode = hero ? hero->GetNode() : nullptr;
    RdAnimController* controller = hero ? hero->GetAnimController() : nullptr;
    RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
    // No shell to copy without the hero's animated model.
    if (!heroNode || !skeleton)
        return 0;
    W3dShield* shield = W3dShield::Create();
    if (!shield)
        return 0;
    g_lastShield.Set(shield);
    // The shell has to exist before AddChild, since entering the world registers m_shell.
    shield->Setup(skeleton);
    heroNode->AddChild(shield, heroNode->GetFrame());
    shield->SetActive(true);
    return 1;
}

BK_COMMAND(CmdStopShield, "stopshield", "stops the shield")
{
    W3dShield* shield = W3dShield::Last();
    if (!shield)
        return 0;
    // The shield is only switched off and stays the hero's child, so Last can still find it
    // afterwards.
    shield->SetActive(false);
    return 1;
}
