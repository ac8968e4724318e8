// Requests over scenario marks: a named question ("the free attack marks
// within this radius in front of that actor") answered by walking the marks
// of one kind filed in the world sectors a sphere touches, through a tree of
// filters (yorequestfilter.h) bound to the request.
#pragma once

#include "bkroot.h"

#include "yonametable.h"

#include "kit/types.h"

#include <vector>

class W3dNode;
class YoRequestFilterAbstract;
class YoScenaricMark;
class YoScenaricMarkSectorIndex;

class YoRequestAbstract : public BkRoot {
    BK_DECLARE_CLASS(YoRequestAbstract)
public:
    // Stores both (a reference to the filter) and binds the filter tree.
    YoRequestAbstract(const BkString& name, YoRequestFilterAbstract* filter);
    ~YoRequestAbstract() override;

    // Appends the accepted marks to `result` (which takes no references).
    virtual void Evaluate(std::vector<YoScenaricMark*>& result, BkInt32 limit) = 0;

    const BkString& GetRequestName() const { return m_requestName; }
    YoRequestFilterAbstract* GetFilter() const { return m_filter; }

private:
    BkString m_requestName;
    YoRequestFilterAbstract* m_filter;  // counted
};

class YoScenaricMarkRequestDistanceIn : public YoRequestAbstract {
    BK_DECLARE_CLASS(YoScenaricMarkRequestDistanceIn)
public:
    YoScenaricMarkRequestDistanceIn(const BkString& name, YoRequestFilterAbstract* filter,
                                    YoScenaricMarkSectorIndex* index);
    ~YoScenaricMarkRequestDistanceIn() override;

    // The marks of the kind filed in the sectors the sphere (centre, radius)
    // meets, sector by sector in the kit's order, each sector's in filing
    // order. `limit` counts the marks examined, accepted or not, and is
    // compared for equality: -1 examines them all. Nothing without a level.
    void Evaluate(std::vector<YoScenaricMark*>& result, BkInt32 limit) override;

    void SetCentre(const kit::V3d& centre) { m_centre = centre; }
    void SetRadius(BkReal radius) { m_radius = radius; }
    void SetKind(const BkString& kind) { m_kind = kind; }
    const kit::V3d& GetCentre() const { return m_centre; }
    BkReal GetRadius() const { return m_radius; }
    const BkString& GetKind() const { return m_kind; }
    YoScenaricMarkSectorIndex* GetIndex() const { return m_index; }

private:
    YoScenaricMarkSectorIndex* m_index;  // counted
    kit::V3d m_centre;
    BkReal m_radius = 0.0f;
    BkString m_kind;
};

// A request with an observer: the scene node of the actor that asks, for the
// visible and front filters.
class GrMarkRequestAll : public YoScenaricMarkRequestDistanceIn {
    BK_DECLARE_CLASS(GrMarkRequestAll)
public:
    using YoScenaricMarkRequestDistanceIn::YoScenaricMarkRequestDistanceIn;
    ~GrMarkRequestAll() override;

    // Takes a reference to the node (or null) and releases the previous one.
    virtual void SetObserver(W3dNode* node);
    W3dNode* GetObserver() const { return m_observer; }

private:
    W3dNode* m_observer = nullptr;  // counted
};

// The requests of a scenario manager by request name (the first stored under
// a name stays); destroying the set releases them.
class YoScenaricRequestSet : public BkRoot {
public:
    // Stores the request with a reference; 0 when the name is taken.
    BkInt32 Add(YoRequestAbstract* request);
    YoRequestAbstract* Find(const BkString& name) const { return m_requests.Find(name); }

private:
    YoNameTable<YoRequestAbstract> m_requests;
};
