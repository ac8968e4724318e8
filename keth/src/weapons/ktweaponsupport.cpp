/*
 * Walks from the scheduler to its camera actor's node on each call, keeping no pointer between
 * calls.
 */
#include "weapons/ktweaponsupport.h"

#include "bklink.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dcamera.h"

BK_LINK_HOOK(ktweaponsupport)

W3dCamera* KtSchedulerCameraNode()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* camera = spy ? spy->GetCamera() : nullptr;
    return camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
}
