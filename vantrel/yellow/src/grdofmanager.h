// The DOF manager resource ("GRDOFMANAGER", chunk 0x1031): the placements of a
// level's movable scenery parts. Loading it adds one DofMark per part to the
// current scenario database (through the spy) and asks the level script to
// create the part: CreateDof in the script's main module is called with the
// tuple (name, setup, name), unless the setup text is "None".
#pragma once

#include "bkroot.h"

#include "kit/matrix.h"

#include <vector>

class GrDofManager : public BkRoot {
    BK_DECLARE_CLASS(GrDofManager)
public:
    struct Entry {
        BkString name;
        BkString setup;
        kit::Matrix matrix = kit::MatrixIdentityValue();
    };

    // 1 when the chunk was found, else 0. A missing CreateDof, or a script
    // error in it, prints one line and the load goes on.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "GRDOFMANAGER"; }

    // Writes a DOF manager file of the entries (the data builder's writer).
    static BkInt32 Write(BkStream* stream, const std::vector<Entry>& entries);

private:
    void CreateDof(const Entry& entry);
};
