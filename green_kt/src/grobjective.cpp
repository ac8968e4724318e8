/*
 * Loads objectives from a stream and keeps a list of them by name. An objective's name, title and
 * text sit in a body that its clones share. The list holds one counted reference per objective,
 * and completing one takes it out of the list. A shown flag keeps repeated show or hide calls from
 * running twice.
 */
#include "grobjective.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "grheldsnapshot.h"
#include "resourcemanager.h"

#include <algorithm>

BK_LINK_HOOK(grobjective)
BK_IMPLEMENT_CLASS(GrObjective, BkRoot)
BK_REGISTER_CLASS_ID(GrObjective, BkClassId::GrObjective)
BK_REGISTER_RESOURCE_TYPE(GrObjective, "OBJ")

GrObjective::GrObjective() : m_body(std::make_shared<Body>()) {}

GrObjective::~GrObjective() = default;

namespace {

// Appends bytes up to and including the first NUL or line feed, or to the
// end of the stream.
void AppendLine(BkStream* stream, BkString& out)
{
    char c;
    while (stream->ReadByte(c)) {
        // The terminator is kept in the text, so a line ends with its line feed or NUL unless the
        // stream ran out.
        out.push_back(c);
        if (c == '\0' || c == '\n')
            return;
    }
}

}  // namespace

BkInt32 GrObjective::LoadResource(BkStream* stream, const char* resourceId)
{
    m_body->name = resourceId ? resourceId : "";
    m_body->loaded = 1;
    if (stream) {
        // The order is the format: "Key", line feed, "Find it" gives the title "Key" with its line
        // feed and the text "Find it".
        AppendLine(stream, m_body->title);
        AppendLine(stream, m_body->text);
    }
    return 1;
}

BkInt32 GrObjective::CloneInto(BkRoot* target)
{
    GrObjective* objective = BkCast<GrObjective>(target);
    if (!objective)
        return 0;
    // Only the pointer is copied, so a later load through either object changes both.
    objective->m_body = m_body;
    return 1;
}

GrObjectiveList::~GrObjectiveList()
{
    std::vector<GrObjective*> objectives;
    // The list is emptied first, so anything a release sets off does not see objectives about to
    // go.
    objectives.swap(m_objectives);
    for (GrObjective* objective : objectives)
        BkRefCounted::Release(objective);
}

GrObjective* GrObjectiveList::Find(const BkString& name) const
{
    for (GrObjective* objective : m_objectives)
        if (objective->GetObjectiveName() == name)
            return objective;
    return nullptr;
}

BkInt32 GrObjectiveList::Add(GrObjective* objective)
{
    // Names are unique in the list; a refused objective gets no reference.
    if (!objective || Find(objective->GetObjectiveName()))
        return 0;
    BkRefCounted::AddRef(objective);
    m_objectives.push_back(objective);
    return 1;
}

void GrObjectiveList::Complete(const BkString& name)
{
    auto it = std::find_if(m_objectives.begin(), m_objectives.end(),
                           [&](GrObjective* o) { return o->GetObjectiveName() == name; });
    if (it == m_objectives.end())
        return;
    // Kept because erasing invalidates the iterator. The release comes last, as it may destroy the
    // objective.
    GrObjective* objective = *it;
    objective->SetState(GrObjective::kComplete);
    m_objectives.erase(it);
    BkRefCounted::Release(objective);
}

BkInt32 GrObjectiveList::IsComplete(const BkString& name)
{
    const GrObjective* objective = Find(name);
    return objective && objective->GetState() == GrObjective::kComplete ? 1 : 0;
}

void GrObjectiveList::MarkAllSeen()
{
    for (GrObjective* objective : m_objectives)
        if (objective->GetState() == GrObjective::kNew)
            objective->SetState(GrObjective::kSeen);
}

BkInt32 GrObjectiveList::HasNew() const
{
    for (const GrObjective* objective : m_objectives)
        if (objective->GetState() == GrObjective::kNew)
            return 1;
    return 0;
}


void GrObjectiveList::ShowAll()
{
    if (m_shown)
        return;
    // Set before the hooks run, so a hook that calls ShowAll again returns at once.
    m_shown = 1;
    // A screen's hook may complete or add objectives meanwhile: the
    // completed ones are not shown.
    GrForEachListed(m_objectives, [](GrObjective* objective) { objective->Show(); });
}

void GrObjectiveList::HideAll()
{
    if (!m_shown)
        return;
    // Cleared first for the same reason, and so that a later ShowAll runs again.
    m_shown = 0;
    GrForEachListed(m_objectives, [](GrObjective* objective) { objective->Hide(); });
}
