/*
 * Keeps one "file(line)" text per class ID in a map, looking the ID up before inserting so that a
 * second claim ends the program.
 */
#include "bkclassidregistry.h"

#include "bklink.h"

#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(bkclassidregistry)

ClassIdRegistry* ClassIdRegistry::Instance() { return BkSingleton<ClassIdRegistry>::Instance(); }

void ClassIdRegistry::Register(BkUInt32 classId, const char* file, BkInt32 line)
{
    // Longer texts are cut to 511 characters.
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d)", file ? file : "", int(line));
    if (m_entries.count(classId)) {
        BkErrorBox("You have 2 classes with similar ID\n", "Vantrel Error");
        std::exit(1);
    }
    m_entries.emplace(classId, text);
}
