"""The documents agree with the programs. The examples of README.md, doc/README and the manual
pages print what they show, byte for byte (those that run dc are in test_dc.py). A page's footer
names the project's version, its synopsis and messages the usage line, and its list of messages
those of the program. The spacing table of README.md and stackgen(1) is the program's."""

import ast
import glob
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


# A C string literal, and a run of them that the compiler joins.
LITERAL = r'"(?:[^"\\]|\\.)*"'
LITERALS = rf"((?:{LITERAL}\s*)+)"


def joined(literals):
    """The text of a run of C string literals (escapes as in Python's)."""
    return "".join(ast.literal_eval(lit) for lit in re.findall(LITERAL, literals))


def message_formats(name):
    """The printf formats of the messages that the program name writes on standard error, each
    without its line feed, from its sources: those of stackgen's fail(), after its prefix, those
    written with say(), and each usage error's first line, with %s for each part that is not a
    literal. Returns (formats, the texts that a %s may stand for)."""
    source = ""
    for path in sorted(glob.glob(os.path.join(ROOT, name, "*.cpp"))):
        with open(path) as f:
            source += f.read()
    prefix = re.findall(r"constexpr char prefix\[\] = (" + LITERAL + ");", source)
    named = dict(re.findall(r"constexpr char (\w+_msg)\[\] =\s*" + LITERALS + ";", source))
    # fail() writes only the formats named above.
    assert set(re.findall(r"\bfail\((\w+),", source)) <= set(named), name
    formats = [joined(prefix[0]) + joined(f) for f in named.values()]
    formats += map(joined, re.findall(r"say\(STDERR_FILENO,\s*" + LITERALS, source))
    for parts in re.findall(r"usage_error\(\{(.*?)\}\)", source, re.S):
        formats.append("".join(joined(p) if p.startswith('"') else "%s"
                               for p in re.findall(LITERAL + r"|\w+", parts)))
    texts = [joined(t) for t in re.findall(r"constexpr char \w+_text\[\] = " + LITERALS + ";",
                                           source)]
    return [f.removesuffix("\n") for f in formats], texts


def listed_messages(page):
    """The messages that the DIAGNOSTICS section of a manual page lists, the tags of its .TP and
    .TQ entries, with each word in italics, what stands for a value, as {word}."""
    with open(os.path.join(BUILD_DIR, page)) as f:
        lines = f.read().split("\n.SH DIAGNOSTICS\n")[1].split("\n.SH ")[0].splitlines()
    messages = []
    for tag in (lines[i + 1] for i, line in enumerate(lines) if line in (".TP", ".TQ")):
        macro, rest = tag[1:].split(" ", 1)
        args = [q or w for q, w in re.findall(r'"([^"]*)"|(\S+)', rest)]
        if len(macro) == 1:  # one font, the arguments joined by blanks
            args, macro = [" ".join(args)], macro * 2
        # A macro of two fonts alternates them from one argument to the next.
        messages.append("".join("{" + a + "}" if macro[i % 2] == "I" else unescaped(a)
                                for i, a in enumerate(args)))
    return messages


def format_pattern(fmt, texts):
    """A regular expression of the messages of a page that show the printf format fmt: a number
    as a {word} or as digits, a %s as a {word}, as a quote of a token, '{word}' with or without
    "..." after it, or as one of the texts."""
    value = r"\{\w+\}"
    conversions = {"llu": rf"(?:{value}|\d+)", "d": rf"(?:{value}|-?\d+)",
                   "s": "(?:" + "|".join([value, f"'{value}'(?:\\.\\.\\.)?"]
                                         + [re.escape(t) for t in texts]) + ")"}
    pieces = re.split(r"%(llu|d|s|.)", fmt)
    return "".join(re.escape(p) if i % 2 == 0 else conversions[p]
                   for i, p in enumerate(pieces))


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

    def test_pages_list_every_message(self):
        # Each message that a page lists is written by the program, and each that the program
        # writes stands in the list: a message changed in the program, but not in its page,
        # fails on both sides.
        for page in PAGES:
            formats, texts = message_formats(page.removesuffix(".1"))
            patterns = {f: re.compile(format_pattern(f, texts)) for f in formats}
            listed = listed_messages(page)
            for message in listed:
                with self.subTest(page=page, listed=message):
                    self.assertTrue(any(p.fullmatch(message) for p in patterns.values()),
                                    f"no format of the program gives {message!r}")
            for fmt, pattern in patterns.items():
                with self.subTest(page=page, format=fmt):
                    self.assertTrue(any(pattern.fullmatch(m) for m in listed),
                                    f"{page} does not list the message {fmt!r}")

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
