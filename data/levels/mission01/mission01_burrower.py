# The burrowing creature of the first mission's sand field, south of the
# courtyard's gate. It lurks under the sand round its lair until the hero
# walks into the field; then it attacks once, the camera chasing the hero
# with the creature behind him: it runs under the ground towards him under
# thunder, breaks out of the sand in sprays, rears and screams as it crosses
# before him, dives back through a rolling ring of its body, comes round
# under the ground, rises again and goes back into the sand, and the sand
# collapses over it, shaking the ground. Then it waits under the sand and
# the camera follows the hero again. Each phase prints a line, and the
# creature's skills play its effects, sounds and shakes.
import scenaric, actors_type, skills, event, family, states
import diagnostics

MODEL = "ID_BURROWER_PRS"
LAIR = "BURROWER_LAIR"
FIELD_BOX = "BOX_SAND_FIELD"
BURROW = "ID_BURROWER_BURROW_ANM"
EMERGE = "ID_BURROWER_EMERGE_ANM"
REARED = "ID_BURROWER_MOVE_ANM"
SCREAM = "ID_BURROWER_SCREAM_ANM"
DIVE = "ID_BURROWER_DIVE_ANM"
COLLAPSE = "ID_BURROWER_COLLAPSE_ANM"

# The creature's skills and their configurations: (movement animation,
# scream animation, animation speed factor); the wait's (animation, second
# animation, speed factor). The lurk under the sand (MS_BURROWER_MOVE) has
# no scream: no scream animation, no scream.
SKILLS = (
    ("MS_BURROWER_MOVE", (BURROW, "", 1.0)),
    ("MS_BURROWER_MOVEUNDERGROUND", (BURROW, SCREAM, 1.0)),
    ("MS_BURROWER_GETOUTOFSAND", (EMERGE, SCREAM, 1.0)),
    ("MS_BURROWER_MOVEOVERSAND", (REARED, SCREAM, 1.0)),
    ("MS_BURROWER_DIVEAFTERGETOUT", (DIVE, SCREAM, 1.0)),
    ("MS_BURROWER_GETOUTOFSANDCURVED", (EMERGE, SCREAM, 1.0)),
    ("MS_BURROWER_GETINTOSAND", (DIVE, SCREAM, 1.0)),
    ("MS_BURROWER_COLLAPSE", (COLLAPSE, SCREAM, 1.0)),
    ("MS_BURROWER_WAIT", (BURROW, BURROW, 1.0)),
)

# The lurk: a slow round under the sand about the lair.
LURK_SPEED = 150.0
LURK_LEG = 600.0
# The run under the ground stops this far short of the hero (the creature
# is 11.5 m long, and its sprays reach far ahead of it), aimed this far to
# the side it then crosses from, so that its crossing passes before him.
UNDER_SPEED = 1500.0
STOP_SHORT = 2000.0
ASIDE = 1000.0
# Each phase after the run: (skill, what it says, speed, distance, the
# heading it moves along: "hero" towards the hero, "across" square to that on
# his right, "back" away from him, "round" between across and back).
# The thunders the crossing starts strike on until the creature next runs
# under the ground.
# Every phase that raises or sinks the body lasts the 2 s its animation
# takes to do it.
PHASES = (
    ("MS_BURROWER_GETOUTOFSAND", "the creature breaks out of the sand", 250.0, 500.0, "hero"),
    ("MS_BURROWER_MOVEOVERSAND", "the creature rears and crosses before the hero", 400.0, 1600.0, "across"),
    ("MS_BURROWER_DIVEAFTERGETOUT", "the creature dives back into the sand", 300.0, 600.0, "across"),
    ("MS_BURROWER_GETOUTOFSANDCURVED", "the creature rises again under the lightning", 200.0, 400.0, "round"),
    ("MS_BURROWER_GETINTOSAND", "the creature goes back into the sand", 250.0, 500.0, "round"),
    ("MS_BURROWER_MOVEUNDERGROUND", "the creature makes off under the ground", 1500.0, 3000.0, "back"),
    ("MS_BURROWER_COLLAPSE", "the sand collapses over the creature", 100.0, 300.0, "back"),
)
FAILED = 0x8  # the skill status bit of a failed skill
# The wait under the sand once the attack is over, in seconds.
REST = 1.0e9

burrower = None
field_box = None
# woken: the hero walked into the field; attacked: the attack has played;
# phase: the name of the skill the attack is in (None outside it).
attack = {"woken": False, "attacked": False, "phase": None}


class Burrower:
    pass


class FieldBox:
    pass


def Heading(frm, to):
    # The flat unit vector from one point to another ((0, 0, 1) when they meet).
    dx, dz = to.x - frm.x, to.z - frm.z
    length = (dx * dx + dz * dz) ** 0.5
    if length < 1.0:
        return 0.0, 1.0, 0.0
    return dx / length, dz / length, length


def Towards(kind, hx, hz):
    # A heading of the PHASES table from the heading towards the hero.
    if kind == "hero":
        return hx, hz
    if kind == "across":
        return -hz, hx
    if kind == "back":
        return -hx, -hz
    rx, rz = -hz - hx, hx - hz
    length = (rx * rx + rz * rz) ** 0.5
    return rx / length, rz / length


def Move(skill, dx, dz, ox, oz, speed, distance):
    # One move of the creature's: the parameters, then a step a frame until
    # it ends; the skill's outcome (0 when it failed).
    skills.BurrowerMove(burrower, dx, 0.0, dz, ox, 0.0, oz, speed, distance)
    ms = getattr(skills, skill)
    while skills.LoopSkill(burrower, ms) == 1:
        scenaric.Next()
    return skills.GetSkillStatus(burrower) & FAILED == 0


def Hero():
    import __main__
    return getattr(__main__, "hero", None)


def Camera():
    import __main__
    return getattr(__main__, "camera", None)


def Chase(hero):
    # The camera chases the hero with the creature behind him.
    camera = Camera()
    if camera is None or not hasattr(states, "CAMERASTATE_START_BURROWER_CHASE"):
        return
    scenaric.SetCameraPairOfFollowedActors(camera, hero, burrower)
    scenaric.SetCameraState(camera, states.CAMERASTATE_START_BURROWER_CHASE)


def EndChase(hero):
    camera = Camera()
    if camera is None:
        return
    scenaric.SetCameraFollowedActor(camera, hero)
    scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)


def Lurk():
    # Under the sand, out of sight, round the lair's square until woken.
    legs = ((1.0, 0.0), (0.0, -1.0), (-1.0, 0.0), (0.0, 1.0))
    leg = 0
    while not attack["woken"]:
        dx, dz = legs[leg % len(legs)]
        skills.BurrowerMove(burrower, dx, 0.0, dz, dx, 0.0, dz, LURK_SPEED, LURK_LEG)
        while not attack["woken"] and skills.LoopSkill(burrower, skills.MS_BURROWER_MOVE) == 1:
            scenaric.Next()
        leg += 1
        scenaric.Next()


def Attack(hero):
    diagnostics.Print("the creature wakes")
    Chase(hero)
    here, there = scenaric.GetPosition(burrower), scenaric.GetPosition(hero)
    hx, hz, length = Heading(here, there)
    # The point beside the hero on the side opposite to the crossing's.
    ax, az = Towards("across", hx, hz)
    there = vertex(there.x - ax * ASIDE, there.y, there.z - az * ASIDE)
    hx, hz, length = Heading(here, there)
    attack["phase"] = "MS_BURROWER_MOVEUNDERGROUND"
    diagnostics.Print("the creature runs under the ground towards the hero")
    Move("MS_BURROWER_MOVEUNDERGROUND", hx, hz, hx, hz, UNDER_SPEED, max(0.0, length - STOP_SHORT))
    for skill, line, speed, distance, kind in PHASES:
        # Each phase takes its heading from where the hero stands now.
        here, there = scenaric.GetPosition(burrower), scenaric.GetPosition(hero)
        hx, hz, unused = Heading(here, there)
        dx, dz = Towards(kind, hx, hz)
        attack["phase"] = skill
        diagnostics.Print(line)
        if not Move(skill, dx, dz, dx, dz, speed, distance):
            print("the creature's %s failed" % skill)
    attack["phase"] = None
    attack["attacked"] = True
    EndChase(hero)
    diagnostics.Print("the creature rests under the sand")


def Behaviour():
    Lurk()
    hero = Hero()
    if hero is not None:
        Attack(hero)
    skills.BurrowerWait(burrower, REST)
    while 1:
        skills.LoopSkill(burrower, skills.MS_BURROWER_WAIT)
        scenaric.Next()


def HeroInField(what):
    attack["woken"] = True


def WatchField():
    # The box is kept here: the actor lives as long as its script object.
    global field_box
    box = FieldBox()
    scenaric.CreateActor(box, actors_type.GrActorBox, None)
    scenaric.SetModel(box, FIELD_BOX)
    scenaric.AddEventActor(box, event.inBox, family.HeroFamily, HeroInField, 0.0)
    field_box = box


def CreateBurrower():
    # The creature on its lair under the sand, with its skills, lurking
    # until the hero comes into the field. None when the level has no lair
    # or the program no creature skills.
    global burrower
    if not hasattr(skills, "MS_BURROWER_MOVE"):
        return None
    from location import mark
    try:
        lair = mark.GetMarkPosition(LAIR)
    except TypeError:
        return None
    burrower = Burrower()
    scenaric.CreateActor(burrower, actors_type.KeBurrower, lambda: 1)
    scenaric.SetModel(burrower, MODEL)
    scenaric.SetPosition(burrower, lair)
    for name, configuration in SKILLS:
        skills.NewAddSkill(burrower, getattr(skills, name), configuration)
    WatchField()
    scenaric.SetExecute(burrower, Behaviour)
    return burrower
