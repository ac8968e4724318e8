#include "kearrowframe.h"

#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"

#include "camera/kecamera.h"
#include "skills/keinputhold.h"

#include "bklink.h"
#include "bkref.h"
#include "grheroactor.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(kearrowframe)

namespace {

struct Kept {
    unsigned held = 0;      // the arrows held when it was last read
    BkUInt32 holds = 0;     // the input holds taken by then
    KeArrowFrame frame{};
    BkUInt32 cuts = 0;  // the camera actor's cuts when it was taken
};
Kept g_kept;

// The camera node it was taken from. Never destroyed: released at exit, it
// would outlive the handle table.
BkRef& KeptNode()
{
    static BkRef* node = new BkRef();
    return *node;
}

// The plain lock states, whose moves go toward, away from and round the
// target.
bool InLockState(GrHeroActor* hero)
{
    GrStateMachine* machine = hero->GetStateMachine();
    GrState* state = machine ? machine->GetCurrentState() : nullptr;
    switch (state ? state->GetId() : 0) {
    case HEROSTATE_LOCK_WAIT_WEAPON:
    case HEROSTATE_LOCK_MOVE_WEAPON:
    case HEROSTATE_LOCK_BACK_PEDAL_WEAPON:
    case HEROSTATE_LOCK_STRAFE_LEFT_WEAPON:
    case HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON:
    case HEROSTATE_LOCK_ADJUST_TARGET_WEAPON:
    case HEROSTATE_LOCK_ROTATE_WEAPON:
    case HEROSTATE_LOCK_CHANGE_TARGET_WEAPON:
    case HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON:
    case HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON:
    case HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON:
    case HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON:
        return true;
    default:
        return false;
    }
}

// Toward the locked target, flattened, and its side axis (up x toward, on
// the side a camera looking at the target has its right row).
bool LockFrame(GrHeroActor* hero, KeArrowFrame* out)
{
    if (hero->m_gameWord1 != KE_HERO_POSTURE_AIMING || !InLockState(hero))
        return false;
    kit::V3d target;
    if (!kehero::TargetPosition(hero, &target))
        return false;
    kit::V3d toward = target - kehero::WorldPosition(hero);
    toward.y = 0.0f;
    if (std::fabs(toward.x) <= 0.01f && std::fabs(toward.z) <= 0.01f)
        return false;
    kit::V3d f;
    kit::V3dNormalize(&f, toward);
    out->forward = f;
    out->right = kit::V3d{f.z, 0.0f, -f.x};
    return true;
}

// The camera's right row flattened, and its at row flattened (its up row
// when it looks straight up or down).
KeArrowFrame CameraFrame(const kit::Matrix& m)
{
    KeArrowFrame frame;
    frame.right = kit::V3d{m.right.x, 0.0f, m.right.z};
    frame.forward = kit::V3d{m.at.x, 0.0f, m.at.z};
    if (std::fabs(m.at.x) <= 0.01f && std::fabs(m.at.z) <= 0.01f)
        frame.forward = m.up;
    return frame;
}

BkUInt32 CutsOf(GrActor* actor)
{
    auto* camera = actor ? BkCast<KeCamera>(actor) : nullptr;
    return camera ? camera->GetCuts() : 0;
}

}  // namespace

bool KeArrowFrameRead(GrHeroActor* hero, unsigned held, KeArrowFrame* out)
{
    if (KeInputHold::Count() > 0)
        return false;
    const bool resumed = KeInputHold::TakenSoFar() != g_kept.holds;
    WRenderer* renderer = WRenderer::Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    kit::Frame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    if (!hero || !held || !cameraFrame) {
        KeArrowFrameForget();
        return false;
    }
    GrSpy* spy = GrSpy::GetInstance();
    const BkUInt32 cuts = CutsOf(spy ? spy->GetCamera() : nullptr);
    KeArrowFrame lock;
    if (LockFrame(hero, &lock)) {
        g_kept.frame = lock;
    } else if (g_kept.held == 0 || (resumed && (held & g_kept.held) == 0) || KeptNode().Get() != camera ||
               g_kept.cuts != cuts) {
        // The first arrow just went down (all were up, or none of those held
        // when a hold of the input began is held still), or the camera cut.
        // One more arrow pressed while another stays held keeps the frame:
        // Down held towards the camera, then Left, veers the hero, never
        // turns him round because the camera swung meanwhile.
        g_kept.frame = CameraFrame(*cameraFrame->GetLTM());
    }
    g_kept.held = held;
    g_kept.holds = KeInputHold::TakenSoFar();
    KeptNode().Assign(camera);
    g_kept.cuts = cuts;
    *out = g_kept.frame;
    return true;
}

void KeArrowFrameForget()
{
    g_kept = Kept();
    KeptNode().Release();
}
