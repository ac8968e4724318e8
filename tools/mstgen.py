#!/usr/bin/env python3
"""The skill generator: turns state-machine source units (.mst) into the C++
frame of their skills.

    mstgen.py <output folder> <unit.mst>...

For each unit `ke<name>.mst` it writes `ke<name>.h` (the skill classes, their
members, the operations the unit declares, the ID, name and error constants)
and `ke<name>.cpp` (the factory and its registrar, `Init`, the script
functions of the module `skills` and their registrars, the error-constant
registrars, `IsCompatible` and the shared trivial bodies). The behaviour of the
operations a unit names in `operations` is hand-written in keth/src/skills/;
the units are in keth/src/skills/units/.

A unit is a list of skill blocks; `#` starts a comment:

    skill MS_GENERIC_MOVE 0x1801          the MS_ name and the skill ID
      class GenericMoveSkill : GrMSState  the class and its parent (a skill class
                                          of any unit, or GrMSState)
      actor GrAnimActor granimactor.h     the actor class IsCompatible accepts
      error MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED   numbered from 2
      init "sss:Name" s0 s4 s5            the configuration and its slots
      init accept                         Init takes the tuple and reads nothing
      set n0 0                            a slot Init writes after the tuple's
      function GenericMove "Offffffff:GenericMove" v0.x v0.y v0.z v1.x v1.y v1.z n0 n1
      function WallStartLookLeftWeapon any   a function taking any arguments and
                                          storing nothing (the shared KeReturnNone)
      doc "text"                          the last function's doc text
      operations Start Enter Leave Update hand-written overrides
      trivial Update succeed              a shared body: Start/PostCreate/Enter/
                                          Leave/OnAnimEvent empty, Enter clock,
                                          Update succeed or run
      method virtual BkUInt16 Play(BkInt32 profile)    an own operation
      member float m_speed = 0.0f         a member, in order
      include skills/keskillframe.h       a header the class needs
    end

Slots: n0-n7 (real), i0-i7 (integer in a numeric slot), v0.x-v4.z, s0-s11,
w0-w7 (a value slot word), a0-a7 (a value slot holding the actor of a script
object), _ (a function argument parsed and checked, then not stored). Format letters: f, i, s, d (a real stored into a value slot as an
integer, toward zero) and O for the actor (first) or an actor.

      also w0 1                           a constant the last function writes
                                          after its arguments
"""

import os
import re
import shlex
import sys

OPERATIONS = {
    "Start": "void Start()",
    "PostCreate": "void PostCreate()",
    "Enter": "void Enter()",
    "Leave": "void Leave()",
    "Update": "BkInt32 Update()",
    "OnAnimEvent": "void OnAnimEvent(BkInt32 event)",
}
TRIVIAL = {
    ("Start", "empty"): "{}",
    ("PostCreate", "empty"): "{}",
    ("Enter", "empty"): "{}",
    ("Leave", "empty"): "{}",
    ("OnAnimEvent", "empty"): "{}",
    ("Enter", "clock"): "{ m_clock.Reset(); }",
    ("Update", "succeed"): "{ return Succeeded(); }",
    ("Update", "run"): "{ return Running(); }",
}
SLOT = re.compile(r"^(?:(n|i|s|w|a)(\d+)|v([0-4])\.([xyz]))$")
LIMITS = {"n": 8, "i": 8, "s": 12, "w": 8, "a": 8}
DEFAULT_DOC = "This function is not documented"


class MstError(Exception):
    pass


class Skill:
    def __init__(self, path, line, name, ident):
        self.path, self.line, self.name, self.ident = path, line, name, ident
        self.cls = self.parent = None
        self.actor = self.actor_header = None
        self.errors, self.functions, self.sets = [], [], []
        self.init = None  # None: inherited; ("accept",) or (format, slots)
        self.operations, self.trivial, self.methods = [], {}, []
        self.members, self.includes = [], []


def fail(path, line, text):
    raise MstError("%s:%d: %s" % (path, line, text))


def check_slot(path, line, slot):
    m = SLOT.match(slot)
    if not m:
        fail(path, line, "unknown slot " + slot)
    kind = m.group(1) or "v"
    if kind != "v" and int(m.group(2)) >= LIMITS[kind]:
        fail(path, line, "slot out of range " + slot)


def check_slots(path, line, fmt, slots):
    letters = fmt.split(":")[0]
    if len(letters) != len(slots):
        fail(path, line, "format %s has %d values for %d slots" % (fmt, len(letters), len(slots)))
    for letter, slot in zip(letters, slots):
        if slot == "_":
            continue
        check_slot(path, line, slot)
        kind = SLOT.match(slot).group(1) or "v"
        wanted = {"f": "nv", "i": "iw", "d": "w", "s": "s", "O": "a"}.get(letter)
        if wanted is None or kind not in wanted:
            fail(path, line, "format letter %s cannot go to slot %s" % (letter, slot))


# The number of words each line takes after its key: (fewest, most; None for
# no limit).
ARITY = {
    "skill": (2, 2), "end": (0, 0), "class": (3, 3), "actor": (2, 2), "error": (1, 1), "init": (1, None),
    "set": (2, 2), "function": (2, None), "also": (2, 2), "doc": (1, 1), "operations": (1, None),
    "trivial": (2, 2), "method": (1, None), "member": (1, None), "include": (1, 1),
}
SHAPES = {
    "skill": "skill MS_NAME ID", "end": "end", "class": "class Name : Parent", "actor": "actor Class header.h",
    "error": "error MS_ERROR_NAME", "init": "init FORMAT SLOT... or init accept", "set": "set SLOT VALUE",
    "function": "function Name FORMAT SLOT... or function Name any", "also": "also SLOT VALUE",
    "doc": 'doc "text"', "operations": "operations Operation...", "trivial": "trivial Operation Body",
    "method": "method declaration", "member": "member declaration", "include": "include header.h",
}


def parse_id(path, line, text):
    """A skill ID: a non-zero integer that fits 32 bits."""
    try:
        ident = int(text, 0)
    except ValueError:
        fail(path, line, "skill ID %s is not a number" % text)
    if ident == 0:
        fail(path, line, "skill ID 0: a skill ID is non-zero (the program ends at start-up on 0)")
    if not 0 < ident <= 0xFFFFFFFF:
        fail(path, line, "skill ID %s does not fit 32 bits" % text)
    return ident


def parse(path, relpath):
    skills, skill = [], None
    number = 0
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            try:
                raw = line.decode("utf-8")
            except UnicodeDecodeError:
                fail(path, number, "not UTF-8 text")
            try:
                words = shlex.split(raw, comments=True)
            except ValueError as error:
                fail(path, number, "cannot split the line: %s" % error)
            if not words:
                continue
            text = raw.strip().split(" #", 1)[0].strip()
            key, rest = words[0], words[1:]
            if key not in ARITY:
                fail(path, number, "unknown line " + key)
            fewest, most = ARITY[key]
            if len(rest) < fewest or (most is not None and len(rest) > most):
                fail(path, number, "malformed %s line: %s" % (key, SHAPES[key]))
            if key == "skill":
                if skill:
                    fail(path, number, "skill inside skill " + skill.name)
                if not rest[0].startswith("MS_"):
                    fail(path, number, "skill MS_NAME ID")
                skill = Skill(relpath, number, rest[0], parse_id(path, number, rest[1]))
                continue
            if not skill:
                fail(path, number, "outside a skill: " + key)
            if key in ("class", "actor", "init") and getattr(skill, "cls" if key == "class" else key) is not None:
                fail(path, number, "%s given twice in %s" % (key, skill.name))
            if key == "end":
                if not skill.cls or not skill.actor:
                    fail(path, number, skill.name + " needs class and actor")
                for op in skill.operations:
                    if op in skill.trivial:
                        fail(path, number, "%s of %s is both hand-written and trivial" % (op, skill.name))
                if skill.sets and skill.init is None:
                    fail(path, skill.sets[0][2], "set without init in %s: only its own Init writes the slot"
                         % skill.name)
                skills.append(skill)
                skill = None
            elif key == "class":
                if rest[1] != ":":
                    fail(path, number, "class Name : Parent")
                skill.cls, skill.parent = rest[0], rest[2]
            elif key == "actor":
                skill.actor, skill.actor_header = rest
            elif key == "error":
                skill.errors.append(rest[0])
            elif key == "init":
                if rest == ["accept"]:
                    skill.init = ("accept",)
                else:
                    check_slots(path, number, rest[0], rest[1:])
                    skill.init = (rest[0], rest[1:])
            elif key == "set":
                check_slot(path, number, rest[0])
                skill.sets.append((rest[0], rest[1], number))
            elif key == "function" and rest[1:] == ["any"]:
                skill.functions.append({"name": rest[0], "format": None, "slots": [], "doc": DEFAULT_DOC,
                                        "line": number, "also": []})
            elif key == "function":
                if not rest[1].startswith("O"):
                    fail(path, number, "a script function takes the actor first")
                check_slots(path, number, rest[1][1:], rest[2:])
                skill.functions.append({"name": rest[0], "format": rest[1], "slots": rest[2:], "doc": DEFAULT_DOC,
                                        "line": number, "also": []})
            elif key == "also":
                if not skill.functions or skill.functions[-1]["format"] is None:
                    fail(path, number, "also SLOT VALUE after a function")
                check_slot(path, number, rest[0])
                skill.functions[-1]["also"].append((rest[0], rest[1]))
            elif key == "doc":
                if not skill.functions:
                    fail(path, number, "doc before any function")
                # "\n" in a doc text is a line break.
                skill.functions[-1]["doc"] = rest[0].replace("\\n", "\n")
            elif key == "operations":
                for op in rest:
                    if op not in OPERATIONS:
                        fail(path, number, "unknown operation " + op)
                    if op in skill.operations:
                        fail(path, number, "operation %s given twice in %s" % (op, skill.name))
                skill.operations += rest
            elif key == "trivial":
                if (rest[0], rest[1]) not in TRIVIAL:
                    fail(path, number, "no shared body %s %s" % tuple(rest))
                if rest[0] in skill.trivial:
                    fail(path, number, "trivial %s given twice in %s" % (rest[0], skill.name))
                skill.trivial[rest[0]] = rest[1]
            elif key == "method":
                skill.methods.append(text[len("method"):].strip())
            elif key == "member":
                skill.members.append(text[len("member"):].strip())
            elif key == "include":
                skill.includes.append(rest[0])
    if skill:
        fail(path, number, "missing end of " + skill.name)
    return skills


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def store(slot, value, actor="actor"):
    """The statement writing a parsed value into its slot (raising 0x20)."""
    m = SLOT.match(slot)
    kind = m.group(1)
    if kind is None:
        return "KeSetSkillVectorPart(%s, %s, %d, float(%s));" % (actor, m.group(3), "xyz".index(m.group(4)), value)
    index = m.group(2)
    if kind == "n":
        return "SetSkillFloat%s(%s, float(%s));" % (index, actor, value)
    if kind == "i":
        return "KeSetSkillInteger(%s, %s, BkInt32(%s));" % (actor, index, value)
    if kind == "s":
        return "SetSkillString%s(%s, BkString(%s));" % (index, actor, value)
    if kind == "w":
        return "SetSkillValue%s(%s, intptr_t(%s));" % (index, actor, value)
    return "SetSkillValue%s(%s, static_cast<BkRoot*>(%s));" % (index, actor, value)


def parse_values(fmt, source, function, failure):
    """The declarations, the PyArg_ParseTuple call and the checks of a format.

    Reals are parsed as doubles and refused unless finite (and, for f, within
    the float range): a NaN, an infinity or 1e39 read as f would otherwise
    reach the parameter block. Answers the lines and the variables' names."""
    letters = fmt.split(":")[0]
    lines, args, names, checks = [], [], [], []
    for k, letter in enumerate(letters):
        name = "v%d" % k
        ctype = {"f": "double", "i": "int", "d": "double", "s": "const char*", "O": "PyObject*"}[letter]
        lines.append("    %s %s = %s;" % (ctype, name, "nullptr" if letter in "sO" else "0"))
        args.append("&" + name)
        names.append(name)
        if letter in "fd":
            checks.append("!Ke%sArgument(%s, %d, %s)" % ("Float" if letter == "f" else "Finite", c_string(function),
                                                          k + 1, name))
    parsed = letters.replace("f", "d") + fmt[len(letters):]
    lines.append("    if (!PyArg_ParseTuple(%s, %s, %s))" % (source, c_string(parsed), ", ".join(args)))
    lines.append("        return %s;" % failure)
    if checks:
        lines.append("    if (%s)" % " ||\n        ".join(checks))
        lines.append("        return %s;" % failure)
    return lines, names


def stored(letter, name):
    """The parsed value as its slot takes it."""
    return {"O": "other" + name, "d": "BkSaturateToInt32(%s)" % name}.get(letter, name)


def header(unit, skills, classes):
    guard_includes = ["grmsstate.h", "grpyfwd.h", "skills/keskillframe.h"]
    for s in skills:
        if s.parent in classes and classes[s.parent][2] != unit:
            guard_includes.append(classes[s.parent][2] + ".h")
        guard_includes += s.includes
    out = ["// Generated from keth/src/skills/units/%s.mst by tools/mstgen.py: do not edit." % unit, "#pragma once", ""]
    seen = set()
    for inc in guard_includes:
        if inc not in seen:
            seen.add(inc)
            out.append("#include %s" % (inc if inc.startswith("<") else '"%s"' % inc))
    out.append("")
    for s in skills:
        for k, error in enumerate(s.errors):
            out.append("constexpr BkInt32 %s = %d;" % (error, k + 2))
        out.append("")
        out.append("class %s : public %s {" % (s.cls, s.parent))
        out.append("public:")
        out.append("    static constexpr BkUInt32 kId = 0x%x;" % s.ident)
        out.append('    static constexpr const char* kName = "%s";' % s.name)
        out.append("    explicit %s(GrActor* actor) : %s(actor) {}" % (s.cls, s.parent))
        for op in s.operations:
            out.append("    %s override;" % OPERATIONS[op])
        for op, body in s.trivial.items():
            out.append("    %s override %s" % (OPERATIONS[op], TRIVIAL[(op, body)]))
        out.append("    BkInt32 IsCompatible(GrActor* actor) override;")
        if s.init is not None:
            out.append("    BkInt32 Init(PyObject* configuration) override;")
        for method in s.methods:
            out.append("    %s%s" % (method, "" if method.endswith("}") else ";"))
        for member in s.members:
            out.append("    %s;" % member)
        out.append("};")
        out.append("")
    return "\n".join(out) + "\n"


def source(unit, skills):
    out = ["// Generated from keth/src/skills/units/%s.mst by tools/mstgen.py: do not edit." % unit,
           '#include "%s.h"' % unit, ""]
    headers = sorted({s.actor_header for s in skills})
    for inc in headers + ["bkconvert.h", "grskillregistry.h", "grskillset.h"]:
        out.append('#include "%s"' % inc)
    out += ["", "#define PY_SSIZE_T_CLEAN", "#include <Python.h>", "", "namespace {", ""]
    registrars = []
    for s in skills:
        tag = s.cls
        out.append("GrMSState* Create%s(GrActor* actor, PyObject* configuration)" % tag)
        out.append("{")
        out.append("    return GrCreateSkill<%s>(actor, configuration, %s::kName);" % (tag, tag))
        out.append("}")
        out.append("BkInt32 Register%s()" % tag)
        out.append("{")
        out.append('    GrSkillRegistry::Instance()->RegisterSkill(%s::kId, %s::kName, Create%s, "%s", %d);'
                   % (tag, tag, tag, s.path, s.line))
        out.append("    return 1;")
        out.append("}")
        registrars.append("Register%s" % tag)
        for k, error in enumerate(s.errors):
            out.append("BkInt32 Register%s()" % error)
            out.append("{")
            out.append('    GrSkillRegistry::RegisterSkillConstant("%s", %s);' % (error, error))
            out.append("    return 1;")
            out.append("}")
            registrars.append("Register%s" % error)
        for f in s.functions:
            fmt = f["format"]
            if fmt is None:
                out.append("BkInt32 RegisterSpy%s()" % f["name"])
                out.append("{")
                out.append('    GrSkillRegistry::Instance()->RegisterSpyFunction(KeReturnNone, "%s", %s, "%s", %d);'
                           % (f["name"], c_string(f["doc"]), s.path, f["line"]))
                out.append("    return 1;")
                out.append("}")
                registrars.append("RegisterSpy%s" % f["name"])
                continue
            out.append("// %s(%s)" % (f["name"], ", ".join(["actor"] + f["slots"])))
            out.append("PyObject* Spy%s(PyObject*, PyObject* args)" % f["name"])
            out.append("{")
            lines, names = parse_values(fmt, "args", f["name"], "nullptr")
            out += lines
            out.append("    GrActor* actor = GrActorArgument(%s);" % names[0])
            out.append("    if (!actor)")
            out.append("        return nullptr;")
            for letter, slot, name in zip(fmt.split(":")[0][1:], f["slots"], names[1:]):
                if letter == "O":
                    out.append("    GrActor* other%s = GrActorArgument(%s);" % (name, name))
                    out.append("    if (!other%s)" % name)
                    out.append("        return nullptr;")
            for letter, slot, name in zip(fmt.split(":")[0][1:], f["slots"], names[1:]):
                if slot == "_":
                    continue
                out.append("    " + store(slot, stored(letter, name)))
            for slot, value in f["also"]:
                out.append("    " + store(slot, value))
            out.append("    Py_RETURN_NONE;")
            out.append("}")
            out.append("BkInt32 RegisterSpy%s()" % f["name"])
            out.append("{")
            out.append('    GrSkillRegistry::Instance()->RegisterSpyFunction(Spy%s, "%s", %s, "%s", %d);'
                       % (f["name"], f["name"], c_string(f["doc"]), s.path, f["line"]))
            out.append("    return 1;")
            out.append("}")
            registrars.append("RegisterSpy%s" % f["name"])
        out.append("")
    for r in registrars:
        out.append("const bool g_queued%s = GrSkillRegistry::Queue(%s);" % (r, r))
    out += ["", "}  // namespace", ""]
    for s in skills:
        out.append("BkInt32 %s::IsCompatible(GrActor* actor)" % s.cls)
        out.append("{")
        out.append("    return actor && BkIsKindOf<%s>(actor) ? 1 : 0;" % s.actor)
        out.append("}")
        out.append("")
        if s.init is None:
            continue
        out.append("BkInt32 %s::Init(PyObject* configuration)" % s.cls)
        out.append("{")
        out.append("    if (!KeCheckConfiguration(configuration%s))" % (", 0" if s.init[0] == "accept" else ""))
        out.append("        return 0;")
        if s.init[0] != "accept":
            fmt, slots = s.init
            lines, names = parse_values(fmt, "configuration", fmt.split(":")[-1], "0")
            out += lines
            out.append("    GrActor* actor = GetActor();")
            for letter, slot, name in zip(fmt.split(":")[0], slots, names):
                if slot != "_":
                    out.append("    " + store(slot, stored(letter, name)))
        if s.sets:
            if s.init[0] == "accept":
                out.append("    GrActor* actor = GetActor();")
            for slot, value, _ in s.sets:
                out.append("    " + store(slot, value))
        out.append("    return 1;")
        out.append("}")
        out.append("")
    return "\n".join(out)


def write(path, text):
    # Always written: the build runs the generator only when a unit changed,
    # and the outputs must then be newer than the units.
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: mstgen.py <output folder> <unit.mst>...\n")
        return 2
    outdir, paths = argv[0], argv[1:]
    units, classes, names, ids, functions = {}, {}, {}, {}, {}
    try:
        for path in paths:
            unit = os.path.splitext(os.path.basename(path))[0]
            if not unit.startswith("ke"):
                raise MstError("%s: a unit is named ke<name>.mst" % path)
            if unit in units:
                raise MstError("%s: unit %s given twice" % (path, unit))
            try:
                skills = parse(path, "keth/src/skills/units/" + os.path.basename(path))
            except OSError as error:
                raise MstError("%s: %s" % (path, error.strerror))
            units[unit] = skills
            # Classes, skill names and IDs, and script-function names are one
            # each across the program (the registry ends the program on a
            # second skill ID or function name).
            for s in skills:
                declared = [(classes, s.cls, "class " + s.cls, s.line), (names, s.name, "skill " + s.name, s.line),
                            (ids, s.ident, "skill ID 0x%x" % s.ident, s.line)]
                declared += [(functions, f["name"], "script function " + f["name"], f["line"])
                             for f in s.functions]
                for table, key, what, line in declared:
                    if key in table:
                        first = table[key]
                        raise MstError("%s:%d: %s declared twice (first at %s:%d)"
                                       % (path, line, what, first[0], first[1]))
                    table[key] = (path, line, unit)
        for unit, skills in units.items():
            for s in skills:
                if s.parent != "GrMSState" and s.parent not in classes:
                    raise MstError("%s:%d: unknown parent %s" % (s.path, s.line, s.parent))
    except MstError as error:
        sys.stderr.write("mstgen: %s\n" % error)
        return 1
    os.makedirs(outdir, exist_ok=True)
    for unit, skills in units.items():
        write(os.path.join(outdir, unit + ".h"), header(unit, skills, classes))
        write(os.path.join(outdir, unit + ".cpp"), source(unit, skills))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
