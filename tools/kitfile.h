// A kit stream written into a set of files (fileset.h): the stream's writes
// and its close are all checked before the file counts as written.
#pragma once

#include "fileset.h"

#include "kit/stream.h"

#include <functional>
#include <string>

namespace fileset {

inline bool AddKitStream(FileSet* files, const std::string& path, const std::function<bool(kit::Stream*)>& write)
{
    return files->AddWritten(path, [&](const std::string& temp) {
        auto stream = kit::Stream::OpenFile(temp.c_str(), kit::StreamAccess::Write);
        if (!stream)
            return false;
        const bool written = write(stream.get());
        return stream->Close() && written;
    });
}

}  // namespace fileset
