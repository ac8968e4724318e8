// Procedural channels: one bone of the model's output pose handed to a
// caller's function every frame after the mix, so code can override that
// bone directly. The manager runs them in ascending priority (equal
// priorities in start order), so on one bone the highest priority has the
// last word.
#pragma once

#include "rdchannel.h"

namespace kit {
struct Key;
}

// Called with the bone's pose key in the model's output key block (written
// in place) and the user word given at the start.
using RdProcCallback = void (*)(kit::Key* key, BkInt32 user);

class RdProcChannelData : public RdChannelData {
    BK_DECLARE_CLASS(RdProcChannelData)
public:
    RdProcChannelData(RdChannelId id, const RdBoneProfile* profile);

    RdProcCallback GetCallback() const { return m_callback; }
    void SetCallback(RdProcCallback callback) { m_callback = callback; }
    BkInt32 GetUser() const { return m_user; }
    void SetUser(BkInt32 user) { m_user = user; }
    BkUInt8 GetPriority() const { return m_priority; }
    void SetPriority(BkUInt8 priority) { m_priority = priority; }
    // The bone's pose key in the model's output key block; null until the
    // channel is attached to a model that has the bone.
    kit::Key* GetTargetKey() const { return m_targetKey; }
    void SetTargetKey(kit::Key* key) { m_targetKey = key; }

    // The base line, then "\tPriority = %d, ProfileFlag = %d\n" (the low 32
    // bits of the bone mask).
    void Dump() override;

private:
    RdProcCallback m_callback = nullptr;
    kit::Key* m_targetKey = nullptr;
    BkInt32 m_user = 0;
    BkUInt8 m_priority = 0;
};

class RdProcChannel : public RdChannel {
public:
    explicit RdProcChannel(RdProcChannelData* data);

    RdProcChannelData* GetProcData() const { return static_cast<RdProcChannelData*>(m_data); }

    // The base attachment (a key block of the model's size), then the target:
    // the pose key of the profile's lowest bone in the model's output block,
    // when the skeleton has that bone.
    void AttachModel(RdSkeletonInstance* model) override;
    // The callback on the target key (when both are there), then the base
    // update.
    void Update(RdSkeletonInstance* model) override;
};
