/*
 * Decides mark by mark what belongs to a request's answer, using leaf tests joined into trees by
 * combinations and negations. Binding passes the request down the tree, and the leaves that need a
 * radius or an observer read it from that request at each Accept, so later changes to the request
 * take effect without binding again. Each parent counts its children, but the pointer to the
 * request is uncounted and must be cleared before the request goes.
 */
#include "yorequestfilter.h"

#include "bklink.h"
#include "bkvector.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "yorequest.h"
#include "yoscenaricmark.h"

#include "kit/frame.h"

BK_LINK_HOOK(yorequestfilter)

BK_IMPLEMENT_CLASS(YoRequestFilterAbstract, BkRoot)
BK_IMPLEMENT_CLASS(YoScenaricMarkFilterDistanceIn, YoRequestFilterAbstract)
BK_IMPLEMENT_CLASS(YoScenaricMarkFilterSemaphore, YoRequestFilterAbstract)
BK_IMPLEMENT_CLASS(GrMarkFilterVisible, YoRequestFilterAbstract)
BK_IMPLEMENT_CLASS(GrMarkFilterFront, YoRequestFilterAbstract)

namespace {

// The observer of a bound request that has one in a scene, else null.
W3dNode* ObserverInScene(YoRequestAbstract* request)
{
    // Only a request of this class carries an observer. With any other bound request the visible
    // and front filters reject every mark.
    auto* all = BkCast<GrMarkRequestAll>(request);
    W3dNode* observer = all ? all->GetObserver() : nullptr;
    return observer && observer->GetScene() ? observer : nullptr;
}

}  // namespace

BkInt32 YoScenaricMarkFilterDistanceIn::Accept(YoScenaricMark* mark)
{
    auto* request = BkCast<YoScenaricMarkRequestDistanceIn>(m_request);
    if (!request || !mark)
        return 0;
    const BkReal r = request->GetRadius();
    // Sectors that touch the sphere can hold marks outside it, so the distance is tested here.
    // Squares avoid a root: with radius 5, a mark at offset (3, 4, 0) gives 25 > 25 and is
    // rejected.
    return r * r > BkDistanceSquared(request->GetCentre(), mark->GetPosition()) ? 1 : 0;
}

BkInt32 YoScenaricMarkFilterSemaphore::Accept(YoScenaricMark* mark)
{
    // A mark of another class fails the cast and is rejected, so this filter also selects by
    // class.
    auto* semaphore = BkCast<YoScenaricMarkSemaphore>(mark);
    return semaphore && !semaphore->IsLocked() ? 1 : 0;
}

BkInt32 GrMarkFilterVisible::Accept(YoScenaricMark* mark)
{
    W3dNode* observer = ObserverInScene(m_request);
    if (!observer || !mark)
        return 0;
    return W3dIsNodeVisibleFromPoint(observer->GetScene(), observer, mark->GetPosition(), nullptr) ? 1 : 0;
}

BkInt32 GrMarkFilterFront::Accept(YoScenaricMark* mark)
{
    W3dNode* observer = ObserverInScene(m_request);
    kit::Frame* frame = observer ? observer->GetFrame() : nullptr;
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;
    if (!world || !mark)
        return 0;
    kit::V3d position;
    observer->GetWorldPosition(&position);
    const kit::V3d p = mark->GetPosition();
    const kit::V3d d{p.x - position.x, p.y - position.y, p.z - position.z};
    const kit::V3d& a = world->at;
    // Only the sign of the dot product matters, so neither vector is normalised. With a facing of
    // (0, 0, 1), an offset of (3, 0, 2) gives 2 and passes, while (3, 0, 0) gives 0 and fails.
    return a.y * d.y + a.x * d.x + a.z * d.z > 0.0f ? 1 : 0;
}

YoRequestFilterCombination::YoRequestFilterCombination(YoRequestFilterAbstract* first,
                                                       YoRequestFilterAbstract* second, BkInt32 operation)
    : m_first(first), m_second(second), m_operation(operation)
{
    if (m_first)
        BkRefCounted::AddRef(m_first);
    if (m_second)
        BkRefCounted::AddRef(m_second);
}

YoRequestFilterCombination::~YoRequestFilterCombination()
{
    BkRefCounted::Release(m_first);
    BkRefCounted::Release(m_second);
}

void YoRequestFilterCombination::SetRequest(YoRequestAbstract* request)
{
    // Binding replaces the previous request throughout the tree, so a filter shared by two trees
    // answers for the one bound last.
    m_request = request;
    if (m_first)
        m_first->SetRequest(request);
    if (m_second)
        m_second->SetRequest(request);
}

void YoRequestFilterCombination::ClearRequest()
{
    m_request = nullptr;
    if (m_first)
        m_first->ClearRequest();
    if (m_second)
        m_second->ClearRequest();
}

BkInt32 YoRequestFilterCombination::Accept(YoScenaricMark* mark)
{
    // Reduces each answer to 0 or 1, so that equal and different compare truth rather than raw
    // values. A missing filter counts as 0, hence two missing filters are equal.
    auto ask = [mark](YoRequestFilterAbstract* f) { return f && f->Accept(mark) ? 1 : 0; };
    switch (m_operation) {
    case And:
        return ask(m_first) ? ask(m_second) : 0;
    case Or:
        return ask(m_first) ? 1 : ask(m_second);
    case Equal: {
        const BkInt32 a = ask(m_first);
        return a == ask(m_second) ? 1 : 0;
    }
    case Different: {
        const BkInt32 a = ask(m_first);
        return a != ask(m_second) ? 1 : 0;
    }
    default:
        return 0;
    }
}

YoRequestFilterNot::YoRequestFilterNot(YoRequestFilterAbstract* filter) : m_filter(filter)
{
    if (m_filter)
        BkRefCounted::AddRef(m_filter);
}

YoRequestFilterNot::~YoRequestFilterNot() { BkRefCounted::Release(m_filter); }

void YoRequestFilterNot::SetRequest(YoRequestAbstract* request)
{
    m_request = request;
    if (m_filter)
        m_filter->SetRequest(request);
}

void YoRequestFilterNot::ClearRequest()
{
    m_request = nullptr;
    if (m_filter)
        m_filter->ClearRequest();
}

// Turns every 0 into 1, including one that only means the test could not be made. Negating the
// semaphore filter thus accepts locked semaphores and also marks that are no semaphores; a missing
// filter accepts everything.
BkInt32 YoRequestFilterNot::Accept(YoScenaricMark* mark) { return m_filter && m_filter->Accept(mark) ? 0 : 1; }
