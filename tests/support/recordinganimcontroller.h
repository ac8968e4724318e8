// A recording animation controller: stands in front of an animated object's
// own controller, writes down the body-part claims, the procedural channels
// and the channel stops it is asked for, and passes every call it records
// (and the animation starts, ramps and skeleton access the skills use) on to
// the real controller. Never linked into the program.
#pragma once

#include "rdanimcontroller.h"
#include "w3danimobject.h"

#include <string>
#include <vector>

namespace animtest {

class RecordingAnimController : public RdAnimController {
public:
    explicit RecordingAnimController(W3dAnimObject* body) : RdAnimController(body), m_real(body->GetAnimController()) {}

    RdSkeletonInstance* GetSkeletonInstance() override { return m_real->GetSkeletonInstance(); }
    RdAnimChannelData* StartAnim(BkString name, BkInt32 bodyPart, float startTime) override
    {
        calls.push_back("start " + name + " " + std::to_string(bodyPart));
        return m_real->StartAnim(name, bodyPart, startTime);
    }
    RdChannelId GetChannelIdByName(const BkString& name, BkInt32 bodyPart) override
    {
        return m_real->GetChannelIdByName(name, bodyPart);
    }
    RdChannelId StartRamp(RdChannelId id, float from, float to, BkInt64 ticks) override
    {
        ramps.push_back({id, to, ticks});
        return m_real->StartRamp(id, from, to, ticks);
    }
    BkInt32 IsChannelActive(RdChannelId id) override { return m_real->IsChannelActive(id); }
    void RampDownAll(float seconds) override
    {
        rampDowns.push_back(seconds);
        m_real->RampDownAll(seconds);
    }
    BkInt32 SetChannelProfile(RdChannelId id, BkInt32 bodyPart) override
    {
        return m_real->SetChannelProfile(id, bodyPart);
    }
    RdAnimChannelData* GetAnimChannelData(RdChannelId id) override { return m_real->GetAnimChannelData(id); }
    RdProcChannelData* StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user, BkUInt8 priority) override
    {
        RdProcChannelData* data = m_real->StartProc(boneId, callback, user, priority);
        calls.push_back("proc " + std::to_string(boneId) + " priority " + std::to_string(priority));
        if (data)
            procs.push_back(data->GetId());
        return data;
    }
    BkInt32 ClaimBodyPart(BkInt32 key, BkInt32 bodyPart, BkInt32 a, BkInt32 b) override
    {
        calls.push_back("claim " + std::to_string(key) + " " + std::to_string(bodyPart));
        claims.push_back(key);
        return m_real->ClaimBodyPart(key, bodyPart, a, b);
    }
    BkInt32 ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart) override
    {
        calls.push_back("release " + std::to_string(key) + " " + std::to_string(bodyPart));
        for (size_t i = 0; i < claims.size(); ++i)
            if (claims[i] == key) {
                claims.erase(claims.begin() + long(i));
                break;
            }
        return m_real->ReleaseBodyPart(key, bodyPart);
    }
    BkInt32 GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart) override
    {
        calls.push_back("grant " + std::to_string(key) + " " + std::to_string(bodyPart));
        return m_real->GrantClaim(key, id, bodyPart);
    }
    BkInt32 StopChannel(RdChannelId id) override
    {
        for (size_t i = 0; i < procs.size(); ++i)
            if (procs[i] == id) {
                procs.erase(procs.begin() + long(i));
                break;
            }
        return m_real->StopChannel(id);
    }

    // The calls in order: "claim K P", "release K P", "grant K P",
    // "proc BONE priority N", "start NAME PART".
    std::vector<std::string> calls;
    std::vector<BkInt32> claims;        // keys claimed and not released
    std::vector<RdChannelId> procs;     // procedural channels started and not stopped
    struct Ramp {
        RdChannelId id;
        float to;
        BkInt64 ticks;
    };
    std::vector<Ramp> ramps;            // every ramp asked for, in order
    std::vector<float> rampDowns;       // the fades of RampDownAll, in order

private:
    RdAnimController* m_real;
};

}  // namespace animtest
