// A scenario path: a named, ordered list of marks that actors follow.
#pragma once

#include "bkroot.h"

#include <functional>
#include <vector>

class YoScenaricMark;

class YoScenaricPath : public BkRoot {
    BK_DECLARE_CLASS(YoScenaricPath)
public:
    YoScenaricPath() = default;
    ~YoScenaricPath() override;

    // The scenario name, then the chunk (0x1020, 0, 0) of the path's mark
    // records; a path without the chunk is empty. 0 when the name is cut short.
    BkInt32 Load(BkStream* stream) override;
    // The body Load reads.
    BkInt32 Save(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "YOSCENARICPATH"; }

    const BkString& GetScenarioName() const { return m_scenarioName; }
    void SetScenarioName(const BkString& name) { m_scenarioName = name; }
    // Appends the mark with a reference.
    void AddMark(YoScenaricMark* mark);
    const std::vector<YoScenaricMark*>& GetMarks() const { return m_marks; }

private:
    BkString m_scenarioName;
    std::vector<YoScenaricMark*> m_marks;  // counted
};

// The body of a path (name, then the chunk of mark records) shared by the
// scenario paths and the scenario resource's paths: reads the marks of the
// class `expected` (any class for null) into `add`; 0 when the name is cut
// short.
BkInt32 YoReadPathBody(BkStream* stream, BkString& name, const BkClassRecord* expected,
                       const std::function<void(BkRoot*)>& add);
