"""Links the static programs again when a file that the linker loaded for them changes.

An upgrade of a library's package gives its files the time of the package's build, older than the
programs, so make alone would not link them again. After each link, `record` writes the SHA-256
sum of each file that the linker's map says it loaded, but the project's own objects; before each
link, `changed` writes the file on which the links depend where a recorded file has changed or
gone, or where that file is missing, and else leaves it alone."""

import argparse
import hashlib
import os

from inputs import link_map


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def record(map_path, output, build):
    """Writes to output "SUM  PATH" of each file loaded, by the path that the map gives, made
    absolute: but the objects of the build folder's CMakeFiles/, and NAME.ltrans.o of a link-time
    optimiser."""
    build = os.path.realpath(build)
    project_objects = os.path.join(build, "CMakeFiles") + os.sep
    lines = []
    for file in dict.fromkeys(link_map(map_path)[0]):
        path = os.path.join(build, file)
        if os.path.realpath(path).startswith(project_objects) or file.endswith(".ltrans.o"):
            continue
        lines.append(f"{sha256(path)}  {path}\n")
    with open(output, "w") as f:
        f.writelines(lines)


def changed(output, records):
    """Writes output, with the lines of the files that differ from their records, where any does
    or output is missing."""
    differ = []
    for name in records:
        if not os.path.exists(name):
            continue
        with open(name) as f:
            for line in f:
                recorded, path = line.rstrip("\n").split("  ", 1)
                now = sha256(path) if os.path.exists(path) else "gone"
                if now != recorded:
                    differ.append(f"{now}  {path}\n")
    if differ or not os.path.exists(output):
        with open(output, "w") as f:
            f.writelines(differ)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    after = commands.add_parser("record", help="after a link: the sums of what it loaded")
    after.add_argument("map", help="the linker's map of the program")
    after.add_argument("output", help="the program's record")
    after.add_argument("build", help="the folder of the link, of the map's relative paths")
    before = commands.add_parser("changed", help="before the links: whether a loaded file changed")
    before.add_argument("output", help="the file on which the links depend")
    before.add_argument("records", nargs="+", help="the programs' records")
    args = parser.parse_args()
    if args.command == "record":
        record(args.map, args.output, args.build)
    else:
        changed(args.output, args.records)


if __name__ == "__main__":
    main()
