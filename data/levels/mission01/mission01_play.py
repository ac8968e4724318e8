# The play of the first mission once its world is loaded: the objectives and
# their title, the two rooms of the building that the hero must search, the
# platform he must climb onto, the inner door that opens when the hero comes
# near and closes again, the hero's knife and pistol, the camera on the hero, smoke in the metal room,
# the sentry gun firing at the west wall and at its target dummy, the
# detection beam across the inner door that sounds the alarm in room B and
# brings a sand storm after it, the hero's shadow and the fade-in. The game is saved when the hero enters
# the metal room; a stage entered from a loaded save takes back the hero, the
# rooms searched and the inner door's lock.
import scenaric, actors_type, event, family, states, skills
import diagnostics

BUILDING_OBJECTIVE = "MISSION01_IN_BUILDING_OBJ"
OBJECTIVES = ("MISSION01_IN_BUILDING_OBJ", "MISSION01_IN_INNERDOOR_OBJ", "MISSION01_IN_PLATFORM_OBJ")
ROOMS = (("BOX_ROOM_A", "The stone room is searched."), ("BOX_ROOM_B", "The metal room is searched."))
# Getting from the stone room into the metal room is the inner door's
# objective: done when the hero is in the metal room, not when the keypad
# unlocks the door.
METAL_ROOM = "BOX_ROOM_B"
DOOR_REACH = 300.0    # the hero this near opens the door
DOOR_OPEN_TIME = 4.0  # seconds the door stays open once the hero has gone
SAVE_ROOM = METAL_ROOM
# The stage a save of this level resumes at; the outer start sets its own.
stage_code = ["MISSION01_IN_LEVEL_CODE"]
the_hero = [None]

boxes = []
searched = []
# The objectives completed, in turn.
completed = []
door_wanted_open = [False]


class RoomBox:
    pass


class Weapon:
    pass


def Objectives():
    for name in OBJECTIVES:
        scenaric.AddObjective(name)
    scenaric.SetObjectivesTitle("Mission 1: the courtyard")


def CompleteObjective(name):
    # The board ticks the objective off; the level's end counts it.
    if name not in completed:
        completed.append(name)
    scenaric.SetObjectiveComplete(name)


def RoomSearched(name, line):
    # Called by the room's box when the hero stands in it.
    def Entered(what):
        if name in searched:
            return
        searched.append(name)
        scenaric.LogMessage(line)
        if len(searched) == len(ROOMS):
            CompleteObjective(BUILDING_OBJECTIVE)
        if name == METAL_ROOM:
            CompleteObjective(INNERDOOR_OBJECTIVE)
        if name == SAVE_ROOM:
            SaveGame()
    return Entered


def SaveGame():
    # The save holds, after its header: whether a hero was there, the hero's
    # record, one integer per room (1: searched), one for the inner door (1:
    # unlocked), then the hero's inventory and equipment. Restore reads it
    # back in this order.
    name = scenaric.GetSaveName()
    hero = the_hero[0]
    try:
        scenaric.SaveCreate(stage_code[0])
        scenaric.SaveStoreInteger(name, 1 if hero is not None else 0)
        if hero is not None:
            scenaric.SaveHeroData(0)
        for room, line in ROOMS:
            scenaric.SaveStoreInteger(name, 1 if room in searched else 0)
        scenaric.SaveStoreInteger(name, 1 if door_unlocked[0] else 0)
        if hero is not None:
            scenaric.SaveHeroInventory()
            scenaric.SaveHeroEquipment()
        scenaric.SaveClose()
        scenaric.SaveStore()
    except TypeError as error:
        print("the game is not saved: %s" % error)
        scenaric.LogMessage("Game not saved.")
        return
    diagnostics.Print("game saved at %s" % stage_code[0])
    scenaric.LogMessage("Game saved.")


def ReadSave(name):
    # One pass that only reads: the rooms' integers, the door's, and whether
    # the save holds a hero record. Raises TypeError when the save ends early.
    had_hero = scenaric.SaveRestoreInteger(name)
    if had_hero:
        for i in range(4):
            scenaric.SaveRestoreInteger(name)
        scenaric.SaveRestoreString(name)
    rooms = [scenaric.SaveRestoreInteger(name) for room in ROOMS]
    return had_hero, rooms, scenaric.SaveRestoreInteger(name)


def Restore():
    # A stage entered from a loaded save: everything is read first, and only
    # a save read whole is applied; otherwise one line names the save and the
    # level starts fresh.
    if scenaric.SaveOpen() != 1:
        return
    name = scenaric.GetSaveName()
    hero = the_hero[0]
    try:
        had_hero, rooms, unlocked = ReadSave(name)
        if had_hero and hero is not None:
            # Read again from the start, now applying the hero's record.
            scenaric.SaveClose()
            scenaric.SaveOpen()
            scenaric.SaveRestoreInteger(name)
            scenaric.LoadHeroData()
        scenaric.SaveClose()
    except TypeError as error:
        print("the save %s cannot be read (%s): the level starts fresh" % (name, error))
        return
    for (room, line), done in zip(ROOMS, rooms):
        if done == 1 and room not in searched:
            searched.append(room)
    if len(searched) == len(ROOMS):
        CompleteObjective(BUILDING_OBJECTIVE)
    if unlocked == 1 and not door_unlocked[0]:
        UnlockDoor()
    if METAL_ROOM in searched:
        CompleteObjective(INNERDOOR_OBJECTIVE)
    diagnostics.Print("save restored: %d rooms searched" % len(searched))


def Rooms():
    for name, line in ROOMS:
        box = RoomBox()
        scenaric.CreateActor(box, actors_type.GrActorBox, None)
        scenaric.SetModel(box, name)
        scenaric.AddEventActor(box, event.inBox, family.HeroFamily, RoomSearched(name, line), 0.0)
        boxes.append(box)


def DoorNear(what):
    # The hero came within reach: open (once the keypad unlocked the door),
    # and look again after a while.
    if door_unlocked[0]:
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
    # The knife and the pistol with their models (the knife's blade trail
    # hangs at its tip), as far as the program has their classes.
    for kind, name, model in (("KtWeaponSkarn", "SKARN", "ID_SKARN_W3DMORPH"),
                              ("KtPerforatingGun", "PERFORATING_GUN", "ID_FUSIL_PERFORANT_W3DMORPH")):
        if not hasattr(actors_type, kind):
            continue
        weapon = Weapon()
        scenaric.CreateActor(weapon, getattr(actors_type, kind), None)
        scenaric.SetModel(weapon, model)
        scenaric.AddToEquipment(weapon, name, name + "_ICON_TEX")
        if kind == "KtPerforatingGun":
            ArmPistol(weapon)


# The hero's pistol (and the Vexel he keeps from the pillar) fires on its
# use: the aim skill of a locked hero uses it while the action key is held,
# and it fires at most once a PISTOL_PERIOD,
# from its own rounds (the HUD counts them down); the level's listeners (the
# guard) hear each shot.
PISTOL_PERIOD = 0.3
PISTOL_DAMAGE = 25.0
PISTOL_SPREAD = 1.0
shot_listeners = []
hero_shots = [0]


def ArmPistol(weapon):
    last = [None]

    def Used(*unused):
        now = scenaric.GetGameTime()
        if last[0] is not None and now - last[0] < PISTOL_PERIOD:
            return
        last[0] = now
        scenaric.Shoot(weapon, PISTOL_DAMAGE, PISTOL_SPREAD)
        hero_shots[0] += 1
        for listener in shot_listeners:
            listener(weapon)

    scenaric.AddEventActor(weapon, event.use, 0, Used, 0.0)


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


# The platform's top (the box BOX_PLATFORM_TOP, west of the ladder): the hero
# standing on it has reached the platform, and "Reach the platform"
# completes, once.
PLATFORM_OBJECTIVE = "MISSION01_IN_PLATFORM_OBJ"
PLATFORM_TOP = "BOX_PLATFORM_TOP"
platform_reached = [False]


def PlatformReached(*unused):
    if platform_reached[0]:
        return
    platform_reached[0] = True
    CompleteObjective(PLATFORM_OBJECTIVE)


def Platform():
    box = RoomBox()
    scenaric.CreateActor(box, actors_type.GrActorBox, None)
    scenaric.SetModel(box, PLATFORM_TOP)
    scenaric.AddEventActor(box, event.inBox, family.HeroFamily, PlatformReached, 0.0)
    boxes.append(box)


def Start(hero):
    scenaric.ScreenFade("Fade", (0, 2.0, 1))
    scenaric.Sfx("Smoke", ("ATTACK_ROOM_B", 600.0, 4.0, 3.0, 40.0, 20.0, 1.0, 20.0, 15.0,
                           120, 120, 120, 160, 90, 90, 90, 0, "ID_SMOKE_TEXTURE"))
    Rooms()
    Platform()
    CreateKeypad()
    CreateSentry()
    CreateBeam()
    CreateSentryGuard()
    the_hero[0] = hero
    if hero is not None:
        HeroJoined(hero)
        GiveSpeech(hero)
    Restore()
    CreateEnding()


# --- The keypad of room A --------------------------------------------------
# A keypad beside the inner door on room A's side keeps the door locked until
# its code is entered. The hero's contextual action (Space) near it brings the
# keypad up on the screen, and the code scratched beside it into the log;
# while it is up the "CodePanel" command context holds the keys, so the
# arrows move its cursor and not the hero. Solved, the door is unlocked and
# opens ("Open the inner door" completes once the hero is through it, in the
# metal room), and the keypad offers its action no more (nothing is left to
# do there: the HUD's prompt goes);
# cancelled (Backspace), nothing changes and the keypad can be used again.
INNERDOOR_OBJECTIVE = "MISSION01_IN_INNERDOOR_OBJ"
KEYPAD_PANEL = "ID_KEYPAD_COD"
KEYPAD_REACH = 200.0
# Key indices of the sample keypad (labels 1 to 9, 0, A, B, row by row of
# four): the labels 3 1 4 1 5.
KEYPAD_CODE = (2, 0, 3, 0, 4)
KEYPAD_HINT = "Scratched beside the keypad: 3 1 4 1 5."

door_unlocked = [False]
keypad_wanted = [False]
the_keypad = None


class Keypad:
    pass


def UnlockDoor():
    # Solved now or in the save the stage was entered from.
    door_unlocked[0] = True
    if the_keypad is not None:
        scenaric.RemoveEventActor(the_keypad, event.contextAction)


def KeypadUsed(what):
    # The hero's contextual action at the keypad: `what` is the pair of the
    # actor acting and the object in its hand.
    keypad_wanted[0] = True


def FrameKeypad(pad):
    # The camera frames the keypad while it is up: 1.5 m before it, a little
    # above and to its side. The framing skill reads the panel from the
    # camera's actor slot, which the follow-actor function writes (it starts
    # nothing by itself); the camera then holds there while the hero stands.
    import __main__
    camera = getattr(__main__, "camera", None)
    if camera is None or not hasattr(skills, "MS_CAMERA_CODEPANEL"):
        return None
    skills.CameraFollowActor(camera, pad, -1.0)
    skills.LoopSkill(camera, skills.MS_CAMERA_CODEPANEL)
    return camera


def UnframeKeypad(camera):
    # Back behind the hero.
    if camera is not None:
        scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)


def UseKeypad(pad):
    # The panel runs until it ends; then the idle skill takes over, which
    # takes the panel off the screen.
    # The code is scratched into the wall beside the keypad.
    scenaric.LogMessage(KEYPAD_HINT)
    skills.KeCodePanelType1Input(pad, KEYPAD_PANEL, 1, (KEYPAD_CODE,))
    camera = FrameKeypad(pad)
    scenaric.PushCommandContext("CodePanel")
    try:
        while skills.LoopSkill(pad, skills.MS_CODEPANEL_TYPE1_INPUT) == 1:
            scenaric.Next()
    except Exception:
        # A failing panel gives the keys and the camera back too. (A stage
        # that ends while the keypad is up takes back the contexts itself.)
        scenaric.PopCommandContext("CodePanel")
        UnframeKeypad(camera)
        raise
    scenaric.PopCommandContext("CodePanel")
    UnframeKeypad(camera)
    solved = scenaric.GetCodeState(pad) == 0
    skills.LoopSkill(pad, skills.MS_NOTHING_TO_DO)
    if solved:
        KeypadSolved()


def KeypadSolved():
    UnlockDoor()
    door_wanted_open[0] = True


def RunKeypad():
    while 1:
        if keypad_wanted[0] and not door_unlocked[0]:
            UseKeypad(the_keypad)
        keypad_wanted[0] = False
        scenaric.Next()


def CreateKeypad():
    global the_keypad
    pad = Keypad()
    scenaric.CreateActor(pad, actors_type.KeCodePanelActor, lambda: 1)
    # Solid by its shape, as every prop: a character stops against it.
    scenaric.SetModel(pad, "MISSION01_KEYPAD_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(pad, vertex(1420.0, 4.0, 1300.0))
    scenaric.SetOrientation(pad, vertex(-1.0, 0.0, 0.0))
    skills.NewAddSkill(pad, skills.MS_CODEPANEL_TYPE1_INPUT, ())
    skills.NewAddSkill(pad, skills.MS_NOTHING_TO_DO, ())
    scenaric.AddEventActor(pad, event.contextAction, family.HeroFamily, KeypadUsed, KEYPAD_REACH)
    scenaric.SetExecute(pad, RunKeypad)
    the_keypad = pad
    import __main__
    __main__.keypad = pad


# --- The sentry gun ----------------------------------------------------------
# A perforating gun mounted on a drum in the courtyard's west turns in turn
# towards the west wall and towards a target dummy (a wooden figure of the
# enemy family, so that its hits count as a character's) and fires every few
# seconds: each shot shows its trail, its muzzle
# smoke, spark and flame, and leaves a bullet mark on the wall or sparks on
# the dummy. It fires without damage and never runs out of rounds. Its base,
# a drum wider than the gun reaches from its pivot, and the dummy are solid
# by their shape, as every prop: a body stopped against the base is never in
# the gun, however it turns; the base stands far enough from the west wall
# and from the building's south wall to leave a character the ways along
# them.
SENTRY_BASE = (1780.0, 0.0, 680.0)
SENTRY_HEIGHT = 100.0  # the gun over its base's top (88)
SENTRY_PERIOD = 3.0    # seconds between shots
SENTRY_WALL = (2000.0, 560.0)
SENTRY_DUMMY = (1870.0, 380.0)
sentry = {}


class SentryPart:
    pass


def SentryFire(gun):
    # Turns the gun to each target in turn (horizontally: the gun turns about
    # the vertical) and fires once a period.
    def Run():
        x, y, z = SENTRY_BASE
        targets = (SENTRY_WALL, SENTRY_DUMMY)
        turn = 0
        due = scenaric.GetGameTime() + SENTRY_PERIOD
        while 1:
            if scenaric.GetGameTime() >= due:
                tx, tz = targets[turn % len(targets)]
                scenaric.SetOrientation(gun, vertex(tx - x, 0.0, tz - z))
                scenaric.Shoot(gun, 0.0, 0.0)
                turn += 1
                due += SENTRY_PERIOD
            scenaric.Next()
    return Run


def CreateSentry():
    if not hasattr(actors_type, "KtPerforatingGun"):
        return
    x, y, z = SENTRY_BASE
    base = SentryPart()
    scenaric.CreateActor(base, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(base, "MISSION01_SENTRY_BASE_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(base, vertex(x, y, z))
    dummy = SentryPart()
    scenaric.CreateActor(dummy, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(dummy, "MISSION01_TARGET_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(dummy, vertex(SENTRY_DUMMY[0], 0.0, SENTRY_DUMMY[1]))
    scenaric.SetOrientation(dummy, vertex(x - SENTRY_DUMMY[0], 0.0, z - SENTRY_DUMMY[1]))
    scenaric.SetFamily(dummy, family.HeroEnemyFamily)
    gun = SentryPart()
    scenaric.CreateActor(gun, actors_type.KtPerforatingGun, lambda: 1)
    scenaric.SetModel(gun, "ID_FUSIL_PERFORANT_W3DMORPH")
    scenaric.SetPosition(gun, vertex(x, y + SENTRY_HEIGHT, z))
    scenaric.SetOrientation(gun, vertex(SENTRY_WALL[0] - x, 0.0, SENTRY_WALL[1] - z))
    scenaric.SetNumAmmo(gun, -1)
    scenaric.SetExecute(gun, SentryFire(gun))
    sentry.update(base=base, dummy=dummy, gun=gun)
    import __main__
    __main__.sentry_gun = gun
    __main__.sentry_dummy = dummy


# --- The beam across the inner door, the alarm and the storm ----------------
# A post on room A's side of the inner door stretches a detection beam across
# the doorway, from its south jamb short of the keypad. The hero crossing it
# sounds the alarm in room B: the rooms pulse red for ALARM_TIME seconds.
# The beam reports the actors it meets (a character's hit boxes); the box
# BOX_BEAM_AB along the beam, which holds the hero's centre while his body
# is in the beam, sees him too.
# Once the alarm is over, a sand storm blows over the courtyard for
# STORM_TIME seconds. The beam keeps watching: crossing it again once all is
# quiet starts it over. The storm hangs round the camera, and it blows
# outside only: while a roof stands over the camera (a line STORM_ROOF_PROBE
# straight up from it meets the world: the building's rooms) it is taken
# down, and it blows again once the camera is out, for what is left of its
# time. The camera must stay in (or out) STORM_SETTLE seconds before the
# storm follows it, so that a camera on the threshold does not flicker it.
BEAM_POST = (1420.0, 4.0, 1020.0)   # room A's side of the door's south jamb
BEAM_OFFSET = (0.0, 90.0, 8.0)      # from just north of the post, at hip height
BEAM_LENGTH = 242.0                 # across the 2.4 m opening
BEAM_WIDTH = 2.0
BEAM_COLOUR = (255, 60, 40)
ALARM = (0.3, 0.2, 0.5, 1.0, 0.0, 0.0)  # rise, hold, fall (s); red
ALARM_TIME = 10.0
STORM_TIME = 60.0
STORM_ROOF_PROBE = 2000.0
STORM_SETTLE = 0.3
alarm_state = {"alarm_until": None, "storm_until": None, "storm_on": False, "outside": None,
               "outside_since": 0.0}
beam_post = None


class BeamPost:
    pass


def BeamCrossed(*unused):
    # The hero touched the beam: the alarm, unless it or its storm is on.
    state = alarm_state
    if state["alarm_until"] is not None or state["storm_until"] is not None:
        return
    try:
        scenaric.Sfx("StartAlarm", ALARM)
    except TypeError as error:
        print("no alarm: %s" % error)
        return
    state["alarm_until"] = scenaric.GetGameTime() + ALARM_TIME
    scenaric.LogMessage("The alarm sounds in the metal room!")


def CameraOutside():
    # No roof over the game's camera (none yet counts as outside).
    import __main__
    camera = getattr(__main__, "camera", None)
    if camera is None:
        return True
    p = scenaric.GetPosition(camera)
    return scenaric.CastRayOnWorld(p, vertex(p.x, p.y + STORM_ROOF_PROBE, p.z)) != 0


def StopStorm(state):
    if state["storm_on"]:
        state["storm_on"] = False
        try:
            scenaric.Sfx("StopStorm", ())
        except TypeError:
            pass  # already gone with its scene


def Weather(state, now):
    # While the storm's time lasts: blowing while the camera has been
    # outside STORM_SETTLE seconds, taken down while it has been under a
    # roof as long.
    outside = CameraOutside()
    if outside != state["outside"]:
        # The storm's first look decides at once.
        first = state["outside"] is None
        state["outside"] = outside
        state["outside_since"] = now - STORM_SETTLE if first else now
    if now - state["outside_since"] < STORM_SETTLE:
        return
    if outside and not state["storm_on"]:
        try:
            scenaric.Sfx("StartStorm", ())
            state["storm_on"] = True
        except TypeError as error:
            print("no storm: %s" % error)
            state["storm_until"] = None
    elif not outside:
        StopStorm(state)


def WatchBeam():
    # The post's behaviour: ends the alarm after its time, then lets the
    # storm blow for its own, outside.
    state = alarm_state
    while 1:
        now = scenaric.GetGameTime()
        if state["alarm_until"] is not None and now >= state["alarm_until"]:
            state["alarm_until"] = None
            try:
                scenaric.Sfx("StopAlarm", ())
            except TypeError:
                pass  # already gone with its scene
            state["storm_until"] = now + STORM_TIME
            state["outside"] = None
        if state["storm_until"] is not None:
            if now >= state["storm_until"]:
                state["storm_until"] = None
                StopStorm(state)
            else:
                Weather(state, now)
        scenaric.Next()


def CreateBeam():
    global beam_post
    post = BeamPost()
    scenaric.CreateActor(post, actors_type.GrDof, lambda: 1)
    # The keypad's post, solid by its shape as the keypad is.
    scenaric.SetModel(post, "MISSION01_KEYPAD_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(post, vertex(*BEAM_POST))
    scenaric.SetOrientation(post, vertex(0.0, 0.0, 1.0))  # the beam runs north
    r, g, b = BEAM_COLOUR
    # Attached in mode 0: an actor crossing it collides with the post.
    scenaric.Sfx("AttachLaserBeam", (post, vertex(*BEAM_OFFSET), 0, 1, BEAM_LENGTH, BEAM_WIDTH, r, g, b,
                                     "LA_DETECTION_BEAM_TEX"))
    scenaric.AddEventActor(post, event.collision, family.HeroFamily, BeamCrossed, 0.0)
    scenaric.SetExecute(post, WatchBeam)
    reach = RoomBox()
    scenaric.CreateActor(reach, actors_type.GrActorBox, None)
    scenaric.SetModel(reach, "BOX_BEAM_AB")
    scenaric.AddEventActor(reach, event.inBox, family.HeroFamily, BeamCrossed, 0.0)
    beam_post = post
    import __main__
    __main__.beam_post = post

# --- The sentry's challenge -------------------------------------------------
# A sentry stands in the courtyard's north, between the steps and the
# building, looking south. The first time the hero comes within
# SENTRY_TALK_REACH of it, on its floor and in its sight, where the dialog
# can stand him before it, the two talk (the sample dialog): the group
# actor's MS_DIALOG stages them face to face, the strips come in and the
# subtitles follow the lines while the camera cuts between its dialog shots;
# the hero's states wait until the end, when the camera follows him again.
# The dialog may be cut short (Return, the "Dialog" context's
# DIALOG_INTERRUPTED).
SENTRY_GUARD_PLACE = (880.0, 0.0, 1450.0)
SENTRY_TALK_REACH = 300.0
# The two see each other when the line between them at chest height meets
# nothing (the building's east wall stands between the sentry and room A),
# and they stand on one floor (not the hero on the steps above it).
SENTRY_SIGHT_HEIGHT = 150.0
SENTRY_SAME_FLOOR = 50.0
# The dialog stands the hero this far before the sentry, on the line to
# where he was, when the path finder's zones hold that place (where a
# character stands clear of the level); else straight before the sentry,
# where its post looks down the gap between the steps and the building,
# when they hold that: the hero is put there first (the dialog turns the
# two face to face and stands him on the line to where he is). The gap's
# zone is narrow: a hero close by, near either side of the gap, had no
# place on his own line, and no dialog came however long he stood there.
SENTRY_STAGING = 100.0
SENTRY_DIALOG = "MISSION01_SENTRY_DLG"
SENTRY_STAND = "ID_VAREK_USTR_STAND_ANM"
# running: the dialog is on (for the console and the tests).
talk = {"wanted": False, "done": False, "running": False}


class Talker:
    pass


def GiveSpeech(actor):
    # What a speaker of a dialog needs: the speech and the idle skill the
    # dialog sets it to at the start.
    skills.NewAddSkill(actor, skills.MS_PLAY_MONOLOG, ())
    skills.NewAddSkill(actor, skills.MS_NOTHING_TO_DO, ())


def Before(s, dx, dz):
    # The place SENTRY_STAGING from the sentry along the flat way (dx, dz),
    # when the zones hold it; None else.
    d = (dx * dx + dz * dz) ** 0.5
    if d < 1.0:
        return None
    k = SENTRY_STAGING / d
    place = vertex(s.x + dx * k, s.y, s.z + dz * k)
    return place if scenaric.IsPointInAStarBase(place) == 1 else None


def TalkPlace(sentry_guard, hero):
    # Where the dialog stands the hero, and whether he is put there first
    # (it is not on the line to where he is); None while the two cannot talk.
    s, h = scenaric.GetPosition(sentry_guard), scenaric.GetPosition(hero)
    if abs(h.y - s.y) > SENTRY_SAME_FLOOR:
        return None
    up = SENTRY_SIGHT_HEIGHT
    if scenaric.CastRayOnWorld(vertex(s.x, s.y + up, s.z), vertex(h.x, h.y + up, h.z)) != 1:
        return None
    own = Before(s, h.x - s.x, h.z - s.z)
    if own is not None:
        return own, False
    look = scenaric.GetLookAt(sentry_guard)
    front = Before(s, look.x, look.z)
    return None if front is None else (front, True)


def CanTalk(sentry_guard, hero):
    return TalkPlace(sentry_guard, hero) is not None


def SentryGuardNear(sentry_guard):
    # The distance event's handler, given the hero.
    def Near(what):
        if not talk["done"] and CanTalk(sentry_guard, what):
            talk["wanted"] = True
    return Near


def Talk(group, sentry_guard):
    import __main__
    camera = getattr(__main__, "camera", None)
    hero = the_hero[0]
    if hero is None or camera is None:
        return
    # The hero's states hold off while the dialog moves him.
    scenaric.SetControl(hero, lambda: 0)
    place = TalkPlace(sentry_guard, hero)
    if place is not None and place[1]:
        scenaric.SetPosition(hero, place[0])
    skills.Dialog(group, camera, hero, sentry_guard, SENTRY_DIALOG)
    talk["running"] = True
    diagnostics.Print("dialog started")
    try:
        while skills.LoopSkill(group, skills.MS_DIALOG) == 1:
            scenaric.Next()
    finally:
        # Leaving the dialog gives everything back.
        skills.LoopSkill(group, skills.MS_NOTHING_TO_DO)
        scenaric.SetControl(hero, None)
        talk["running"] = False
    diagnostics.Print("dialog over")


def SentryGuardStands(group, sentry_guard):
    def Run():
        skills.NormalWaitWeapon(sentry_guard, 1.0e9, SENTRY_STAND)
        while 1:
            if talk["wanted"] and not talk["done"]:
                talk["done"] = True
                Talk(group, sentry_guard)
                skills.NormalWaitWeapon(sentry_guard, 1.0e9, SENTRY_STAND)
            skills.LoopSkill(sentry_guard, skills.MS_NORMAL_WAIT_WEAPON)
            scenaric.Next()
    return Run


def CreateSentryGuard():
    if not hasattr(skills, "MS_DIALOG"):
        return
    x, y, z = SENTRY_GUARD_PLACE
    sentry_guard = Talker()
    scenaric.CreateActor(sentry_guard, actors_type.GrAnimActor, lambda: 1)
    scenaric.SetModel(sentry_guard, "ID_SENTRY_PRS")
    scenaric.SetPosition(sentry_guard, vertex(x, y, z))
    scenaric.SetOrientation(sentry_guard, vertex(0.0, 0.0, -1.0))
    skills.NewAddSkill(sentry_guard, skills.MS_NORMAL_WAIT_WEAPON, (SENTRY_STAND, SENTRY_STAND))
    GiveSpeech(sentry_guard)
    group = Talker()
    scenaric.CreateActor(group, actors_type.GrGroupAnimActor, lambda: 1)
    skills.NewAddSkill(group, skills.MS_DIALOG, ())
    skills.NewAddSkill(group, skills.MS_NOTHING_TO_DO, ())
    scenaric.AddEventActor(sentry_guard, event.distanceIn, family.HeroFamily, SentryGuardNear(sentry_guard),
                           SENTRY_TALK_REACH)
    scenaric.SetExecute(sentry_guard, SentryGuardStands(group, sentry_guard))
    import __main__
    __main__.sentry_guard = sentry_guard
    __main__.talk_group = group


# --- The destructible pillar ----------------------------------------------------
# The hero's contextual action (Space) near the pillar brings it down: the
# hero's destroy state runs the destroy-wall skill, whose destroy animation
# swaps the pillar for its broken model at its second marker. The pillar's
# execute sees the shaft gone and raises the collapse's smoke, sand and
# debris at the pillar's mark. A pillar is brought down once.
PILLAR_REACH = 250.0
PILLAR_BROKEN_MODEL = "MISSION01_DPILLAR_BROKEN_W3DOBJECT"
# (mark, width, height, depth, energy, seconds): the shaft is 260 high.
PILLAR_COLLAPSE = ("PILLAR_BREAK", 120.0, 260.0, 120.0, 1.0, 7.0)
# A ray across the shaft this high meets the intact pillar only (the broken
# stump stands 70 high).
PILLAR_PROBE_HEIGHT = 200.0
PILLAR_PROBE_HALF = 60.0
# A demolition that has not broken the shaft by then is given up (the hero
# can try again).
PILLAR_PATIENCE = 20.0
pillar_wanted = [False]
pillar_broken = [False]


def PillarUsed(what):
    pillar_wanted[0] = True


def ShaftStands(pillar):
    p = scenaric.GetPosition(pillar)
    y = p.y + PILLAR_PROBE_HEIGHT
    free, what = scenaric.CastRayOnAllExcludingAnObject(vertex(p.x - PILLAR_PROBE_HALF, y, p.z),
                                                        vertex(p.x + PILLAR_PROBE_HALF, y, p.z), the_hero[0])
    return free == 0


the_vexel = [None]


def GiveVexel():
    # The destroy animation is played with the Vexel in hand: the hero takes
    # one into his equipment for it (and keeps it). Taken in hand later (C),
    # it fires as the pistol does.
    if not hasattr(actors_type, "KtWeaponVexel") or scenaric.IsItemInEquipment("Vexel"):
        return
    vexel = Weapon()
    scenaric.CreateActor(vexel, actors_type.KtWeaponVexel, None)
    scenaric.SetModel(vexel, "ID_VEXEL_W3DMORPH")
    scenaric.AddToEquipment(vexel, "Vexel", "VEXEL_ICON_TEX")
    ArmPistol(vexel)
    the_vexel[0] = vexel


def SpendVexelRound():
    # The shot that breaks the shaft is the Vexel's: it holds a round less
    # (its counter on the HUD with it). An empty or endless one keeps its count.
    vexel = the_vexel[0]
    if vexel is None:
        return
    rounds = scenaric.GetNumAmmo(vexel)
    if rounds > 0:
        scenaric.SetNumAmmo(vexel, rounds - 1)


def DemolishPillar(pillar):
    hero = the_hero[0]
    if hero is None or not hasattr(skills, "DestroyWall"):
        return
    GiveVexel()
    skills.DestroyWall(hero, PILLAR_BROKEN_MODEL, pillar)
    scenaric.SetCPlusPlusHeroState(hero, states.HEROSTATE_DESTROY_WALL)
    give_up = scenaric.GetGameTime() + PILLAR_PATIENCE
    while ShaftStands(pillar):
        if scenaric.GetGameTime() > give_up:
            return
        scenaric.Next()
    pillar_broken[0] = True
    SpendVexelRound()
    scenaric.RemoveEventActor(pillar, event.contextAction)
    scenaric.Sfx("Destruction", PILLAR_COLLAPSE)


def RunPillar(pillar):
    def Run():
        while not pillar_broken[0]:
            if pillar_wanted[0]:
                DemolishPillar(pillar)
            pillar_wanted[0] = False
            scenaric.Next()
        while 1:
            scenaric.Next()
    return Run


def PillarEvents(pillar):
    scenaric.AddEventActor(pillar, event.contextAction, family.HeroFamily, PillarUsed, PILLAR_REACH)
    scenaric.SetExecute(pillar, RunPillar(pillar))


# --- The end of the level ----------------------------------------------------
# Once every objective is done the level is won: ENDING_BEAT seconds later
# (time for the last objective to tick on the board) the stage ends in
# victory, whose screen offers Restart and "Quit the game". A hero who falls
# meanwhile gets the game-over screen instead.
ENDING_BEAT = 3.0
ending = {"due": None, "won": False}


class Ending:
    pass


def AllObjectivesDone():
    return len([name for name in OBJECTIVES if name in completed]) == len(OBJECTIVES)


def WatchObjectives():
    while not ending["won"]:
        if ending["due"] is None and AllObjectivesDone():
            ending["due"] = scenaric.GetGameTime() + ENDING_BEAT
            diagnostics.Print("every objective is done")
        hero = the_hero[0]
        if ending["due"] is not None and scenaric.GetGameTime() >= ending["due"]:
            if hero is not None and scenaric.GetHitPoints(hero) > 0:
                ending["won"] = True
                diagnostics.Print("the level is complete")
                scenaric.LevelComplete()
        scenaric.Next()
    while 1:
        scenaric.Next()


def CreateEnding():
    watcher = Ending()
    scenaric.CreateActor(watcher, actors_type.GrGroupAnimActor, lambda: 1)
    scenaric.SetExecute(watcher, WatchObjectives)
