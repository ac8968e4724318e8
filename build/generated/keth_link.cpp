// Generated: calls the link hook of every file of keth/src.
void BkLinkHook_keapplication();

void KeLinkGameModule()
{
    BkLinkHook_keapplication();
}
