// The scenario resource ("GRRESOURCE"): the marks, paths and boxes of a
// YODATABASE-layout file as plain lists, with elements of their own: GrMark
// (name, position, direction), GrPath (name, marks) and GrBox (name, placed
// unit box). Nothing of the game reads them beyond loading.
#pragma once

#include "bkroot.h"

#include "kit/matrix.h"

#include <vector>

class W3dNode;

class GrMark : public BkRoot {
    BK_DECLARE_CLASS(GrMark)
public:
    // The scenario name, the position and the direction (three reals each).
    BkInt32 Load(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "GRMARK"; }

    const BkString& GetScenarioName() const { return m_scenarioName; }
    const kit::V3d& GetPosition() const { return m_position; }
    const kit::V3d& GetDirection() const { return m_direction; }

    // Debug display: an arrow node under the holder's node (in the holder's
    // frame), at the mark's position and pointing along its direction.
    void Show(W3dNode* holder) const;

private:
    BkString m_scenarioName;
    kit::V3d m_position;
    kit::V3d m_direction;
};

class GrPath : public BkRoot {
    BK_DECLARE_CLASS(GrPath)
public:
    ~GrPath() override;
    // The body of a scenario path: the name, then the chunk of mark records.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "GRPATH"; }

    const BkString& GetScenarioName() const { return m_scenarioName; }
    const std::vector<BkRoot*>& GetMarks() const { return m_marks; }

    // Shows each of its marks that is a GrMark.
    void Show(W3dNode* holder) const;

private:
    BkString m_scenarioName;
    std::vector<BkRoot*> m_marks;  // counted
};

class GrBox : public BkRoot {
    BK_DECLARE_CLASS(GrBox)
public:
    ~GrBox() override;
    // The body of a scenario box, with the same corners, centre and radius.
    BkInt32 Load(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override { return 1; }
    BkString GetTypeTag() const override { return "GRBOX"; }

    const BkString& GetScenarioName() const { return m_scenarioName; }
    const kit::Matrix& GetTransform() const { return m_transform; }
    kit::V3d GetCentre() const { return m_centre; }
    BkReal GetRadius() const { return m_radius; }
    W3dNode* GetDisplayNode() const { return m_display; }

    // Adds the display node, when there is one, under the holder's node.
    void Show(W3dNode* holder) const;

private:
    BkString m_scenarioName;
    kit::Matrix m_transform = kit::MatrixIdentityValue();
    kit::V3d m_upper{0.5f, 0.5f, 0.5f};
    kit::V3d m_lower{-0.5f, -0.5f, -0.5f};
    kit::V3d m_centre;
    BkReal m_radius = 0.0f;
    W3dNode* m_display = nullptr;  // counted; nothing sets it
};

class GrResource : public BkRoot {
    BK_DECLARE_CLASS(GrResource)
public:
    ~GrResource() override;
    // Copies nothing.
    BkInt32 CloneInto(BkRoot* target) override { return 1; }
    // The YODATABASE layout: the records of minor 1 into the marks, 2 the
    // paths, 3 the boxes. 1 when the outer chunk was found.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "GRRESOURCE"; }

    const std::vector<BkRoot*>& GetMarks() const { return m_marks; }
    const std::vector<BkRoot*>& GetPaths() const { return m_paths; }
    const std::vector<BkRoot*>& GetBoxes() const { return m_boxes; }

private:
    std::vector<BkRoot*> m_marks;  // counted
    std::vector<BkRoot*> m_paths;
    std::vector<BkRoot*> m_boxes;
};

// The box display switch of the command toggleGrBox (0 at start).
BkInt32 GrGetBoxDisplaySwitch();
