/*
 * Wraps the base state's entry, exit and update in tagged life-cycle lines, and keeps an optional
 * button bar theme pushed on the front end's board from Init to Quit.
 */
#include "frontend/kegamestates.h"

#include "frontend/kefrontend.h"

#include "bklink.h"

BK_LINK_HOOK(kegamestates)

KeLoggedState::KeLoggedState(const BkString& name, const char* tag, UpdateLine updateLine, BkInt32 theme)
    : GameState(name), m_tag(tag), m_updateLine(updateLine), m_theme(theme)
{
}

KeLoggedState::~KeLoggedState() { PrintTagged("DESTROYED !"); }

void KeLoggedState::PrintTagged(const char* what) const { PrintLifeCycle(m_tag + " " + what); }

BkInt32 KeLoggedState::Init()
{
    PrintTagged("INIT !");
    GameState::Init();
    // Quit pops the same theme number, so entries and exits have to pair up; without a front end
    // both steps are skipped.
    if (m_theme != kNoTheme)
        if (KeFrontend* frontend = KeFrontend::Get())
            frontend->m_boardControl.PushTheme(m_theme);
    return 1;
}

BkInt32 KeLoggedState::Quit()
{
    if (m_theme != kNoTheme)
        if (KeFrontend* frontend = KeFrontend::Get())
            frontend->m_boardControl.PopTheme(m_theme);
    PrintTagged("QUIT !");
    return 1;
}

BkInt32 KeLoggedState::Update()
{
    // With no previous state the name is empty and the line ends in "(comming from )".
    if (m_updateLine == kUpdateLine)
        PrintTagged("UPDATE !");
    else if (m_updateLine == kUpdateFromLine)
        PrintTagged(("UPDATE ! (comming from " + (m_previousState ? m_previousState->GetName() : BkString()) + ")")
                        .c_str());
    return GameState::Update();
}
