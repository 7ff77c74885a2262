"""The examples of README.md (its console blocks), of the text for users (doc/README) and of the
manual pages (their EXAMPLES) print what they show, byte for byte. An example is a script of
"$ " lines, each continued by "> " lines, run by one shell from the project's folder with the
programs first on the PATH; the other lines are what it prints, standard output and standard
error together; those that run dc(1) are in test_dc.py. The footer of each manual page names the
project and its version as CMakeLists.txt gives them."""

import os
import re
import shlex
import subprocess
import unittest

from common import HERE, STACKGEN, main

ROOT = os.path.dirname(HERE)
BIN = os.path.dirname(os.path.abspath(STACKGEN))
PAGES = ("stackgen.1", "sqsearch.1")
ROFF = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")]


def readme_blocks():
    with open(os.path.join(ROOT, "README.md")) as f:
        return re.findall(r"^```console\n(.*?)^```$", f.read(), re.M | re.S)


def user_text_blocks():
    """The examples of the installed text for users, indented by four blanks."""
    with open(os.path.join(ROOT, "doc", "README")) as f:
        blocks = re.findall(r"^((?:    .*\n)+)", f.read(), re.M)
    return [re.sub(r"^    ", "", b, flags=re.M) for b in blocks]


def manual_blocks(page):
    with open(os.path.join(ROOT, "doc", page)) as f:
        text = f.read()
    examples = text.split("\n.SH EXAMPLES\n")[1].split("\n.SH ")[0]
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", examples, re.M | re.S)
    for old, new in ROFF:
        blocks = [b.replace(old, new) for b in blocks]
    return blocks


def examples():
    """Every example as (where, script, what it prints)."""
    found = [("README.md", b) for b in readme_blocks()]
    found += [("doc/README", b) for b in user_text_blocks()]
    for page in PAGES:
        found += [(page, b) for b in manual_blocks(page)]
    result = []
    for where, block in found:
        script, shown = "", ""
        for line in block.splitlines(keepends=True):
            if line.startswith(("$ ", "> ")):
                script += line[2:]
            else:
                shown += line
        # The README runs the release programs; the build under test stands in for them.
        script = script.replace("build/release/", shlex.quote(BIN + "/"))
        result.append((where, script, shown))
    return result


def check_examples(test, needs_dc):
    """Runs every example that runs dc, or every one that does not, as a subtest of test."""
    ran = 0
    env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"])
    for where, script, shown in examples():
        if (re.search(r"\bdc\b", script) is not None) != needs_dc:
            continue
        with test.subTest(where=where, script=script):
            p = subprocess.run(["sh", "-c", "exec 2>&1\n" + script], cwd=ROOT, env=env,
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            test.assertEqual(p.stdout.decode(), shown)
        ran += 1
    test.assertGreater(ran, 0)


def project():
    """The project's name and version from the project() call of CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        m = re.search(r"^project\((\S+)\s+VERSION\s+(\S+)", f.read(), re.M)
    return m.group(1), m.group(2)


def title_arguments(page):
    """The arguments of a manual page's .TH line: title, section, date, source (the footer's
    left side, here the project and its version) and so on."""
    with open(os.path.join(ROOT, "doc", page)) as f:
        return shlex.split(re.search(r"^\.TH .*$", f.read(), re.M).group(0))[1:]


class Docs(unittest.TestCase):
    def test_examples(self):
        check_examples(self, needs_dc=False)

    def test_footer_names_the_project_version(self):
        name, version = project()
        for page in PAGES:
            with self.subTest(page=page):
                self.assertEqual(title_arguments(page)[3:4], [name + " " + version])


if __name__ == "__main__":
    main()
