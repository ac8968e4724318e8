// The fixture of the camera skills' tests: a camera actor with a script
// object `cam` holding the base skills, on the skill world's floor, with the
// obstacle switch set (simple mode), stepped on the game clock by hand.
#pragma once

#include "../skillworld.h"
#include "smallviewport.h"

#include "grcamera.h"
#include "grskillset.h"
#include "w3dcamera.h"
#include "wviewport.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/pipeline.h"
#include "kit/renderstate.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <memory>
#include <string>

namespace cameraworld {

struct Angles {
    float theta1 = 0.0f, theta2 = 0.0f, distance = 0.0f;
};

class CameraWorld : public skillworld::SkillWorld {
protected:
    GrCamera* camera = nullptr;
    WViewport* m_viewport = nullptr;

    void SetUp() override
    {
        SkillWorld::SetUp();
        GrCamera::SetObstacleTestSwitch(0);
        camera = MakeCamera();
        BkRefCounted::AddRef(camera);
        m_actors.push_back(camera);
        // A camera node in the scene: the collision pass and the view read it.
        smallviewport::Open(&m_viewport);
        ASSERT_NE(m_viewport, nullptr);
        camera->SetNode(W3dCamera::Create(m_viewport, kit::Rgba{0, 0, 0, 255}));
        ASSERT_NE(camera->GetNode(), nullptr);
        Script("cam = Actor()\n");
        ASSERT_EQ(GrLinkScriptObject(MainObject("cam"), camera), 1);
        Add("MS_CAMERA_INIT", "()");
        Add("MS_CAMERA_INIT_RAYCAST", "()");
    }
    void TearDown() override
    {
        GrCamera::SetObstacleTestSwitch(1);
        SkillWorld::TearDown();
        smallviewport::Close(m_viewport);
    }
    // The camera actor of the fixture: the AI layer's own by default.
    virtual GrCamera* MakeCamera() { return new GrCamera(); }
    // skills.NewAddSkill(cam, skills.<name>, <configuration>).
    void Add(const char* name, const char* configuration, const char* actor = "cam")
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + name + ", " + configuration + ")\n")
                   .c_str());
    }
    template <class Skill>
    Skill* Find(const char* name)
    {
        return dynamic_cast<Skill*>(camera->GetSkillSet()->FindSkill(name));
    }
    kit::V3d CameraAt()
    {
        kit::V3d p{};
        camera->GetFramePosition(&p);
        return p;
    }
    kit::V3d CameraLooks() { return camera->GetWorkingFrame()->GetLTM()->at; }
    // The camera's angles and distance around a point from an orientation.
    Angles AnglesAround(const kit::V3d& point, const kit::V3d& orientation)
    {
        const kit::V3d keptPoint = camera->GetTargetPoint();
        const kit::V3d keptDirection = camera->GetReferenceDirection();
        camera->SetTargetPoint(point);
        camera->SetReferenceDirection(orientation);
        Angles a;
        camera->GetTargetAngles(&a.theta1, &a.theta2, &a.distance);
        camera->SetTargetPoint(keptPoint);
        camera->SetReferenceDirection(keptDirection);
        return a;
    }
    // Places the camera with MS_CAMERA_INIT (one step), then leaves it idle
    // so that the next skill enters.
    void Place(const kit::V3d& t, const kit::V3d& o, float theta1, float theta2, float d)
    {
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        SetSkillVector0(camera, &t.x);
        SetSkillVector1(camera, &o.x);
        SetSkillFloat0(camera, theta1);
        SetSkillFloat1(camera, theta2);
        SetSkillFloat2(camera, d);
        EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_INIT"), 0);
        camera->PublishFrame();
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
    // The point and orientation of one frame, as the camera state writes
    // them (vector slots 0 and 1).
    void Give(const kit::V3d& point, const kit::V3d& orientation)
    {
        SetSkillVector0(camera, &point.x);
        SetSkillVector1(camera, &orientation.x);
    }
    BkUInt32 Status() const { return camera->GetSkillSet()->m_status; }
};

}  // namespace cameraworld
