// The burrower-chase camera while the game camera follows the pair: the aim
// rises and the camera backs off with the creature's neck bone, found by
// name in a skeleton loaded as the game loads one.
#include "../../../red/animobject_fixture.h"

#include "expectv3d.h"
#include "picturepoint.h"

#include "camera/kecamera.h"
#include "kecameraburrowerchase.h"

#include "bkgametimer.h"
#include "bkvector.h"
#include "granimactor.h"
#include "grskillset.h"
#include "rdskeletoninstance.h"

#include "w3dcamera.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class ChaseNeck : public redtest::AnimObjectFixture {
protected:
    void SetUp() override
    {
        AnimObjectFixture::SetUp();
        DescribeSkeleton("T_CREATURE_SKL", {creatureBones, true, {}});
        DescribeSheet("T_CREATURE_MDL", int(creatureBones.size()), 6.0f);
        animfiles::AnimObject object;
        object.skeleton = "T_CREATURE_SKL";
        object.models = {"T_CREATURE_MDL"};
        DescribeObject("T_CREATURE_PRS", object);
        DescribeObject("T_RUNNER_PRS", object);
        creature = Actor("T_CREATURE_PRS", {0, 0, 500});
        chased = Actor("T_RUNNER_PRS", {0, 0, 0});
        ASSERT_TRUE(creature && chased) << m_loadOutput;
        // The chased actor's reference point at height 0.
        W3dNode* body = chased->GetNode();
        body->SetWorldPosition({0, -body->GetReferenceFrame()->GetLTM()->pos.y, 0});
        ASSERT_NEAR(body->GetReferenceFrame()->GetLTM()->pos.y, 0.0f, 1e-3f);
        camera = new KeCamera();
        BkRefCounted::AddRef(camera);
        skill = new CameraBurrowerChaseSkill(camera);
        skill->SetName(CameraBurrowerChaseSkill::kName);
        const kit::V3d forward{0, 0, 1};
        SetSkillVector1(camera, &forward.x);
        SetSkillFloat0(camera, 180.0f);
        SetSkillFloat1(camera, kBaseTheta2);
        SetSkillFloat2(camera, kBaseDistance);
        skill->PostCreate();
        camera->GetSkillSet()->InsertSkill(skill);
        SetSkillValue6(camera, static_cast<BkRoot*>(chased));
        SetSkillValue7(camera, static_cast<BkRoot*>(creature));
    }
    void TearDown() override
    {
        BkRefCounted::Release(camera);
        for (GrActor* actor : {chased, creature})
            if (actor) {
                actor->SetNode(nullptr);
                BkRefCounted::Release(actor);
            }
        AnimObjectFixture::TearDown();
    }
    GrAnimActor* Actor(const char* id, const kit::V3d& at)
    {
        W3dAnimObject* body = Load(id);
        if (!body)
            return nullptr;
        auto* actor = new GrAnimActor();
        BkRefCounted::AddRef(actor);
        actor->SetNode(body);
        body->SetWorldPosition(at);
        return actor;
    }
    // Moves the creature's neck bone to the world height; the height read back.
    float NeckAt(float height)
    {
        kit::Frame* neck = creature->GetAnimController()->GetSkeletonInstance()->FindBoneFrame(119);
        if (!neck)
            return -1000.0f;
        const float now = neck->GetLTM()->pos.y;
        neck->Translate(kit::V3d{0.0f, height - now, 0.0f}, kit::Combine::Postcombine);
        return neck->GetLTM()->pos.y;
    }
    void FollowPair()
    {
        camera->SetSecondFollowedActor(BkRef(creature));
        camera->CheckSecondFollowedActor();
    }
    float Theta2()
    {
        float theta1 = 0, theta2 = 0, distance = 0;
        camera->GetTargetAngles(&theta1, &theta2, &distance);
        return theta2;
    }
    BkInt32 Step() { return camera->GetSkillSet()->ChangeSkill(CameraBurrowerChaseSkill::kName); }

    static constexpr float kBaseTheta2 = 80.0f;
    static constexpr float kBaseDistance = 400.0f;
    std::vector<std::string> creatureBones{"Root", "Neck_4"};
    KeCamera* camera = nullptr;
    CameraBurrowerChaseSkill* skill = nullptr;
    GrAnimActor* chased = nullptr;
    GrAnimActor* creature = nullptr;
};

TEST_F(ChaseNeck, TheNeckAt240LiftsTheAimTo20AndBacksTheCameraOff)
{
    FollowPair();
    ASSERT_NEAR(NeckAt(240.0f), 240.0f, 0.01f);
    EXPECT_EQ(Step(), 1);
    EXPECT_NEAR_V3D(skill->m_point, 0, 20, 0, 0.01f);
    EXPECT_NEAR(skill->m_distance, kBaseDistance + 12.0f, 1e-3f);
    EXPECT_NEAR(skill->m_theta2, kBaseTheta2 + 1.92f, 1e-3f);
    EXPECT_NEAR(camera->GetDistanceToTarget(), kBaseDistance + 12.0f, 0.05f);
    EXPECT_NEAR(Theta2(), kBaseTheta2 + 1.92f, 0.05f);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, 20, 0, 0.01f);
    // The neck below the ground: the actor's own point, the lift kept.
    ASSERT_NEAR(NeckAt(-30.0f), -30.0f, 0.01f);
    Step();
    EXPECT_NEAR_V3D(skill->m_point, 0, 0, 0, 0.01f);
    EXPECT_NEAR(skill->m_distance, kBaseDistance + 12.0f, 1e-3f);
    EXPECT_NEAR(skill->m_theta2, kBaseTheta2 + 1.92f, 1e-3f);
}

TEST_F(ChaseNeck, WithoutThePairFollowTheNeckIsNotRead)
{
    ASSERT_NEAR(NeckAt(240.0f), 240.0f, 0.01f);
    EXPECT_EQ(camera->GetPairFollow(), 0);
    Step();
    EXPECT_NEAR_V3D(skill->m_point, 0, 0, 0, 0.01f);
    EXPECT_EQ(skill->m_distance, kBaseDistance);
    EXPECT_EQ(skill->m_theta2, kBaseTheta2);
    EXPECT_NEAR(camera->GetDistanceToTarget(), kBaseDistance, 0.05f);
}

// The creature with a head: the game camera, with its node and the game's
// view window, keeps the head and the chased actor in the picture.
class ChaseFraming : public ChaseNeck {
protected:
    ChaseFraming() { creatureBones.push_back("Head"); }
    void SetUp() override
    {
        ChaseNeck::SetUp();
        node = W3dCamera::Create(nullptr, {0, 64, 0, 255});
        ASSERT_NE(node, nullptr);
        camera->SetNode(node);
        node->SetViewWindow(0.5f, 0.5f);
        FollowPair();
    }
    // Moves a bone of the creature to a world point; the point read back.
    kit::V3d BoneAt(BkInt32 bone, const kit::V3d& at)
    {
        kit::Frame* frame = creature->GetAnimController()->GetSkeletonInstance()->FindBoneFrame(bone);
        if (!frame)
            return {-1.0e6f, -1.0e6f, -1.0e6f};
        frame->Translate(at - frame->GetLTM()->pos, kit::Combine::Postcombine);
        return frame->GetLTM()->pos;
    }
    W3dCamera* node = nullptr;
};

// The chased actor's reference point at the origin, the camera configured
// behind him looking +z: wherever the creature rears, before him, beside him
// or behind him, its head and he are in the picture, and so stay frame after
// frame.
TEST_F(ChaseFraming, TheHeadAndTheChasedActorAreInThePictureWhereverTheCreatureRears)
{
    constexpr BkInt32 kHead = 20;
    struct Case {
        const char* what;
        kit::V3d head;
    };
    const Case cases[] = {
        {"11 m high 20 m before him", {0, 1150, 2000}},
        {"11 m high 10 m before him and 8 m aside", {800, 1150, 1000}},
        {"beside him", {1500, 1150, 0}},
        {"behind him", {-300, 1150, -1500}},
        {"low and far off to the side", {-4000, 200, 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        creature->GetNode()->SetWorldPosition({c.head.x, 0.0f, c.head.z});
        ASSERT_NEAR(NeckAt(c.head.y - 50.0f), c.head.y - 50.0f, 0.01f);
        const kit::V3d head = BoneAt(kHead, c.head);
        ASSERT_NEAR(head.y, c.head.y, 0.01f);
        for (int step = 0; step < 3; ++step) {
            EXPECT_EQ(Step(), 1);
            for (const kit::V3d& point : {head, kit::V3d{0, 0, 0}}) {
                const picturepoint::InPicture seen = picturepoint::Picture(node, point);
                EXPECT_TRUE(seen.Inside()) << "(" << point.x << ", " << point.y << ", " << point.z << ") shows at ("
                                           << seen.across << ", " << seen.up << ")";
            }
        }
    }
}

// A creature whose head the rules' placement already frames leaves it as
// the rules give it.
TEST_F(ChaseFraming, AHeadThePlacementFramesLeavesItAsTheRulesGiveIt)
{
    creature->GetNode()->SetWorldPosition({0, 0, 3000});
    ASSERT_NEAR(NeckAt(240.0f), 240.0f, 0.01f);
    BoneAt(20, {100, 260, 3000});
    EXPECT_EQ(Step(), 1);
    EXPECT_NEAR_V3D(skill->m_point, 0, 20, 0, 0.01f);
    EXPECT_NEAR(skill->m_distance, kBaseDistance + 12.0f, 1e-3f);
    EXPECT_NEAR(skill->m_theta2, kBaseTheta2 + 1.92f, 1e-3f);
    EXPECT_NEAR_V3D(skill->m_orientation, 0, 0, 1, 0.0f);
}


// A creature right above the chased actor, on him, or at the eye still
// leaves both in the picture; a head whose place is not a number, or is
// infinitely far, is not framed: the placement stays as the rules give it.
TEST_F(ChaseFraming, AHeadAboveOnOrBehindTheChasedActorOrNowhereLeavesAPlacementThatShowsHim)
{
    const float nowhere = std::nanf("");
    const float infinite = INFINITY;
    struct Case {
        const char* what;
        kit::V3d creature, head;
        bool framed;  // a head that can be framed
    };
    const Case cases[] = {
        {"11 m right above him", {0, 0, 0}, {0, 1150, 0}, true},
        {"on him", {0, 0, 0}, {0, 0, 0}, true},
        {"a hair off him", {1e-20f, 0, 1e-20f}, {1e-20f, 1e-20f, 1e-20f}, true},
        {"at the eye", {0, 0, -400}, {0, 70, -400}, true},
        {"a head that is not a number", {0, 0, 2000}, {nowhere, nowhere, nowhere}, false},
        {"a head infinitely far aside", {0, 0, 2000}, {infinite, 1150, 2000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        skill->Leave();
        skill->Start();
        creature->GetNode()->SetWorldPosition(c.creature);
        ASSERT_NEAR(NeckAt(240.0f), 240.0f, 0.01f);
        BoneAt(20, c.head);
        for (int step = 0; step < 2; ++step)
            EXPECT_EQ(Step(), 1);
        EXPECT_TRUE(BkIsFinite(skill->m_point) && BkIsFinite(skill->m_orientation));
        EXPECT_TRUE(std::isfinite(skill->m_distance) && std::isfinite(skill->m_theta2));
        const picturepoint::InPicture seen = picturepoint::Picture(node, {0, 0, 0});
        EXPECT_TRUE(seen.Inside()) << "he shows at (" << seen.across << ", " << seen.up << ")";
        if (!c.framed) {
            EXPECT_NEAR_V3D(skill->m_point, 0, 20, 0, 0.01f);
            EXPECT_NEAR(skill->m_distance, kBaseDistance + 12.0f, 1e-3f);
            EXPECT_NEAR(skill->m_theta2, kBaseTheta2 + 1.92f, 1e-3f);
            EXPECT_NEAR_V3D(skill->m_orientation, 0, 0, 1, 0.0f);
        }
    }
}


// What the framing added eases back as the creature lets it, by the time
// gone and not by the frames: a creature reared right over the chased actor
// backs the camera off, and once its head stands far ahead the placement
// comes back alike at 10, 60, 144 and 240 frames a second.
TEST_F(ChaseFraming, TheFramingEasesBackAlikeAtAnyFrameRate)
{
    struct Placement {
        kit::V3d point;
        float distance, theta2;
    };
    const float rates[] = {10.0f, 60.0f, 144.0f, 240.0f};
    std::vector<std::vector<Placement>> runs;
    ASSERT_NEAR(NeckAt(1100.0f), 1100.0f, 0.01f);
    const float rulesDistance = kBaseDistance + 0.05f * 1100.0f;
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        skill->Leave();
        skill->Start();
        BkGameTimer::Instance()->m_frameTime = 1.0f / rate;
        creature->GetNode()->SetWorldPosition({0, 0, 300});
        BoneAt(20, {0, 1150, 300});
        EXPECT_EQ(Step(), 1);
        const float backedOff = skill->m_distance;
        EXPECT_GT(backedOff, rulesDistance + 500.0f);
        creature->GetNode()->SetWorldPosition({0, 0, 6000});
        const kit::V3d head = BoneAt(20, {0, 1150, 6000});
        std::vector<Placement> run;
        for (int half = 1; half <= 2; ++half) {
            for (int frame = 0; frame < int(rate * 0.5f + 0.5f); ++frame)
                EXPECT_EQ(Step(), 1);
            for (const kit::V3d& point : {head, kit::V3d{0, 0, 0}})
                EXPECT_TRUE(picturepoint::Picture(node, point).Inside());
            run.push_back({skill->m_point, skill->m_distance, skill->m_theta2});
        }
        // Eased back 200 a second, not at once.
        EXPECT_NEAR(run[0].distance, backedOff - 100.0f, 1.0f);
        EXPECT_NEAR(run[1].distance, backedOff - 200.0f, 1.0f);
        runs.push_back(run);
    }
    BkGameTimer::Instance()->m_frameTime = 0.0f;
    for (size_t r = 1; r < runs.size(); ++r)
        for (size_t i = 0; i < runs[r].size(); ++i) {
            SCOPED_TRACE(rates[r]);
            EXPECT_NEAR_V3D(runs[r][i].point, runs[0][i].point.x, runs[0][i].point.y, runs[0][i].point.z, 0.5f);
            EXPECT_NEAR(runs[r][i].distance, runs[0][i].distance, 0.5f);
            EXPECT_NEAR(runs[r][i].theta2, runs[0][i].theta2, 0.05f);
        }
}

}  // namespace
