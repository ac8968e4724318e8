// Loads a code panel resource from a description made with the COD writer,
// its printed refusal swallowed (the resource keeps it in GetLoadError).
#pragma once

#include "actors/kecodepanel.h"

#include "codfile.h"

#include "bkstream.h"

#include <gtest/gtest.h>

inline BkInt32 LoadCod(KeCodePanelResource& resource, const codfile::Writer& cod, const char* id)
{
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    for (char b : cod.Bytes())
        stream.WriteByte(b);
    stream.GetDevice()->Seek(0, 0);
    testing::internal::CaptureStdout();
    const BkInt32 loaded = resource.LoadResource(&stream, id);
    testing::internal::GetCapturedStdout();
    return loaded;
}
