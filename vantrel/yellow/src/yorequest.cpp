/*
 * Answers a question about scenario marks by collecting the world sectors a sphere meets, walking
 * the marks of one kind filed there and keeping those the filter tree accepts. A request holds a
 * counted reference to its filter, which points back uncounted, so the request binds the tree when
 * built and unbinds it when destroyed. Centre, radius and kind must be set before Evaluate.
 */
#include "yorequest.h"

#include "bklink.h"
#include "w3dnode.h"
#include "w3dsectorqueries.h"
#include "yorequestfilter.h"
#include "yoscenaricsectorindex.h"

#include "kit/world.h"

BK_LINK_HOOK(yorequest)

BK_IMPLEMENT_CLASS(YoRequestAbstract, BkRoot)
BK_IMPLEMENT_CLASS(YoScenaricMarkRequestDistanceIn, YoRequestAbstract)
BK_IMPLEMENT_CLASS(GrMarkRequestAll, YoScenaricMarkRequestDistanceIn)

YoRequestAbstract::YoRequestAbstract(const BkString& name, YoRequestFilterAbstract* filter)
    : m_requestName(name), m_filter(filter)
{
    if (m_filter) {
        BkRefCounted::AddRef(m_filter);
        m_filter->SetRequest(this);
    }
}

YoRequestAbstract::~YoRequestAbstract()
{
    // Other references may keep the filter alive after the request, so its back pointers are
    // cleared before the release.
    if (m_filter) {
        m_filter->ClearRequest();
        BkRefCounted::Release(m_filter);
    }
}

YoScenaricMarkRequestDistanceIn::YoScenaricMarkRequestDistanceIn(const BkString& name,
                                                                 YoRequestFilterAbstract* filter,
                                                                 YoScenaricMarkSectorIndex* index)
    : YoRequestAbstract(name, filter), m_index(index)
{
    if (m_index)
        BkRefCounted::AddRef(m_index);
}

YoScenaricMarkRequestDistanceIn::~YoScenaricMarkRequestDistanceIn() { BkRefCounted::Release(m_index); }

void YoScenaricMarkRequestDistanceIn::Evaluate(std::vector<YoScenaricMark*>& result, BkInt32 limit)
{
    std::vector<kit::WorldSector*> sectors;
    if (m_index && m_index->GetLevel())
        W3dCollectSectorsInSphere(&sectors, m_index->GetLevel(), kit::Sphere{m_centre, m_radius});
    YoRequestFilterAbstract* filter = GetFilter();
    BkInt32 examined = 0;
    for (kit::WorldSector* sector : sectors) {
        // With limit 3 and sectors of 2 and 4 marks, the inner loop stops after one mark of the
        // second sector and this test ends the walk. A limit of 0 examines none.
        if (examined == limit)
            break;
        YoScenaricSectorMarks* table = YoGetSectorMarks(sector, m_index);
        const std::vector<YoScenaricMark*>* marks = table ? table->Find(m_kind) : nullptr;
        if (!marks)
            continue;
        for (YoScenaricMark* mark : *marks) {
            if (examined == limit)
                break;
            // Without a filter no mark is accepted, yet each still counts towards the limit.
            if (filter && filter->Accept(mark))
                result.push_back(mark);
            ++examined;
        }
    }
}

GrMarkRequestAll::~GrMarkRequestAll() { BkRefCounted::Release(m_observer); }

void GrMarkRequestAll::SetObserver(W3dNode* node)
{
    // Referencing the new node before releasing the old one keeps a node alive when it is set
    // again.
    if (node)
        BkRefCounted::AddRef(node);
    W3dNode* old = m_observer;
    m_observer = node;
    BkRefCounted::Release(old);
}

BkInt32 YoScenaricRequestSet::Add(YoRequestAbstract* request)
{
    return request && m_requests.Add(request->GetRequestName(), request) ? 1 : 0;
}
