"""The examples of README.md (its console blocks), of the text for users (doc/README) and of the
manual pages (their EXAMPLES) print what they show, byte for byte (common.check_examples); those
that run dc(1) are in test_dc.py. The footer of each manual page names the project and its
version as CMakeLists.txt gives them, and the page's synopsis and its list of messages agree with
the usage line of the program."""

import os
import re
import shlex
import unittest

from common import COMMANDS, PAGES, ROFF, ROOT, bounded, check_examples, main, project


def title_arguments(page):
    """The arguments of a manual page's .TH line: title, section, date, source (the footer's
    left side, here the project and its version) and so on."""
    with open(os.path.join(ROOT, "doc", page)) as f:
        return shlex.split(re.search(r"^\.TH .*$", f.read(), re.M).group(0))[1:]


def unescaped(text):
    """Roff text with its escapes for dashes, quotes and backslashes made plain."""
    for old, new in ROFF:
        text = text.replace(old, new)
    return text


def synopsis(page):
    """A manual page's synopsis without its font macros, their quotes, or any white space."""
    with open(os.path.join(ROOT, "doc", page)) as f:
        text = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", f.read(), re.M | re.S).group(1)
    return re.sub(r'[\s"]', "", unescaped(re.sub(r"^\.\w+", "", text, flags=re.M)))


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
            with self.subTest(page=page), open(os.path.join(ROOT, "doc", page)) as f:
                self.assertEqual(synopsis(page), re.sub(r"\s", "", usage.removeprefix("usage:")))
                self.assertTrue(usage in unescaped(f.read()).replace('"', ""),
                                f"{page} does not quote {usage!r}")


if __name__ == "__main__":
    main()
