#include "keapplication.h"

#include "bkhandletable.h"
#include "bklink.h"

BK_LINK_HOOK(keapplication)

void KeLinkGameModule();
void PuLinkClasses();

namespace {
KeApplication g_application;
}

KeApplication& KeGetApplication() { return g_application; }

void BkStartupLinkList()
{
    BkLinkClasses();
    PuLinkClasses();
    KeLinkGameModule();
}

void KeApplication::Init()
{
    BkStartupLinkList();
    BkHandleTable::Instance();
}

void KeApplication::Update() {}

void KeApplication::Exit() {}
