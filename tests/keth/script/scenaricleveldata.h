// Level data for the script module's tests: a path finder of given zones and
// a scenario database of given marks, written to a scratch folder, described
// to the resource manager and loaded into the scheduler's scene.
#pragma once

#include "bkstream.h"
#include "grastarpathfinder.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"

#include "kit/types.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace scenarictest {

// A mark of the database: its name and matrix.
struct MarkAt {
    const char* name;
    kit::Matrix matrix;
};

// A mark at the point, facing +z.
inline MarkAt Mark(const char* name, float x, float y, float z)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    m.pos = {x, y, z};
    return {name, m};
}

class LevelData {
public:
    explicit LevelData(const char* tag)
        : m_folder(std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_folder);
    }
    ~LevelData() { std::filesystem::remove_all(m_folder); }
    LevelData(const LevelData&) = delete;
    LevelData& operator=(const LevelData&) = delete;

    // The zones as the scheduler's path finder "TEST_GRASTAR".
    void LoadZones(std::vector<GrAStarPathfinder::Zone> zones)
    {
        Write("zones.ast", [&](BkStream& s) {
            GrAStarPathfinder finder;
            finder.SetZones(std::move(zones));
            return finder.SaveResource(&s);
        });
        ResourceManager::Instance()->SetDescription("TEST_GRASTAR", (m_folder / "zones.ast").c_str(), 0);
        ASSERT_EQ(GrSpy::GetInstance()->LoadAStar("TEST_GRASTAR"), 1);
    }
    // The marks as the scheduler's scenario data "TEST_SCDATABASE" (after LoadZones).
    void LoadMarks(const std::vector<MarkAt>& marks)
    {
        Write("marks.scd", [&](BkStream& s) {
            GrScenaricDataBase db;
            for (const MarkAt& at : marks) {
                auto* mark = new YoScenaricMark;
                mark->SetScenarioName(at.name);
                *mark->GetTransform() = at.matrix;
                db.AddMark(mark);
            }
            return db.SaveResource(&s);
        });
        ResourceManager::Instance()->SetDescription("TEST_SCDATABASE", (m_folder / "marks.scd").c_str(), 0);
        ASSERT_EQ(GrSpy::GetInstance()->LoadScenaricData("TEST_SCDATABASE"), 1);
    }

private:
    template <class Writer>
    void Write(const char* name, Writer write)
    {
        BkFileStream s;
        ASSERT_TRUE(s.Open((m_folder / name).c_str(), "wb"));
        ASSERT_EQ(write(s), 1);
        ASSERT_TRUE(s.Close());
    }

    std::filesystem::path m_folder;
};

// A zone from (x0, z0) to (x1, z1).
inline GrAStarPathfinder::Zone Zone(BkInt32 x0, BkInt32 z0, BkInt32 x1, BkInt32 z1)
{
    GrAStarPathfinder::Zone zone;
    zone.xMin = x0;
    zone.zMin = z0;
    zone.xMax = x1;
    zone.zMax = z1;
    return zone;
}

}  // namespace scenarictest
