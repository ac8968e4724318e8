// Scenario marks: named places with an orientation where actors attack,
// defend, retreat, wait in ambush, raise the alarm or go home, and the
// positions of movable scenery parts. A mark's kind is the name of its class
// record (AttackMark, YoScenaricMark, ...). Semaphore marks can be reserved:
// locked by a script while an actor uses them, free again when a script
// unlocks them (locking is not counted and has no owner).
#pragma once

#include "bkroot.h"

#include "kit/matrix.h"

class YoScenaricMark : public BkRoot {
    BK_DECLARE_CLASS(YoScenaricMark)
public:
    YoScenaricMark() = default;
    ~YoScenaricMark() override;

    // The scenario name (text up to a NUL), then the 12-real matrix record.
    // 0 when the record is cut short (the mark is then not kept).
    BkInt32 Load(BkStream* stream) override;
    // The body Load reads.
    BkInt32 Save(BkStream* stream) override;
    // A mark needs no file of its own.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "YOSCENARICMARK"; }

    const BkString& GetScenarioName() const { return m_scenarioName; }
    void SetScenarioName(const BkString& name) { m_scenarioName = name; }
    kit::V3d GetPosition() const { return m_transform.pos; }
    kit::V3d GetOrientation() const { return m_transform.at; }
    // The mark's own matrix (still owned by the mark).
    kit::Matrix* GetTransform() { return &m_transform; }
    const kit::Matrix& GetMatrix() const { return m_transform; }

protected:
    BkString m_scenarioName;
    kit::Matrix m_transform = kit::MatrixIdentityValue();
};

class YoScenaricMarkSemaphore : public YoScenaricMark {
    BK_DECLARE_CLASS(YoScenaricMarkSemaphore)
public:
    void Lock() { m_locked = 1; }
    void Unlock() { m_locked = 0; }
    BkInt32 IsLocked() const { return m_locked; }

private:
    BkInt32 m_locked = 0;
};

// The six reservable kinds: only their class record and type tag differ.
#define YO_DECLARE_SEMAPHORE_MARK(Class, Tag)                           \
    class Class : public YoScenaricMarkSemaphore {                      \
        BK_DECLARE_CLASS(Class)                                         \
    public:                                                             \
        BkString GetTypeTag() const override { return Tag; }            \
    };

YO_DECLARE_SEMAPHORE_MARK(AttackMark, "ATTACKMARK")
YO_DECLARE_SEMAPHORE_MARK(DefenseMark, "DEFENSEMARK")
YO_DECLARE_SEMAPHORE_MARK(RetreatMark, "RETREATMARK")
YO_DECLARE_SEMAPHORE_MARK(HomeBaseMark, "HOMEBASEMARK")
YO_DECLARE_SEMAPHORE_MARK(AlarmMark, "ALARMMARK")
YO_DECLARE_SEMAPHORE_MARK(AmbushMark, "AMBUSHMARK")

#undef YO_DECLARE_SEMAPHORE_MARK

// The placement of a movable scenery part: a plain mark built from a name
// and a matrix (no factory creates it).
class DofMark : public YoScenaricMark {
    BK_DECLARE_CLASS(DofMark)
public:
    DofMark(const BkString& name, const kit::Matrix& matrix);
};
