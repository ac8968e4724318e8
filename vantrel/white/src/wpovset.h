// A point-of-view set ("POV"): the camera matrices from which extra PVS
// samples are taken. The set's name is its resource ID. File: one engine
// chunk (class ID 0x154BF, minor 0, version 0, element count N) of N
// matrices, 48 bytes each (docs/levels.md).
#pragma once

#include "bkroot.h"

#include <vector>

namespace kit {
struct Matrix;
}

class WPovSet : public BkRoot {
    BK_DECLARE_CLASS(WPovSet)
public:
    WPovSet() = default;
    // Destroys every matrix (world pool selected).
    ~WPovSet() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    // A missing chunk is an empty set (1); a chunk that ends before its N
    // matrices fails (0, one line, the set left empty).
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override;

    // Takes ownership of a kit matrix (made with kit::MatrixCreate).
    void Append(kit::Matrix* matrix) { m_matrices.push_back(matrix); }
    const std::vector<kit::Matrix*>& Matrices() const { return m_matrices; }
    void Clear();

private:
    std::vector<kit::Matrix*> m_matrices;
};
