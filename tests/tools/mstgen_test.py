#!/usr/bin/env python3
"""The skill generator (tools/mstgen.py) on bad units: each is refused with
a message naming its file and line and exit code 1, and nothing is written;
a good unit is turned into its header and source."""

import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MSTGEN = os.path.join(ROOT, "tools", "mstgen.py")
spec = importlib.util.spec_from_file_location("mstgen", MSTGEN)
mstgen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mstgen)

GOOD = """\
skill MS_TEST_GOOD 0x7001
  class GoodSkill : GrMSState
  actor GrAnimActor granimactor.h
  init "f:GoodInit" n0
  set n1 2
  function Good "Of:Good" n3
  trivial Update succeed
end
"""


def skill(name, ident, body, cls=None, function=None):
    """A skill block with its class, actor and the lines given."""
    lines = ["skill %s %s" % (name, ident), "  class %s : GrMSState" % (cls or name.title().replace("_", "")),
             "  actor GrAnimActor granimactor.h"]
    lines += ["  " + line for line in body]
    lines.append("end")
    return "\n".join(lines) + "\n"


# (units: {file name: text}, the message expected after "mstgen: ")
BAD = [
    ({"kebad.mst": skill("MS_BAD", "0x7002", ['set n0 1'])},
     "kebad.mst:4: set without init in MS_BAD: only its own Init writes the slot"),
    ({"kebad.mst": skill("MS_BAD", "0", [])},
     "kebad.mst:1: skill ID 0: a skill ID is non-zero (the program ends at start-up on 0)"),
    ({"kebad.mst": skill("MS_BAD", "0x0", [])},
     "kebad.mst:1: skill ID 0: a skill ID is non-zero (the program ends at start-up on 0)"),
    ({"kebad.mst": skill("MS_BAD", "seven", [])}, "kebad.mst:1: skill ID seven is not a number"),
    ({"kebad.mst": skill("MS_BAD", "0x100000000", [])}, "kebad.mst:1: skill ID 0x100000000 does not fit 32 bits"),
    ({"kebad.mst": skill("MS_BAD", "-5", [])}, "kebad.mst:1: skill ID -5 does not fit 32 bits"),
    ({"kea.mst": skill("MS_A", "0x7003", ['function Twice "Of:Twice" n0']),
      "keb.mst": skill("MS_B", "0x7004", ["", 'function Twice any'])},
     "keb.mst:5: script function Twice declared twice (first at {dir}/kea.mst:4)"),
    ({"kea.mst": skill("MS_A", "0x7005", []), "keb.mst": skill("MS_B", "0x7005", [])},
     "keb.mst:1: skill ID 0x7005 declared twice (first at {dir}/kea.mst:1)"),
    ({"kebad.mst": skill("MS_BAD", "0x7006", ["trivial Update"])},
     "kebad.mst:4: malformed trivial line: trivial Operation Body"),
    ({"kebad.mst": skill("MS_BAD", "0x7007", ["trivial"])},
     "kebad.mst:4: malformed trivial line: trivial Operation Body"),
    ({"kebad.mst": skill("MS_BAD", "0x7008", ["trivial Update succeed now"])},
     "kebad.mst:4: malformed trivial line: trivial Operation Body"),
    ({"kebad.mst": skill("MS_BAD", "0x7009", ["trivial Update dance"])},
     "kebad.mst:4: no shared body Update dance"),
    ({"kebad.mst": skill("MS_BAD", "0x700a", ["error"])}, "kebad.mst:4: malformed error line: error MS_ERROR_NAME"),
    ({"kebad.mst": skill("MS_BAD", "0x700b", ["function Lonely"])},
     "kebad.mst:4: malformed function line: function Name FORMAT SLOT... or function Name any"),
    ({"kebad.mst": skill("MS_BAD", "0x700c", ['init "f:BadInit" n0', "set n9 1"])},
     "kebad.mst:5: slot out of range n9"),
    ({"kebad.mst": skill("MS_BAD", "0x700d", ['init "f:BadInit" n0', "set q0 1"])}, "kebad.mst:5: unknown slot q0"),
    ({"kebad.mst": skill("MS_BAD", "0x700e", ['doc "no end'])}, "kebad.mst:4: cannot split the line: No closing quotation"),
    ({"kebad.mst": "skill MS_BAD 0x700f\n  class Bad : GrMSState\n"}, "kebad.mst:2: missing end of MS_BAD"),
    ({"kebad.mst": skill("MS_BAD", "0x7011", ["trivial Update run", "trivial Update succeed"])},
     "kebad.mst:5: trivial Update given twice in MS_BAD"),
    ({"kebad.mst": skill("MS_BAD", "0x7012", ["trivial Update run", "operations Update"])},
     "kebad.mst:6: Update of MS_BAD is both hand-written and trivial"),
    ({"kebad.mst": skill("MS_BAD", "0x7013", ["operations Enter Update", "operations Update"])},
     "kebad.mst:5: operation Update given twice in MS_BAD"),
    ({"kebad.mst": skill("MS_BAD", "0x7014", ['init "f:BadInit" n0', 'init "f:BadInit" n1'])},
     "kebad.mst:5: init given twice in MS_BAD"),
    ({"kebad.mst": skill("MS_BAD", "0x7015", ["class Other : GrMSState"])}, "kebad.mst:4: class given twice in MS_BAD"),
    ({"kebad.mst": skill("MS_BAD", "0x7016", ['doc "caf\xe9"']).encode("latin-1")}, "kebad.mst:4: not UTF-8 text"),
]


def run(folder, names):
    """The generator's exit code and error output (run in this process)."""
    out = os.path.join(folder, "out")
    errors = io.StringIO()
    with contextlib.redirect_stderr(errors):
        code = mstgen.main([out] + [os.path.join(folder, name) for name in names])
    return code, errors.getvalue(), out


def write_units(folder, units):
    for name, text in units.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8"))


class BadUnits(unittest.TestCase):
    def test_each_is_refused_with_its_file_and_line(self):
        for units, message in BAD:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as folder:
                write_units(folder, units)
                code, errors, out = run(folder, sorted(units))
                self.assertEqual(code, 1, errors)
                self.assertEqual(errors, "mstgen: %s/%s\n" % (folder, message.format(dir=folder)))
                self.assertFalse(os.path.exists(out), "nothing is written")

    def test_a_missing_unit_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            code, errors, _ = run(folder, ["kemissing.mst"])
            self.assertEqual(code, 1)
            self.assertEqual(errors, "mstgen: %s/kemissing.mst: No such file or directory\n" % folder)

    def test_the_program_ends_with_the_message_and_code_1(self):
        with tempfile.TemporaryDirectory() as folder:
            write_units(folder, {"kebad.mst": skill("MS_BAD", "0x7010", ["trivial Update"])})
            result = subprocess.run([sys.executable, MSTGEN, os.path.join(folder, "out"),
                                     os.path.join(folder, "kebad.mst")], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr,
                             "mstgen: %s/kebad.mst:4: malformed trivial line: trivial Operation Body\n" % folder)


class GoodUnit(unittest.TestCase):
    def test_its_header_and_source_are_written(self):
        with tempfile.TemporaryDirectory() as folder:
            write_units(folder, {"kegood.mst": GOOD})
            code, errors, out = run(folder, ["kegood.mst"])
            self.assertEqual(code, 0, errors)
            with open(os.path.join(out, "kegood.cpp"), encoding="utf-8") as f:
                source = f.read()
            # The set line follows the configuration; reals are parsed as
            # doubles and checked before anything is stored.
            self.assertIn("SetSkillFloat1(actor, float(2));", source)
            self.assertIn('PyArg_ParseTuple(args, "Od:Good", &v0, &v1)', source)
            self.assertIn('!KeFloatArgument("Good", 2, v1)', source)
            self.assertIn('!KeFloatArgument("GoodInit", 1, v0)', source)
            self.assertTrue(os.path.exists(os.path.join(out, "kegood.h")))


if __name__ == "__main__":
    unittest.main()
