// The scenario database of a level: three name tables, of marks, paths and
// boxes. YoScenaricDataBase ("YODATABASE", chunk 0x1040) reads its marks from
// one sub-chunk; GrScenaricDataBase ("SCDATABASE", chunk 0x1540) from seven
// (minors 5 to 10, then 1). The layout is in docs/scenario.md.
#pragma once

#include "bkroot.h"
#include "yonametable.h"

#include <vector>

class YoScenaricBox;
class YoScenaricMark;
class YoScenaricPath;

class YoScenaricDataBase : public BkRoot {
    BK_DECLARE_CLASS(YoScenaricDataBase)
public:
    YoScenaricDataBase();
    ~YoScenaricDataBase() override;

    // The copy shares the elements (each table takes its own references).
    BkInt32 CloneInto(BkRoot* target) override;
    // 1 when the outer chunk was found, else 0.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // Writes the layout LoadResource reads; 1 when everything was written.
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override { return "YODATABASE"; }

    YoScenaricMark* FindMark(const BkString& name) const { return m_marks.Find(name); }
    YoScenaricPath* FindPath(const BkString& name) const { return m_paths.Find(name); }
    YoScenaricBox* FindBox(const BkString& name) const { return m_boxes.Find(name); }

    // Stores the element under its scenario name with a reference; 0 (the
    // table unchanged) when the name is already there.
    BkInt32 AddMark(YoScenaricMark* mark);
    BkInt32 AddPath(YoScenaricPath* path);
    BkInt32 AddBox(YoScenaricBox* box);

    const YoNameTable<YoScenaricMark>& GetMarks() const { return m_marks; }
    const YoNameTable<YoScenaricPath>& GetPaths() const { return m_paths; }
    const YoNameTable<YoScenaricBox>& GetBoxes() const { return m_boxes; }

protected:
    // The chunk ID of the file, the minors of the mark sub-chunks in file
    // order, and the minor a mark is written into.
    virtual BkUInt32 ChunkId() const;
    virtual std::vector<BkUInt32> MarkMinors() const;
    virtual BkUInt32 MarkMinorOf(const YoScenaricMark* mark) const;

private:
    YoNameTable<YoScenaricMark> m_marks;
    YoNameTable<YoScenaricPath> m_paths;
    YoNameTable<YoScenaricBox> m_boxes;
};

class GrScenaricDataBase : public YoScenaricDataBase {
    BK_DECLARE_CLASS(GrScenaricDataBase)
public:
    BkString GetTypeTag() const override { return "SCDATABASE"; }

protected:
    BkUInt32 ChunkId() const override;
    std::vector<BkUInt32> MarkMinors() const override;
    // The six reservable kinds in 5 to 10 (attack, defense, retreat, home
    // base, alarm, ambush), every other mark in 1.
    BkUInt32 MarkMinorOf(const YoScenaricMark* mark) const override;
};
