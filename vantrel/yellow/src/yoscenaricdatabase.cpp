/*
 * Holds a scenario's marks, paths and boxes in tables by name and moves them to and from a chunked
 * stream. One outer chunk encloses a sub-chunk for each group of marks, then one for paths and one
 * for boxes, all under the same chunk ID and told apart by their minor numbers. Loading and saving
 * are shared by both database classes, which differ in the chunk ID and in how marks are grouped.
 * The two directions must keep the same order of sub-chunks.
 */
#include "yoscenaricdatabase.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"
#include "yorecords.h"
#include "yoscenaricbox.h"
#include "yoscenaricmark.h"
#include "yoscenaricpath.h"

BK_LINK_HOOK(yoscenaricdatabase)

BK_IMPLEMENT_CLASS(YoScenaricDataBase, BkRoot)
BK_IMPLEMENT_CLASS(GrScenaricDataBase, YoScenaricDataBase)
BK_REGISTER_CLASS_ID(YoScenaricDataBase, BkClassId::YoScenaricDataBase)
BK_REGISTER_CLASS_ID(GrScenaricDataBase, BkClassId::GrScenaricDataBase)
BK_REGISTER_RESOURCE_TYPE(YoScenaricDataBase, "YODATABASE")
BK_REGISTER_RESOURCE_TYPE(GrScenaricDataBase, "SCDATABASE")

namespace {
// Paths and boxes share the chunk ID with the marks, so these numbers must differ from every
// number in MarkMinors.
constexpr BkUInt32 kPathMinor = 2;
constexpr BkUInt32 kBoxMinor = 3;
}  // namespace

YoScenaricDataBase::YoScenaricDataBase() = default;

YoScenaricDataBase::~YoScenaricDataBase()
{
    // Paths release their own marks.
    m_boxes.Clear();
    m_paths.Clear();
    m_marks.Clear();
}

BkUInt32 YoScenaricDataBase::ChunkId() const { return BkClassId::YoScenaricDataBase; }
std::vector<BkUInt32> YoScenaricDataBase::MarkMinors() const { return {1}; }
BkUInt32 YoScenaricDataBase::MarkMinorOf(const YoScenaricMark*) const { return 1; }

BkUInt32 GrScenaricDataBase::ChunkId() const { return BkClassId::GrScenaricDataBase; }
// This order is the file order, and it must list every number MarkMinorOf can return, or marks of
// that group would not be saved. The general group 1 comes last, so on load a mark of a special
// group wins a name shared with it.
std::vector<BkUInt32> GrScenaricDataBase::MarkMinors() const { return {5, 6, 7, 8, 9, 10, 1}; }

BkUInt32 GrScenaricDataBase::MarkMinorOf(const YoScenaricMark* mark) const
{
    const BkClassRecord* kinds[] = {&AttackMark::s_classRecord,   &DefenseMark::s_classRecord,
                                    &RetreatMark::s_classRecord,  &HomeBaseMark::s_classRecord,
                                    &AlarmMark::s_classRecord,    &AmbushMark::s_classRecord};
    // The position in the list gives the number: a RetreatMark stands at index 2 and goes to 7.
    // Derived classes match too, and a mark of none of these kinds falls back to 1.
    for (BkUInt32 i = 0; i < 6; ++i)
        if (BkRoot::IsKindOf(mark, kinds[i]))
            return 5 + i;
    return 1;
}

BkInt32 YoScenaricDataBase::AddMark(YoScenaricMark* mark)
{
    // The table keeps its own copy of the name, so renaming a mark later does not change the key
    // it is found by. On 0 no reference was taken, and the caller still has to deal with the
    // object.
    return mark && m_marks.Add(mark->GetScenarioName(), mark) ? 1 : 0;
}

BkInt32 YoScenaricDataBase::AddPath(YoScenaricPath* path)
{
    return path && m_paths.Add(path->GetScenarioName(), path) ? 1 : 0;
}

BkInt32 YoScenaricDataBase::AddBox(YoScenaricBox* box) { return box && m_boxes.Add(box->GetScenarioName(), box) ? 1 : 0; }

BkInt32 YoScenaricDataBase::CloneInto(BkRoot* target)
{
    auto* copy = BkCast<YoScenaricDataBase>(target);
    // Comparing type tags keeps a plain database from being copied into a derived one, or the
    // reverse, even though the cast accepts both.
    if (!copy || copy->GetTypeTag() != GetTypeTag())
        return 0;
    // The copy shares the objects and only adds references, so a change to a mark shows in both
    // databases. Names already in the target keep their own object.
    for (const auto& [name, mark] : m_marks.Entries())
        copy->m_marks.Add(name, mark);
    for (const auto& [name, path] : m_paths.Entries())
        copy->m_paths.Add(name, path);
    for (const auto& [name, box] : m_boxes.Entries())
        copy->m_boxes.Add(name, box);
    return 1;
}

BkInt32 YoScenaricDataBase::LoadResource(BkStream* stream, const char*)
{
    const BkUInt32 id = ChunkId();
    if (!YoEnterChunk(stream, id, 0, 0))
        return 0;
    // Each sub-chunk is searched from the end of the one before: they must
    // stand in the file in this order.
    auto readSubChunk = [&](BkUInt32 minor, const BkClassRecord* kind, auto store) {
        BkUInt32 count = 0;
        // A sub-chunk that is not found is passed over without leaving anything, since LeaveChunk
        // must match a successful entry.
        if (!YoEnterChunk(stream, id, minor, 0, &count))
            return;
        // The reader drops objects that are not of the given kind, which is what allows the static
        // casts in the store callbacks below.
        YoReadRecords(stream, count, kind, [&](BkRoot* object) {
            if (!store(object))
                YoDropIfUnheld(object);  // a name already present: the first stays
        });
        stream->LeaveChunk();
    };
    for (BkUInt32 minor : MarkMinors())
        readSubChunk(minor, &YoScenaricMark::s_classRecord,
                     [this](BkRoot* o) { return AddMark(static_cast<YoScenaricMark*>(o)); });
    readSubChunk(kPathMinor, &YoScenaricPath::s_classRecord,
                 [this](BkRoot* o) { return AddPath(static_cast<YoScenaricPath*>(o)); });
    readSubChunk(kBoxMinor, &YoScenaricBox::s_classRecord,
                 [this](BkRoot* o) { return AddBox(static_cast<YoScenaricBox*>(o)); });
    // The result tells only that the outer chunk was found: absent sub-chunks or records cut short
    // still give 1, with whatever was stored until then.
    stream->LeaveChunk();
    return 1;
}

BkInt32 YoScenaricDataBase::SaveResource(BkStream* stream)
{
    if (!stream)
        return 0;
    const BkUInt32 id = ChunkId();
    BkInt32 ok = 1;
    stream->OpenChunk(BkInt32(id), 0, 0, 0);
    for (BkUInt32 minor : MarkMinors()) {
        std::vector<YoScenaricMark*> marks;
        // Marks keep their stored order within a group, but a reload orders the whole table by
        // group. An empty group still gets its sub-chunk, with a count of 0.
        for (const auto& entry : m_marks.Entries())
            if (MarkMinorOf(entry.second) == minor)
                marks.push_back(entry.second);
        stream->OpenChunk(BkInt32(id), minor, 0, BkUInt32(marks.size()));
        // The call runs whatever ok holds, so a failed record does not end the loop and every
        // opened chunk is closed. One failure leaves the result 0.
        for (YoScenaricMark* mark : marks)
            ok &= YoWriteRecord(stream, mark, [&] { return mark->Save(stream); });
        stream->CloseChunk();
    }
    // The count must equal the number of records written, because the reader uses it to know how
    // many to expect.
    stream->OpenChunk(BkInt32(id), kPathMinor, 0, BkUInt32(m_paths.Size()));
    for (const auto& entry : m_paths.Entries())
        ok &= YoWriteRecord(stream, entry.second, [&] { return entry.second->Save(stream); });
    stream->CloseChunk();
    stream->OpenChunk(BkInt32(id), kBoxMinor, 0, BkUInt32(m_boxes.Size()));
    for (const auto& entry : m_boxes.Entries())
        ok &= YoWriteRecord(stream, entry.second, [&] { return entry.second->Save(stream); });
    stream->CloseChunk();
    stream->CloseChunk();
    return ok;
}
