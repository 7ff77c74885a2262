"""The examples of README.md (its console blocks), of the text for users (doc/README) and of the
manual pages (their EXAMPLES) print what they show, byte for byte (common.check_examples); those
that run dc(1) are in test_dc.py. The footer of each manual page names the project and its
version as CMakeLists.txt gives them, and the page's synopsis and its list of messages agree with
the usage line of the program. The table of the largest spacing of a case's arguments, in
README.md and stackgen(1), is the program's."""

import os
import re
import shlex
import unittest

from common import (BUILD_DIR, COMMANDS, PAGES, ROFF, ROOT, bounded, check_examples, main,
                    project, stackgen)


def title_arguments(page):
    """The arguments of a manual page's .TH line: title, section, date, source (the footer's
    left side, here the project and its version) and so on."""
    with open(os.path.join(BUILD_DIR, page)) as f:
        return shlex.split(re.search(r"^\.TH .*$", f.read(), re.M).group(0))[1:]


def unescaped(text):
    """Roff text with its escapes for dashes, quotes and backslashes made plain."""
    for old, new in ROFF:
        text = text.replace(old, new)
    return text


def synopsis(page):
    """A manual page's synopsis without its font macros, their quotes, or any white space."""
    with open(os.path.join(BUILD_DIR, page)) as f:
        text = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", f.read(), re.M | re.S).group(1)
    return re.sub(r'[\s"]', "", unescaped(re.sub(r"^\.\w+", "", text, flags=re.M)))


def spacing_table(path, header):
    """The rows (pairs, largest spacing) of the table of the largest even spacing of a case's
    arguments in the file at path: the lines of two numbers, between blanks or
    Markdown's bars, that follow the line header, up to the first line of other text."""
    with open(path) as f:
        lines = f.read().splitlines()
    rows = []
    for line in lines[lines.index(header) + 1:]:
        if re.fullmatch(r"\|(-*:?\|)+", line):  # a Markdown table's alignment row
            continue
        m = re.fullmatch(r"\|? *(\d+) *\|? *(\d+) *\|?", line)
        if not m:
            break
        rows.append((int(m.group(1)), int(m.group(2))))
    return rows


class Docs(unittest.TestCase):
    def test_examples(self):
        check_examples(self, needs_dc=False)

    def test_footer_names_the_project_version(self):
        name, version = project()
        for page in PAGES:
            with self.subTest(page=page):
                self.assertEqual(title_arguments(page)[3:4], [name + " " + version])

    def test_pages_agree_with_the_usage_line(self):
        # The usage line that --help and a usage error print is the synopsis of the manual page,
        # and stands whole where the page lists the usage error.
        for prog, name, _, _ in COMMANDS:
            page = name.decode() + ".1"
            usage = bounded([prog, "--help"], capture_output=True).stdout.decode().split("\n")[0]
            with self.subTest(page=page), open(os.path.join(BUILD_DIR, page)) as f:
                self.assertEqual(synopsis(page), re.sub(r"\s", "", usage.removeprefix("usage:")))
                self.assertTrue(usage in unescaped(f.read()).replace('"', ""),
                                f"{page} does not quote {usage!r}")

    def test_spacing_table(self):
        # Each row's spacing fits: the arguments 0, s, 2s, ... of that many pairs give a
        # program. One more does not: the first pair, at 0, is named, its divisor too large.
        too_far = (b"stackgen: line 1: case 1: arguments too far apart: pair 1 (argument 0) has a "
                   b"divisor beyond the 32-bit range\n")
        for path, header in ((os.path.join(ROOT, "README.md"), "| pairs | largest spacing |"),
                             (os.path.join(BUILD_DIR, "stackgen.1"), "pairs  largest spacing")):
            rows = spacing_table(path, header)
            self.assertEqual([pairs for pairs, _ in rows], [3, 4, 5, 6], path)
            for pairs, spacing in rows:
                for s, fits in ((spacing, True), (spacing + 1, False)):
                    with self.subTest(path=path, pairs=pairs, spacing=s):
                        case = " ".join(f"{i * s} {i}" for i in range(pairs))
                        status, out, err = stackgen(f"{pairs} {case} 0\n".encode())
                        self.assertEqual((status, err), (0, b"") if fits else (1, too_far))
                        self.assertEqual(out.count(b"END\n"), fits)


if __name__ == "__main__":
    main()
