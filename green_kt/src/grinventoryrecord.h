// The inventory's save record, read back. GrInventory::Save writes the number
// of entries, then one record per entry:
//     name (text), count (int), kind (int: 0 object, 1 shooting weapon,
//     2 no object), ammunition (int, kind 1 only), script class name (text),
//     class record name (text), family (int), node name (text)
// (ints are 4 bytes little-endian, texts their bytes and a NUL; docs/formats.md).
// The reader takes all of it or nothing; the writer writes only what the
// reader takes (both hold the records to GrCheckInventoryRecord).
#pragma once

#include "bktypes.h"

#include <vector>

class BkStorageBase;

struct GrInventoryRecord {
    BkString name;
    BkInt32 count = 0;
    BkInt32 kind = 0;
    BkInt32 ammunition = 0;
    BkString scriptClass;
    BkString className;
    BkInt32 family = 0;
    BkString nodeName;
};

// The most objects one record may describe: each becomes an actor with a
// model of its own.
constexpr BkInt32 kGrInventoryMaxObjectsPerRecord = 32;
// The most objects all records of a list may describe.
constexpr BkInt32 kGrInventoryMaxObjects = 1000;
// The fewest bytes a record takes (three ints, four empty texts).
constexpr BkInt64 kGrInventoryMinRecordBytes = 16;

// Reads the entry count and the records from a storage in reading mode. On
// success 1 with the records; on a record that ends early or does not hold
// together, 0 with `error` saying which and the storage back where it was,
// so that nothing after it is lost. With `leading`, each record is read
// after one text that a derived item's Save writes in front of it (the game's
// equipment items write their icon there); the texts land in `leading`.
BkInt32 GrReadInventoryRecords(BkStorageBase* storage, std::vector<GrInventoryRecord>& records, BkString& error,
                               std::vector<BkString>* leading = nullptr);

// "" when the record (at `index` in its list) holds together, else what is
// wrong with it: more than kGrInventoryMaxObjectsPerRecord objects among
// others. `objects` counts the objects of the records checked so far, this
// one included: more than kGrInventoryMaxObjects in all is refused too.
BkString GrCheckInventoryRecord(const GrInventoryRecord& record, BkInt32 index, BkInt32& objects);

// Writes one record into a storage in writing mode; 1 when all of it was
// written. The caller checks it first.
BkInt32 GrWriteInventoryRecord(BkStorageBase* storage, const GrInventoryRecord& record);
