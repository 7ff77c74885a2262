"""The stack protector and fortify level of the programs' own objects, as compile_commands.json
in BUILD_DIR shows them. What the given flags (CMAKE_CXX_FLAGS and those of CONFIG) set is kept;
where they set nothing, HARDEN adds the strong stack protector, and _FORTIFY_SOURCE=2 where they
optimise (not at -O0 or without -O). Without HARDEN nothing is added.

The objects are listed, colon-separated, in STACKGEN_OBJECTS and SQSEARCH_OBJECTS."""

import json
import os
import re
import shlex
import unittest

from common import main

BUILD_DIR = os.environ.get("BUILD_DIR", "build/release")
PROTECTOR = re.compile(r"-f(no-)?stack-protector(-\w+)?")
FORTIFY = re.compile(r"-[DU]_FORTIFY_SOURCE(=.*)?")


def cache():
    """The cache's variables, as {name: value}."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return dict(re.findall(r"^([^#/\n][^:\n]*):[A-Z]+=(.*)$", f.read(), re.M))


def compile_commands():
    """{object file: the words of the command that compiles it (after -o)}."""
    with open(os.path.join(BUILD_DIR, "compile_commands.json")) as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        words = shlex.split(entry["command"])
        output = words[words.index("-o") + 1]
        commands[os.path.normpath(os.path.join(entry["directory"], output))] = words
    return commands


def matching(pattern, words):
    return [w for w in words if pattern.fullmatch(w)]


class Flags(unittest.TestCase):
    def test_protector_and_fortify(self):
        variables = cache()
        config = os.environ["CONFIG"].upper()
        given = shlex.split(variables.get("CMAKE_CXX_FLAGS", "") + " "
                            + variables.get(f"CMAKE_CXX_FLAGS_{config}", ""))
        harden = variables.get("HARDEN", "OFF").upper() in ("ON", "1", "TRUE", "YES", "Y")
        levels = [w for w in given if w.startswith("-O")]
        optimised = bool(levels) and levels[-1] != "-O0"
        added = {PROTECTOR: ["-fstack-protector-strong"] if harden else [],
                 FORTIFY: ["-D_FORTIFY_SOURCE=2"] if harden and optimised else []}
        want = {pattern: matching(pattern, given) or flags for pattern, flags in added.items()}
        commands = compile_commands()
        objects = [o for v in ("STACKGEN_OBJECTS", "SQSEARCH_OBJECTS")
                   for o in os.environ[v].split(":")]
        for path in objects:
            with self.subTest(object=path):
                self.assertIn(os.path.normpath(path), commands, "no compile command")
                words = commands[os.path.normpath(path)]
                for pattern, flags in want.items():
                    self.assertEqual(matching(pattern, words), flags)


if __name__ == "__main__":
    main()
