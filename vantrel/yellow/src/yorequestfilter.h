// Filters of the mark requests: each decides, for one mark, whether it
// belongs to the answer of the request it is bound to. Leaves test the
// distance, the reservation, the observer's sight and its facing; the
// combination and the negation build trees of them. A request binds its whole
// tree (SetRequest passes down the tree). Accept never fails: a missing or
// wrong request, observer or scene gives 0.
#pragma once

#include "bkroot.h"

class YoRequestAbstract;
class YoScenaricMark;

class YoRequestFilterAbstract : public BkRoot {
    BK_DECLARE_CLASS(YoRequestFilterAbstract)
public:
    // The bound request is not counted: the request owns the filter.
    virtual void SetRequest(YoRequestAbstract* request) { m_request = request; }
    virtual void ClearRequest() { m_request = nullptr; }
    virtual BkInt32 Accept(YoScenaricMark* mark) = 0;

    YoRequestAbstract* GetRequest() const { return m_request; }

protected:
    YoRequestAbstract* m_request = nullptr;
};

// Inside the request's radius, strictly.
class YoScenaricMarkFilterDistanceIn : public YoRequestFilterAbstract {
    BK_DECLARE_CLASS(YoScenaricMarkFilterDistanceIn)
public:
    BkInt32 Accept(YoScenaricMark* mark) override;
};

// A reservable mark that is free.
class YoScenaricMarkFilterSemaphore : public YoRequestFilterAbstract {
    BK_DECLARE_CLASS(YoScenaricMarkFilterSemaphore)
public:
    BkInt32 Accept(YoScenaricMark* mark) override;
};

// The request's observer can be seen from the mark.
class GrMarkFilterVisible : public YoRequestFilterAbstract {
    BK_DECLARE_CLASS(GrMarkFilterVisible)
public:
    BkInt32 Accept(YoScenaricMark* mark) override;
};

// The mark lies in front of the request's observer (strictly).
class GrMarkFilterFront : public YoRequestFilterAbstract {
    BK_DECLARE_CLASS(GrMarkFilterFront)
public:
    BkInt32 Accept(YoScenaricMark* mark) override;
};

// Two filters joined by an operation; it reports the abstract filter's class
// record.
class YoRequestFilterCombination : public YoRequestFilterAbstract {
public:
    enum Operation : BkInt32 { And = 0, Or = 1, Equal = 2, Different = 3 };

    // Takes a reference to each filter.
    YoRequestFilterCombination(YoRequestFilterAbstract* first, YoRequestFilterAbstract* second, BkInt32 operation);
    ~YoRequestFilterCombination() override;

    void SetRequest(YoRequestAbstract* request) override;
    void ClearRequest() override;
    // And and or ask the second filter only when the first does not decide;
    // equal and different ask both; any other code rejects.
    BkInt32 Accept(YoScenaricMark* mark) override;

private:
    YoRequestFilterAbstract* m_first;
    YoRequestFilterAbstract* m_second;
    BkInt32 m_operation;
};

// The opposite of a filter; it reports the abstract filter's class record.
class YoRequestFilterNot : public YoRequestFilterAbstract {
public:
    explicit YoRequestFilterNot(YoRequestFilterAbstract* filter);
    ~YoRequestFilterNot() override;

    void SetRequest(YoRequestAbstract* request) override;
    void ClearRequest() override;
    BkInt32 Accept(YoScenaricMark* mark) override;

private:
    YoRequestFilterAbstract* m_filter;
};
