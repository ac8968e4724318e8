/*
 * Recognises the tags of sound buffers and finds a resource's file path, which is empty when there
 * is no resource manager.
 */
#include "pusoundbuffer.h"

#include "bklink.h"
#include "resourcemanager.h"

BK_LINK_HOOK(pusoundbuffer)

BkInt32 PuIsSoundBufferTag(const BkString& tag)
{
    return tag == "S2DSB" || tag == "S3DSB" || tag == "STR2DSB" ? 1 : 0;
}

BkString PuResourceFilePath(const char* resourceId)
{
    ResourceManager* resources = ResourceManager::Instance();
    return resources ? resources->GetFilePath(resourceId) : BkString();
}
