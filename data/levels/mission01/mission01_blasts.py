# The courtyard's loud moments: an explosive barrel at the BARREL_BLAST mark
# that blows up the first time one of the hero's shots hits it (left as a
# wreck; a hero standing close, in sight of it, takes its hit), a missile
# crossing the sky over the courtyard the first time the hero stands on the
# platform, and a lens flare on the sun, which shines when the camera looks
# towards it.
import scenaric, actors_type, event, family

# --- The explosive barrel ---------------------------------------------------------
# The barrel is lockable like the practice target, so the hero's pistol can
# be aimed at it, and solid by its shape, as every prop. A hit asks for the blast; the barrel's behaviour sets it off
# once: the explosion at the mark, the drum swapped for its wreck (which no
# longer listens for hits) and the blast's hit on a hero within BARREL_REACH
# whom nothing hides from it: the same hit event a weapon's shot sends, with
# BARREL_DAMAGE of his 1000 hit points.
BARREL_MARK = "BARREL_BLAST"
BARREL_MODEL = "MISSION01_EXPLOSIVE_BARREL_W3DCOLLIDEABLEOBJECT"
BARREL_WRECK = "MISSION01_BARREL_WRECK_W3DOBJECT"
# (mark, type (1 on the ground), energy, wide flames, smoke, fragments,
# plate, shock sphere, marks, options used, options)
BARREL_EXPLOSION = (BARREL_MARK, 1, 0.75, 1, 1, 1, 1, 1, 1, 0, ())
BARREL_REACH = 300.0
BARREL_DAMAGE = 200
BARREL_MIDDLE = 45.0  # where the blast's line of sight starts, above the wreck
CHEST_HEIGHT = 120.0
barrel = None
barrel_wanted = [False]
# How many times the barrel blew up (once at most).
barrel_blasts = [0]
the_hero = [None]


class Barrel:
    pass


def BarrelHit(*unused):
    barrel_wanted[0] = True


def HeroInBlast():
    # Within reach, alive, and nothing between the blast and his chest.
    hero = the_hero[0]
    if hero is None or scenaric.GetHitPoints(hero) <= 0:
        return False
    if scenaric.GetDistanceBetweenActors(barrel, hero) >= BARREL_REACH:
        return False
    b = scenaric.GetPosition(barrel)
    h = scenaric.GetPosition(hero)
    free, what = scenaric.CastRayOnAllExcludingAnObject(vertex(b.x, b.y + BARREL_MIDDLE, b.z),
                                                        vertex(h.x, h.y + CHEST_HEIGHT, h.z), hero)
    return free == 1


def BlowUpBarrel():
    barrel_blasts[0] += 1
    scenaric.RemoveEventActor(barrel, event.hit)
    scenaric.SetActorUnlockable(barrel)
    scenaric.SetModel(barrel, BARREL_WRECK)
    scenaric.Sfx("Explosion", BARREL_EXPLOSION)
    if HeroInBlast():
        scenaric.SendEvent(barrel, the_hero[0], event.hit, BARREL_DAMAGE)
    scenaric.LogMessage("The barrel blows up!")


def RunBarrel():
    while not barrel_blasts[0]:
        if barrel_wanted[0]:
            BlowUpBarrel()
        scenaric.Next()
    while 1:
        scenaric.Next()


def PlaceBarrel():
    global barrel
    barrel = Barrel()
    scenaric.CreateActor(barrel, actors_type.GrDof, lambda: 1)
    scenaric.SetModel(barrel, BARREL_MODEL)
    scenaric.SetTransformationWithMark(barrel, BARREL_MARK)
    scenaric.SetFamily(barrel, family.HeroEnemyFamily)
    scenaric.SetActorLockable(barrel)
    scenaric.AddEventActor(barrel, event.hit, 0, BarrelHit, 0.0)
    scenaric.SetExecute(barrel, RunBarrel)


# --- The missile over the courtyard ---------------------------------------------
# From the north-east to the south-west over the courtyard's walls (4 m)
# and the building's roof, low enough to cross the view of a hero who has
# just come up the ladder: 3447 long, 2.3 s at 1500.
MISSILE_FROM = (-400.0, 750.0, 1700.0)
MISSILE_TO = (2400.0, 550.0, -300.0)
MISSILE_SPEED = 1500.0
platform_top = None
missiles = [0]


class PlatformTop:
    pass


def OnThePlatform(*unused):
    if missiles[0]:
        return
    missiles[0] += 1
    scenaric.Sfx("Missile", (vertex(*MISSILE_FROM), vertex(*MISSILE_TO), MISSILE_SPEED))


def WatchPlatform():
    global platform_top
    platform_top = PlatformTop()
    scenaric.CreateActor(platform_top, actors_type.GrActorBox, None)
    scenaric.SetModel(platform_top, "BOX_PLATFORM_TOP")
    scenaric.AddEventActor(platform_top, event.inBox, family.HeroFamily, OnThePlatform, 0.0)


# --- The sun's lens flare --------------------------------------------------------
# The level's sunlight shines along SUN_LIGHT (from the south-east, high: the
# level generator's directional light); the flare's light stands far back
# along it from the courtyard's middle, so that it stays on the sun wherever
# the camera is in the level.
SUN_LIGHT = (0.45, -0.8, 0.4)
SUN_DISTANCE = 100000.0
COURTYARD_MIDDLE = (1000.0, 0.0, 800.0)


def SunPoint():
    x, y, z = SUN_LIGHT
    length = (x * x + y * y + z * z) ** 0.5
    k = SUN_DISTANCE / length
    cx, cy, cz = COURTYARD_MIDDLE
    return (cx - x * k, cy - y * k, cz - z * k)


def SunFlare():
    try:
        scenaric.Sfx("LensFlareCreate", SunPoint())
        scenaric.Sfx("LensFlareEnable", (1,))
    except TypeError as problem:
        print("no sun flare: %s" % problem)


def Start(hero):
    the_hero[0] = hero
    PlaceBarrel()
    WatchPlatform()
    SunFlare()
