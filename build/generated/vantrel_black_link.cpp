// Generated: calls the link hook of every file of vantrel/black/src.
void BkLinkHook_bkapplication();
// A hook without a definition fails at link time, not at compile time.
void BkLinkHook_bkcallbacks();
void BkLinkHook_bkcommand();
void BkLinkHook_bkhandletable();
void BkLinkHook_bkmemory();
void BkLinkHook_bkmemorymanager();
void BkLinkHook_bkref();
void BkLinkHook_bkroot();
void BkLinkHook_wvideomodesettings();

// Each call references its hook by name, so the linker has to pull in the object defining it, even
// from a static library.
void BkLinkClasses()
{
    BkLinkHook_bkapplication();
    BkLinkHook_bkcallbacks();
    BkLinkHook_bkcommand();
    BkLinkHook_bkhandletable();
    BkLinkHook_bkmemory();
    BkLinkHook_bkmemorymanager();
    BkLinkHook_bkref();
    BkLinkHook_bkroot();
    BkLinkHook_wvideomodesettings();
}
