"""The first level played on foot by keys alone, from the hero's start mark (tests/e2e/onfoot.sh,
tests/e2e/onfootdeath.sh, tests/e2e/earshot.sh, tests/e2e/pillar.sh, tests/e2e/crate.sh and
tests/e2e/ladderdeath.sh, tests/e2e/laddertop.sh): steered runs (steer.py) that read where the hero stands and where the
camera looks, and hold the arrows that lead on. No position is ever set from the console.

    python3 onfoot.py <keth> <game folder> <scratch folder> \
        through|death|earshot|pillar|crate|ladderdown|ladderup|laddertop
"""

import math
import re
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import steer  # noqa: E402

# Game time runs at twice the clock (frames of a fifteenth of a second of play): the runs are half as
# long, and every move, turn and shot is the same at any frame length.
SPEED = 2.0
# West along z 320 over the low block and down its west end, then round the west end of the signpost's
# panel (x 1070..1190, z 211..219, its foot at 160) to the open ground north of it: landed off the
# block short and south (the jump down at a slant), the way straight to the last point ran into the
# panel's end. (The run to the guard takes it; the others end facing the practice target from the
# straight way.)
OVER_THE_LOW_BLOCK = [(1260, 250), (1180, 320)]
OBJECTIVES = ("Reach the platform", "Open the inner door", "Search the building")


def tap(game, key, seconds):
    """The key tapped, then `seconds` of game time."""
    game.tap(key)
    game.seconds(seconds)


def expect(game, condition, message):
    if not condition:
        game.fail(message)


def done(game, objective):
    expect(game, game.printed("Msg : %s DONE." % objective), 'the objective "%s" did not complete' % objective)


def hero_lives(game, where):
    points = game.hit_points()
    expect(game, points > 0, "the hero died (%g hit points) %s" % (points, where))
    return points


def up_the_ramp(game):
    """Up the ramp (x 250..450, rising north from z 400 to 1000) onto the platform."""
    game.walk("to the foot of the ramp", [(350, 380)], stop=False)
    game.walk("up the ramp", [(350, 1000), (350, 1080)])


def take_the_lookout_down(game):
    """The knife in hand (C twice: the pistol, then the knife), up to the back of the lookout, who looks
    north over the wall from (350, 200, 1300), until their volumes keep them apart; Control."""
    tap(game, "VK_C", 0.9)
    tap(game, "VK_C", 0.9)
    game.walk("up behind the lookout", [(350, 1128)], within=12)
    # The arrows towards his back a moment, so that the hero faces it whichever way the last step
    # of the walk turned him (their volumes keep them apart).
    x, _, z, _, _, cx, cz = game.state()
    game.hold(game.arrows_towards(350 - x, 1300 - z, cx, cz))
    game.seconds(0.3)
    game.release_all()
    game.press_for("VK_CONTROL", 2)
    game.seconds(3.0)
    expect(game, game.printed("a guard is neutralised (1)"), "the lookout was not taken down")


def into_the_building(game):
    """From the low block north into room A through its south entrance, the keypad solved, and west
    through the beam and the inner door into room B."""
    # North into room A through the south entrance (x 1080..1340 at z 900), from the fight first north
    # past the west end of the signpost's panel (x 1070..1190 at z 215).
    game.walk("to the entrance", [(1260, 330), (1150, 450), (1210, 760)], stop=False)
    game.walk("through the entrance", [(1210, 1000), (1240, 1150)])
    expect(game, game.ask('"BOX_ROOM_A" in mission01_play.searched') == "True", "the hero did not enter room A")

    # The keypad (1420, 4, 1300): Space within its reach brings it up, its code on the board.
    game.walk("to the keypad", [(1330, 1240)], within=25)
    tap(game, "VK_SPACE", 0.4)
    # The code the board shows when the keypad comes up.
    hint = game.ask("mission01_play.KEYPAD_HINT")
    found = re.search(r"((?:[0-9AB] ?){5})\.", hint)
    expect(game, found is not None, "no five-key code in the keypad's hint (%s)" % hint)
    labels = found.group(1).split()
    # The keypad's keys, four to a row from its first: 1..9, 0, A, B. The arrows move its cursor, Return
    # presses.
    keys = [{"0": 9, "A": 10, "B": 11}.get(label, int(label) - 1 if label.isdigit() else 0) for label in labels]
    at = 0
    for key in keys:
        while at % 4 < key % 4:
            game.tap("VK_RIGHT")
            at += 1
        while at % 4 > key % 4:
            game.tap("VK_LEFT")
            at -= 1
        while at // 4 < key // 4:
            game.tap("VK_DOWN")
            at += 4
        while at // 4 > key // 4:
            game.tap("VK_UP")
            at -= 4
        tap(game, "VK_RETURN", 0.2)
    game.seconds(1.5)
    # The door opens; getting from the stone room into the metal room is not done yet.
    expect(game, game.ask('mission01_play.INNERDOOR_OBJECTIVE in mission01_play.completed') == "False",
           '"Open the inner door" was done with the hero still in the stone room')

    # West through the beam (x 1420) and the open door (z 1030..1270) into room B.
    game.walk("through the inner door", [(1340, 1150), (1650, 1150)])
    expect(game, game.ask('mission01_play.alarm_state["alarm_until"] is not None') == "True",
           "the beam did not sound the alarm")
    done(game, "Open the inner door")
    done(game, "Search the building")


def victory(game, where):
    """Every objective done: the level's end a beat later (3 s), and the victory screen current."""
    expect(game, game.printed("every objective is done"), "the level did not see its objectives done %s" % where)
    for _ in range(10):
        game.seconds(0.5)
        if game.count_printed("the level is complete") == game.count_printed("every objective is done"):
            break
    game.seconds(0.2)
    game.send("gamestate")
    expect(game, game.count_printed("GAMESTATE_VICTORY is current") == game.count_printed("the level is complete"),
           "the victory screen did not come %s" % where)


def through(game):
    """From the start mark: up the ramp onto the platform, the lookout taken down from behind with the
    knife, down the ramp and over the low block, the patrolling guard shot down with the locked pistol,
    north into the building through its south entrance, the keypad solved, and through the inner door
    and its beam into the metal room; the victory screen, its Restart (the level from its beginning,
    played again to the victory screen) and its "Quit the game"."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    start = game.where()

    up_the_ramp(game)
    done(game, "Reach the platform")
    hero_lives(game, "on the platform")
    take_the_lookout_down(game)

    # Down the ramp, then west along z 320 into the low block (x 700..1000, z 200..350, 1 m high): he
    # climbs it, crosses it and jumps down its west end.
    # Straight down and on 70 past the foot of the ramp: beside its foot the hero's volume touches its
    # slope, and the slope stops a step along it.
    game.walk("down the ramp", [(350, 900), (350, 330)], stop=False)
    game.walk("over the low block", OVER_THE_LOW_BLOCK)
    x, y, z = game.state()[:3]
    expect(game, abs(y) < 5, "the hero is not back on the ground past the low block: %s" % game.where())

    # The patrolling guard along the south wall: up to it, the camera swung behind him (a tap of L),
    # the pistol (C: after the knife), locked on it (Q: turned to him first, and locked again where
    # the lock took another candidate) and Control held until it falls.
    game.close_in("up to the guard", "mission01.guard", 400.0, patience=15.0)
    tap(game, "VK_L", 0.3)
    tap(game, "VK_C", 0.9)
    expect(game, lock_on(game, "mission01.guard"), "the lock did not take the guard: %s" % game.where())
    for _ in range(20):
        game.press_for("VK_CONTROL", int(0.5 / game.frame_seconds))
        if game.ask('mission01.guard_state["dead"]') == "True":
            break
    # Its fall plays to its end.
    for _ in range(10):
        if game.printed("the guard is dead"):
            break
        game.seconds(0.5)
    fight = game.ask('"%d %d %d" % (mission01.guard_state["hits"], mission01_play.hero_shots[0], '
                     'scenaric.GetHitPoints(mission01.guard))')
    hits, shots, guard_life = (int(v) for v in fight.split())
    expect(game, guard_life <= 0 and game.printed("the guard is dead"),
           "the guard was not shot down (%d shots, %d hits, %d hit points left)" % (shots, hits, guard_life))
    life = hero_lives(game, "after the fight")
    expect(game, life < 1000, "the guard never hit the hero in the fight")

    into_the_building(game)
    # (A beat after the last objective the level ends and takes the hero with
    # it: on a loaded machine that beat may have passed already, and he lived
    # to the end.)
    if not game.printed("the level is complete"):
        hero_lives(game, "in room B")
    for objective in OBJECTIVES:
        count = game.count_printed("Msg : %s DONE." % objective)
        expect(game, count == 1, '"%s" completed %d times' % (objective, count))

    # Every objective done: a beat later the level is complete and the victory screen comes. Its
    # first entry, Restart, starts the level again from its beginning, as the main menu does (the save
    # of room B stays on disk and is not taken back): the hero at his whole life, no room searched.
    # Played again, the lookout and the guard left alone (up the ramp, down it and over the low block,
    # into the building and on to room B), the victory screen comes again; its second entry, "Quit the
    # game", leads to the main menu.
    victory(game, "after room B")
    game.tap("VK_RETURN", after=5)
    game.frames(int(math.ceil(3.5 / game.frame_seconds)))
    game.send("gamestate")
    expect(game, game.printed("GAMESTATE_STAGE is current") and game.count_printed("mission01 begins") == 2,
           "Restart on the victory screen did not start the level again")
    expect(game, not game.printed("save restored"), "the restarted level took back the save of room B")
    game.send("spy import mission01, mission01_play")
    expect(game, game.hit_points() == 1000 and game.ask("len(mission01_play.searched)") == "0",
           "the restarted level did not start afresh (%g hit points, rooms searched %s)"
           % (game.hit_points(), game.ask("mission01_play.searched")))
    up_the_ramp(game)
    game.walk("down the ramp", [(350, 900), (350, 330)], stop=False)
    game.walk("over the low block", [(1180, 320)])
    into_the_building(game)
    victory(game, "after the restart")
    game.tap("VK_DOWN")
    game.tap("VK_RETURN", after=5)
    game.send("gamestate")
    expect(game, game.printed("GAMESTATE_MAINMENU is current"), '"Quit the game" on the victory screen did not lead '
           "to the main menu")

    game.end()
    with open(game.out_path) as f:
        moved = [line for line in f if re.search(r"SetPosition\(hero|SetOrientation\(hero", line)]
    expect(game, not moved, "a position was set from the console: " + "".join(moved[:1]))
    return "onfoot: ok (from %s; guard down in %d shots; hero at %d hit points)" % (start, shots, life)


def death(game):
    """From the start mark (where D, at full life, does nothing) over the low block, the pistol drawn
    (C), turned to the practice target north-west of it and locked on it (Q): a shot (Control) at it
    provokes the patrolling guard, who hears it, and a shot every 6 s keeps him provoked (he calms
    down 8 s after the last); the hero stands in the open until the guard's shots kill him (once hurt,
    D gives him a tenth of his life back): the game-over screen comes."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    # At full life D does nothing.
    tap(game, "VK_D", 0.2)
    expect(game, game.hit_points() == 1000, "D changed the life of the hero at full life")
    game.walk("to the low block", [(350, 320)], stop=False)
    game.walk("over the low block", [(1180, 320)])
    tap(game, "VK_L", 0.3)
    tap(game, "VK_C", 0.9)
    expect(game, lock_on(game, "mission01.practice"), "Q did not lock the practice target")
    # 40 hits of 25 at one every 1.5 s at best: a minute of play and some. Once hurt, D drinks: a
    # tenth of his life back (less a hit that may land meanwhile).
    drink = None
    for i in range(60):
        if i % 3 == 0:
            tap(game, "VK_CONTROL", 0)
        game.seconds(2.0)
        points = game.hit_points()
        if points <= 0:
            break
        if drink is None and points < 900:
            tap(game, "VK_D", 0)
            drink = (points, game.hit_points())
    expect(game, drink is not None and drink[1] >= drink[0] + 75,
           "D did not give the hurt hero a tenth of his life back (%s)" % (drink,))
    points = game.hit_points()
    shots = int(game.ask('mission01.guard_state["shots"]'))
    hits = int(game.ask("mission01.practice_hits[0]"))
    expect(game, hits > 0, "the hero's shots did not hit the practice target")
    expect(game, points <= 0, "the guard's %d shots did not kill the hero (%g hit points left)" % (shots, points))
    # The game-over screen follows the fall.
    for _ in range(20):
        game.seconds(1.0)
        game.send("gamestate")
        if game.printed("GAMESTATE_GAMEOVER is current"):
            break
    expect(game, game.printed("GAMESTATE_GAMEOVER is current"), "the game-over screen did not come")
    game.end()
    return "onfootdeath: ok (the hero fell to %d shots of the guard, %d of his own at the target; game over)" % (
        shots, hits)


def face(game, who):
    """The arrows towards the actor `who` (a script expression) held a moment: the hero turns to it."""
    x, _, z, _, _, cx, cz = game.state()
    at = game.ask('"%%.1f %%.1f" %% (scenaric.GetPosition(%s).x, scenaric.GetPosition(%s).z)' % (who, who))
    ox, oz = (float(v) for v in at.split())
    game.hold(game.arrows_towards(ox - x, oz - z, cx, cz))
    game.seconds(0.3)
    game.release_all()


def bearing(game, who):
    """How far off the way to the actor `who` (a script expression) the hero faces, as the cosine of
    the angle."""
    x, _, z, fx, fz, _, _ = game.state()
    at = game.ask('"%%.1f %%.1f" %% (scenaric.GetPosition(%s).x, scenaric.GetPosition(%s).z)' % (who, who))
    ox, oz = (float(v) for v in at.split())
    return (fx * (ox - x) + fz * (oz - z)) / (math.hypot(ox - x, oz - z) or 1.0)


def lock_on(game, who):
    """The arrows towards the actor `who` (a script expression) held until the hero faces it (within
    the 45 degrees between two arrows, 2 s at most), then Q: the lock turns him square to what it took.
    Where that was another candidate nearer his aim (the guard or the walker crossing the courtyard
    before him), as the reticle shows a player, E lets the lock go and he turns and locks again. True
    once he faces `who` (within 8 degrees: he may still step on as the lock turns him)."""
    for _ in range(4):
        for _ in range(7):
            if bearing(game, who) > math.cos(math.radians(25.0)):
                break
            face(game, who)
        tap(game, "VK_Q", 0.6)
        if bearing(game, who) > math.cos(math.radians(8.0)):
            return True
        game.press_for("VK_E", 4)
        game.seconds(0.5)
    return False


def earshot(game):
    """From the start mark out through the south gate onto the sand, 3.5 m east of the target dummy
    (beyond the gate, west of it), turned to it, the pistol drawn (C), locked (Q) and fired twice
    (Control) at the dummy, both shots hitting it, the patrolling guard more than 5 m off along the
    south wall behind it: the shots provoke him. The hero steps back into the courtyard through the
    gate, and the guard fires at him (he sees him across the grass) before he calms down."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    game.walk("to the gate", [(600, 80)], stop=False)
    game.walk("out onto the sand", [(600, -100), (650, -150)], within=20)
    face(game, "mission01.dummy")
    tap(game, "VK_C", 0.9)
    tap(game, "VK_Q", 0.6)
    far = float(game.ask("scenaric.GetDistanceBetweenActors(mission01.guard, hero)"))
    for _ in range(2):
        tap(game, "VK_CONTROL", 0.6)
    hits = int(game.ask("mission01.dummy_hits[0]"))
    expect(game, hits == 2, "the two shots did not both hit the dummy (%d hits)" % hits)
    expect(game, far > 500, "the guard was only %.0f away" % far)
    expect(game, game.ask('mission01.guard_state["provoked"] is not None') == "True",
           "two shots %.0f from the guard did not provoke him" % far)
    # Back into the courtyard, in the guard's sight.
    game.press_for("VK_E", int(0.5 / game.frame_seconds))
    game.walk("back through the gate", [(600, 80), (600, 250)], stop=False)
    for _ in range(16):
        game.seconds(0.5)
        if int(game.ask('mission01.guard_state["shots"]')) > 0:
            break
    shots = int(game.ask('mission01.guard_state["shots"]'))
    expect(game, shots > 0, "the guard, provoked %.0f away, never fired at the hero" % far)
    game.end()
    return "earshot: ok (two shots at the dummy %.0f from the guard; he fired back)" % far


def pillar(game):
    """From the start mark, empty-handed as the level begins, north to the foot of the pillar and
    turned to it: Space brings it down (the hero draws the Vexel for the scene). The scene over, his
    hand is as it was, empty: Q locks nothing and Control fires nothing. Then C three times takes
    each weapon of his equipment in turn (the knife, the pistol, the Vexel he keeps): with each, Q
    and Control, then E held to let go; the two firearms fire, one shot each."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    game.walk("to the pillar", [(600, 480)], within=20)
    face(game, "mission01.pillar")
    game.seconds(0.6)
    tap(game, "VK_SPACE", 0.5)
    for _ in range(30):
        game.seconds(0.5)
        if game.ask("mission01_play.pillar_broken[0]") == "True":
            break
    expect(game, game.ask("mission01_play.pillar_broken[0]") == "True", "Space did not bring the pillar down")
    # The rest of the destroy animation and the change back.
    game.seconds(6.0)

    def lock_and_fire():
        tap(game, "VK_Q", 0.6)
        game.press_for("VK_CONTROL", int(0.2 / game.frame_seconds))
        game.seconds(0.5)
        game.press_for("VK_E", int(0.5 / game.frame_seconds))
        game.seconds(0.5)
        return int(game.ask("mission01_play.hero_shots[0]"))

    shots = lock_and_fire()
    expect(game, shots == 0, "after the pillar the hero's hand was not empty as before: %d shots" % shots)
    for _ in range(3):
        tap(game, "VK_C", 0.9)
        shots = lock_and_fire()
    expect(game, shots == 2, "after the pillar, the pistol and the Vexel did not fire one shot each (%d shots)"
           % shots)
    game.end()
    return "pillar: ok (the pillar down, the hand empty again; the pistol and the Vexel fire)"


def crate_position(game):
    at = game.ask('"%.1f %.1f" % (scenaric.GetPosition(mission01.crate).x, scenaric.GetPosition(mission01.crate).z)')
    return tuple(float(v) for v in at.split())


def crate(game):
    """From the start mark over the low block, north past the crate's west side and east along the
    building's wall to the crate's north side: turned to the crate and stopped there facing it for a
    moment, Space takes it, a tap of L swings the camera round behind him, and the arrow pointing at the
    crate on the screen pushes it a step south. At frames of a thirtieth of a second of play: the walk
    stops nearer its mark, within the crate's width."""
    game.enter_first_level(1.0)
    game.send("spy import mission01, mission01_play")
    game.walk("to the low block", [(350, 330)])
    game.walk("over the low block", [(1180, 320)])
    game.walk("north past the crate", [(1150, 450), (1210, 760)], stop=False)
    # Along the middle of the gap between the crate (its north face at z 695) and the building's wall
    # (its face at z 890), where the hero's volume keeps clear of both.
    game.walk("to the crate's north side", [(1000, 790), (950, 790)], within=15)
    start = crate_position(game)
    # The arrows towards the crate until he faces it, as a player turns him to it (how far he turns
    # depends on where the walk left him facing), for 2 s at most; let go, he brakes and may turn on
    # the way the last arrows led, so once he stands he is turned to it again if he no longer faces it.
    def faces_the_crate():
        x, _, z, fx, fz, cx, cz = game.state()
        dx, dz = start[0] - x, start[1] - z
        return fx * dx + fz * dz > 0.95 * math.hypot(dx, dz), game.arrows_towards(dx, dz, cx, cz)

    for _ in range(3):
        for _ in range(30):
            facing, keys = faces_the_crate()
            if facing:
                break
            game.hold(keys)
        game.release_all()
        game.seconds(0.8)
        if faces_the_crate()[0]:
            break
    game.tap("VK_SPACE")
    game.seconds(0.5)
    x, _, z, _, _, cx, cz = game.state()
    expect(game, abs(x - start[0]) < 1 and abs(z - (start[1] + 125)) < 1,
           "the crate was not taken: the hero stands at %s" % game.where())
    # A tap of L swings the camera round behind him, square to the crate he holds (as the walk left
    # it, the camera may look at him askew): one arrow points at the crate on the screen.
    tap(game, "VK_L", 1.0)
    x, _, z, _, _, cx, cz = game.state()
    # The arrow that leads towards the crate as the camera sees it.
    keys = game.arrows_towards(start[0] - x, start[1] - z, cx, cz)
    expect(game, len(keys) == 1, "no one arrow leads towards the crate (%s)" % " ".join(keys))
    game.press_for(keys[0], 4)
    game.seconds(2.0)
    end = crate_position(game)
    expect(game, abs(end[0] - start[0]) < 1 and abs(start[1] - end[1] - 150) < 1,
           "the crate did not move a step south: from %s to %s" % (start, end))
    game.end()
    return "crate: ok (taken with %s pushed from %s to %s)" % (keys[0], start, end)


def up_to_the_ladder_top(game):
    """From the start mark up the ramp onto the platform, the lookout taken down from behind with the
    knife (standing, he bars the way along the platform to the ladder), and east along the platform
    at the top of the ladder, which leans on the platform's east face at z 1225, the arrows held
    until the hero stops, as a player walks at it: he stands at the edge above the ladder and does
    not jump off."""
    up_the_ramp(game)
    take_the_lookout_down(game)
    game.walk("along the platform", [(300, 1225)], within=20, stop=False)
    walk_on_until_he_stops(game, "at the ladder's top", (100, 1225))
    game.seconds(0.5)
    x, y, z = game.state()[:3]
    expect(game, abs(y - 200) < 5 and x > 195, "the hero did not stop at the edge above the ladder: %s"
           % game.where())


# The follow camera's look is 10 degrees down (its placement 80 degrees from the vertical), or
# steeper where it rises off a wall close behind (the platform's east face stands 2 m from the
# courtyard's east wall) to keep the hero whole in the picture; the ladder's placements look 60
# degrees down (getting on at the top), 10 degrees up (at the foot), 45 degrees down (the top quit)
# or level (the bottom quit), from beside the ladder. Kept off the courtyard's east wall close
# behind, both placements at the foot look the same way (the stage tests tell them apart by the
# camera's state); at the top the camera's taking its ladder placement is told by its whole look
# changing from the follow camera's look there, just before the action key.
FOLLOW_LOOK_DOWN = -0.1736


def camera_look(game):
    """The camera's look (x, y, z)."""
    answer = game.ask('"%f %f %f" % (scenaric.GetLookAt(camera).x, scenaric.GetLookAt(camera).y, '
                      'scenaric.GetLookAt(camera).z)')
    return tuple(float(v) for v in answer.split())


def camera_look_down(game):
    """The up component of the camera's look; None once the stage is over (its script names gone)."""
    answer = game.ask("'scenaric' in globals() and scenaric.GetLookAt(camera).y")
    return None if answer == "False" else float(answer)


def killed_on_the_ladder(game, where, placement_seen=True):
    """The action key takes the hero onto the ladder, and his life is taken to 0 with the console's
    set_life 25 frames of a thirtieth of a second into getting on: he dies there (his death state
    prints "gameover" once its fall has played), and the camera looks down at him and settles until
    the game-over screen (the stage tests check that it is the follow camera's)."""
    following = camera_look(game)
    game.tap("VK_SPACE")
    game.seconds(25 / 30.0)
    on = camera_look(game)
    change = math.sqrt(sum((a - b) ** 2 for a, b in zip(on, following)))
    expect(game, change > 0.1 or not placement_seen, "the camera is not on its ladder placement %s (look %s, following %s)"
           % (where, on, following))
    game.send("set_life 0")
    game.seconds(0.2)
    looks = [camera_look_down(game)]
    for _ in range(40):
        game.seconds(0.25)
        look = camera_look_down(game)
        if look is None:
            break
        looks.append(look)
    game.send("gamestate")
    expect(game, game.printed("GAMESTATE_GAMEOVER is current"), "the game-over screen did not come")
    expect(game, game.printed("gameover"), "the hero did not die %s (no death state)" % where)
    # Looking down at him as the follow camera does (the stage tests check its state), and settled.
    off = [look for look in looks if look > FOLLOW_LOOK_DOWN + 0.03] + [
        look for look in looks[-5:] if abs(look - looks[-1]) > 0.03]
    expect(game, not off, "the camera was not following the dead hero %s: looks %s (on the ladder %.2f)"
           % (where, " ".join("%.2f" % look for look in looks), on[1]))
    return len(looks)


def ladder_down(game):
    """By keys from the start mark to the top of the ladder (the lookout taken down on the way), the
    action key takes the hero onto the ladder to go down, and he is killed getting on."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    up_to_the_ladder_top(game)
    looks = killed_on_the_ladder(game, "getting on at the top")
    game.end()
    return "ladderdown: ok (the camera followed the hero killed on the ladder for %d looks)" % looks


def ladder_up(game):
    """As ladder_down at frames of a thirtieth of a second of play, but the hero goes all the way
    down, the action key takes him onto the ladder again from its foot, and he is killed climbing."""
    game.enter_first_level(1.0)
    game.send("spy import mission01, mission01_play")
    up_to_the_ladder_top(game)
    game.tap("VK_SPACE")
    game.seconds(10.0)
    x, y, z = game.state()[:3]
    expect(game, abs(y) < 5 and x < 200, "the hero is not at the foot of the ladder: %s" % game.where())
    # At the foot the ladder's placement and the follow camera's both stand off the courtyard's east
    # wall 2 m behind him, looking the same way (the stage tests check the camera's state there).
    looks = killed_on_the_ladder(game, "climbing from the foot", placement_seen=False)
    game.end()
    return "ladderup: ok (the camera followed the hero killed on the ladder for %d looks)" % looks


def walk_on_until_he_stops(game, leg, toward, patience=4.0):
    """Holds the arrows that lead towards `toward` ((x, z)) until the hero stands still (as a player
    walks on at something until he comes to it), then lets go. Fails, saying where he stands, when he
    is still moving after `patience` seconds of game time."""
    begun = game.frames_sent
    last = None
    still = 0
    while still < 3:
        hx, hy, hz, fx, fz, cx, cz = game.state()
        if last is not None and math.hypot(hx - last[0], hz - last[2]) < 0.5 and abs(hy - last[1]) < 0.5:
            still += 1
        else:
            still = 0
        last = (hx, hy, hz)
        if (game.frames_sent - begun) * game.frame_seconds > patience:
            game.release_all()
            game.fail("%s: the hero did not come to a stop in %.0f s: %s" % (leg, patience, game.where()))
        game.hold(game.arrows_towards(toward[0] - hx, toward[1] - hz, cx, cz))
    game.release_all()


def down_from_the_ladder_top(game):
    """By keys from the start mark up the ramp onto the platform (the lookout taken down on the way),
    and east along it at the ladder's top, the arrows held until the hero stops: he stands at the edge
    above the ladder and does not jump off. The action key takes him down the ladder to its foot, 50 in
    front of it (the ladder's foot is at (192, 0, 1225), facing west)."""
    game.enter_first_level(SPEED)
    game.send("spy import mission01, mission01_play")
    up_to_the_ladder_top(game)
    game.tap("VK_SPACE")
    game.seconds(10.0)
    x, y, z = game.state()[:3]
    expect(game, abs(y) < 1 and abs(x - 142) < 2 and abs(z - 1225) < 2,
           "the hero is not at the foot of the ladder: %s" % game.where())
    game.end()
    return "laddertop: ok (down the ladder to (%.0f, %.0f, %.0f))" % (x, y, z)


if __name__ == "__main__":
    play = {"through": through, "death": death, "earshot": earshot, "pillar": pillar, "crate": crate,
            "ladderdown": ladder_down, "ladderup": ladder_up, "laddertop": down_from_the_ladder_top}[sys.argv.pop()]
    steer.main(play)
