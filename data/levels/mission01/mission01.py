# The first mission's world, shared by its two starts: the level with its
# path finder and scenario data, the hero on its start mark, the camera the
# stage is seen through, the door between the rooms, which opens when the hero
# comes near and closes behind it, a crate to push on the courtyard's grass, a
# ladder up the platform's east face, a pillar the hero can break and the
# burrowing creature under the sand field beyond the south gate, the
# courtyard's walker, and a wary guard beside a target dummy; the play
# itself (the objectives, the rooms, the weapons, the effects) is in
# mission01_play.
import scenaric, actors_type, skills, event, family
import diagnostics  # the level's progress lines, printed only when asked for
import spyServices  # the actors' names for the AI console commands, packed with the level
import mission01_play
import mission01_burrower
import mission01_blasts

door = None
hero = None
camera = None
crate = None
ladder = None
pillar = None
burrower = None


class Door:
    pass


class Hero:
    pass


# The skills the hero's states start, given to the hero as far as the
# program has them (a state whose skill is missing ends at once).
HERO_SKILLS = (
    "MS_NORMAL_WAIT_WEAPON", "MS_COLLISION_NORMAL_MOVE_WEAPON", "MS_COLLISION_NORMAL_ROTATE_WEAPON",
    "MS_NORMAL_CHANGE_NEXT_WEAPON", "MS_SKARN_STRIKE", "MS_NORMAL_MOVE_WEAPON_IN_DUST",
    "MS_NORMAL_ROTATE_WEAPON_IN_DUST", "MS_NORMAL_WAIT_WEAPON_IN_DUST", "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON",
    "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON", "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON",
    "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON", "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON",
    "MS_NORMAL_PREPARE_PUSH_PULL", "MS_NORMAL_PUSH_BOX", "MS_NORMAL_PULL_BOX", "MS_START_CLIMB_LADDER",
    "MS_START_GO_DOWN_LADDER", "MS_LADDER_CLIMB", "MS_LADDER_GO_DOWN", "MS_LADDER_WAIT", "MS_LADDER_BOTTOM_QUIT",
    "MS_LADDER_TOP_QUIT", "MS_CROUCH", "MS_STAND_CROUCHED", "MS_RAISE", "MS_DESTROY_WALL", "MS_DIE", "MS_HIT",
    "MS_WALL_START_WEAPON", "MS_WALL_WAIT_WEAPON", "MS_WALL_END_WEAPON", "MS_WALL_CHANGE_WEAPON",
    "MS_WALL_STRAFE_WEAPON", "MS_WALL_START_LOOK_LEFT_WEAPON", "MS_WALL_START_LOOK_RIGHT_WEAPON",
    "MS_WALL_LOOK_LEFT_WEAPON", "MS_WALL_LOOK_RIGHT_WEAPON", "MS_WALL_END_LOOK_LEFT_WEAPON",
    "MS_WALL_END_LOOK_RIGHT_WEAPON", "MS_MOVE_ROTATE_PLAYANIM", "MS_WALL_START_LOCK_LEFT_WEAPON",
    "MS_WALL_START_LOCK_RIGHT_WEAPON", "MS_WALL_LOCK_LEFT_WAIT_WEAPON", "MS_WALL_LOCK_RIGHT_WAIT_WEAPON",
    "MS_WALL_END_LOCK_LEFT_WEAPON", "MS_WALL_END_LOCK_RIGHT_WEAPON", "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON",
    "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON", "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON",
    "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON", "MS_LOCK_WAIT_WEAPON", "MS_LOCK_MOVE_WEAPON",
    "MS_LOCK_BACK_PEDAL_WEAPON", "MS_LOCK_STRAFE_LEFT_WEAPON", "MS_LOCK_STRAFE_RIGHT_WEAPON",
    "MS_LOCK_ADJUST_TARGET_WEAPON", "MS_LOCK_CHANGE_TARGET_WEAPON",
)


# The configurations of the hero's locomotion skills: the wait's two stand
# animations, the collision move's walk, jog and run, and the collision
# rotate's twelve turning animations in three speed bands (walk, jog, run)
# of four turn classes; the sample character turns with its gait's own
# animation. Every other skill is given an empty configuration.
WALK, JOG, RUN = "ID_VAREK_USTR_STATIC_WALK_ANM", "ID_VAREK_USTR_JOG_ANM", "ID_VAREK_USTR_RUN_ANM"
HERO_SKILL_CONFIGURATIONS = {
    "MS_NORMAL_WAIT_WEAPON": ("ID_VAREK_USTR_STAND_ANM", "ID_VAREK_USTR_STAND_ANM"),
    "MS_COLLISION_NORMAL_MOVE_WEAPON": (WALK, JOG, RUN),
    "MS_COLLISION_NORMAL_ROTATE_WEAPON": (WALK,) * 4 + (JOG,) * 4 + (RUN,) * 4,
}

# The jumps down and the climbs: (the move, its start, its end); the wade
# through deep dust and its wait.
JUMP_START, JUMP_END = "ID_VAREK_USTR_JUMP_DOWN_START_ANM", "ID_VAREK_USTR_JUMP_DOWN_END_ANM"
CLIMB_START, CLIMB_END = "ID_VAREK_USTR_CLIMB_START_ANM", "ID_VAREK_USTR_CLIMB_END_ANM"
WADE = "ID_VAREK_USTR_WADE_ANM"
HERO_SKILL_CONFIGURATIONS.update({
    "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON": ("ID_VAREK_USTR_JUMP_DOWN_ONE_ANM", JUMP_START, JUMP_END),
    "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON": ("ID_VAREK_USTR_JUMP_DOWN_TWO_ANM", JUMP_START, JUMP_END),
    "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON": ("ID_VAREK_USTR_JUMP_DOWN_THREE_ANM", JUMP_START, JUMP_END),
    "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON": ("ID_VAREK_USTR_CLIMB_ONE_ANM", CLIMB_START, CLIMB_END),
    "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON": ("ID_VAREK_USTR_CLIMB_TWO_ANM", CLIMB_START, CLIMB_END),
    "MS_NORMAL_MOVE_WEAPON_IN_DUST": (WADE,),
    "MS_NORMAL_ROTATE_WEAPON_IN_DUST": (WADE,),
    "MS_NORMAL_WAIT_WEAPON_IN_DUST": ("ID_VAREK_USTR_WADE_WAIT_ANM",),
})


class Camera:
    pass


# The camera's skills for the sample character (about 180 tall), as the
# camera states pick them by name: angles in degrees (theta1 about the
# vertical, 0 on the side the state's orientation points to, 180 behind;
# theta2 from straight above, 90 level), distances in centimetres, speeds in
# degrees and centimetres per second. Skills not listed take no
# configuration. docs/camera-skills.md lists the values.
BEHIND = (180.0, 80.0, 350.0)        # following: behind the hero, a little above
AT_WALL = (30.0, 80.0, 300.0)        # back to a wall: in front, to one side
ON_LADDER = (160.0, 75.0, 350.0)
IN_JUMP = (180.0, 70.0, 400.0)
LOCKED = (170.0, 80.0, 300.0)        # behind, a little to the side the lock chooses
TURN, SLIDE = 90.0, 300.0            # rotation and translation speeds of the transitions
# The settling behind the hero after a stop turns at about the follow's own
# pace (a hero walking across its view at 175 a second turns it 30 degrees a
# second 3.5 m off, 45 at 2.2 m), and quickly enough to be done before a
# short walk ends: a hero setting off from a wait starts it too.
SETTLE_TURN = 45.0
CAMERA_SKILL_CONFIGURATIONS = {
    "MS_CAMERA_INIT_FOLLOW": BEHIND,
    "MS_CAMERA_FOLLOW": (250.0, 450.0, 0.0),          # minimum, maximum distance
    "MS_CAMERA_FOLLOW_ACTOR": (250.0, 450.0, 0.0),
    "MS_CAMERA_INTERPOLATE_FOLLOW": BEHIND + (SETTLE_TURN, SLIDE),
    "MS_CAMERA_RETIMING": (180.0, 80.0, 350.0, SLIDE),  # heading offset, theta2, distance, speed
    "MS_CAMERA_WAIT_BEFORE_ADJUST": (1.0,),
    "MS_CAMERA_INTERPOLATE_PLAYER_MOVE": (350.0, TURN, SLIDE),
    "MS_CAMERA_END_PLAYER_MOVE": (350.0, TURN, SLIDE),
    "MS_CAMERA_PLAYER_MOVE": (350.0, 200.0),          # wanted distance, distance speed
    "MS_CAMERA_CONTROL": (350.0, 200.0),
    "MS_CAMERA_INTERPOLATE_LOCK": LOCKED + (120.0, SLIDE),
    "MS_CAMERA_LOCK": LOCKED,
    "MS_CAMERA_INIT_WALL": AT_WALL,
    "MS_CAMERA_WALL": AT_WALL,
    "MS_CAMERA_INTERPOLATE_WALL": AT_WALL + (TURN, SLIDE),
    # the glides: ... linear speed, angular speed (the looks: the two speeds
    # the other way round, then the lateral offset along the wall)
    "MS_CAMERA_WALL_MOVE_INTERPOLATE": AT_WALL + (TURN, SLIDE, 200.0, 90.0),
    "MS_CAMERA_WALL_LOOK_RIGHT": AT_WALL + (TURN, SLIDE, 90.0, 200.0, 80.0),
    "MS_CAMERA_WALL_LOOK_LEFT": AT_WALL + (TURN, SLIDE, 90.0, 200.0, 80.0),
    "MS_CAMERA_LADDER": ON_LADDER,
    "MS_CAMERA_INTERPOLATE_LADDER": ON_LADDER + (TURN, SLIDE),
    "MS_CAMERA_JUMP": IN_JUMP,
    "MS_CAMERA_INTERPOLATE_JUMP": IN_JUMP + (120.0, 400.0),
    "MS_CAMERA_CLIMB": IN_JUMP,
    "MS_CAMERA_INTERPOLATE_CLIMB": IN_JUMP + (120.0, 400.0),
    # the free camera starts above the courtyard's south edge, looking north
    "MS_CAMERA_FLY": (800.0, 300.0, -200.0, 0.0, -0.3, 1.0),
    # the chase: orientation (-z, out over the sand field from its gate), then
    # behind, a little above, farther back than the follow (the creature
    # rears up before the chased actor)
    "MS_CAMERA_BURROWER_CHASE": (0.0, 0.0, -1.0, 180.0, 75.0, 450.0),
}


def GiveCameraSkills(camera):
    # Every camera skill the program has (the tutorial's camera too).
    for name in dir(skills):
        if name.startswith("MS_CAMERA_"):
            skills.NewAddSkill(camera, getattr(skills, name), CAMERA_SKILL_CONFIGURATIONS.get(name, ()))


class Scenery:
    pass


def LoadWorld():
    scenaric.DisplayLoadingScreen("ID_LOADING_PICTURE_TEX", "FRONTEND_LOADING_TXT")
    scenaric.LoadLevel("MISSION01_IN_W3DLEVEL")
    scenaric.LoadAStar("MISSION01_IN_GRASTAR")
    scenaric.LoadScenaricData("MISSION01_IN_SCDATABASE")


def CreateCamera():
    # The stage is seen through the camera actor: it stands above the
    # courtyard, north-west of the hero's start, and looks at it.
    global camera
    camera = Camera()
    scenaric.CreateActor(camera, actors_type.KeCamera, None)
    scenaric.SetPosition(camera, vertex(750.0, 250.0, 650.0))
    scenaric.SetOrientation(camera, vertex(-450.0, 0.0, -500.0))
    GiveCameraSkills(camera)
    # The console's `spy` lines run in __main__: the camera is named there too.
    import __main__
    __main__.camera = camera


def Turn(angle, seconds):
    # One turn of the door about its hinge, a step per frame until it ends.
    skills.DofRotate(door, 0.0, 1.0, 0.0, angle / seconds, angle)
    while skills.LoopSkill(door, skills.MS_DOF_ROTATE) == 1:
        scenaric.Next()


def Swing():
    # The door follows what the play wants: open while the hero is near.
    opened = False
    while 1:
        if mission01_play.DoorWanted() != opened:
            opened = not opened
            Turn(90.0 if opened else -90.0, 1.0)
        scenaric.Next()


def CreateDof(entry):
    # Called by the DOF resource for each of its entries: (name, setup, name).
    global door
    name, setup = entry[0], entry[1]
    if name != "DOOR_AB":
        return
    door = Door()
    scenaric.CreateActor(door, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(door, "MISSION01_DOOR_W3DCOLLIDEABLEOBJECT")
    scenaric.SetTransformationWithMark(door, name)
    skills.NewAddSkill(door, skills.MS_DOF_ROTATE, ())
    scenaric.SetExecute(door, Swing)
    mission01_play.DoorEvents(door)
    # The console's `spy` lines run in __main__: the door is named there too.
    import __main__
    __main__.door = door


def GiveHeroSkills(hero):
    # The skills of HERO_SKILLS the program has (the tutorial's hero too).
    for name in HERO_SKILLS:
        if hasattr(skills, name):
            try:
                skills.NewAddSkill(hero, getattr(skills, name), HERO_SKILL_CONFIGURATIONS.get(name, ()))
            except TypeError:
                # A skill whose set-up needs arguments of its own is left
                # out: its state ends at once, as for a missing skill.
                pass


def CreateHero():
    # The player's hero on the level's start mark, steered by its states.
    global hero
    hero = Hero()
    scenaric.CreateActor(hero, actors_type.VarekSolvane, None)
    scenaric.SetModel(hero, "ID_VAREK_PRS")
    scenaric.SetTransformationWithMark(hero, "HERO_START")
    GiveHeroSkills(hero)
    import __main__
    __main__.hero = hero


def PlaceProps():
    # The crate (100 on each side) stands clear of the crate stack and the
    # pillars, 195 clear of the building's south wall (the hero walks between
    # them and takes it from its north side with room behind him for the
    # camera), and clear of where the hero stands east of the practice
    # target. The ladder leans against the platform, 2 m up.
    global crate, ladder
    crate = Scenery()
    scenaric.CreateActor(crate, actors_type.KeCrateActor, lambda: 1)
    scenaric.SetModel(crate, "MISSION01_PUSHCRATE_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(crate, vertex(950.0, 0.0, 645.0))
    ladder = Scenery()
    scenaric.CreateActor(ladder, actors_type.KeLadderActor, lambda: 1)
    scenaric.SetModel(ladder, "MISSION01_LADDER_W3DOBJECT")
    scenaric.SetPosition(ladder, vertex(192.0, 0.0, 1225.0))
    # The ladder faces the wall it leans on (the ladder skills set a climber
    # down 50 beyond its top frame, and 50 in front of its foot).
    scenaric.SetOrientation(ladder, vertex(1.0, 0.0, 0.0))
    # The hero's crate states move the crate one step with its translation.
    skills.NewAddSkill(crate, skills.MS_DOF_TRANSLATE, ())
    import __main__
    __main__.crate = crate
    __main__.ladder = ladder


def PlaceScenery():
    # The destructible pillar east of the crate stack, the creature under the
    # sand field beyond the south gate (mission01_burrower).
    global pillar, burrower
    pillar = Scenery()
    scenaric.CreateActor(pillar, actors_type.KeDestructivePillar, lambda: 1)
    # Solid by its shape, as every prop: to the camera, which keeps its eye
    # out of it, and to the characters (solid to the camera alone, the hero
    # walked into its shaft, where no camera showed him).
    scenaric.SetModel(pillar, "MISSION01_DPILLAR_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(pillar, vertex(600.0, 0.0, 700.0))
    mission01_play.PillarEvents(pillar)
    burrower = mission01_burrower.CreateBurrower()
    import __main__
    __main__.pillar = pillar
    __main__.burrower = burrower


# The screen on the east wall of room A: a panel whose display plays the
# animated texture FX_SCREEN_WAT (the object FX_SCREEN_WATOBJECT takes the
# animation of its own name).
SCREEN_PLACE = (1030.0, 0.0, 1200.0)


def HangScreen():
    global screen
    screen = Scenery()
    scenaric.CreateActor(screen, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(screen, "FX_SCREEN_WATOBJECT")
    scenaric.SetPosition(screen, vertex(*SCREEN_PLACE))
    scenaric.SetOrientation(screen, vertex(1.0, 0.0, 0.0))
    import __main__
    __main__.screen = screen


def Begin():
    diagnostics.Print("mission01 begins")
    CreateHero()
    CreateCamera()
    scenaric.LoadDofs("MISSION01_IN_GRDOFMANAGER")
    PlaceProps()
    PlaceScenery()
    CreateWalker()
    CreateGuardAndDummy()
    CreatePracticeTarget()
    HangScreen()
    CreateOpening()
    CreateTakedowns()
    mission01_play.Start(globals().get("hero"))
    mission01_blasts.Start(globals().get("hero"))


def End():
    diagnostics.Print("mission01 ends")


# The walker: a character patrolling the courtyard's west from its behaviour,
# round the marks of PATROL_COURTYARD (a beat clear of the low block, the
# props, the guard's beat and the hero's start), once the opening has played.
# He turns towards each mark and walks there with the hero's own walk, whose
# contact moves stop his body at the level, the solid props and the other
# characters (the plain move looked ahead from his middle at the level's walls
# only: he walked into the hero and through the dummy). He takes no step
# that brings him nearer the hero while within WALKER_CLEAR of him, nor
# nearer the camera's line to the hero while within WALKER_VIEW of it: he
# turns back along his beat, or stands while both ways would. A walk that
# makes no headway goes round by the path finder's way; when that is blocked
# too he gives the mark up and walks on to the next.
walker = None
WALK_SPEED = 150.0
TURN_RATE = 180.0
WALKER_CLEAR = 250.0
WALKER_VIEW = 100.0
WALKER_AHEAD = 20.0     # how far ahead a step is judged
WALKER_ARRIVED = 20.0   # a point this near is reached
WALKER_PATIENCE = 1.0   # seconds without a centimetre of headway: blocked
REACHED, BLOCKED, YIELDED = "reached", "blocked", "yielded"
WALKER_STAND = "ID_VAREK_USTR_STAND_ANM"
walker_stands = [False]


class Walker:
    pass


def TurnTo(goal, actor=None):
    # The walker by default; the guard turns the same way.
    actor = walker if actor is None else actor
    skills.NormalSimpleRotate(actor, goal.x, goal.y, goal.z, TURN_RATE)
    while skills.LoopSkill(actor, skills.MS_NORMAL_SIMPLE_ROTATE) == 1:
        scenaric.Next()


def Flat(a, b):
    return ((b.x - a.x) ** 2 + (b.z - a.z) ** 2) ** 0.5


def FromSegment(p, a, b):
    # The flat distance from p to the segment from a to b.
    ux, uz = b.x - a.x, b.z - a.z
    length = ux * ux + uz * uz
    t = 0.0 if length < 1.0 else max(0.0, min(1.0, ((p.x - a.x) * ux + (p.z - a.z) * uz) / length))
    return ((p.x - a.x - t * ux) ** 2 + (p.z - a.z - t * uz) ** 2) ** 0.5


def MayStep(goal):
    # Whether a step of the walker towards the point keeps him clear of the
    # hero and of the camera's view of him.
    if hero is None or not Lives(hero) or scenaric.GetHitPoints(hero) <= 0:
        return True
    here, h = scenaric.GetPosition(walker), scenaric.GetPosition(hero)
    d = Flat(here, goal)
    if d < 1.0:
        return True
    k = WALKER_AHEAD / d
    ahead = vertex(here.x + (goal.x - here.x) * k, here.y, here.z + (goal.z - here.z) * k)
    # Nearer: by more than a centimetre over the look-ahead (a step along
    # the hero or the line is not).
    if Flat(here, h) < WALKER_CLEAR and Flat(ahead, h) < Flat(here, h) - 1.0:
        return False
    if camera is not None:
        c = scenaric.GetPosition(camera)
        off = FromSegment(here, c, h)
        if off < WALKER_VIEW and FromSegment(ahead, c, h) < off - 1.0:
            return False
    return True


def Stand():
    # One frame standing where he is.
    if not walker_stands[0]:
        skills.NormalWaitWeapon(walker, 1.0e9, WALKER_STAND)
        walker_stands[0] = True
    skills.LoopSkill(walker, skills.MS_NORMAL_WAIT_WEAPON)
    scenaric.Next()


def WalkTo(goal):
    # The walk towards the point until he is there (REACHED), makes no
    # headway for WALKER_PATIENCE (BLOCKED), or his next step would not keep
    # clear of the hero (YIELDED, standing). The walk's parameters are sent
    # each frame, so that a step bent along an obstacle aims at the point again.
    best, since = None, scenaric.GetGameTime()
    while 1:
        here = scenaric.GetPosition(walker)
        left = Flat(here, goal)
        if left < WALKER_ARRIVED:
            return REACHED
        now = scenaric.GetGameTime()
        if best is None or left < best - 1.0:
            best, since = left, now
        elif now - since > WALKER_PATIENCE:
            return BLOCKED
        if not MayStep(goal):
            Stand()
            return YIELDED
        walker_stands[0] = False
        skills.CollisionNormalMoveWeapon(walker, goal.x - here.x, 0.0, goal.z - here.z, WALK_SPEED, left)
        skills.LoopSkill(walker, skills.MS_COLLISION_NORMAL_MOVE_WEAPON)
        scenaric.Next()


def GoTo(goal):
    walker_stands[0] = False
    TurnTo(goal)
    outcome = WalkTo(goal)
    if outcome != BLOCKED:
        return outcome
    # Round by the path finder's way (its first point is where he stands).
    for point in scenaric.FindPath(walker, goal, 0.0)[1:]:
        TurnTo(point)
        outcome = WalkTo(point)
        if outcome != REACHED:
            return outcome
    return REACHED if Flat(scenaric.GetPosition(walker), goal) < WALKER_ARRIVED else BLOCKED


def WayBack(marks, goal, sense):
    # The first mark back along the beat from the one he heads for (the one
    # he stands on left out) whose way keeps clear, or None.
    here = scenaric.GetPosition(walker)
    for k in range(1, len(marks)):
        i = (goal - sense * k) % len(marks)
        if Flat(here, marks[i]) >= WALKER_ARRIVED and MayStep(marks[i]):
            return i
    return None


def Patrol():
    from location import path
    marks = path.GetPathMark("PATROL_COURTYARD")
    while not opening_over[0]:
        scenaric.Next()
    n = len(marks)
    goal, sense = 1 % n, 1
    while 1:
        outcome = GoTo(marks[goal])
        if outcome == YIELDED:
            # Back along his beat when a way keeps clear, on when his own
            # does again; meanwhile he stands.
            while 1:
                back = WayBack(marks, goal, sense)
                if back is not None:
                    goal, sense = back, -sense
                    break
                if MayStep(marks[goal]):
                    break
                Stand()
            continue
        # Reached, or given up: on to the next mark, a frame on (a walk that
        # ended at once still lets one pass).
        goal = (goal + sense) % n
        scenaric.Next()


def CreateWalker():
    global walker
    from location import path
    marks = path.GetPathMark("PATROL_COURTYARD")
    walker = Walker()
    scenaric.CreateActor(walker, actors_type.GrAnimActor, lambda: 1)
    scenaric.SetModel(walker, "ID_WALKER_PRS")
    scenaric.SetPosition(walker, marks[0])
    skills.NewAddSkill(walker, skills.MS_NORMAL_SIMPLE_ROTATE, ("ID_VAREK_USTR_STATIC_WALK_ANM",))
    skills.NewAddSkill(walker, skills.MS_COLLISION_NORMAL_MOVE_WEAPON,
                       ("ID_VAREK_USTR_STATIC_WALK_ANM", "ID_VAREK_USTR_JOG_ANM", "ID_VAREK_USTR_RUN_ANM"))
    skills.NewAddSkill(walker, skills.MS_NORMAL_WAIT_WEAPON, (WALKER_STAND, WALKER_STAND))
    scenaric.SetExecute(walker, Patrol)
    import __main__
    __main__.walker = walker


# --- Armed: the hero's weapon change and knife strike, a wary guard and a
# target dummy ----------------------------------------------------------------
# The weapon change plays its upper-body animation (the weapon in hand
# changes a quarter of a second in); the strike's first blow is its own
# animation, the back strike ("ID_VAREK_USTR_SKARN_STRYKE_BACK_ANM") the
# skill's. The three skills that change weapon beside a wait, a move or a
# turn take no configuration.
CHANGE_WEAPON_ANIMATION = "ID_VAREK_USTR_CHANGE_WEAPON_ANM"
HERO_SKILLS += (
    "MS_NORMAL_CHANGE_WEAPON", "MS_NORMAL_CHANGE_KNOWN_WEAPON", "MS_NORMAL_WAIT_CHANGE_WEAPON",
    "MS_COLLISION_NORMAL_MOVE_CHANGE_WEAPON", "MS_COLLISION_NORMAL_ROTATE_CHANGE_WEAPON",
)
HERO_SKILL_CONFIGURATIONS.update({
    "MS_NORMAL_CHANGE_WEAPON": (CHANGE_WEAPON_ANIMATION,),
    "MS_NORMAL_CHANGE_KNOWN_WEAPON": (CHANGE_WEAPON_ANIMATION,),
    "MS_NORMAL_CHANGE_NEXT_WEAPON": (CHANGE_WEAPON_ANIMATION,),
    "MS_SKARN_STRIKE": ("ID_VAREK_USTR_SKARN_STRYKE_ANM",),
})

# The guard walks warily between the two marks of PATROL_GUARD along the
# south wall, turning to face the next mark at each end. Its walk stops
# short of the hero's and the other characters' bodies and of the walls
# (the move to a point then fails), and it turns to the other mark: it turns
# back at a hero standing in its beat. The dummy stands
# east of its beat for the hero's knife and pistol. The knife strikes
# enemies, so the dummy is of the enemy family; each hit on the dummy is told
# on the board. The guard carries a pistol: a shot of the hero's within
# earshot, or a hit, makes it fight (see the gunner below).
guard = None
dummy = None
dummy_hits = [0]
GUARD_SPEED = 120.0
WARY_WALK = "ID_VAREK_USTR_WARY_WALK_ANM"
GUARD_STAND = "ID_VAREK_USTR_STAND_ANM"
GUARD_BOXED_WAIT = 1.0  # seconds a boxed-in guard stands before he tries again
GUARD_LEAST_WALK = 20.0  # a walk that gets him less far than this got nowhere
TARGET_LIFE = 1000


class Guard:
    pass


class Dummy:
    pass


def GuardWalkTo(goal):
    # Cut short when the guard is provoked (an armed guard only). How far he
    # got.
    start = scenaric.GetPosition(guard)
    skills.NormalMoveToPointSuspiciousWeapon(guard, goal.x, goal.y, goal.z, GUARD_SPEED, 1)
    while skills.LoopSkill(guard, skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON) == 1:
        if FightsBack():
            break
        scenaric.Next()
    return Flat(start, scenaric.GetPosition(guard))


def GuardStands(seconds):
    # Standing where he is, unless provoked meanwhile.
    skills.NormalWaitWeapon(guard, 1.0e9, GUARD_STAND)
    until = scenaric.GetGameTime() + seconds
    while scenaric.GetGameTime() < until and not FightsBack():
        skills.LoopSkill(guard, skills.MS_NORMAL_WAIT_WEAPON)
        scenaric.Next()


def GuardPatrol():
    from location import path
    marks = path.GetPathMark("PATROL_GUARD")
    goals = marks[1:] + marks[:1]
    i, blocked = 0, 0
    while 1:
        if FightsBack():
            Fight()
        goal = goals[i % len(goals)]
        # Boxed in (his walks both ways got nowhere) he keeps facing the way
        # he tried last.
        if blocked < 2:
            TurnTo(goal, guard)
        blocked = blocked + 1 if GuardWalkTo(goal) < GUARD_LEAST_WALK else 0
        if blocked >= 2:
            # A body ahead and one behind: he stands, as the courtyard's
            # walker does, and tries that way again; he turns once a walk
            # gets on.
            GuardStands(GUARD_BOXED_WAIT)
        else:
            i += 1
        # A walk that failed at once still lets a frame pass.
        scenaric.Next()


def DummyHit(what):
    dummy_hits[0] += 1
    scenaric.LogMessage("The dummy is hit (%d)." % dummy_hits[0])


DUMMY_POSE = "ID_TARGET_DUMMY_POSE_ANM"
# The dummy stands on the sand just beyond the south gate, west of it, facing
# east: out there it stands in no way through the courtyard, short of the
# creature's sand (BOX_SAND_FIELD begins 3 m beyond the gate). It stood
# first in the strip south of the low block, which it closed (characters
# then kept a box of 1.72 m apart; their bodies now meet as drawn), and it
# kept a hero on the block's top from going on west.
DUMMY_PLACE = (1000.0, 0.0, -150.0)


def DummyStand():
    # The pose places the dummy's collision spheres on its bones.
    skills.NormalWaitWeapon(dummy, 1.0e9, DUMMY_POSE)
    while 1:
        skills.LoopSkill(dummy, skills.MS_NORMAL_WAIT_WEAPON)
        scenaric.Next()


# The character falls back dead, and jerks its upper body back when hit (its
# markers 3 and 8 end the blend-in and start the blend-out). MS_DIE plays
# through the character's MS_PLAYANIM.
DEATH = "ID_VAREK_USTR_DIE_ANM"
HIT = "ID_VAREK_USTR_HIT_ANM"


# The hero falls and flinches with the same two animations.
HERO_SKILL_CONFIGURATIONS.update({"MS_DIE": (DEATH,), "MS_HIT": (HIT,)})


def GiveDeathAndHit(actor):
    skills.NewAddSkill(actor, skills.MS_PLAYANIM, ())
    skills.NewAddSkill(actor, skills.MS_DIE, (DEATH,))
    skills.NewAddSkill(actor, skills.MS_HIT, (HIT,))


def CreateGuardAndDummy():
    global guard, dummy
    from location import path
    marks = path.GetPathMark("PATROL_GUARD")
    guard = Guard()
    scenaric.CreateActor(guard, actors_type.GrAnimActor, lambda: 1)
    scenaric.SetModel(guard, "ID_GUARD_PRS")
    scenaric.SetPosition(guard, marks[0])
    skills.NewAddSkill(guard, skills.MS_NORMAL_SIMPLE_ROTATE, (WARY_WALK,))
    skills.NewAddSkill(guard, skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON,
                       ("ID_VAREK_USTR_STATIC_WALK_ANM", "ID_VAREK_USTR_JOG_ANM", "ID_VAREK_USTR_RUN_ANM",
                        WARY_WALK))
    skills.NewAddSkill(guard, skills.MS_NORMAL_WAIT_WEAPON, (GUARD_STAND, GUARD_STAND))
    GiveDeathAndHit(guard)
    ArmGuard()
    scenaric.SetMaxHitPoints(guard, GUARD_LIFE)
    # The guard's behaviour plays the opening scene first, then walks its beat.
    scenaric.SetExecute(guard, GuardOpensThenPatrols)
    dummy = Dummy()
    scenaric.CreateActor(dummy, actors_type.GrAnimActor, lambda: 1)
    scenaric.SetModel(dummy, "ID_TARGET_DUMMY_PRS")
    scenaric.SetPosition(dummy, vertex(*DUMMY_PLACE))
    scenaric.SetOrientation(dummy, vertex(-1.0, 0.0, 0.0))
    scenaric.SetFamily(dummy, family.HeroEnemyFamily)
    # Hit points make it a target the hero can lock on (its hits only count).
    scenaric.SetMaxHitPoints(dummy, TARGET_LIFE)
    scenaric.AddEventActor(dummy, event.hit, 0, DummyHit, 0.0)
    skills.NewAddSkill(dummy, skills.MS_NORMAL_WAIT_WEAPON, (DUMMY_POSE, DUMMY_POSE))
    GiveDeathAndHit(dummy)
    scenaric.SetExecute(dummy, DummyStand)
    import __main__
    __main__.guard = guard
    __main__.dummy = dummy


# --- Locked: the hero aims, strafes and fires; the guard fights back --------
# With the pistol in hand Q locks the hero on a target: the legs wait, walk,
# back-pedal or strafe round it with the arrows while the aim skill keeps the
# arms, torso and pistol on it, and the action key (Control) fires. The lock
# skills run a leg skill beside MS_TARGET_WEAPON, so the hero has both
# halves; the aggregates' own configuration string is not used.
AIM_ONE, SHOOT_ONE = "ID_VAREK_USTR_AIM_ONE_HAND_ANM", "ID_VAREK_USTR_SHOOT_ONE_HAND_ANM"
AIM_TWO, SHOOT_TWO = "ID_VAREK_USTR_AIM_TWO_HANDS_ANM", "ID_VAREK_USTR_SHOOT_TWO_HANDS_ANM"
TURN_LEFT, TURN_RIGHT = "ID_VAREK_USTR_LOCK_TURN_LEFT_ANM", "ID_VAREK_USTR_LOCK_TURN_RIGHT_ANM"
FAST_LEFT, FAST_RIGHT = "ID_VAREK_USTR_LOCK_FAST_TURN_LEFT_ANM", "ID_VAREK_USTR_LOCK_FAST_TURN_RIGHT_ANM"
STRAFE_LEFT, STRAFE_RIGHT = "ID_VAREK_USTR_STRAFE_LEFT_ANM", "ID_VAREK_USTR_STRAFE_RIGHT_ANM"
LOCK_WAIT = "ID_VAREK_USTR_LOCK_WAIT_ANM"
TARGET_WEAPON_CONFIGURATION = (AIM_ONE, SHOOT_ONE, AIM_TWO, SHOOT_TWO)
HERO_SKILLS += (
    "MS_TARGET_WEAPON", "MS_WAIT_AGREGATE_LOCK_WEAPON", "MS_MOVE_AGREGATE_LOCK_WEAPON", "MS_BACK_PEDAL_WEAPON",
    "MS_STRAFE_LEFT_WEAPON", "MS_STRAFE_RIGHT_WEAPON",
)
HERO_SKILL_CONFIGURATIONS.update({
    "MS_TARGET_WEAPON": TARGET_WEAPON_CONFIGURATION,
    "MS_LOCK_ADJUST_TARGET_WEAPON": (TURN_LEFT, TURN_RIGHT) + TARGET_WEAPON_CONFIGURATION,
    "MS_LOCK_CHANGE_TARGET_WEAPON": (TURN_LEFT, FAST_LEFT, TURN_RIGHT, FAST_RIGHT),
    "MS_WAIT_AGREGATE_LOCK_WEAPON": (LOCK_WAIT,),
    "MS_MOVE_AGREGATE_LOCK_WEAPON": ("ID_VAREK_USTR_LOCK_WALK_ANM", JOG, "ID_VAREK_USTR_LOCK_RUN_ANM"),
    "MS_BACK_PEDAL_WEAPON": ("ID_VAREK_USTR_BACK_PEDAL_ANM",),
    "MS_STRAFE_LEFT_WEAPON": (STRAFE_LEFT,),
    "MS_STRAFE_RIGHT_WEAPON": (STRAFE_RIGHT,),
    "MS_LOCK_MOVE_WEAPON": ("",),
    "MS_LOCK_BACK_PEDAL_WEAPON": ("",),
    "MS_LOCK_STRAFE_LEFT_WEAPON": ("",),
    "MS_LOCK_STRAFE_RIGHT_WEAPON": ("",),
    "MS_WALL_LOCK_LEFT_WAIT_WEAPON": ("ID_VAREK_USTR_WALL_LOCK_LEFT_WAIT_ANM",),
    "MS_WALL_LOCK_RIGHT_WAIT_WEAPON": ("ID_VAREK_USTR_WALL_LOCK_RIGHT_WAIT_ANM",),
})

# --- Traversal: the crate, the ladder and the postures ----------------------
# The hero pushes and pulls the crate with its own push and pull walks,
# climbs the ladder with the climbing loop at the ladder speed, gets on and
# off it with animations placed against the ladder's frames and played
# through its MS_PLAYANIM, and crouches with the crouch animations.
LADDER_CLIMB = "ID_VAREK_USTR_LADDER_CLIMB_ANM"
HERO_SKILLS += ("MS_PLAYANIM", "MS_CHARACTER_CODEPANEL")
HERO_SKILL_CONFIGURATIONS.update({
    "MS_NORMAL_PUSH_BOX": ("ID_VAREK_USTR_PUSH_ANM", JOG, RUN),
    "MS_NORMAL_PULL_BOX": ("ID_VAREK_USTR_PULL_ANM", JOG, RUN),
    # (ladder animation, name)
    "MS_START_CLIMB_LADDER": ("ID_VAREK_USTR_LADDER_START_CLIMB_ANM", "START_CLIMB"),
    "MS_START_GO_DOWN_LADDER": ("ID_VAREK_USTR_LADDER_START_GO_DOWN_ANM", "START_GO_DOWN"),
    "MS_LADDER_BOTTOM_QUIT": ("ID_VAREK_USTR_LADDER_BOTTOM_QUIT_ANM", "BOTTOM_QUIT"),
    "MS_LADDER_TOP_QUIT": ("ID_VAREK_USTR_LADDER_TOP_QUIT_ANM", "TOP_QUIT"),
    "MS_LADDER_CLIMB": (LADDER_CLIMB,),
    "MS_LADDER_GO_DOWN": (LADDER_CLIMB,),
    "MS_LADDER_WAIT": ("ID_VAREK_USTR_LADDER_WAIT_ANM",),
    "MS_CROUCH": ("ID_VAREK_USTR_CROUCH_ANM",),
    "MS_STAND_CROUCHED": ("ID_VAREK_USTR_CROUCHED_ANM",),
    "MS_RAISE": ("ID_VAREK_USTR_RAISE_ANM",),
    "MS_CHARACTER_CODEPANEL": ("ID_VAREK_USTR_CODEPANEL_ANM",),
})

# The pillar: the hero brings it down with the destroy animation, played
# from before the pillar (docs/skills.md, "Destroying a pillar or a wall"):
# he first walks to where the animation is placed against the pillar (the
# transport compared to the pillar and the animation, which walks him with
# the transport).
HERO_SKILLS += ("MS_DESTROY_WALL", "MS_TRANSPORT", "MS_TRANSPORT_COMPARED_TO_OBJECT_AND_ANIM")
HERO_SKILL_CONFIGURATIONS["MS_DESTROY_WALL"] = ("ID_VAREK_USTR_DESTROY_ANM",)

# Against the wall: the strafe's (right, left) side steps (its second name is
# the side it takes toward the hero's left, +x), the turn onto the wall, the
# wait, the step off it, the looks past its edge, the turn-back's three moves
# and the wall-lock transitions' three moves each.
def WallLock(side, first, middle, last):
    return tuple("ID_VAREK_USTR_WALL_LOCK_%s_%s_ANM" % (side, move) for move in (first, middle, last))


HERO_SKILLS += ("MS_TURN_BACK_WEAPON",)
HERO_SKILL_CONFIGURATIONS.update({
    "MS_WALL_STRAFE_WEAPON": ("ID_VAREK_USTR_WALL_STRAFE_RIGHT_ANM", "ID_VAREK_USTR_WALL_STRAFE_LEFT_ANM"),
    "MS_WALL_START_WEAPON": ("ID_VAREK_USTR_WALL_START_ANM",),
    "MS_WALL_WAIT_WEAPON": ("ID_VAREK_USTR_WALL_WAIT_ANM",),
    "MS_WALL_END_WEAPON": ("ID_VAREK_USTR_WALL_END_ANM",),
    "MS_WALL_START_LOOK_LEFT_WEAPON": ("ID_VAREK_USTR_WALL_START_LOOK_LEFT_ANM",),
    "MS_WALL_LOOK_LEFT_WEAPON": ("ID_VAREK_USTR_WALL_LOOK_LEFT_ANM",),
    "MS_WALL_END_LOOK_LEFT_WEAPON": ("ID_VAREK_USTR_WALL_END_LOOK_LEFT_ANM",),
    "MS_WALL_START_LOOK_RIGHT_WEAPON": ("ID_VAREK_USTR_WALL_START_LOOK_RIGHT_ANM",),
    "MS_WALL_LOOK_RIGHT_WEAPON": ("ID_VAREK_USTR_WALL_LOOK_RIGHT_ANM",),
    "MS_WALL_END_LOOK_RIGHT_WEAPON": ("ID_VAREK_USTR_WALL_END_LOOK_RIGHT_ANM",),
    "MS_TURN_BACK_WEAPON": ("ID_VAREK_USTR_TURN_BACK_START_ANM", "ID_VAREK_USTR_TURN_BACK_MIDDLE_ANM",
                            "ID_VAREK_USTR_TURN_BACK_END_ANM"),
    "MS_WALL_START_LOCK_LEFT_WEAPON": WallLock("LEFT", "LEAN_OUT", "RAISE", "HOLD"),
    "MS_WALL_END_LOCK_LEFT_WEAPON": WallLock("LEFT", "LOWER", "LEAN_BACK", "HOLD"),
    "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON": WallLock("LEFT", "RAISE", "HOLD", "HOLD"),
    "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON": WallLock("LEFT", "HOLD", "LOWER", "HOLD"),
    "MS_WALL_START_LOCK_RIGHT_WEAPON": WallLock("RIGHT", "LEAN_OUT", "RAISE", "HOLD"),
    "MS_WALL_END_LOCK_RIGHT_WEAPON": WallLock("RIGHT", "LOWER", "LEAN_BACK", "HOLD"),
    "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON": WallLock("RIGHT", "RAISE", "HOLD", "HOLD"),
    "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON": WallLock("RIGHT", "HOLD", "LOWER", "HOLD"),
})

# The practice target: a wooden target out in the open courtyard, between
# the crates and the sign, for the pistol (a shot meets the atomics of a
# model: the wooden target's own, a character's hit boxes); the hero can
# lock on it, and its hits are counted and told. As a collideable object it
# stops characters and the camera; the walker's and the guard's beats pass
# clear of it.
practice = None
practice_hits = [0]
PRACTICE_PLACE = (1300.0, 0.0, 520.0)


def PracticeHit(*unused):
    practice_hits[0] += 1
    scenaric.LogMessage("The practice target is hit (%d)." % practice_hits[0])


def CreatePracticeTarget():
    global practice
    practice = Dummy()
    scenaric.CreateActor(practice, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(practice, "MISSION01_TARGET_W3DCOLLIDEABLEOBJECT")
    scenaric.SetPosition(practice, vertex(*PRACTICE_PLACE))
    scenaric.SetOrientation(practice, vertex(-1.0, 0.0, 0.0))
    scenaric.SetFamily(practice, family.HeroEnemyFamily)
    scenaric.SetActorLockable(practice)
    scenaric.AddEventActor(practice, event.hit, 0, PracticeHit, 0.0)
    import __main__
    __main__.practice = practice


# The gunner. Provoked (the hero fired within GUARD_HEARS of it, or it was
# hit, from however far), the guard leaves its beat and fights the hero
# wherever he is: it side-steps round him with SimpleLockStrafeWeapon, a step
# to one side then the other, aiming at his chest, and fires every
# GUARD_PERIOD seconds while it sees him. Its shots leave GUARD_SPREAD degrees off its aim
# (within 4 m they all strike the hero's body, farther off fewer do) and
# each takes GUARD_DAMAGE of the hero's 1000 hit points: a hero who stands
# in the open and keeps provoking it falls after 40 hits, a minute at best,
# so the level stays playable. It has GUARD_LIFE hit points: ten of the
# hero's pistol shots (PISTOL_DAMAGE) bring it down. GUARD_CALM seconds
# after the last provocation (or with the hero dead) it walks its beat
# again: seeing the hero does not provoke it, or a guard that kept him in
# sight would fight on until one of them fell. (It fought only a hero within
# 15 m: hit from farther, it stayed provoked but walked on, never firing.)
GUARD_HEARS = 1500.0
GUARD_CALM = 8.0
GUARD_PERIOD = 1.5
GUARD_DAMAGE = 25.0
GUARD_SPREAD = 2.0
GUARD_LIFE = 250
GUARD_STEP_SPEED, GUARD_STEP = 150.0, 120.0
CHEST = 120.0  # the height the guard aims at
guard_gun = None
guard_state = {"provoked": None, "shots": 0, "hits": 0, "dead": False}


class GuardGun:
    pass


def Provoke(*unused):
    guard_state["provoked"] = scenaric.GetGameTime()


def HeroShot(weapon):
    # A shot of the hero's: the guard hears it when it is near enough.
    if Lives(guard) and hero is not None and scenaric.GetDistanceBetweenActors(guard, hero) < GUARD_HEARS:
        Provoke()


def GuardHit(what=None):
    # A guard taken down or dead stays down: hits change nothing. A hit,
    # (sender, damage) as the event gives it, takes its damage from the
    # guard's hit points (a damage that is no number, or not above 0, takes
    # nothing).
    if Neutralised(guard) or guard_state["dead"]:
        return
    guard_state["hits"] += 1
    damage = what[1] if isinstance(what, tuple) and len(what) > 1 else 0.0
    life = scenaric.GetHitPoints(guard)
    if damage == damage and damage > 0:
        scenaric.SetHitPoints(guard, life - int(min(damage, life)))
    scenaric.LogMessage("The guard is hit (%d)." % guard_state["hits"])
    Provoke()
    Flinch()


def Provoked():
    since = guard_state["provoked"]
    return since is not None and scenaric.GetGameTime() - since < GUARD_CALM


def FightsBack():
    # The armed guard provoked fights a living hero, however far off.
    return guard_gun is not None and Provoked() and hero is not None and scenaric.GetHitPoints(hero) > 0


def Fight():
    # Side steps round the hero, one way then the other (a step that ends
    # or is blocked turns the next one round), the aim on his chest, a shot
    # every period while it sees him.
    side = 1
    due = scenaric.GetGameTime() + GUARD_PERIOD
    while FightsBack():
        target = scenaric.GetPosition(hero)
        skills.SimpleLockStrafeWeapon(guard, target.x, target.y + CHEST, target.z, GUARD_STEP_SPEED, GUARD_STEP,
                                      0, side)
        if skills.LoopSkill(guard, skills.MS_SIMPLE_STRAFE_LOCK_WEAPON) != 1:
            side = 1 - side
            # A side step takes its way as it starts: a frame of aiming
            # alone between two, so that the next one starts afresh.
            skills.LoopSkill(guard, skills.MS_TARGET_WEAPON)
        if scenaric.GetGameTime() >= due and skills.DoesActorSeesActor(guard, hero):
            scenaric.Shoot(guard_gun, GUARD_DAMAGE, GUARD_SPREAD)
            guard_state["shots"] += 1
            due = scenaric.GetGameTime() + GUARD_PERIOD
        scenaric.Next()


def ArmGuard():
    # The guard's pistol in its right hand, and the skills it fights with.
    global guard_gun
    if not hasattr(actors_type, "KtPerforatingGun"):
        return
    guard_gun = GuardGun()
    scenaric.CreateActor(guard_gun, actors_type.KtPerforatingGun, None)
    scenaric.SetModel(guard_gun, "ID_FUSIL_PERFORANT_W3DMORPH")
    scenaric.SetNumAmmo(guard_gun, -1)
    scenaric.SetObjectInHand(guard, guard_gun)
    skills.NewAddSkill(guard, skills.MS_TARGET_WEAPON, TARGET_WEAPON_CONFIGURATION)
    skills.NewAddSkill(guard, skills.MS_SIMPLE_STRAFE_LOCK_WEAPON, (STRAFE_LEFT, STRAFE_RIGHT))
    scenaric.AddEventActor(guard, event.hit, 0, GuardHit, 0.0)
    mission01_play.shot_listeners.append(HeroShot)
    import __main__
    __main__.guard_gun = guard_gun


# --- The opening: the hero and the guard greet each other -------------------
# The stage opens with a group scene led by the camera (which holds still
# meanwhile): the hero, where he stands, raises his hand; the guard, carried
# from its mark to 240 in front of him and 120 aside (in the camera's view,
# not hidden behind him) and turned to face him, replies. The
# hero's states wait for the scene's end, which puts him back in his normal
# wait; the guard is set back on its mark as soon as it walks its beat again.
# The group plays the scene from its own behaviour, so that its end comes
# even when the guard is taken off the stage during it.
# The guard flinches when hit and dies when killed.
GREET, GREET_REPLY = "ID_VAREK_USTR_GREET_ANM", "ID_VAREK_USTR_GREET_REPLY_ANM"
OPENING_BLEND = 0.5
HERO_SKILLS += ("MS_TRANSPORTANDPLAYANIM",)
opening = None
# Whether the opening has played (or there is none to play).
opening_over = [False]


class Opening:
    pass


def CreateOpening():
    global opening
    if not hasattr(skills, "MS_PLAY_ANIM_GROUP") or hero is None or guard is None:
        opening_over[0] = True
        return
    opening = Opening()
    scenaric.CreateActor(opening, actors_type.GrGroupAnimActor, lambda: 1)
    skills.NewAddSkill(opening, skills.MS_PLAY_ANIM_GROUP, ())
    skills.NewAddSkill(opening, skills.MS_NOTHING_TO_DO, ())
    skills.NewAddSkill(guard, skills.MS_TRANSPORTANDPLAYANIM, ())
    scenaric.SetExecute(opening, RunOpening)


def HeroHeld():
    return 1


# The opening's two-shot: the camera level with the two faces (their eyes
# some 170 above the ground), square to the line from the hero to where the
# guard comes to stand (240 before him, 120 to his left), 3.5 m off on his
# left and a little behind him, looking at the middle of the two: both stand
# whole in the picture. (It held the follow camera's place behind his back,
# pulled in by the courtyard's wall, and looked down past his head.)
OPENING_EYE_HEIGHT = 170.0
OPENING_SHOT_DISTANCE = 350.0


def PlaceOpeningShot():
    h = scenaric.GetPosition(hero)
    f = scenaric.GetLookAt(hero)
    length = (f.x * f.x + f.z * f.z) ** 0.5
    if length < 0.01:
        return
    fx, fz = f.x / length, f.z / length
    # His left, as a character faces +z with its left +x.
    lx, lz = fz, -fx
    mx, mz = h.x + 120.0 * fx + 60.0 * lx, h.z + 120.0 * fz + 60.0 * lz
    # Square to the line between them, towards his left and behind him. The
    # camera's frame is made level first (the start mark's frame: the follow
    # left it looking down past the hero), then turned and moved.
    px, pz = 0.894 * lx - 0.447 * fx, 0.894 * lz - 0.447 * fz
    scenaric.SetTransformationWithMark(camera, "HERO_START")
    scenaric.SetPosition(camera, vertex(mx + OPENING_SHOT_DISTANCE * px, h.y + OPENING_EYE_HEIGHT,
                                        mz + OPENING_SHOT_DISTANCE * pz))
    scenaric.SetOrientation(camera, vertex(-px, 0.0, -pz))


def PlayOpening():
    if opening is None:
        opening_over[0] = True
        return
    scenaric.SetControl(hero, HeroHeld)
    skills.PlayAnimGroup(opening, 2, ((camera, ""), (hero, GREET), (guard, GREET_REPLY)), OPENING_BLEND)
    PlaceOpeningShot()
    while skills.LoopSkill(opening, skills.MS_PLAY_ANIM_GROUP) == 1:
        scenaric.Next()
    # Leaving the scene lets the hero, the guard and the camera go and puts
    # the hero back in his normal wait; the camera goes back behind him.
    skills.LoopSkill(opening, skills.MS_NOTHING_TO_DO)
    scenaric.SetControl(hero, None)
    import states
    if hasattr(states, "CAMERASTATE_INIT_FOLLOW"):
        scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)
    opening_over[0] = True
    diagnostics.Print("the opening scene ends")


def RunOpening():
    # The group's behaviour: the scene, then nothing more.
    PlayOpening()
    while 1:
        scenaric.Next()


def GuardOpensThenPatrols():
    # The guard walks its beat once the opening has played.
    while not opening_over[0]:
        scenaric.Next()
    GuardPatrol()


def Flinch():
    # The guard's hit reaction plays over whatever it does; killed, it dies.
    if scenaric.GetHitPoints(guard) <= 0:
        # The new behaviour starts with the guard's next state (set from a
        # hit, it would wait for one that never comes); it dies once.
        guard_state["dead"] = True
        scenaric.SetExecute(guard, GuardDies)
        scenaric.NeedStateUpdate(guard)
        return
    skills.LoopSkill(guard, skills.MS_HIT)


def GuardDies():
    # The body holds the hero fast no more: a fight often ends closer than
    # the two volumes allow.
    scenaric.SetActorCollideable(guard, 0)
    while skills.LoopSkill(guard, skills.MS_DIE) == 1:
        scenaric.Next()
    diagnostics.Print("the guard is dead")
    while 1:
        scenaric.Next()


# --- Takedowns: two guards the hero can neutralise ---------------------------
# With the knife in hand, the hero who comes up behind a guard that does not
# see him (and is not fighting him) is offered the neutralise action (the
# board shows it); the action key (Control) then plays the takedown, a group
# scene led by the camera, which frames the two from one of its
# neutralisation viewpoints while the player's keys are held. The guard
# slumps onto its knees and stays down: its behaviour stops, hits and shots
# no longer reach it and it is no longer a target. The hero is back in his
# normal wait and the player's hands when the scene ends. The patrolling
# guard is one (once the opening has played); the other, the lookout, keeps
# watch on the platform looking north over the wall, and is reached up the
# ramp.
TAKEDOWN, TAKEN_DOWN = "ID_VAREK_USTR_NEUTRALISE_ANM", "ID_VAREK_USTR_NEUTRALISED_ANM"
# The hero this near may act: his and the guard's collision volumes keep
# their centres 172 apart, so the reach is wider than that.
TAKEDOWN_REACH = 200.0
TAKEDOWN_BEHIND = 100.0  # and at least this many degrees off the guard's facing
TAKEDOWN_BLEND = 0.3    # seconds the two are carried into place
LOOKOUT_PLACE = (350.0, 200.0, 1300.0)
LOOKOUT_STAND = "ID_VAREK_USTR_STAND_ANM"
lookout = None
# wanted: the guard the action was asked on; offered: the guards whose
# action is on; down: the guards taken down, in turn.
takedown = {"group": None, "wanted": None, "offered": [], "down": []}


class Takedown:
    pass


def Neutralised(actor):
    return actor is not None and actor in takedown["down"]


def Lives(actor):
    # An actor taken off the stage is no actor to the script functions any
    # more: they raise TypeError for it.
    if actor is None:
        return False
    try:
        scenaric.GetHitPoints(actor)
    except TypeError:
        return False
    return True


def TakedownGuards():
    return [g for g in (guard, lookout) if Lives(g)]


def Approachable(target):
    # The hero close behind the guard, out of its sight; the guard up, not
    # fighting, and the opening over.
    if hero is None or target is None or Neutralised(target) or not opening_over[0]:
        return False
    if scenaric.GetHitPoints(hero) <= 0:
        return False
    if target is guard and (scenaric.GetHitPoints(guard) <= 0 or (guard_gun is not None and Provoked())):
        return False
    if scenaric.GetDistanceBetweenActors(target, hero) > TAKEDOWN_REACH:
        return False
    if abs(scenaric.GetAngleBetweenActors(target, hero)) < TAKEDOWN_BEHIND:
        return False
    return skills.DoesActorSeesActor(target, hero) == 0


def TakedownAsked(target):
    # The contextual action's handler (given the pair of the hero and the
    # object in his hand).
    def Asked(what):
        takedown["wanted"] = target
    return Asked


def Offer(target, on):
    # The guard's neutralise action, on only while the hero may act.
    offered = takedown["offered"]
    if on and target not in offered:
        scenaric.AddEventActor(target, event.contextNeutralise, family.HeroFamily, TakedownAsked(target),
                               TAKEDOWN_REACH)
        offered.append(target)
    elif not on and target in offered:
        scenaric.RemoveEventActor(target, event.contextNeutralise)
        offered.remove(target)


def StaysDown():
    # The behaviour of a guard taken down: nothing changes its skill again,
    # so it keeps the pose its takedown ended in.
    while 1:
        scenaric.Next()


def TakeDown(target):
    group = takedown["group"]
    Offer(target, False)
    # The guard's own behaviour ends at its next visit (a behaviour set on
    # another actor starts with its next state).
    scenaric.SetExecute(target, StaysDown)
    scenaric.NeedStateUpdate(target)
    # The hero faces the guard; his states hold off during the scene.
    h, g = scenaric.GetPosition(hero), scenaric.GetPosition(target)
    scenaric.SetOrientation(hero, vertex(g.x - h.x, 0.0, g.z - h.z))
    scenaric.SetControl(hero, HeroHeld)
    skills.GroupNeutralise(group, 2, ((camera, ""), (hero, TAKEDOWN), (target, TAKEN_DOWN)), TAKEDOWN_BLEND)
    try:
        while skills.LoopSkill(group, skills.MS_GROUP_NEUTRALISATION) == 1:
            scenaric.Next()
    finally:
        # Leaving the scene gives the keys back, puts the hero in his normal
        # wait and sends the camera back behind him.
        skills.LoopSkill(group, skills.MS_NOTHING_TO_DO)
        scenaric.SetControl(hero, None)
        # A guard taken off the stage during the scene is gone with it.
        gone = not Lives(target)
        if not gone:
            takedown["down"].append(target)
            # No longer a target. The knelt body stays as solid as it is
            # drawn: the hero, who stands by it, steps away from it freely and
            # never into it (at the ladder's top, where the lookout kneels).
            scenaric.SetActorUnlockable(target)
    if gone:
        return
    diagnostics.Print("a guard is neutralised (%d)" % len(takedown["down"]))
    scenaric.LogMessage("The guard is down.")


def RunTakedowns():
    while 1:
        for target in TakedownGuards():
            Offer(target, Approachable(target))
        target = takedown["wanted"]
        takedown["wanted"] = None
        if target is not None and Approachable(target):
            TakeDown(target)
        scenaric.Next()


def LookoutStands():
    skills.NormalWaitWeapon(lookout, 1.0e9, LOOKOUT_STAND)
    while 1:
        skills.LoopSkill(lookout, skills.MS_NORMAL_WAIT_WEAPON)
        scenaric.Next()


def CreateLookout():
    global lookout
    x, y, z = LOOKOUT_PLACE
    lookout = Guard()
    scenaric.CreateActor(lookout, actors_type.GrAnimActor, lambda: 1)
    scenaric.SetModel(lookout, "ID_LOOKOUT_PRS")
    scenaric.SetPosition(lookout, vertex(x, y, z))
    scenaric.SetOrientation(lookout, vertex(0.0, 0.0, 1.0))
    skills.NewAddSkill(lookout, skills.MS_NORMAL_WAIT_WEAPON, (LOOKOUT_STAND, LOOKOUT_STAND))
    skills.NewAddSkill(lookout, skills.MS_PLAYANIM, ())
    skills.NewAddSkill(lookout, skills.MS_TRANSPORTANDPLAYANIM, ())
    scenaric.SetExecute(lookout, LookoutStands)
    import __main__
    __main__.lookout = lookout


def CreateTakedowns():
    if not hasattr(skills, "MS_GROUP_NEUTRALISATION") or hero is None or camera is None:
        return
    CreateLookout()
    # The opening gave the patrolling guard its transport already.
    if guard is not None and opening is None:
        skills.NewAddSkill(guard, skills.MS_TRANSPORTANDPLAYANIM, ())
    group = Takedown()
    scenaric.CreateActor(group, actors_type.GrGroupAnimActor, lambda: 1)
    skills.NewAddSkill(group, skills.MS_GROUP_NEUTRALISATION, ())
    skills.NewAddSkill(group, skills.MS_NOTHING_TO_DO, ())
    scenaric.SetExecute(group, RunTakedowns)
    takedown["group"] = group
    import __main__
    __main__.takedown_group = group
