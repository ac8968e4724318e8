/*
 * Starts, re-weights and fades skill animations through a replaceable table of controller
 * operations. A start first looks for a channel that already plays the name on the body part, and
 * opens a new one if there is none; either way the weight is ramped, not set at once. The caller's
 * channel id is the link between calls: a start writes it, and a stop reads it and clears it.
 */
#include "grskillanim.h"

#include "bklink.h"
#include "gractor.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"

#include <utility>

BK_LINK_HOOK(grskillanim)

namespace {
// The animation module's controller, the default.
const GrAnimControllerOps kControllerOps = {
    [](RdAnimController* c, const BkString& name, BkInt32 bodyPart) -> BkUInt16 {
        return c->GetChannelIdByName(name, bodyPart);
    },
    [](RdAnimController* c, BkString name, BkInt32 bodyPart, float startTime) -> RdAnimChannelData* {
        return c->StartAnim(std::move(name), bodyPart, startTime);
    },
    [](RdAnimController* c, BkUInt16 id, float from, float to, BkInt64 duration) -> BkUInt16 {
        return c->StartRamp(id, from, to, duration);
    },
    [](RdAnimController* c, BkUInt16 id, BkInt32 bodyPart) -> BkInt32 { return c->SetChannelProfile(id, bodyPart); },
    [](RdAnimController* c, BkUInt16 id) -> RdAnimChannelData* { return c->GetAnimChannelData(id); },
    [](RdAnimChannelData* data) -> BkUInt16 { return data->GetId(); },
    [](RdAnimChannelData* data) -> float { return data->GetRampWeight(); },
    [](RdAnimChannelData* data, BkInt32 loop) { data->SetLoop(loop); },
};

const GrAnimControllerOps* g_ops = &kControllerOps;

// The null check on g_ops here covers the later uses: callers touch the table only once they have
// a controller.
RdAnimController* ControllerOf(GrActor* actor) { return g_ops && actor ? actor->GetAnimController() : nullptr; }
}  // namespace

const GrAnimControllerOps* GrSetAnimControllerOps(const GrAnimControllerOps* ops)
{
    // The previous table is handed back so that a caller can restore it afterwards.
    const GrAnimControllerOps* previous = g_ops;
    g_ops = ops;
    return previous;
}

RdAnimChannelData* GrPlayAnimByName(GrActor* actor, BkUInt16& channelId, BkString name, BkInt64 rampTicks,
                                    BkInt32 bodyPart, float startTime, BkInt32 loop, float weight)
{
    RdAnimController* controller = ControllerOf(actor);
    if (!controller) {
        channelId = 0;
        return nullptr;
    }
    const BkUInt16 id = g_ops->getChannelIdByName(controller, name, bodyPart);
    channelId = id;
    RdAnimChannelData* data = nullptr;
    if (id != 0) {
        // Already playing: the same channel ramps from its present weight.
        g_ops->setChannelProfile(controller, id, bodyPart);
        // Ramping from the present weight avoids a jump: a channel at 0.4 asked for 1.0 goes from
        // 0.4 to 1.0. `startTime` has no effect on this path.
        data = g_ops->getAnimChannelData(controller, id);
        if (data)
            g_ops->startRamp(controller, id, g_ops->getRampWeight(data), weight, rampTicks);
    } else {
        data = g_ops->startAnim(controller, name, bodyPart, startTime);
        if (data)
            g_ops->startRamp(controller, g_ops->getId(data), 0.0f, weight, rampTicks);
    }
    // The skill keeps the animation channel's id, not the ramp's.
    if (data) {
        g_ops->setLoop(data, loop);
        channelId = g_ops->getId(data);
    } else {
        // Also reached when an id was found but its data was not, so the id stored above does not
        // survive a failed start.
        channelId = 0;
    }
    return data;
}

RdAnimChannelData* GrPlaySkillAnim(GrActor* actor, BkUInt16& channelId, BkString name, BkInt64 rampTicks,
                                   BkInt32 bodyPart, BkInt32 loop, float weight)
{
    return GrPlayAnimByName(actor, channelId, std::move(name), rampTicks, bodyPart, 0.0f, loop, weight);
}

BkInt32 GrStopSkillAnim(GrActor* actor, BkUInt16& channelId, BkInt64 rampTicks)
{
    if (channelId != 0) {
        if (RdAnimController* controller = ControllerOf(actor)) {
            if (RdAnimChannelData* data = g_ops->getAnimChannelData(controller, channelId))
                g_ops->startRamp(controller, channelId, g_ops->getRampWeight(data), 0.0f, rampTicks);
        }
    }
    // Cleared even when no controller or channel data was found, so a second stop does nothing.
    // The channel itself is only ramped towards 0 here.
    channelId = 0;
    return 1;
}
