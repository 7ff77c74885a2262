"""The notice of a static build, STATIC-LIBRARIES, names for each program exactly the files that
gave it code, as the linker tells them when the program's link is run again with its trace, each
with the Debian package, version, source and Built-Using that dpkg gives for it; and every file
of glibc or GCC that the build read, the headers that the compiler's dependency files name and
the files that the linker loaded, is of the versions that the notice names: no other copy of
either, such as a cross toolchain's own glibc, had a part. Every such file from outside the
project's folders is one that dpkg knows, so that none is left out."""

import glob
import os
import re
import tempfile
import unittest

from common import PROGRAMS, ROOT, bounded, main, one_line
from inputs import link_map
from linked import debian_sources, notice_entries, traced, unpacked_in
# The table of GCC's files and their licences, as the notice reads it.
from notice import GCC_LICENCE, gcc_files

BUILD = os.environ.get("BUILD_DIR", "build/release")
# The notice's width: it is a paragraph of the copyright file too.
WIDTH = 78


def notice():
    with open(os.path.join(BUILD, "notices", "STATIC-LIBRARIES")) as f:
        return f.read()


def listed(text, program):
    """What the notice lists for the program: (file name, source, version) of each file, the
    source of glibc or gcc-N that it was built from: its package's own, or the one that the
    package was built using."""
    found = []
    for path, _, _, source, version, using, _ in notice_entries(text).get(program, []):
        for name, built in [(source, version)] + [tuple(s.split()) for s in using.split(", ")
                                                  if using]:
            if re.fullmatch(r"glibc|gcc-\d+", name):
                found.append((os.path.basename(path), name, built))
    return found


def make_words(text):
    """The words of a rule that the compiler writes for make (-MD), as make reads them: a line that
    ends with a backslash goes on in the next; a blank or tab after an odd number of backslashes,
    2N+1, is N backslashes and a blank or tab of the name, after an even number, 2N, N backslashes
    that end the name; \\# is # and $$ is $. Other backslashes are the name's own."""
    words, word = [], ""
    for slashes, char in re.findall(r"(\\*)(\$\$|.|\Z)", text.replace("\\\n", " "), re.S):
        if char in (" ", "\t", "\n", ""):
            word += slashes[:len(slashes) // 2]
            if len(slashes) % 2:
                word += char
                continue
            if word:
                words.append(word)
            word = ""
        else:
            word += slashes[:-1] if char == "#" and slashes else slashes
            word += char[0]
    return words


def depended_on():
    """The files that the compiler's dependency files of the programs' objects name."""
    files = set()
    for path in glob.glob(os.path.join(BUILD, "CMakeFiles", "*", "**", "*.o.d"), recursive=True):
        if os.path.basename(os.path.dirname(path)) == "replay.dir":
            continue
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            files.update(w for w in make_words(f.read()) if not w.endswith(":"))
    return files


class Notice(unittest.TestCase):
    def test_names_the_files_that_gave_code(self):
        # The files that gave code are told by the linker's trace of the link, run again, not by
        # its map, which the notice is read from; the notice names each by the path that dpkg
        # knows, which may be another name of the same file on a merged /usr.
        entries = notice_entries(notice())
        for program in PROGRAMS:
            with self.subTest(program=program):
                files = list(traced(BUILD, program))
                self.assertTrue(any(os.path.basename(f) == "libc.a" for f in files), files)
                named = [os.path.realpath(BUILD + "/sysroot" + path if deb else path)
                         for path, *_, deb in entries.get(program, [])]
                self.assertEqual(named, files)

    def test_proves_itself(self):
        # Each file that the notice names is where it says, of the package and version that dpkg
        # gives for it, and that package's source, version and Built-Using are those named; or,
        # where the build unpacked it, the package file named holds it at that path, and says
        # the same of itself.
        entries = notice_entries(notice())
        self.assertEqual(sorted(entries), sorted(PROGRAMS))
        files = unpacked_in(BUILD)
        fields = ["Package", "Version", "Source", "Source-Version", "Built-Using", "File"]
        for program in PROGRAMS:
            self.assertTrue(entries[program], f"the notice names no file for {program}")
            for path, package, *named, deb in entries[program]:
                with self.subTest(program=program, path=path):
                    if deb:
                        record = files.get(os.path.realpath(BUILD + "/sysroot" + path), {})
                        self.assertTrue(record, f"{deb} holds no {path}")
                        record = dict(record, **{"Built-Using": re.sub(
                            r" \(= ([^)]*)\)", r" \1", record.get("Built-Using", ""))})
                        self.assertEqual([record.get(f) for f in fields], [package, *named, deb])
                        continue
                    self.assertTrue(os.path.isfile(path))
                    p = bounded(["dpkg-query", "--search", path], capture_output=True,
                                text=True, env=dict(os.environ, LC_ALL="C"))
                    owners = [line.split(": ")[0].split(", ") for line in p.stdout.splitlines()
                              if line.endswith(f": {path}")]
                    self.assertEqual(len(owners), 1, p.stdout)
                    self.assertIn(package, owners[0])
                    p = bounded(["dpkg-query", "--show", "--showformat=${Version}\t"
                                 "${source:Package}\t${source:Version}\t${Built-Using}", package],
                                capture_output=True, text=True, check=True)
                    self.assertEqual("\t".join(named), re.sub(r" \(= ([^)]*)\)", r" \1", p.stdout))

    def test_names_gcc_files_of_other_licences(self):
        # Each of GCC's files that gave a program code, as the linker's trace names them (a start
        # file, or a member of a library), has its row in release/gcc-files.txt for the
        # processor; the notice names, with its source, each that the table gives another licence
        # than GCC's runtime, and no other.
        table = gcc_files()
        text = notice()
        named = set(re.findall(r"^  (\S+)  +(libgcc/\S+)", text, re.M))
        want = set()
        for program in PROGRAMS:
            files = traced(BUILD, program)
            found = debian_sources(list(files), BUILD)
            for path, members in files.items():
                package, sources = found.get(path, ("", []))
                if not any(re.fullmatch(r"gcc-\d+", source) for source, _ in sources):
                    continue
                architecture = package.partition(":")[2]
                name = os.path.basename(path)
                for held in [f"{name}({member})" for member in members] or [name]:
                    with self.subTest(program=program, file=held):
                        row = table.get((architecture, held)) or table.get(("*", held))
                        self.assertTrue(row, f"no row of {held} for '{architecture}'")
                        if row and row[1] != GCC_LICENCE:
                            want.add((held, row[0]))
        self.assertEqual(named, want)
        if not want:
            self.assertIn("Each of GCC's files that the programs hold is under that licence",
                          one_line(text))

    def test_names_the_system_that_built_the_programs(self):
        # The Debian of the build root, whose packages gave the programs code.
        with open("/etc/os-release") as f:
            (system,) = re.findall(r'^PRETTY_NAME="?([^"\n]*)"?$', f.read(), re.M)
        self.assertIn(f"The programs were built on {system}.", one_line(notice()))

    def test_text_is_filled_in_and_fits(self):
        # Every line fits but those of the lists of files, whose paths and versions are not
        # broken.
        text = notice()
        self.assertIsNone(re.search(r"@\w+@", text), "a field of notice.in is not filled in")
        prose = re.sub(r"^\S+:\n(?:  .*\n)+", "", text, flags=re.M)
        self.assertEqual([line for line in prose.splitlines() if len(line) > WIDTH], [])

    def test_source_steps_work_as_written(self):
        # The lines before apt-get update write, in an empty folder, an apt configuration whose
        # sources are the deb-src entries of the Debian that built the programs, its security
        # suite and the suite that keeps glibc: apt, given it, would fetch the lists of source
        # packages of each (--print-uris fetches nothing). The steps then fetch and unpack the
        # notice's glibc, and the same steps fetch the source of GCC of the notice.
        text = notice()
        words = one_line(text)
        steps = re.search(r"^Then, as any user, .*:\n\n((?:  .*\n)+)", text, re.M)
        self.assertTrue(steps, "the notice gives no steps that fetch glibc's source")
        lines = steps[1].splitlines()
        self.assertIn("  apt-get update", lines)
        update = lines.index("  apt-get update")
        glibc = re.search(r"source package glibc, version (\S+)\. ", words)[1]
        self.assertEqual(lines[update + 1:], [f"  apt-get source --download-only glibc={glibc}",
                                              f"  dpkg-source -x glibc_{glibc.split(':')[-1]}.dsc"])
        (gcc,) = {(name, version) for _, name, version in listed(text, PROGRAMS[0])
                  if name != "glibc"}
        self.assertIn(f"the same steps fetch it, with {gcc[0]}={gcc[1]} in place of "
                      f"glibc={glibc}", words)
        with open("/etc/os-release") as f:
            (codename,) = re.findall(r"^VERSION_CODENAME=(\S+)$", f.read(), re.M)
        kept = re.search(r"Debian's archive keeps it in the suites? (\S+)(?: and (\S+))?, ", words)
        want = {codename, f"{codename}-security", *(kept.groups() if kept else ())} - {None}
        with tempfile.TemporaryDirectory() as folder:
            p = bounded(["sh", "-ec", "\n".join(lines[:update] + ["apt-get --print-uris update"])],
                        cwd=folder, capture_output=True, text=True,
                        env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(p.returncode, 0, p.stderr)
        uris = re.findall(r"^'(\S+)'", p.stdout, re.M)
        releases = {re.sub(r"^http://deb\.debian\.org/debian(-security)?/dists/(\S+)/InRelease$",
                           r"\2", uri) for uri in uris if uri.endswith("/InRelease")}
        sources = {re.sub(r"^http://deb\.debian\.org/debian(-security)?/dists/(\S+)/main/source/"
                          r"Sources\S*$", r"\2", uri) for uri in uris if "/source/" in uri}
        self.assertEqual((releases, sources), (want, want), p.stdout)
        for suite in want:
            archive = "debian-security" if suite.endswith("-security") else "debian"
            self.assertIn(f"http://deb.debian.org/{archive}/dists/{suite}/InRelease", uris)

    def test_one_glibc_and_one_gcc(self):
        # Every file that the build read from outside the project's folders is one that dpkg
        # knows, or that a package file that the build unpacked holds, so that its source can be
        # told; those of glibc and GCC are of the notice's.
        text = notice()
        named = {source: version for _, source, version in listed(text, PROGRAMS[0])}
        files = depended_on()
        self.assertTrue(files, "no dependency file names a header")
        for program in PROGRAMS:
            files.update(link_map(os.path.join(BUILD, f"{program}.map"))[0])
        files = {os.path.realpath(os.path.join(BUILD, f)) for f in files}
        project_folders = tuple(os.path.realpath(folder) + os.sep for folder in (BUILD, ROOT))
        # What the compiler writes for a link that it optimises there is the project's code; a
        # cross build's unpacked packages, in its folder sysroot/, are not.
        unpacked_root = os.path.realpath(os.path.join(BUILD, "sysroot")) + os.sep
        files = sorted(f for f in files if (f.startswith(unpacked_root)
                                            or not f.startswith(project_folders))
                       and not f.endswith(".ltrans.o"))
        found = debian_sources(files, BUILD)
        self.assertTrue(any("/libc.a" in f for f in found), "dpkg knows no libc.a of the link")
        for path in files:
            with self.subTest(path=path):
                self.assertTrue(path in found, f"no package holds {path}, which the build read")
                package, sources = found[path]
                for source, version in sources:
                    family = "glibc" if source == "glibc" else "gcc"
                    want = [(s, v) for s, v in named.items() if s.startswith(family)]
                    self.assertEqual([(source, version)], want,
                                     f"{path}, of {package}, is of another {family}")


if __name__ == "__main__":
    main()
