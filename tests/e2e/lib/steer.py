"""A steered run of the headless program: the end-to-end runs that play a level as a player does.

The program reads its shell lines from a pipe this module writes to, one line a frame, and its output
is read back as it comes, so that a run chooses its next keys from what the game reports (where the
hero stands, where he faces, where the camera looks), as a player chooses them from what he sees. The
game only reads: nothing here sets a position.

The game runs frames whether or not a line waits (with the keys as the last lines left them), so each
question is followed by a blank line: the game has a line waiting while the answer is read and the
next keys are chosen, and the frames between two questions are, as a rule, the lines written between
them, whatever the machine's load.

Walking is a closed loop: `Game.walk` takes a route of way points and, every few frames, reads where
the hero stands and holds the arrows whose way on the ground (the up arrow along the camera's look,
the side arrows across it) leads along the route. It never depends on how far the camera stands, only
on where it looks. A leg that makes no headway fails the run, saying where the hero stood, facing
where.
"""

import math
import os
import select
import subprocess
import sys
import time

# The marker of answers, joined at run time so that the echoed question never matches it.
MARK = "@@ "
ERROR_LINES = ("error", "no link to", "unknown key", "unknown cmd", "traceback")
ARROWS = {"VK_LEFT", "VK_RIGHT", "VK_UP", "VK_DOWN"}


class Failure(Exception):
    pass


def _angle(a, b):
    """Degrees between two flat directions."""
    d = math.degrees(math.atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]))
    return abs(d)


class Game:
    """The program in `folder`, its output kept in `out`; `seconds` bounds the whole run."""

    def __init__(self, keth, folder, out, seconds):
        self.out_path = out
        self.log = open(out, "w")
        self.err = open(out + ".err", "w")
        self.deadline = time.monotonic() + seconds
        env = dict(os.environ, VANTREL_HOST="headless")
        self.proc = subprocess.Popen([keth], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, env=env, bufsize=0)
        self.pending = b""
        self.held = set()
        self.look = None          # the camera's flat look when the arrows were last chosen
        self.pressed_look = None  # the look when an arrow last went down
        self.lookahead = 1
        self.frames_sent = 0
        self.frame_seconds = 1.0 / 30.0
        self.dither = 0.0

    # --- Lines -----------------------------------------------------------------------------------

    def send(self, *lines):
        """Lines for the program, in order, one a frame (a blank line passes a frame)."""
        data = "".join(line + "\n" for line in lines).encode()
        self.frames_sent += len(lines)
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except BrokenPipeError:
            self.fail("the program ended before reading " + repr(lines[0]))

    def frames(self, n):
        if n > 0:
            self.send(*([""] * n))

    def read_line(self):
        while b"\n" not in self.pending:
            left = self.deadline - time.monotonic()
            if left <= 0:
                self.proc.kill()
                self.fail("the run took longer than its time limit")
            ready, _, _ = select.select([self.proc.stdout], [], [], min(left, 5.0))
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        text = line.decode("utf-8", "replace")
        self.log.write(text + "\n")
        return text

    def ask(self, expression):
        """The expression's value as the program's spy command prints it."""
        self.send("spy print('@' + '@ ' + str(%s))" % expression)
        self.frames(self.lookahead)
        while True:
            line = self.read_line()
            if line is None:
                self.fail("the program ended before answering " + expression)
            at = line.find(MARK)
            if at >= 0:
                return line[at + len(MARK):]
            # A question the program could not answer (what it asks about is
            # gone) fails at once, not at the run's deadline.
            if line.lstrip(">").startswith("Error : "):
                self.fail("no answer to %s: %s" % (expression, line.strip()))

    def sync(self):
        """Every line printed so far read into the output."""
        self.ask('"sync"')
        self.log.flush()

    def printed(self, text):
        """Whether a line of the output so far ends with `text` (after the shell's prompts)."""
        self.sync()
        with open(self.out_path) as f:
            return any(line.rstrip("\n").lstrip(">") == text for line in f)

    def count_printed(self, text):
        self.log.flush()
        with open(self.out_path) as f:
            return sum(1 for line in f if line.rstrip("\n").lstrip(">") == text)

    def end(self):
        """Quit, the rest of the output read, and the exit code checked (0)."""
        self.release_all()
        self.send("quit")
        self.proc.stdin.close()
        while self.read_line() is not None:
            pass
        rc = self.proc.wait(timeout=max(1.0, self.deadline - time.monotonic()))
        if rc != 0:
            self.fail("keth exited with %d" % rc)
        self.log.flush()
        with open(self.out_path) as f:
            for line in f:
                low = line.lower()
                if any(e in low for e in ERROR_LINES):
                    self.fail("an error line was printed: " + line.strip())

    def fail(self, message):
        raise Failure(message)

    def dump(self, tail=200):
        """The last lines of the output and the program's errors."""
        self.log.flush()
        self.err.flush()
        with open(self.out_path) as f:
            lines = f.readlines()
        with open(self.out_path + ".err") as f:
            errors = f.read()
        text = "---- output (last %d of %d lines) ----\n" % (min(tail, len(lines)), len(lines))
        text += "".join(lines[-tail:])
        if errors:
            text += "---- errors ----\n" + errors
        return text

    # --- Keys ------------------------------------------------------------------------------------

    def hold(self, keys):
        """Exactly these keys down from the next frame (the others let up). Arrows held keep the
        meaning the first of them had when it went down, while any stays held: where some stay held
        and the camera has turned since the first went down, they would still be read against the
        camera as it looked then, so every arrow is let up for a frame and the chosen ones pressed
        afresh, as a player lets go and presses them again for the picture he sees."""
        keys = set(keys)
        kept = keys & self.held & ARROWS
        turned = self.look and self.pressed_look and _angle(self.look, self.pressed_look) > 20.0
        if kept and turned:
            lines = ["releasekey " + k for k in sorted(self.held)]
            lines += ["presskey " + k for k in sorted(keys)]
            self.held = keys
            self.pressed_look = self.look
            self.send(*lines)
            return
        if (keys & ARROWS) and not (self.held & ARROWS):
            self.pressed_look = self.look
        lines = ["releasekey " + k for k in sorted(self.held - keys)]
        lines += ["presskey " + k for k in sorted(keys - self.held)]
        self.held = keys
        if lines:
            self.send(*lines)

    def release_all(self):
        self.hold(())

    def tap(self, key, after=1):
        """The key down for one frame, then up, then `after` frames."""
        self.send("presskey " + key, "", "releasekey " + key)
        self.frames(after)

    def press_for(self, key, frames, after=1):
        self.send("presskey " + key)
        self.frames(frames)
        self.send("releasekey " + key)
        self.frames(after)

    def enter_first_level(self, speed=1.0):
        """Sets the game clock to frames of a thirtieth of a second of play, times `speed` of game
        time, leaves the intro with Esc, enters the first level by the main menu's "Zadudadad In",
        lets its opening scene play (the hero is the player's again after it: 3.5 s of game time) and
        checks that the stage is current."""
        self.send("changeGameSpeed %g" % speed, "gametimesetvideomode 30")
        self.frame_seconds = speed / 30.0
        self.tap("VK_ESCAPE")
        self.tap("VK_DOWN")
        self.tap("VK_RETURN", after=5)
        self.frames(int(math.ceil(3.5 / self.frame_seconds)))
        self.send("gamestate")
        if self.ask('"sync"') != "sync" or not self.printed("GAMESTATE_STAGE is current"):
            self.fail("the first level was not entered")

    def seconds(self, s):
        """`s` seconds of game time, in frames."""
        self.frames(int(math.ceil(s / self.frame_seconds)))

    # --- What the game reports ------------------------------------------------------------------

    def state(self):
        """The hero's x, y, z, the flat direction he faces and the one the camera looks along."""
        answer = self.ask('"%.1f %.1f %.1f %.4f %.4f %.4f %.4f" % ('
                          'scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).y, '
                          'scenaric.GetPosition(hero).z, scenaric.GetLookAt(hero).x, '
                          'scenaric.GetLookAt(hero).z, scenaric.GetLookAt(camera).x, '
                          'scenaric.GetLookAt(camera).z)')
        try:
            return [float(v) for v in answer.split()]
        except ValueError:
            self.fail("the hero's place could not be read: " + answer)

    def where(self):
        x, y, z, hx, hz, _, _ = self.state()
        return "(%.0f, %.0f, %.0f) facing (%.2f, %.2f)" % (x, y, z, hx, hz)

    def hit_points(self):
        return float(self.ask("scenaric.GetHitPoints(hero)"))

    # --- Walking ---------------------------------------------------------------------------------

    # The eight ways the arrows lead, counter-clockwise seen from above from the camera's look: the
    # up arrow along the look, the left arrow along the camera's right axis (up x look, which the
    # screen shows on its left), the right arrow against it.
    WAYS = (("VK_UP",), ("VK_UP", "VK_LEFT"), ("VK_LEFT",), ("VK_DOWN", "VK_LEFT"), ("VK_DOWN",),
            ("VK_DOWN", "VK_RIGHT"), ("VK_RIGHT",), ("VK_UP", "VK_RIGHT"))

    def arrows_towards(self, dx, dz, cx, cz):
        """The arrows that lead along (dx, dz) with the camera looking along (cx, cz). The eight ways
        are 45 degrees apart: a way between two is walked by holding each in turn, for the share of
        the time that averages to it (the hero turns 45 degrees within a few frames). While arrows
        are held they are read in the camera's look of when the first went down, which they keep."""
        self.look = (cx, cz)
        if self.held & ARROWS and self.pressed_look:
            cx, cz = self.pressed_look
        # The angle of the wanted way from the look, measured towards the camera's right axis (cz, -cx).
        along = dx * cx + dz * cz
        across = dx * cz - dz * cx
        eighths = (math.degrees(math.atan2(across, along)) / 45.0) % 8.0
        low = int(eighths) % 8
        share = eighths - int(eighths)
        # Nearly along one way: that way alone.
        if share < 0.15 or share > 0.85:
            return self.WAYS[(low + int(round(share))) % 8]
        self.dither += share
        if self.dither >= 1.0:
            self.dither -= 1.0
            return self.WAYS[(low + 1) % 8]
        return self.WAYS[low]

    def walk(self, leg, route, within=30.0, stop=True, patience=3.0):
        """Walks the hero along the way points of `route` ((x, z) pairs) by the arrows alone: each
        stretch followed along its line (he heads for a point a metre on along it from where he is),
        its end reached within `within` for the last, within twice that for the others. Fails, naming
        the leg, where the hero stands and where he faces, when he makes no headway for `patience`
        seconds of game time. The arrows are let go at the end when `stop`."""
        x0, _, z0 = self.state()[:3]
        for i, (x, z) in enumerate(route):
            last = i == len(route) - 1
            reach = within if last else 2.0 * within
            best = None
            since = 0
            retried = False
            keys = ()
            self.dither = 0.0
            lx, lz = x - x0, z - z0
            length = math.hypot(lx, lz) or 1.0
            ux, uz = lx / length, lz / length
            while True:
                hx, hy, hz, fx, fz, cx, cz = self.state()
                d = math.hypot(x - hx, z - hz)
                if d <= reach:
                    break
                if best is None or d < best - 5.0:
                    best, since, retried = d, self.frames_sent, False
                elif not retried and (self.frames_sent - since) * self.frame_seconds > 1.0:
                    # Held a second without a step: the arrows let go and pressed again, as a
                    # player does.
                    retried = True
                    self.release_all()
                    keys = ()
                    self.frames(3)
                    continue
                elif (self.frames_sent - since) * self.frame_seconds > patience:
                    self.release_all()
                    self.fail("%s: the hero made no headway towards (%.0f, %.0f) for %.0f s; he stands "
                              "at (%.0f, %.0f, %.0f), %.0f short of it, facing (%.2f, %.2f), the camera "
                              "looking along (%.2f, %.2f), the keys held %s"
                              % (leg, x, z, patience, hx, hy, hz, d, fx, fz, cx, cz, " ".join(keys) or "none"))
                # The point a metre on along the stretch from the hero's foot on it, or its end.
                t = (hx - x0) * ux + (hz - z0) * uz + 100.0
                if t >= length or d < 100.0:
                    ax, az = x, z
                else:
                    ax, az = x0 + ux * max(t, 0.0), z0 + uz * max(t, 0.0)
                keys = self.arrows_towards(ax - hx, az - hz, cx, cz)
                self.hold(keys)
            x0, z0 = x, z
        if stop:
            self.release_all()


    def close_in(self, leg, who, distance, patience=6.0):
        """Walks the hero towards the actor `who` (a script expression) by the arrows, wherever it
        goes, until he is within `distance` of it, then turns him to face it; the arrows are let go. Fails, saying
        where both stand, when he is not there within `patience` seconds of game time."""
        self.dither = 0.0
        begun = self.frames_sent
        while True:
            hx, hy, hz, fx, fz, cx, cz = self.state()
            ox, oz = (float(v) for v in self.ask('"%%.1f %%.1f" %% (scenaric.GetPosition(%s).x, '
                                                 'scenaric.GetPosition(%s).z)' % (who, who)).split())
            d = math.hypot(ox - hx, oz - hz)
            if d <= distance:
                break
            if (self.frames_sent - begun) * self.frame_seconds > patience:
                self.release_all()
                self.fail("%s: the hero did not come within %.0f of %s in %.0f s; he stands at (%.0f, %.0f, "
                          "%.0f) facing (%.2f, %.2f), it at (%.0f, %.0f)"
                          % (leg, distance, who, patience, hx, hy, hz, fx, fz, ox, oz))
            self.hold(self.arrows_towards(ox - hx, oz - hz, cx, cz))
        self.release_all()
        # Within reach but turned away (he stood there already): turned to it by short presses of
        # the arrows towards it.
        for _ in range(12):
            hx, hy, hz, fx, fz, cx, cz = self.state()
            ox, oz = (float(v) for v in self.ask('"%%.1f %%.1f" %% (scenaric.GetPosition(%s).x, '
                                                 'scenaric.GetPosition(%s).z)' % (who, who)).split())
            if _angle((fx, fz), (ox - hx, oz - hz)) < 15.0:
                break
            self.dither = 0.0
            self.hold(self.arrows_towards(ox - hx, oz - hz, cx, cz))
            self.frames(2)
            self.release_all()
            self.frames(6)


def small_window_folder(game, work):
    """A game folder in `work` whose entries link to `game`'s, but whose start-up settings ask for a
    window of 320 x 240: the headless device draws every frame in software, and a small frame makes
    a long run several times shorter (what the game does is the same); and turn the game's own
    diagnostic lines on, which the runs read ("a guard is neutralised (1)", "every objective is
    done")."""
    folder = os.path.join(work, "game")
    os.mkdir(folder)
    for name in os.listdir(game):
        if name != "configpc.ini":
            os.symlink(os.path.join(game, name), os.path.join(folder, name))
    with open(os.path.join(game, "configpc.ini")) as f:
        settings = f.read()
    settings = settings.replace("MODE_WIDTH 800", "MODE_WIDTH 320").replace("MODE_HEIGHT 600", "MODE_HEIGHT 240")
    settings += "SetBkBool VERBOSE_DIAGNOSTICS TRUE\n"
    with open(os.path.join(folder, "configpc.ini"), "w") as f:
        f.write(settings)
    return folder


def main(play):
    """Runs `play(game)` on the program and game folder of the command line; prints the failure
    and the output's end, and exits with 1, when it fails."""
    keth, folder = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    work = sys.argv[3]
    seconds = float(os.environ.get("E2E_RUN_SECONDS", os.environ.get("E2E_DEFAULT_RUN_SECONDS", "300")))
    game = Game(keth, small_window_folder(folder, work), os.path.join(work, "run.out"), seconds)
    started = time.monotonic()
    try:
        summary = play(game)
    except Failure as failure:
        try:
            game.proc.kill()
        except OSError:
            pass
        print("FAIL: %s" % failure)
        print(game.dump())
        sys.exit(1)
    print("%s (%.0f s)" % (summary, time.monotonic() - started))
