"""Writes cmake/processor-presets.json, which CMakePresets.json includes, from the table of release
processors, cmake/processors.txt: for each processor but the first, the build machine's, the
presets that build, test and package its release, cross-compiled on its own Debian packages:

    release-NAME    configure, build and test: the release programs of cmake/cross.cmake
    package-NAME    the archive, the relink kit and the Debian package; the workflow of all four

    python3 cmake/presets.py            writes the file
    python3 cmake/presets.py --check    fails, naming what to run, where the file is not what the
                                        table gives (the test presets runs it)

So a processor is added by a row of the table, and this run."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "processor-presets.json")
FIELDS = ["debian", "triplet", "name", "uname", "qemu", "machine", "class", "order", "flag", "what"]


def processors():
    with open(os.path.join(HERE, "processors.txt")) as f:
        return [dict(zip(FIELDS, (field.strip() for field in line.split("|"))))
                for line in f if line[:1] not in ("#", " ", "\t", "\n", "")]


def given(kind, name):
    """What the preset name of the kind (configurePresets, ...) of CMakePresets.json sets, but its
    name, whether it is hidden and what it is shown as. A file that CMakePresets.json includes
    cannot inherit from it, so the presets here take the settings of its release and common
    presets themselves."""
    with open(os.path.join(os.path.dirname(HERE), "CMakePresets.json")) as f:
        (preset,) = [p for p in json.load(f)[kind] if p["name"] == name]
    return {k: v for k, v in preset.items() if k not in ("name", "hidden", "displayName")}


def presets():
    configure, build, test, package, workflow = [], [], [], [], []
    release_settings = given("configurePresets", "release")
    for p in processors()[1:]:
        release, packaged = f"release-{p['name']}", f"package-{p['name']}"
        settings = json.loads(json.dumps(release_settings))
        settings["cacheVariables"]["STACKGEN_TRIPLET"] = p["triplet"]
        configure.append({
            "name": release,
            "displayName": f"The release programs for {p['what']} ({p['debian']}), "
                           f"cross-compiled on its own Debian packages; tested under "
                           f"qemu-{p['qemu']}-static",
            **settings,
            "binaryDir": f"${{sourceDir}}/build/{release}",
            "toolchainFile": "${sourceDir}/cmake/cross.cmake"})
        build.append({"name": release, **given("buildPresets", "common"),
                      "configurePreset": release})
        test.append({"name": release, **given("testPresets", "common"),
                     "configurePreset": release})
        package.append({"name": packaged, "configurePreset": release, "generators": ["TGZ"]})
        workflow.append({"name": packaged, "steps": [
            {"type": "configure", "name": release}, {"type": "build", "name": release},
            {"type": "test", "name": release}, {"type": "package", "name": packaged}]})
    return {"version": 6, "configurePresets": configure, "buildPresets": build,
            "testPresets": test, "packagePresets": package, "workflowPresets": workflow}


def main(argv):
    text = json.dumps(presets(), indent=2) + "\n"
    if argv == ["--check"]:
        with open(OUTPUT) as f:
            if f.read() != text:
                sys.exit(f"{OUTPUT} is not what cmake/processors.txt gives: run python3 "
                         "cmake/presets.py")
        return
    if argv:
        sys.exit(__doc__)
    with open(OUTPUT, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
