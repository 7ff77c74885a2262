"""The processors: the rows of release/processors.txt, and what is written from them.

    python3 release/processors.py           writes release/presets.json and README.md's table
    python3 release/processors.py --check   fails, naming this command, where either is stale

presets.json, which CMakePresets.json includes, holds for each released row but the first, the
build machine's, the presets release-DEBIAN (configure and build with release/cross.cmake) and
package-DEBIAN (test, with the tests that write and check the release files, and the workflow of
all three steps), and for each row that is not released the preset DEBIAN, a test build. The
README's table names every row's Debian, preset and the line that runs its programs here."""

import argparse
import copy
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PRESETS = os.path.join(HERE, "presets.json")
README = os.path.join(ROOT, "README.md")
FIELDS = ["debian", "triplet", "uname", "qemu", "machine", "class", "order", "flag", "release",
          "what"]
# The README's part that this writes, between these lines.
BEGIN = "<!-- Written from release/processors.txt by python3 release/processors.py. -->\n"
END = "<!-- End of what release/processors.py writes. -->\n"


def processors():
    """Each row as {field: value}, in the table's order."""
    with open(os.path.join(HERE, "processors.txt")) as f:
        return [dict(zip(FIELDS, (field.strip() for field in line.split("|"))))
                for line in f if line[:1] not in ("#", " ", "\t", "\n", "")]


def released():
    """The rows that a release is made for, the build machine's first."""
    return [p for p in processors() if p["release"] != "-"]


def preset(p):
    """The workflow preset that builds the row's programs: package, package-DEBIAN, or DEBIAN for a
    row that is not released."""
    if p["release"] == "-":
        return p["debian"]
    return "package" if p == released()[0] else f"package-{p['debian']}"


def given(kind, name):
    """What the preset name of the kind (configurePresets, ...) of CMakePresets.json sets, but its
    name, how it is shown and what it inherits: a preset of an included file cannot inherit from
    one of the file that includes it."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        (found,) = [p for p in json.load(f)[kind] if p["name"] == name]
    return {k: v for k, v in found.items()
            if k not in ("name", "hidden", "displayName", "inherits")}


def presets():
    configure, build, test, package, workflow = [], [], [], [], []
    for p in processors()[1:]:
        cross = {"STACKGEN_TRIPLET": p["triplet"], "STACKGEN_PROCESSOR": p["uname"],
                 "STACKGEN_QEMU": p["qemu"]}
        if p["release"] == "-":
            name = tested = p["debian"]
            settings = {"cacheVariables": {"HARDEN": "ON", **cross}}
            shown = (f"{p['what']} ({p['debian']}), not released: cross-compiled, hardened and "
                     f"linked dynamically; tested under qemu-{p['qemu']}-static")
            checks = {}
        else:
            name, tested = f"release-{p['debian']}", preset(p)
            settings = copy.deepcopy(given("configurePresets", "release"))
            settings["cacheVariables"].update(cross, STACKGEN_DEBIAN_ARCH=p["debian"])
            shown = (f"The release programs for {p['what']} ({p['debian']}), cross-compiled on "
                     f"its own packages of Debian {p['release']}; tested under "
                     f"qemu-{p['qemu']}-static")
            # The suite with the checks of the release files, as the preset package runs it.
            checks = given("testPresets", "package")
            package.append({"name": tested, "configurePreset": name, "generators": ["External"]})
        configure.append({"name": name, "displayName": shown, **settings,
                          "binaryDir": f"${{sourceDir}}/build/{name}",
                          "toolchainFile": "${sourceDir}/release/cross.cmake"})
        build.append({"name": name, "configurePreset": name})
        test.append({"name": tested, **given("testPresets", "common"), **checks,
                     "configurePreset": name})
        workflow.append({"name": preset(p), "steps": [
            {"type": "configure", "name": name}, {"type": "build", "name": name},
            {"type": "test", "name": tested}]})
    return {"version": 6, "configurePresets": configure, "buildPresets": build,
            "testPresets": test, "packagePresets": package, "workflowPresets": workflow}


def folder(p):
    """The build folder of the row's workflow preset."""
    if p["release"] == "-":
        return f"build/{p['debian']}"
    return "build/release" if preset(p) == "package" else f"build/release-{p['debian']}"


def table():
    """The README's part: the table of processors, with the line that runs each one's programs
    here."""
    lines = ["| processor | `uname -m` | Debian | release built on | preset | run here |",
             "|---|---|---|---|---|---|"]
    for i, p in enumerate(processors()):
        emulator = f"qemu-{p['qemu']}-static " if i else ""
        if p["release"] == "-":
            emulator += f"-L /usr/{p['triplet']} "
            built = "not released"
        else:
            built = f"Debian {p['release']}"
        run = f"{emulator}{folder(p)}/stackgen --version"
        lines.append(f"| {p['what']} | `{p['uname']}` | `{p['debian']}` | {built} | "
                     f"`{preset(p)}` | `{run}` |")
    return BEGIN + "\n".join(lines) + "\n" + END


def written():
    """{path: the text that it must hold}."""
    with open(README) as f:
        readme = f.read()
    before, begin, rest = readme.partition(BEGIN)
    _, end, after = rest.partition(END)
    if not begin or not end:
        sys.exit(f"{README} has no part between the lines {BEGIN.strip()} and {END.strip()}")
    return {PRESETS: json.dumps(presets(), indent=2) + "\n", README: before + table() + after}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="fail, naming this command, where a file is stale")
    check = parser.parse_args().check
    for path, text in written().items():
        with open(path) as f:
            stale = f.read() != text
        if stale and check:
            sys.exit(f"{os.path.relpath(path, ROOT)} is not what release/processors.txt gives: "
                     "run python3 release/processors.py")
        if stale:
            with open(path, "w") as f:
                f.write(text)


if __name__ == "__main__":
    main()
