#include "keapplication.h"

#include "bkhandletable.h"
#include "bklink.h"

BK_LINK_HOOK(keapplication)

void GrLinkClasses();
void KeLinkGameModule();

namespace {
KeApplication g_application;
}

KeApplication& KeGetApplication() { return g_application; }

void BkStartupLinkList()
{
    BkLinkClasses();
    GrLinkClasses();
    KeLinkGameModule();
}

void KeApplication::Init()
{
    BkStartupLinkList();
    BkHandleTable::Instance();
}

void KeApplication::Update() {}

void KeApplication::Exit() {}
