/*
 * Reads a dialog from a stream into a speaker table and a list of lines, then hands the lines out
 * one at a time through a cursor. Loading comes first, since stepping and speaker lookups work on
 * what it stored. Each stored line owns one reference to its monolog, which is given back when the
 * dialog is cleared or destroyed. Cloning builds separate monolog objects, so two dialogs can be
 * stepped independently.
 */
#include "grdialogresource.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkref.h"
#include "bkstream.h"
#include "rdmonologdata.h"
#include "resourcemanager.h"

#include <cstdio>

BK_LINK_HOOK(grdialogresource)
BK_REGISTER_CLASS_ID(GrDialogResource, BkClassId::GrDialogResource)
BK_REGISTER_RESOURCE_TYPE(GrDialogResource, "DLG")

GrDialogResource::~GrDialogResource() { Clear(); }

void GrDialogResource::Clear()
{
    // Line has no destructor, so emptying the vector alone would leak the reference each entry
    // holds.
    for (Line& line : m_lines)
        BkRefCounted::Release(line.monolog);
    m_lines.clear();
    m_speakers.clear();
    m_cursor = 0;
    m_started = 0;
}

BkInt32 GrDialogResource::LoadResource(BkStream* stream, const char* resourceId)
{
    const char* id = resourceId ? resourceId : "";
    BkUInt32 flag = 0, lineCount = 0;
    if (!stream || !stream->ReadInt32(m_option) || !stream->ReadUInt32(flag) ||
        !stream->ReadUInt8(m_speakerCount)) {
        std::printf("GrDialogResource : %s ends in its header\n", id);
        return 0;
    }
    // Any nonzero word in the stream becomes 1, so GetFlag answers only 0 or 1.
    m_flag = flag != 0 ? 1 : 0;
    for (BkUInt32 k = 0; k < m_speakerCount; ++k) {
        std::pair<BkString, BkString> names;
        if (!BkStreamReadString(stream, names.first) || !BkStreamReadString(stream, names.second)) {
            std::printf("GrDialogResource : %s ends in speaker %u\n", id, k);
            return 0;
        }
        m_speakers[BkUInt8(k)] = names;
    }
    if (!stream->ReadUInt32(lineCount)) {
        std::printf("GrDialogResource : %s ends before its line count\n", id);
        return 0;
    }
    // Lines are read one by one (no room reserved for the count): a count
    // beyond the data fails at its end.
    for (BkUInt32 i = 0; i < lineCount; ++i) {
        Line line;
        if (!stream->ReadUInt8(line.speaker)) {
            std::printf("GrDialogResource : %s ends at line %u of %u\n", id, i, lineCount);
            return 0;
        }
        auto* monolog = new RdMonologData(stream);
        // This reference is the one the stored line will own; a path that does not store the
        // monolog has to release it.
        BkRefCounted::AddRef(monolog);
        if (!monolog->Valid()) {
            BkRefCounted::Release(monolog);
            std::printf("GrDialogResource : %s has a malformed monolog at line %u\n", id, i);
            return 0;
        }
        // A line of a speaker the dialog does not have would be handed to a
        // member the dialog skill cannot name: it is read past and left out.
        if (line.speaker >= m_speakerCount) {
            std::printf("GrDialogResource : %s line %u names speaker %u of %u: refused\n", id, i, line.speaker,
                        m_speakerCount);
            BkRefCounted::Release(monolog);
            continue;
        }
        // The index was checked against the speaker count, so this lookup finds an entry read
        // above and never inserts an empty one.
        monolog->SetBlinkAnim(m_speakers[line.speaker].first);
        line.monolog = monolog;
        m_lines.push_back(line);
    }
    m_cursor = 0;
    m_started = 0;
    return 1;
}

BkInt32 GrDialogResource::CloneInto(BkRoot* target)
{
    auto* copy = dynamic_cast<GrDialogResource*>(target);
    if (!copy)
        return 0;
    // Without this exit, Clear below would empty the source before its lines were copied.
    if (copy == this)
        return 1;
    // Besides dropping the target's old lines, this rewinds its cursor, so the copy starts at its
    // first line wherever this dialog stands.
    copy->Clear();
    copy->m_speakers = m_speakers;
    copy->m_speakerCount = m_speakerCount;
    copy->m_option = m_option;
    copy->m_flag = m_flag;
    for (const Line& line : m_lines) {
        auto* monolog = new RdMonologData(*line.monolog);
        BkRefCounted::AddRef(monolog);
        copy->m_lines.push_back({line.speaker, monolog});
    }
    return 1;
}

BkInt32 GrDialogResource::NextLine(BkUInt8& speaker, RdMonologData*& monolog)
{
    // With two lines, the calls give index 0, then 1, then move the cursor to 2 and answer 0;
    // later calls stop here, so the cursor never runs further. The monolog is handed out without
    // an added reference: the dialog still owns it.
    if (m_cursor >= m_lines.size())
        return 0;
    if (m_started) {
        if (++m_cursor >= m_lines.size())
            return 0;
    } else {
        m_started = 1;
    }
    speaker = m_lines[m_cursor].speaker;
    monolog = m_lines[m_cursor].monolog;
    return 1;
}

BkString GrDialogResource::GetSpeakerAnim(BkUInt8 speaker) const
{
    // Uses find because operator[] would insert an entry for an unknown index, which a const
    // method cannot do.
    auto it = m_speakers.find(speaker);
    return it == m_speakers.end() ? BkString() : it->second.second;
}
