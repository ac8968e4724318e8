/*
 * Moves whole files between the kit's file interface and memory. Reading grows the buffer one 64
 * KiB step at a time until a step comes back short, and leaves it empty whenever the result is
 * false.
 */
#include "kit/filebytes.h"

#include "kit/engine.h"
#include "kit/kitio.h"

namespace kit {

bool ReadFileBytes(const char* path, const char* mode, size_t limit, ByteBuffer* out, bool quietMissing)
{
    out->clear();
    void* f = path && *path ? Files().open(path, mode) : nullptr;
    if (!f) {
        if (!quietMissing)
            ReportError("cannot open \"%s\"", path ? path : "");
        return false;
    }
    constexpr size_t kStep = 64 * 1024;
    bool ok = true;
    for (;;) {
        size_t at = out->size();
        // Tested before growing, so the buffer never exceeds the limit by more than one step.
        if (at > limit) {
            ReportError("\"%s\" is longer than %zu bytes", path, limit);
            ok = false;
            break;
        }
        out->resize(at + kStep);
        size_t n = Files().read(out->data() + at, 1, kStep, f);
        out->resize(at + n);
        if (n < kStep)
            break;
    }
    // Catches an excess in the last, short step: 300 bytes against a limit of 100 leave the loop
    // at once.
    if (ok && out->size() > limit) {
        ReportError("\"%s\" is longer than %zu bytes", path, limit);
        ok = false;
    }
    Files().close(f);
    if (!ok)
        out->clear();
    return ok;
}

bool WriteFileBytes(const char* path, const void* data, size_t size)
{
    void* f = path && *path ? Files().open(path, "wb") : nullptr;
    if (!f) {
        ReportError("cannot open \"%s\" for writing", path ? path : "");
        return false;
    }
    bool ok = Files().write(data, 1, size, f) == size;
    // The call stands before "&& ok" so that it runs even after a failed write.
    ok = Files().flush(f) == 0 && ok;
    ok = Files().close(f) == 0 && ok;
    if (!ok)
        ReportError("cannot write \"%s\"", path);
    return ok;
}

}  // namespace kit
