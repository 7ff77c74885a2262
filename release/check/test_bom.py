"""The bill of materials of a static release, BOM (BUILD_DIR/bom/RELEASE_NAME.cdx.json unless set),
that bom.py writes.

Valid: the strict JSON validator of OWASP's CycloneDX library, which bom.py writes it with, passes
it as CycloneDX 1.6; bom.py, run again on the same facts, writes the same bytes, and the same
bom/written-with, which names the library's packages as dpkg has them; and bom.py refuses a
licence that is no SPDX expression. It runs where that library imports: in the Debian 13 root,
where release/in-root runs it for a release built on Debian 12 too.
Bom: the release and each program have the project's licence, that of deb/copyright; each program
depends on exactly the packages of the files that the linker's trace of its link shows gave it
code, with their versions, architectures and sources in their package URLs, the licence of glibc
or of GCC's runtime, and within each, the files under another licence that gcc-files.txt names,
with that licence's terms in words; the programs' SHA-256 are those of the archive's programs;
the copies in the archive, in the package and beside the release files are the same bytes, with
its .sha256.
"""

import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import urllib.parse

from common import PROGRAMS, ROOT, bounded, main
from linked import debian_packages, traced
# The table of GCC's files and their licences, with their SPDX expressions and words, as the notice
# reads it.
from notice import GCC_LICENCE, GLIBC_LICENCE, OTHER_LICENCES, SPDX, gcc_files

BUILD = os.environ.get("BUILD_DIR", "build/release")
RELEASE_DIR = os.environ.get("RELEASE_DIR", BUILD)
RELEASE_NAME = os.environ.get("RELEASE_NAME", "")
BOM = os.environ.get("BOM", os.path.join(BUILD, "bom", RELEASE_NAME + ".cdx.json"))
DEB = os.environ.get("DEB")
# The packages that wrote it, which bom.py writes beside it.
WRITTEN_WITH = os.path.join(os.path.dirname(BOM), "written-with")
# The licence of each source's files, but GCC's that gcc-files.txt gives another.
LICENCES = {"glibc": SPDX[GLIBC_LICENCE], "gcc": SPDX[GCC_LICENCE]}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def load():
    if not os.path.isfile(BOM):
        raise AssertionError(f"{BOM} is missing: bom.py writes it (python3 release/bom.py BUILD)")
    return read(BOM)


def debian_version():
    """The VERSION_ID of the Debian that runs the test: the build's root."""
    with open("/etc/os-release") as f:
        return re.search(r'^VERSION_ID="?([^"\n]*)"?$', f.read(), re.M)[1]


def parse_purl(text):
    """(type, namespace, name, version, {qualifier: value}) of a package URL, each decoded."""
    scheme, _, rest = text.partition(":")
    path, _, query = rest.partition("?")
    path, _, version = path.partition("@")
    kind, namespace, name = path.split("/")
    return (scheme, kind, urllib.parse.unquote(namespace), urllib.parse.unquote(name),
            urllib.parse.unquote(version), dict(urllib.parse.parse_qsl(query)))


class Valid(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        try:
            global JsonStrictValidator, SchemaVersion
            from cyclonedx.schema import SchemaVersion
            from cyclonedx.validation.json import JsonStrictValidator
        except ImportError as e:
            raise unittest.SkipTest(f"the CycloneDX library does not import here ({e}): "
                                    "apt-get install python3-cyclonedx-lib python3-jsonschema, "
                                    "of Debian 13")
        cls.text = load().decode()

    def test_strict_validator_passes_it(self):
        self.assertIsNone(JsonStrictValidator(SchemaVersion.V1_6).validate_str(self.text))
        document = json.loads(self.text)
        self.assertEqual((document["bomFormat"], document["specVersion"]), ("CycloneDX", "1.6"))
        self.assertNotIn("timestamp", document["metadata"])

    def bom_py(self, change=None):
        """The run of bom.py on a copy of the build's facts and programs, in another folder, the
        facts changed by change where given; and the files that it wrote, {name: bytes}."""
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(BUILD, "bom-data.json")) as f:
                data = json.load(f)
            if change:
                change(data)
            with open(os.path.join(build, "bom-data.json"), "w") as f:
                json.dump(data, f)
            os.mkdir(os.path.join(build, "bom"))
            for program in PROGRAMS:
                shutil.copy(os.path.join(BUILD, "bom", program), os.path.join(build, "bom"))
            run = bounded([sys.executable, os.path.join(ROOT, "release", "bom.py"), build],
                          capture_output=True, text=True)
            written = {name: read(os.path.join(build, "bom", name))
                       for name in os.listdir(os.path.join(build, "bom")) if name not in PROGRAMS}
            return run, written

    def test_same_bytes_again(self):
        # The same facts and programs, in another folder, at another time, give the same bytes,
        # written with the same packages.
        run, written = self.bom_py()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(written, {os.path.basename(BOM): self.text.encode(),
                                   "written-with": read(WRITTEN_WITH)})

    def test_written_with_names_the_library(self):
        # The packages of the library's files, at the versions that dpkg has here.
        import cyclonedx
        import license_expression
        lines = read(WRITTEN_WITH).decode().splitlines()
        self.assertEqual(lines, sorted(set(lines)))
        for module in (cyclonedx, license_expression):
            with self.subTest(module=module.__name__):
                owner = bounded(["dpkg-query", "--search", module.__file__], capture_output=True,
                                text=True, check=True).stdout.split(":")[0]
                version = bounded(["dpkg-query", "--show", "--showformat=${Version}", owner],
                                  capture_output=True, text=True, check=True).stdout
                self.assertIn(f"{owner}:all (= {version})", lines)

    def test_refuses_an_invalid_licence(self):
        # A licence in Debian's words, not SPDX's, is no SPDX expression: bom.py says which, on
        # one line, and writes no document.
        def glibc_in_debian_words(data):
            (package,) = [p for p in data["packages"].values() if p["source"] == "glibc"]
            package["licence"] = GLIBC_LICENCE + " and Foo"
        run, written = self.bom_py(glibc_in_debian_words)
        self.assertNotEqual(run.returncode, 0)
        self.assertRegex(run.stderr, r"\Abom.py: the licence of [^\n]*, 'LGPL-2\.1\+ and Foo', "
                         r"is not a valid SPDX expression: [^\n]*Foo[^\n]*\n\Z")
        self.assertNotIn(os.path.basename(BOM), written)


class Bom(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.document = json.loads(load())
        cls.components = {}
        for component in cls.document["components"]:
            cls.components[component["bom-ref"]] = component
            for file in component.get("components", []):
                cls.components[file["bom-ref"]] = file
        cls.depends = {d["ref"]: d.get("dependsOn", []) for d in cls.document["dependencies"]}
        with tarfile.open(os.path.join(RELEASE_DIR, RELEASE_NAME + ".tar.gz")) as t:
            cls.archive = {os.path.relpath(m.name, RELEASE_NAME): t.extractfile(m).read()
                           for m in t if m.isfile()}

    def programs(self):
        """{program: its component}, those on which the release depends."""
        release = self.document["metadata"]["component"]
        found = {}
        for ref in self.depends.get(release["bom-ref"], []):
            component = self.components[ref]
            self.assertEqual(component["type"], "application", ref)
            found[component["name"]] = component
        self.assertEqual(sorted(found), sorted(PROGRAMS))
        return found

    def test_release(self):
        release = self.document["metadata"]["component"]
        name, version = re.fullmatch(r"(\w+)-(.*)-Linux-\w+", RELEASE_NAME).groups()
        self.assertEqual((release["type"], release["name"], release["version"]),
                         ("application", name, version))
        # The release and its programs have the licence of the project's files.
        copyright = read(os.path.join(ROOT, "release", "deb", "copyright")).decode()
        licence = SPDX[re.search(r"^License: (.*)$", copyright, re.M)[1]]
        for component in [release, *self.programs().values()]:
            with self.subTest(component=component["bom-ref"]):
                self.assertEqual(component.get("licenses"), [{"expression": licence}])

    def test_packages_of_the_trace(self):
        # Each program depends on the packages of the files that the trace shows, and on no other;
        # each has the fields of its package, in its package URL too, and lists the files of
        # either program that gcc-files.txt gives another licence than GCC's runtime.
        table = gcc_files()
        distro = f"debian-{debian_version()}"
        others, found_others = {}, {}
        for program, component in self.programs().items():
            with self.subTest(program=program):
                files = traced(BUILD, program)
                records = debian_packages(list(files), BUILD)
                self.assertEqual(sorted(records), sorted(files), "files of no package")
                want = {}
                for path, members in files.items():
                    record = records[path]
                    name = record["Package"].split(":")[0]
                    upstream = record["Source"]
                    if record["Source-Version"] != record["Version"]:
                        upstream += f"@{record['Source-Version']}"
                    family = "glibc" if record["Source"] == "glibc" else "gcc"
                    want[name] = (record["Version"], LICENCES[family],
                                  ("pkg", "deb", "debian", name, record["Version"],
                                   {"arch": record["Architecture"], "distro": distro,
                                    "upstream": upstream}))
                    if family == "gcc":
                        base = os.path.basename(path)
                        for held in [f"{base}({m})" for m in members] or [base]:
                            row = (table.get((record["Architecture"], held))
                                   or table.get(("*", held)))
                            if row and row[1] != GCC_LICENCE:
                                others.setdefault(name, set()).add(
                                    (held, SPDX[row[1]], OTHER_LICENCES[row[1]]))
                found = {}
                for ref in self.depends[component["bom-ref"]]:
                    package = self.components[ref]
                    self.assertEqual(package["type"], "library", ref)
                    (licence,) = package["licenses"]
                    found[package["name"]] = (package["version"], licence.get("expression"),
                                              parse_purl(package["purl"]))
                    for file in package.get("components", []):
                        self.assertEqual(file["type"], "file", file["bom-ref"])
                        (licence,) = file["licenses"]
                        # The terms that the expression leaves out, in the notice's words.
                        terms = [t for t in OTHER_LICENCES.values()
                                 if t in file.get("description", "")]
                        found_others.setdefault(package["name"], set()).add(
                            (file["name"], licence.get("expression"), *terms))
                self.assertEqual(found, want)
        self.assertEqual(found_others, others)

    def test_programs_are_the_archives(self):
        for program, component in self.programs().items():
            with self.subTest(program=program):
                (digest,) = component["hashes"]
                self.assertEqual((digest["alg"], digest["content"]),
                                 ("SHA-256", hashlib.sha256(self.archive[f"bin/{program}"])
                                  .hexdigest()))

    def test_copies_are_the_same(self):
        name = os.path.basename(BOM)
        text = read(BOM)
        copies = {"beside": read(os.path.join(RELEASE_DIR, name)),
                  "archive": self.archive.get(name),
                  "archive's share/doc": self.archive.get(f"share/doc/stackgen/{name}")}
        if DEB:
            data = bounded(["dpkg-deb", "--fsys-tarfile", os.path.join(RELEASE_DIR, DEB)],
                           capture_output=True, check=True).stdout
            with tarfile.open(fileobj=io.BytesIO(data)) as t:
                copies["package"] = t.extractfile(f"./usr/share/doc/stackgen/{name}").read()
        for where, copy in copies.items():
            with self.subTest(copy=where):
                self.assertEqual(copy, text)
        self.assertEqual(read(os.path.join(RELEASE_DIR, name + ".sha256")).decode(),
                         f"{hashlib.sha256(text).hexdigest()}  {name}\n")


if __name__ == "__main__":
    main()
