/*
 * Each step of a state's life joins its tag to a fixed word and prints it, doing no other work.
 */
#include "stage/gamestate_objectives.h"

#include "bklink.h"

BK_LINK_HOOK(gamestate_objectives)

KePrintingState::KePrintingState(const BkString& name, const char* tag) : GameState(name), m_tag(tag) {}

// m_tag still exists here, as members are destroyed after this body.
KePrintingState::~KePrintingState() { PrintLifeCycle(m_tag + " DESTROYED !"); }

BkInt32 KePrintingState::Init()
{
    PrintLifeCycle(m_tag + " INIT !");
    return 1;
}

BkInt32 KePrintingState::Quit()
{
    PrintLifeCycle(m_tag + " QUIT !");
    return 1;
}

BkInt32 KePrintingState::Update()
{
    PrintLifeCycle(m_tag + " UPDATE !");
    return 1;
}
