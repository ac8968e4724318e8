// A scenario box: a named oriented box that triggers actors entering it. The
// box is the unit cube centred on the origin of its transform, scaled,
// turned and placed by it. Its centre and half diagonal (radius) give a quick
// sphere test; the inverse transform, computed once at load, the exact one.
#pragma once

#include "bkroot.h"

#include "kit/matrix.h"

class YoScenaricBox : public BkRoot {
    BK_DECLARE_CLASS(YoScenaricBox)
public:
    YoScenaricBox() = default;
    ~YoScenaricBox() override;

    // The scenario name and the matrix record; derives the corners, centre,
    // radius and inverse. 0 when cut short.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "YOSCENARICBOX"; }

    // Sets the transform and derives the rest (as Load does).
    void SetTransform(const kit::Matrix& matrix);
    // 1 when the point lies strictly inside; a box of no volume (its
    // transform has no inverse) contains nothing.
    BkInt32 IsInside(const kit::V3d& point) const;

    const BkString& GetScenarioName() const { return m_scenarioName; }
    void SetScenarioName(const BkString& name) { m_scenarioName = name; }
    const kit::Matrix& GetTransform() const { return m_transform; }
    kit::V3d GetCentre() const { return m_centre; }
    BkReal GetRadius() const { return m_radius; }

private:
    BkString m_scenarioName;
    kit::Matrix m_transform = kit::MatrixIdentityValue();
    kit::Matrix m_inverse = kit::MatrixIdentityValue();
    bool m_invertible = true;
    kit::V3d m_upper{0.5f, 0.5f, 0.5f};
    kit::V3d m_lower{-0.5f, -0.5f, -0.5f};
    kit::V3d m_centre;
    BkReal m_radius = 0.0f;
};

// The centre and radius of a unit box placed by the matrix (shared with the
// scenario resource's boxes).
void YoBoxBounds(const kit::Matrix& transform, kit::V3d* centre, BkReal* radius);
