// Reading and writing the records of the scenario files: chunks entered by
// ID, matrix records, and typed records (a type ID naming the class of a new
// object, then the body that the object's Load reads).
#pragma once

#include "bktypes.h"

#include <functional>

namespace kit {
struct Matrix;
}
class BkClassRecord;
class BkRoot;
class BkStream;

// Finds and enters the chunk (ID, minor, version) among the siblings that
// follow; true when entered (a found chunk may count 0 elements), with its
// element count in `elements`.
bool YoEnterChunk(BkStream* stream, BkUInt32 chunkId, BkUInt32 minorId, BkUInt32 version,
                  BkUInt32* elements = nullptr);

// The 12-real matrix record (right, up, at, position) into a kit matrix,
// whose flags are brought up to date; 0 when cut short (the matrix unchanged).
BkInt32 YoReadMatrix(BkStream* stream, kit::Matrix& matrix);
BkInt32 YoWriteMatrix(BkStream* stream, const kit::Matrix& matrix);

// Reads up to `count` records of the entered chunk, fewer when its bytes end
// first. Each record's type ID makes a new object through the resource
// manager, whose Load reads the record's body. An object of a class other than
// `expected` (or a kind of it) is read and dropped, so the records after it
// read right; so is a type ID that names a resource with a file, whose body is
// read by a bare object of its type instead of loading the file. A type ID
// without a factory is skipped with no body (records carry no length, so the
// records after it are read from a wrong place and normally dropped too). A
// loaded object goes to `store`, which takes it (its count is 0). Reading
// stops at a record cut short or running past the chunk's end, and at records
// nested deeper than any file holds (a path's marks are records).
void YoReadRecords(BkStream* stream, BkUInt32 count, const BkClassRecord* expected,
                   const std::function<void(BkRoot*)>& store);

// A record: "_" + the object's type tag, then the body `writeBody` writes.
// A body whose values cannot place anything (a real that is not finite) was
// read whole but is refused: the object is marked not loaded, so the record
// reader drops it and reads on. Prints "<class> <name>: a value is not finite:
// record skipped".
void YoRefuseBody(BkRoot* object, const BkString& name);
// True when every real of the matrix record is finite.
bool YoMatrixFinite(const kit::Matrix& matrix);

BkInt32 YoWriteRecord(BkStream* stream, const BkRoot* object, const std::function<BkInt32()>& writeBody);
