/*
 * Writes, checks and reads the stored form of inventory records. The writer and the private record
 * reader go through the fields in the same order, with ammunition present only for a shooting
 * weapon, so a change to one needs the same change in the other. The list reader reads and checks
 * record by record, and a failure once reading has begun goes through one refusal path that
 * empties the results and rewinds the device. The check carries a running object total from one
 * record to the next.
 */
#include "grinventoryrecord.h"

#include "bklink.h"
#include "bkstorage.h"
#include "bkstream.h"
#include "grinventoryitem.h"

#include <cstdio>

BK_LINK_HOOK(grinventoryrecord)

namespace {

// Both numbers are always passed; a format that uses one ignores the other. Text beyond 159
// characters is cut off.
BkString Describe(const char* format, BkInt32 a, BkInt32 b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Reads one record; "" when it was read whole, else what is wrong.
BkString ReadRecord(BkStorageBase* storage, BkInt32 index, GrInventoryRecord& r)
{
    if (!storage->ReadString(r.name) || !storage->ReadInt32(&r.count) || !storage->ReadInt32(&r.kind))
        return Describe("record %d ends early", index);
    // The kind has to be read by now, as it decides whether this field exists. An unknown kind is
    // read as if it had none and is refused by the check afterwards.
    if (r.kind == GrInventoryShootingWeapon && !storage->ReadInt32(&r.ammunition))
        return Describe("record %d ends early", index);
    if (!storage->ReadString(r.scriptClass) || !storage->ReadString(r.className) ||
        !storage->ReadInt32(&r.family) || !storage->ReadString(r.nodeName))
        return Describe("record %d ends early", index);
    return BkString();
}

}  // namespace

BkString GrCheckInventoryRecord(const GrInventoryRecord& r, BkInt32 index, BkInt32& objects)
{
    if (r.count < 0 || r.count > kGrInventoryMaxObjectsPerRecord)
        return Describe("record %d holds %d objects", index, r.count);
    // A text is written up to its NUL: one inside would be read back split.
    for (const BkString* text : {&r.name, &r.scriptClass, &r.className, &r.nodeName})
        if (text->find('\0') != BkString::npos)
            return Describe("record %d has a text with a NUL byte inside", index);
    switch (r.kind) {
    case GrInventoryPlainObject:
    case GrInventoryShootingWeapon:
        // A held object needs a count of at least 1 and a class name; its script class and node
        // name may be empty.
        if (r.count == 0 || r.className.empty())
            return Describe("record %d describes an object it does not hold", index);
        break;
    case GrInventoryNoObject:
        if (r.count != 0)
            return Describe("record %d counts %d objects after saying it has none", index, r.count);
        if (!r.scriptClass.empty() || !r.className.empty() || r.family != 0 || !r.nodeName.empty())
            return Describe("record %d describes an object after saying it has none", index);
        break;
    default:
        return Describe("record %d has the unknown object kind %d", index, r.kind);
    }
    if (r.family < 0)
        return Describe("record %d has the family %d", index, r.family);
    if (r.kind == GrInventoryShootingWeapon && r.ammunition < 0)
        return Describe("record %d has the ammunition %d", index, r.ammunition);
    // Every object becomes an actor: the whole inventory is held to a bound
    // of its own.
    objects += r.count;
    // The total already includes this record. After 31 records of 32 objects it is 992; another 32
    // make 1024, which is refused.
    if (objects > kGrInventoryMaxObjects)
        return Describe("the records hold more than %d objects", kGrInventoryMaxObjects);
    return BkString();
}

BkInt32 GrWriteInventoryRecord(BkStorageBase* storage, const GrInventoryRecord& r)
{
    // A failed write is not undone: the fields before it stay in the storage and the caller only
    // gets 0.
    if (!storage || !storage->WriteString(r.name) || !storage->WriteInt32(&r.count) || !storage->WriteInt32(&r.kind))
        return 0;
    if (r.kind == GrInventoryShootingWeapon && !storage->WriteInt32(&r.ammunition))
        return 0;
    return storage->WriteString(r.scriptClass) && storage->WriteString(r.className) &&
                   storage->WriteInt32(&r.family) && storage->WriteString(r.nodeName)
               ? 1
               : 0;
}

BkInt32 GrReadInventoryRecords(BkStorageBase* storage, std::vector<GrInventoryRecord>& records, BkString& error,
                               std::vector<BkString>* leading)
{
    records.clear();
    if (leading)
        leading->clear();
    error.clear();
    BkStream* stream = storage ? storage->GetStream() : nullptr;
    // Returns directly and not through the refusal path, since there is no start position to go
    // back to yet.
    if (!stream || storage->GetMode() != BkStorageBase::kReading) {
        error = "the storage is not being read";
        return 0;
    }
    BkStreamDevice* device = stream->GetDevice();
    // Taken before the entry count is read, so a refusal rewinds over the count as well.
    const BkInt64 start = device->Tell();
    auto refuse = [&](BkString what) {
        error = std::move(what);
        records.clear();
        if (leading)
            leading->clear();
        device->Seek(start, SEEK_SET);
        return BkInt32(0);
    };
    BkInt32 count = 0;
    if (!storage->ReadInt32(&count))
        return refuse("the inventory ends before its entry count");
    const BkInt64 left = device->Length() - device->Tell();
    // A leading text takes at least its terminating byte.
    const BkInt64 smallest = kGrInventoryMinRecordBytes + (leading ? 1 : 0);
    // Tested before memory is reserved, so a damaged count cannot ask for a huge allocation. With
    // 100 bytes left, 6 records of 16 bytes fit and 7 do not; with leading texts the minimum is 17
    // and only 5 fit. The product is 64-bit and cannot overflow.
    if (count < 0 || BkInt64(count) * smallest > left)
        return refuse(Describe("the entry count %d does not fit the %d bytes left", count,
                               BkInt32(left < 0x7FFFFFFF ? left : 0x7FFFFFFF)));
    records.reserve(size_t(count));
    // One total for the whole list, handed to each check in turn.
    BkInt32 objects = 0;
    for (BkInt32 i = 0; i < count; ++i) {
        GrInventoryRecord record;
        BkString text;
        if (leading && !storage->ReadString(text))
            return refuse(Describe("record %d ends early", i));
        BkString wrong = ReadRecord(storage, i, record);
        if (wrong.empty())
            wrong = GrCheckInventoryRecord(record, i, objects);
        if (!wrong.empty())
            return refuse(std::move(wrong));
        records.push_back(std::move(record));
        // Pushed together with the record, so both lists share the same indexes.
        if (leading)
            leading->push_back(std::move(text));
    }
    return 1;
}
