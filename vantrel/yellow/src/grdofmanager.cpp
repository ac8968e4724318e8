/*
 * Turns a chunk of placed parts into live ones while reading it. LoadResource takes the entries
 * one at a time, gives each to the spy as a mark and then, through CreateDof, to the level script,
 * and keeps none of them. The object therefore has no state after a load, and the loadDofs command
 * can delete it at once. Write puts out the fields in the order the loader reads them, so the two
 * must change together.
 */
#include "grdofmanager.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bkstream.h"
#include "grpython.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "yorecords.h"

#include <Python.h>

#include <cstdio>

BK_LINK_HOOK(grdofmanager)

BK_IMPLEMENT_CLASS(GrDofManager, BkRoot)
BK_REGISTER_CLASS_ID(GrDofManager, BkClassId::GrDofManager)
BK_REGISTER_RESOURCE_TYPE(GrDofManager, "GRDOFMANAGER")

namespace {
// The bytes of an entry at the least: two empty texts and the matrix record.
constexpr BkInt64 kEntryBytes = 2 + 12 * 4;
}  // namespace

BkInt32 GrDofManager::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!YoEnterChunk(stream, BkClassId::GrDofManager, 0, 0))
        return 0;
    BkInt32 count = 0;
    // The smallest possible size of the entries is checked before the loop trusts the count: 3
    // entries need at least 3 * 50 = 150 bytes left in the chunk. The product is 64-bit, so a huge
    // count cannot wrap round and pass. A refused count becomes 0 and the load still returns 1.
    if (!stream->ReadInt32(count) || count < 0 || BkInt64(count) * kEntryBytes > stream->ChunkBytesLeft()) {
        std::printf("GrDofManager : bad entry count in %s\n", resourceId ? resourceId : "");
        count = 0;
    }
    for (BkInt32 i = 0; i < count; ++i) {
        Entry entry;
        // An entry that runs past the chunk's end took bytes of what follows.
        if (!BkStreamReadString(stream, entry.name) || !BkStreamReadString(stream, entry.setup) ||
            !YoReadMatrix(stream, entry.matrix) || stream->GetDevice()->Tell() > stream->ChunkLimit()) {
            std::printf("GrDofManager : entry %d of %s cut short\n", int(i), resourceId ? resourceId : "");
            break;
        }
        if (!YoMatrixFinite(entry.matrix)) {
            std::printf("GrDofManager : entry %s of %s has a value that is not finite: skipped\n", entry.name.c_str(),
                        resourceId ? resourceId : "");
            // The whole entry has been read here, so the stream stands at the next one and the
            // loop can go on, unlike after a short read.
            continue;
        }
        // A mark of that name and placement joins the current scenario data
        // (nothing without a scenario manager).
        if (GrSpy* spy = GrSpy::GetInstance())
            spy->AddMark(entry.name.c_str(), reinterpret_cast<const float*>(&entry.matrix));
        if (entry.setup != "None")
            CreateDof(entry);
    }
    stream->LeaveChunk();
    return 1;
}

void GrDofManager::CreateDof(const Entry& entry)
{
    if (!GrPython::IsRunning()) {
        std::printf("GrDofManager : no script to create %s\n", entry.name.c_str());
        return;
    }
    // PyImport_AddModule lends its reference, so main is not released, while the attribute fetched
    // from it is a new reference that every path must drop.
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* function = main ? PyObject_GetAttrString(main, "CreateDof") : nullptr;
    if (!function || !PyCallable_Check(function)) {
        PyErr_Clear();
        Py_XDECREF(function);
        std::printf("GrDofManager : the level script has no CreateDof for %s\n", entry.name.c_str());
        return;
    }
    PyObject* tuple = Py_BuildValue("(sss)", entry.name.c_str(), entry.setup.c_str(), entry.name.c_str());
    PyObject* result = tuple ? SpyCallTimed(function, tuple) : nullptr;
    if (!tuple) {
        PyErr_Clear();  // a text that is not UTF-8
        std::printf("GrDofManager : the texts of %s cannot be given to the script\n", entry.name.c_str());
    }
    // The result is null when the tuple could not be built or the call failed, hence the X form.
    Py_XDECREF(result);
    Py_XDECREF(tuple);
    Py_DECREF(function);
}

BkInt32 GrDofManager::Write(BkStream* stream, const std::vector<Entry>& entries)
{
    if (!stream)
        return 0;
    // One failed write turns the result to 0 for good, but later entries are still attempted and
    // the chunk is still closed.
    BkInt32 ok = 1;
    stream->OpenChunk(BkInt32(BkClassId::GrDofManager), 0, 0, BkUInt32(entries.size()));
    ok &= stream->WriteInt32(BkInt32(entries.size()));
    for (const Entry& e : entries)
        ok &= BkStreamWriteString(stream, e.name) && BkStreamWriteString(stream, e.setup) &&
              YoWriteMatrix(stream, e.matrix);
    stream->CloseChunk();
    return ok;
}

// --- console commands of the DOF manager's source ----------------------------

BK_COMMAND(CmdLoadDofs, "loadDofs", "")
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* dofs = resources ? resources->GetLoadedResource("LEVEL07_GRDOFMANAGER") : nullptr;
    delete dofs;  // not kept
    return 1;
}

BK_COMMAND(CmdPyDir, "PyDir", "dir sous python")
{
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->RunScriptString("print(dir())");
    return 1;
}

BK_COMMAND(CmdPyExec, "pyexec", "pyexec {string}  ecex a python command.")
{
    BkString text;
    // Joining starts at 1, leaving out args[0]: the words x, = and 1 become "x = 1 " with a space
    // at the end.
    for (size_t i = 1; i < args.Count(); ++i)
        text += args[i] + " ";
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->RunScriptString(text.c_str());
    return 1;
}
