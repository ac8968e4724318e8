# The play of the first mission once its world is loaded: the objectives and
# their title, the two rooms of the building that the hero must search, the
# inner door that opens when the hero comes near and closes again, the
# hero's knife and pistol, the camera on the hero, smoke in the metal room,
# the hero's shadow and the fade-in.
import scenaric, actors_type, event, family, states

BUILDING_OBJECTIVE = "MISSION01_IN_BUILDING_OBJ"
OBJECTIVES = ("MISSION01_IN_BUILDING_OBJ", "MISSION01_IN_INNERDOOR_OBJ", "MISSION01_IN_PLATFORM_OBJ")
ROOMS = (("BOX_ROOM_A", "The stone room is searched."), ("BOX_ROOM_B", "The metal room is searched."))
DOOR_REACH = 300.0    # the hero this near opens the door
DOOR_OPEN_TIME = 4.0  # seconds the door stays open once the hero has gone

boxes = []
searched = []
door_wanted_open = [False]


class RoomBox:
    pass


class Weapon:
    pass


def Objectives():
    for name in OBJECTIVES:
        scenaric.AddObjective(name)
    scenaric.SetObjectivesTitle("Mission 1: the courtyard")


def RoomSearched(name, line):
    # Called by the room's box when the hero stands in it.
    def Entered(what):
        if name in searched:
            return
        searched.append(name)
        scenaric.LogMessage(line)
        if len(searched) == len(ROOMS):
            scenaric.SetObjectiveComplete(BUILDING_OBJECTIVE)
    return Entered


def Rooms():
    for name, line in ROOMS:
        box = RoomBox()
        scenaric.CreateActor(box, actors_type.GrActorBox, None)
        scenaric.SetModel(box, name)
        scenaric.AddEventActor(box, event.inBox, family.HeroFamily, RoomSearched(name, line), 0.0)
        boxes.append(box)


def DoorNear(what):
    # The hero came within reach: open, and look again after a while.
    door_wanted_open[0] = True


def DoorTimer(door):
    # Timer handlers are called without arguments.
    def Check():
        if scenaric.GetDistanceToHero(door) > DOOR_REACH:
            door_wanted_open[0] = False
    return Check


def DoorEvents(door):
    scenaric.AddEventActor(door, event.distanceIn, family.HeroFamily, DoorNear, DOOR_REACH)
    scenaric.AddEventActor(door, event.timer1, 0, DoorTimer(door), DOOR_OPEN_TIME)


def DoorWanted():
    return door_wanted_open[0]


def Equip(hero):
    # The knife and the pistol, as far as the program has their classes.
    for kind, name in (("KtWeaponSkarn", "SKARN"), ("KtPerforatingGun", "PERFORATING_GUN")):
        if not hasattr(actors_type, kind):
            continue
        weapon = Weapon()
        scenaric.CreateActor(weapon, getattr(actors_type, kind), None)
        scenaric.AddToEquipment(weapon, name, name + "_ICON_TEX")


def Camera(hero):
    # The camera follows the hero once the game's camera exists.
    import __main__
    camera = getattr(__main__, "camera", None)
    if camera is None:
        return
    scenaric.SetCameraFollowedActor(camera, hero)
    if hasattr(states, "CAMERASTATE_INIT_FOLLOW"):
        scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)


def HeroJoined(hero):
    # What the mission gives its hero: the family the rooms and the door
    # listen for, the objectives, the weapons, the camera and the shadow.
    scenaric.SetFamily(hero, family.HeroFamily)
    Objectives()
    Equip(hero)
    Camera(hero)
    scenaric.Sfx("ShadowHeroEnable", (1,))
    scenaric.Sfx("ShadowHeroSetDirection", (0.3, -1.0, 0.2))


def Start(hero):
    scenaric.ScreenFade("Fade", (0, 2.0, 1))
    scenaric.Sfx("Smoke", ("ATTACK_ROOM_B", 600.0, 4.0, 3.0, 40.0, 20.0, 1.0, 20.0, 15.0,
                           120, 120, 120, 160, 90, 90, 90, 0, "ID_SMOKE_TEXTURE"))
    Rooms()
    if hero is not None:
        HeroJoined(hero)
