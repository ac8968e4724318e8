// How skills start and fade out their animations on the owner's animation
// controller. A skill keeps the 16-bit id of its animation channel (0 = no
// channel).
//
// The controller and its channel data come from the animation module; the
// operations these functions need of them (GetChannelIdByName, StartAnim,
// StartRamp, SetChannelProfile, GetAnimChannelData; the data's GetId,
// GetRampWeight, SetLoop) are reached through GrAnimControllerOps: those of
// RdAnimController by default, others for tests. Without them (or without a
// controller) every start gives no channel.
#pragma once

#include "bktypes.h"

class GrActor;
class RdAnimController;
class RdAnimChannelData;

struct GrAnimControllerOps {
    BkUInt16 (*getChannelIdByName)(RdAnimController* controller, const BkString& name, BkInt32 bodyPart);
    RdAnimChannelData* (*startAnim)(RdAnimController* controller, BkString name, BkInt32 bodyPart, float startTime);
    BkUInt16 (*startRamp)(RdAnimController* controller, BkUInt16 id, float from, float to, BkInt64 duration);
    BkInt32 (*setChannelProfile)(RdAnimController* controller, BkUInt16 id, BkInt32 bodyPart);
    RdAnimChannelData* (*getAnimChannelData)(RdAnimController* controller, BkUInt16 id);
    BkUInt16 (*getId)(RdAnimChannelData* data);
    float (*getRampWeight)(RdAnimChannelData* data);
    void (*setLoop)(RdAnimChannelData* data, BkInt32 loop);
};

// Installs the operations (null removes them); answers the previous ones.
const GrAnimControllerOps* GrSetAnimControllerOps(const GrAnimControllerOps* ops);

// Plays an animation on the actor's controller, ramping its weight up to
// `weight` over `rampTicks` (game-clock ticks). An animation that already
// plays for the body part keeps its channel (ramped from its present weight);
// otherwise a new channel starts at `startTime` seconds from weight 0. The
// channel id (0 when nothing plays) goes to `channelId`; answers the
// channel's data or null.
RdAnimChannelData* GrPlayAnimByName(GrActor* actor, BkUInt16& channelId, BkString name, BkInt64 rampTicks,
                                    BkInt32 bodyPart, float startTime, BkInt32 loop, float weight);
// GrPlayAnimByName from the start of the animation.
RdAnimChannelData* GrPlaySkillAnim(GrActor* actor, BkUInt16& channelId, BkString name, BkInt64 rampTicks,
                                   BkInt32 bodyPart, BkInt32 loop, float weight);
// Fades the channel out from its present weight over `rampTicks`; the id
// becomes 0. Always 1.
BkInt32 GrStopSkillAnim(GrActor* actor, BkUInt16& channelId, BkInt64 rampTicks);
