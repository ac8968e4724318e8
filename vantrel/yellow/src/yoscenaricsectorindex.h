// The sector mark index: marks filed by world sector, so that a request asks
// only the marks of one kind in the sectors its sphere touches. A kit plug-in
// (ID 0x123407) gives every world sector one counted pointer to its tables of
// marks by kind, one per index; an index fills its tables in a level's sectors
// from a scenario database and empties them when the level goes.
#pragma once

#include "bkroot.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace kit {
class WorldSector;
}
class W3dLevel;
class YoScenaricDataBase;
class YoScenaricMark;

// Plug-in ID of the sector mark tables.
constexpr BkUInt32 kYoSectorMarksPluginId = 0x123407;

// One sector's marks by kind (the class-record name of the mark), each list
// in filing order; every listed mark holds one reference of the table.
class YoScenaricSectorMarks : public BkRoot {
public:
    YoScenaricSectorMarks();
    ~YoScenaricSectorMarks() override;

    void Add(const BkString& kind, YoScenaricMark* mark);
    // The list of the kind, or null.
    const std::vector<YoScenaricMark*>* Find(const BkString& kind) const;

private:
    std::unordered_map<BkString, std::vector<YoScenaricMark*>> m_kinds;
};

class YoScenaricMarkSectorIndex : public BkRoot {
public:
    // Keeps both with references; files the marks when the level is given.
    YoScenaricMarkSectorIndex(YoScenaricDataBase* database, W3dLevel* level);
    ~YoScenaricMarkSectorIndex() override;

    // Empties the tables of the old level's sectors, then files the marks in
    // the new level's (the same level empties and refills them).
    void SetLevel(W3dLevel* level);
    W3dLevel* GetLevel() const { return m_level; }
    YoScenaricDataBase* GetDatabase() const { return m_database; }

private:
    // New tables in every sector, then each mark of the database in the
    // sector holding its position ("The mark %s is outside the world!").
    void Build();
    void ClearSectors();

    YoScenaricDataBase* m_database;  // counted
    W3dLevel* m_level = nullptr;     // counted
};

// The table an index filed in a world sector (null before its first filing,
// after it emptied the sector, or without the plug-in). Each index has its own
// table in every sector of its level.
YoScenaricSectorMarks* YoGetSectorMarks(kit::WorldSector* sector, const YoScenaricMarkSectorIndex* index);
// The renderer's start-up registration of the plug-in: 1 when the kit gave an
// offset. Tests that start the kit themselves call it before the kit opens.
BkInt32 YoRegisterSectorMarksPlugin();
