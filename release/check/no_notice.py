"""no_notice.py [LINKER]: static programs linked by another linker than GNU ld get no release file.

The notice is read from GNU ld's maps. This configures the project in a temporary folder as the
release preset does (static and hardened), but linked with -fuse-ld=LINKER (lld by default),
builds it, and runs cpack there. Configuring must say that no notice is made, and cpack must fail
with its message and leave no archive, relink kit, Debian package, checksum or written offer in
the folder or below it.
"""

import os
import re
import sys
import tempfile

import linked  # noqa: F401, puts tests/, where common.py stands, on the path
from common import PROGRAMS, ROOT, bounded, readelf

MESSAGE = "The programs are linked statically, but the build made no notice"
# The names of what cpack writes for a release: the archive and the kit (.tar.gz), the package,
# the checksums and the written offer.
RELEASE_FILE = re.compile(r".*\.(tar\.gz|deb|sha256)|.*-offer\.txt")


def main(linker):
    results = []

    def check(ok, fault):
        results.append(ok)
        if not ok:
            print(f"no_notice.py: {fault}")

    env = dict(os.environ, LC_ALL="C")
    with tempfile.TemporaryDirectory() as build:
        p = bounded(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DSTATIC=ON", "-DHARDEN=ON", "-DBUILD_TESTING=OFF",
                     f"-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld={linker}"],
                    capture_output=True, text=True, env=env, guard=300)
        check(p.returncode == 0 and "No notice of the static libraries" in p.stdout,
              f"configuring exits {p.returncode} and says no word of the notice:\n{p.stdout}"
              f"{p.stderr}")
        p = bounded(["cmake", "--build", build, "-j4"], capture_output=True, text=True, env=env,
                    guard=600)
        check(p.returncode == 0, f"the build exits {p.returncode}:\n{p.stdout}{p.stderr}")
        # The case is the one meant: static programs, and no notice.
        for program in PROGRAMS:
            path = os.path.join(build, program)
            headers = readelf(path, "-l") if os.path.isfile(path) else ""
            check(headers and "INTERP" not in headers, f"{path} is missing or not static")
        check(not os.path.exists(os.path.join(build, "notices")), "the build made notices/")
        p = bounded(["cpack"], cwd=build, capture_output=True, text=True, env=env, guard=600)
        said = re.sub(r"\s+", " ", p.stdout + p.stderr)
        check(p.returncode != 0 and MESSAGE in said,
              f"cpack exits {p.returncode}, without '{MESSAGE}':\n{p.stdout}{p.stderr}")
        written = sorted(os.path.relpath(os.path.join(folder, name), build)
                         for folder, _, names in os.walk(build) for name in names
                         if RELEASE_FILE.fullmatch(name))
        check(not written, f"cpack failed, but wrote {written}")
        print(f"cpack, with programs linked by -fuse-ld={linker}: exit status {p.returncode}, "
              f"release files written: {written or 'none'}")
    print(f"no_notice: {results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1] if len(sys.argv) == 2 else "lld"))
