// Model resources (type tag "MDL"): one clump of the kit. The file is the
// kit's clump stream itself, with no engine chunk around it. A copy made by
// the resource manager gets a clone of the clump, independent of this one.
#pragma once

#include "bkroot.h"

namespace kit {
class Clump;
}

class RdClump : public BkRoot {
public:
    RdClump();
    // Destroys the clump.
    ~RdClump() override;

    // Gives the target a clone of the clump; 1 when the clone exists.
    BkInt32 CloneInto(BkRoot* target) override;
    // 1 when the engine's clump reader gives a clump from the stream (it
    // replaces the one held), else 0.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override;

    kit::Clump* GetClump() const { return m_clump; }

private:
    kit::Clump* m_clump = nullptr;  // owned
};
