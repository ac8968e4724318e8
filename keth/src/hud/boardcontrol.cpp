/*
 * Registers themes in a map by id, which holds one reference to each, and keeps a stack of
 * pointers that says what is on screen. Every occupied stack slot holds a further reference, taken
 * in PushTheme and given back in TrimTo or ClearThemes. CreateThemes has to run before a push can
 * find its id, and ClearThemes before the board goes, as it is the step that gives back the map's
 * references.
 */
#include "hud/boardcontrol.h"

#include "hud/boardcontrolbars.h"
#include "hud/boardcontrolingame.h"

#include "bklink.h"

BK_LINK_HOOK(boardcontrol)

namespace {

BoardControlTheme_InGame* AsInGame(BoardControlTheme* theme)
{
    return theme ? BkCast<BoardControlTheme_InGame>(theme) : nullptr;
}

}  // namespace

BkInt32 BoardControl::CreateThemes()
{
    // Registering null under id 0 lets PushTheme find that id and push an empty slot instead of
    // refusing it.
    AddTheme(kNoTheme, nullptr);
    BoardControlTheme* const themes[] = {
        new BoardControlTheme_InGame(), new BoardControlTheme_Back(),
        new BoardControlTheme_SelectBack(), new BoardControlTheme_SelectBackDelete(),
        new BoardControlTheme_PlusMinusBack(),
    };
    BkInt32 id = kInGameTheme;
    for (BoardControlTheme* theme : themes) {
        // The creator's reference, given up once the board holds its own.
        if (theme) {
            BkRefCounted::AddRef(theme);
            AddTheme(id, theme);
            BkRefCounted::Release(theme);
        }
        // Counts on for a null entry too, so the array's order fixes the ids: the first theme gets
        // 1, the fifth 5.
        ++id;
    }
    return 1;
}

BkInt32 BoardControl::AddTheme(BkInt32 id, BoardControlTheme* theme)
{
    if (m_themes.count(id))
        return 0;
    for (const auto& [otherId, other] : m_themes)
        if (other == theme)
            return 0;
    if (theme) {
        BkRefCounted::AddRef(theme);
        theme->Build();
        theme->Hide();
    }
    m_themes.emplace(id, theme);
    return 1;
}

BoardControlTheme* BoardControl::FindTheme(BkInt32 id) const
{
    const auto found = m_themes.find(id);
    return found == m_themes.end() ? nullptr : found->second;
}

BkInt32 BoardControl::PushTheme(BkInt32 id)
{
    const auto found = m_themes.find(id);
    if (found == m_themes.end())
        return 0;
    BoardControlTheme* theme = found->second;
    // A theme already on top keeps its state: OnPushed is not called and no reference is added.
    // Deeper down it does not count: with 1, 2 on the stack, pushing 1 gives 1, 2, 1.
    if (!m_stack.empty() && m_stack.back() == theme) {
        if (theme)
            theme->Show();
        return 1;
    }
    if (!m_stack.empty() && m_stack.back())
        m_stack.back()->Hide();
    if (theme)
        BkRefCounted::AddRef(theme);
    m_stack.push_back(theme);
    if (theme) {
        // OnPushed comes before Show because the in-game HUD clears there the timer flag that its
        // Show reads.
        theme->OnPushed();
        theme->Show();
    }
    return 1;
}

BkInt32 BoardControl::PopTheme(BkInt32 id)
{
    const auto found = m_themes.find(id);
    if (m_stack.empty() || found == m_themes.end() || m_stack.back() != found->second)
        return 0;
    return TrimTo(m_stack.size() - 1);
}

BkInt32 BoardControl::TrimTo(size_t depth)
{
    if (m_stack.size() <= depth)
        return 0;
    // With themes 1, 2, 3 and a depth of 1, this hides 3, then 2, and theme 1 is shown once
    // afterwards.
    while (m_stack.size() > depth) {
        BoardControlTheme* top = m_stack.back();
        m_stack.pop_back();
        if (top) {
            top->Hide();
            BkRefCounted::Release(top);
        }
    }
    if (!m_stack.empty() && m_stack.back())
        m_stack.back()->Show();
    return 1;
}

BkInt32 BoardControl::Update()
{
    if (m_stack.empty())
        return 0;
    if (m_stack.back())
        m_stack.back()->Update();
    return 1;
}

BkInt32 BoardControl::Log(const BkString& message)
{
    BoardControlTheme_InGame* hud = m_stack.empty() ? nullptr : AsInGame(m_stack.back());
    if (!hud)
        return 0;
    hud->Log(message);
    return 1;
}

BkInt32 BoardControl::SetTimerValue(float seconds)
{
    BoardControlTheme_InGame* hud = AsInGame(FindTheme(kInGameTheme));
    return hud ? hud->SetTimerValue(seconds) : 0;
}

BkInt32 BoardControl::SetTimerBlink(BkInt32 on)
{
    BoardControlTheme_InGame* hud = AsInGame(FindTheme(kInGameTheme));
    return hud ? hud->SetTimerBlink(on) : 0;
}

BkInt32 BoardControl::ClearThemes()
{
    for (BoardControlTheme* theme : m_stack)
        if (theme)
            BkRefCounted::Release(theme);
    m_stack.clear();
    for (const auto& [id, theme] : m_themes) {
        if (!theme)
            continue;
        // Closed while the map's reference still keeps the theme alive.
        theme->Close();
        BkRefCounted::Release(theme);
    }
    m_themes.clear();
    return 1;
}
