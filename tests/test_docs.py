"""The documents agree with the programs. The examples of README.md, doc/README and the manual
pages print what they show, byte for byte (those that run dc are in test_dc.py). A page's footer
names the project's version, and its synopsis and messages the usage line. The spacing table of
README.md and stackgen(1) is the program's."""

import os
import re
import shlex
import unittest

from common import (BUILD_DIR, COMMANDS, PAGES, ROFF, ROOT, bounded, check_examples, main,
                    project, stackgen)


def title_arguments(page):
    """The arguments of a manual page's .TH line: title, section, date, source (the project and
    its version, on the footer's left) and so on."""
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
    """The rows (pairs, largest spacing) of the spacing table in the file at path: the lines of
    two numbers, in Markdown's bars or not, after the line header and up to any other line."""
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
