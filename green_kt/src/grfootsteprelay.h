// The foot-step relay: hands the foot-step events of animated objects to the
// current skill of the actor that owns the object. The movement skills then
// probe the ground under the foot (the foot-step point of the skill set) and
// play the ground's logical-material handler. The one relay is made by a
// static initialiser and listens to the foot-step hub from then on; the spy
// asks it to listen again at every stage start, since the front end's shutdown
// deletes the hubs and a later one starts empty. At exit it leaves the hub
// (when the hub is still there).
#pragma once

#include "bktypes.h"
#include "rdeventhub.h"

class W3dNode;

class GrFootStepRelay : public RdEventObserver {
public:
    // The one relay.
    static GrFootStepRelay& Instance();

    // Listens to the current foot-step hub (making it when there is none);
    // nothing when it already does.
    void Listen();
    // The hub's foot-step event: OnFootStep with its position and animated
    // object.
    void OnEvent(const RdFootStepEvent& event);
    // A foot-step event: the world position of the foot and the animated
    // object that stepped. The owning actor's skill set takes the position as
    // its foot-step point and the current skill's OnAnimEvent(0) runs;
    // nothing for an object without an owning actor or an actor without a
    // skill set.
    void OnFootStep(const float position[3], W3dNode* object);

private:
    // Subscribes to the foot-step hub, making it when there is none.
    GrFootStepRelay();

    // Owned through the observer's connections.
    EventSubscription* m_subscription = nullptr;
};
