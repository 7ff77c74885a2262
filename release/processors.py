"""The release processors: the rows of release/processors.txt, and what is written from them.

    python3 release/processors.py           writes release/presets.json and README.md's table
    python3 release/processors.py --check   fails, naming this command, where either is stale

presets.json, which CMakePresets.json includes, holds for each row but the first, the build
machine's, the presets release-NAME (configure and build with release/cross.cmake) and
package-NAME (test, with the tests that write and check the release files, and the workflow of
all three steps). The README's table names every row's preset and cross compiler, with the
command that installs the cross compilers."""

import argparse
import copy
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PRESETS = os.path.join(HERE, "presets.json")
README = os.path.join(ROOT, "README.md")
FIELDS = ["debian", "triplet", "name", "uname", "qemu", "machine", "class", "order", "flag", "what"]
# The README's part that this writes, between these lines.
BEGIN = "<!-- Written from release/processors.txt by python3 release/processors.py. -->\n"
END = "<!-- End of what release/processors.py writes. -->\n"


def processors():
    """Each row as {field: value}, in the table's order."""
    with open(os.path.join(HERE, "processors.txt")) as f:
        return [dict(zip(FIELDS, (field.strip() for field in line.split("|"))))
                for line in f if line[:1] not in ("#", " ", "\t", "\n", "")]


def given(kind, name):
    """What the preset name of the kind (configurePresets, ...) of CMakePresets.json sets, but its
    name, how it is shown and what it inherits: a preset of an included file cannot inherit from
    one of the file that includes it."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        (preset,) = [p for p in json.load(f)[kind] if p["name"] == name]
    return {k: v for k, v in preset.items()
            if k not in ("name", "hidden", "displayName", "inherits")}


def presets():
    configure, build, test, package, workflow = [], [], [], [], []
    for p in processors()[1:]:
        release, packaged = f"release-{p['name']}", f"package-{p['name']}"
        settings = copy.deepcopy(given("configurePresets", "release"))
        settings["cacheVariables"].update(STACKGEN_TRIPLET=p["triplet"],
                                          STACKGEN_PROCESSOR=p["name"],
                                          STACKGEN_QEMU=p["qemu"],
                                          STACKGEN_DEBIAN_ARCH=p["debian"])
        configure.append({
            "name": release,
            "displayName": f"The release programs for {p['what']} ({p['debian']}), "
                           f"cross-compiled on its own Debian packages; tested under "
                           f"qemu-{p['qemu']}-static",
            **settings,
            "binaryDir": f"${{sourceDir}}/build/{release}",
            "toolchainFile": "${sourceDir}/release/cross.cmake"})
        build.append({"name": release, "configurePreset": release})
        # The suite with the checks of the release files, as the preset package runs it.
        test.append({"name": packaged, **given("testPresets", "common"),
                     **given("testPresets", "package"), "configurePreset": release})
        package.append({"name": packaged, "configurePreset": release, "generators": ["TGZ"]})
        workflow.append({"name": packaged, "steps": [
            {"type": "configure", "name": release}, {"type": "build", "name": release},
            {"type": "test", "name": packaged}]})
    return {"version": 6, "configurePresets": configure, "buildPresets": build,
            "testPresets": test, "packagePresets": package, "workflowPresets": workflow}


def table():
    """The README's part: the table of processors and the command that installs the cross
    compilers of all but the first."""
    rows = processors()
    lines = ["| processor | `uname -m` | Debian | preset | cross compiler |",
             "|---|---|---|---|---|"]
    for i, p in enumerate(rows):
        preset = f"package-{p['name']}" if i else "package"
        compiler = f"`g++-{p['triplet']}`" if i else "none: this machine builds the others"
        lines.append(f"| {p['what']} | `{p['uname']}` | `{p['debian']}` | `{preset}` | "
                     f"{compiler} |")
    architectures = " ".join(p["debian"] for p in rows[1:])
    compilers = " ".join(f"g++-{p['triplet']}" for p in rows[1:])
    command = (f"for arch in {architectures}; do dpkg --add-architecture $arch; done && "
               f"apt-get update && apt-get install -y qemu-user-static dpkg-dev {compilers}")
    return BEGIN + "\n".join(lines) + "\n\nAs root, the cross compilers and emulators:\n\n" + \
        f"```sh\n{command}\n```\n" + END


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
