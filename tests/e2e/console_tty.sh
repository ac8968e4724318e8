#!/usr/bin/env bash
# The developer shell on a real terminal: the program runs on a
# pseudo-terminal, keys are typed into it (cursor keys, history, Tab), and
# the terminal's settings are checked raw while it runs and restored after a
# quit and after fatal signals.
#   $1  path of keth
#   $2  the game folder (unused: runs in a scratch folder)
set -euo pipefail
KETH=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

exec timeout 120 python3 - "$KETH" "$WORK" <<'EOF'
import os, pty, select, signal, subprocess, sys, termios, time

keth, work = sys.argv[1], sys.argv[2]
passed = 0

def fail(msg, out=b""):
    print("FAIL:", msg)
    print("---- output ----")
    print(out.decode(errors="replace"))
    sys.exit(1)

def start():
    master, slave = pty.openpty()
    env = dict(os.environ, VANTREL_HOST="headless")
    p = subprocess.Popen([keth], stdin=slave, stdout=slave, stderr=slave, cwd=work, env=env,
                         start_new_session=True)
    return p, master, slave

def read_until(master, out, wanted, limit=30.0):
    """Reads the terminal until `wanted` has appeared after what `out` held."""
    begin = len(out)
    deadline = time.monotonic() + limit
    while wanted not in out[begin:]:
        left = deadline - time.monotonic()
        if left <= 0:
            fail("timed out waiting for %r" % wanted, out)
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                fail("terminal closed while waiting for %r" % wanted, out)
            out += chunk
    return out

def cooked(slave):
    lflag = termios.tcgetattr(slave)[3]
    return (lflag & (termios.ICANON | termios.ECHO)) == (termios.ICANON | termios.ECHO)

def raw(slave):
    return (termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO)) == 0

UP, LEFT, HOME = b"\x1b[A", b"\x1b[D", b"\x1b[H"

# 1. Editing, history and completion through the real program; quit restores.
p, master, slave = start()
out = read_until(master, b"", b"Vantrel Debugging Shell\r\n\r\n>")
if not raw(slave):
    fail("terminal is not raw while the shell runs", out)

os.write(master, b"SetBkInt32 TTYVAR 42\r")
out = read_until(master, out, b"SetBkInt32 TTYVAR 42\r\n\r\n>")

# Tab on "Dump" lists every Dump command and keeps the text; "E" and Tab complete the one.
os.write(master, b"Dump\t")
out = read_until(master, out, b"\r\n>Dump")
for name in (b"DumpEnvironmentVariables", b"DumpNumberOfCommands"):
    if b"\r\n " + name + b"\r\n" not in out:
        fail("completion did not list %r" % name, out)
os.write(master, b"E\t\r")
out = read_until(master, out, b"\r\n>DumpEnvironmentVariables\r\nTTYVAR=42\r\n\r\n>")

# Up twice recalls the first line; running it again is refused by the store.
os.write(master, UP + UP + b"\r")
out = read_until(master, out, b"environment variable TTYVAR already exists.\r\n\r\n>")

# Typing in the middle of a line, Backspace, Home and overwrite.
os.write(master, b"Gt TTYVAX" + HOME + b"\x1b[C" + b"e" + b"\x1b[F" + b"\x7f" + b"R\r")
out = read_until(master, out, b"TTYVAR=42\r\n\r\n>")
os.write(master, b"Get QQQQQQ" + HOME + b"\x1b[2~" + b"Get TTYVAR\r")
out = read_until(master, out, b"TTYVAR=42\r\n\r\n>")

os.write(master, b"quit\r")
try:
    p.wait(timeout=30)
except subprocess.TimeoutExpired:
    p.kill()
    fail("quit did not end the program", out)
if p.returncode != 0:
    fail("exit code %d after quit" % p.returncode, out)
if not cooked(slave):
    fail("terminal not restored after quit", out)
os.close(master)
os.close(slave)
passed += 1

# 2. Fatal signals restore the terminal too, and the program dies by them.
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    p, master, slave = start()
    out = read_until(master, b"", b"Vantrel Debugging Shell\r\n\r\n>")
    if not raw(slave):
        fail("terminal is not raw while the shell runs", out)
    p.send_signal(sig)
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        fail("signal %d did not end the program" % sig, out)
    if p.returncode != -sig:
        fail("signal %d: exit status %d" % (sig, p.returncode), out)
    if not cooked(slave):
        fail("terminal not restored after signal %d" % sig, out)
    os.close(master)
    os.close(slave)
    passed += 1

print("console_tty: %d passed, 0 failed" % passed)
EOF
