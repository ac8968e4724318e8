# Level script of the tutorial: imported when its stage starts. The tutorial
# yard (docs/sample-level.md): the hero on its start mark with the skills the
# program has, the camera behind it, a crate to push and a ladder up the 2 m
# ledge on their marks.
import diagnostics
diagnostics.Print("level script tutorial")
import scenaric, actors_type, states
import mission01

hero = None
camera = None
crate = None
ladder = None


class Actor:
    pass


def Begin():
    global hero, camera, crate, ladder
    diagnostics.Print("tutorial begins")
    hero = Actor()
    scenaric.CreateActor(hero, actors_type.VarekSolvane, None)
    scenaric.SetModel(hero, "ID_VAREK_PRS")
    scenaric.SetTransformationWithMark(hero, "TUTORIAL_START")
    mission01.GiveHeroSkills(hero)
    # Behind the hero's start and above it, looking north-east past it.
    camera = Actor()
    scenaric.CreateActor(camera, actors_type.KeCamera, None)
    scenaric.SetPosition(camera, vertex(650.0, 250.0, -150.0))
    scenaric.SetOrientation(camera, vertex(-300.0, 0.0, 400.0))
    mission01.GiveCameraSkills(camera)
    scenaric.SetCameraFollowedActor(camera, hero)
    scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)
    crate = Actor()
    scenaric.CreateActor(crate, actors_type.KeCrateActor, lambda: 1)
    scenaric.SetModel(crate, "MISSION01_PUSHCRATE_W3DCOLLIDEABLEOBJECT")
    scenaric.SetTransformationWithMark(crate, "TUTORIAL_CRATE")
    ladder = Actor()
    scenaric.CreateActor(ladder, actors_type.KeLadderActor, lambda: 1)
    scenaric.SetModel(ladder, "MISSION01_LADDER_W3DOBJECT")
    scenaric.SetTransformationWithMark(ladder, "TUTORIAL_LADDER")
    # The ladder faces the ledge it leans on (west), as the first level's does.
    scenaric.SetOrientation(ladder, vertex(1.0, 0.0, 0.0))
    # The console's `spy` lines run in __main__: the actors are named there.
    import __main__
    __main__.hero, __main__.camera, __main__.crate, __main__.ladder = hero, camera, crate, ladder


def End():
    diagnostics.Print("tutorial ends")


scenaric.DisplayLoadingScreen("ID_LOADING_PICTURE_TEX", "FRONTEND_LOADING_TXT")
scenaric.LoadLevel("TUTORIAL_W3DLEVEL")
scenaric.LoadAStar("TUTORIAL_GRASTAR")
scenaric.LoadScenaricData("TUTORIAL_SCDATABASE")
scenaric.SetBeginEnd(Begin, End)
