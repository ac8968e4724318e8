/*
 * Keeps one group of widgets behind two flag bits, built and shown; Build, Show, Update, Hide and
 * Close test them first, so a call that does not fit the state returns 0 and changes nothing.
 * Build leaves the theme shown, so Show only succeeds after a Hide.
 */
#include "hud/boardcontroltheme.h"

#include "frontend/kefrontend.h"

#include "bklink.h"
#include "w2dgroupitem.h"

BK_LINK_HOOK(boardcontroltheme)

BK_IMPLEMENT_CLASS(BoardControlTheme, BkRoot)

BoardControlTheme::~BoardControlTheme()
{
    if (m_root) {
        BkRefCounted::Release(m_root);
        m_root = nullptr;
    }
    StopSound();
}

BkInt32 BoardControlTheme::Build()
{
    if (m_flags & kBuilt)
        return 0;
    m_flags |= kBuilt | kShown;
    m_root = new W2dGroupItem();
    BkRefCounted::AddRef(m_root);
    return 1;
}

BkInt32 BoardControlTheme::Show()
{
    if (!(m_flags & kBuilt) || (m_flags & kShown))
        return 0;
    m_flags |= kShown;
    m_root->Show();
    return 1;
}

BkInt32 BoardControlTheme::Update()
{
    if (!(m_flags & kBuilt) || !(m_flags & kShown))
        return 0;
    m_root->Activate();
    return 1;
}

BkInt32 BoardControlTheme::Hide()
{
    if (!(m_flags & kBuilt) || !(m_flags & kShown))
        return 0;
    m_flags &= ~kShown;
    m_root->Hide();
    return 1;
}

BkInt32 BoardControlTheme::Close()
{
    if (!(m_flags & kBuilt))
        return 0;
    // kShown may stay set here. That does no harm: Show, Update and Hide also test kBuilt, so none
    // reaches the null m_root, and Build sets both bits again.
    m_flags &= ~kBuilt;
    m_root->Close();
    BkRefCounted::Release(m_root);
    m_root = nullptr;
    StopSound();
    return 1;
}

void BoardControlTheme::PlaySound(const char* soundId)
{
    StopSound();
    m_sound = KePlayInterfaceSound(soundId);
}

void BoardControlTheme::StopSound()
{
    if (!m_sound)
        return;
    KeStopInterfaceSound(m_sound);
    m_sound = nullptr;
}

void BoardControlTheme::OnPushed() {}
