"""What whatis and apropos say of each program is what its manual page says: man-db indexes the
NAME line of a page as lexgrog reads it, and lexgrog reads each page of doc/ as the line that man
renders, in the locale LOCALE. Skipped where man-db's man or lexgrog is missing."""

import os
import shutil
import unittest

from common import PAGES, ROOT, bounded, main

# A UTF-8 locale that every glibc system has, so that the pages' characters beyond ASCII render
# as they are written.
LOCALE = "C.UTF-8"
# Wide enough that man wraps no line of a NAME section.
WIDTH = "1000"


def man_env():
    """The environment without the settings of locale and of man, then LOCALE and WIDTH."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("LC_", "MAN")) and name not in ("LANG", "LANGUAGE")}
    return dict(env, LC_ALL=LOCALE, MANWIDTH=WIDTH)


def one_line(text):
    """The text with every run of white space made one blank, and none at either end."""
    return " ".join(text.split())


def rendered_name(*arguments):
    """(status, the NAME section as one line, standard error) of what man renders with the
    arguments, such as -l FILE or the name of an installed program, in LOCALE."""
    p = bounded(["man", *arguments], capture_output=True, text=True, env=man_env())
    lines = p.stdout.splitlines()
    start = lines.index("NAME") + 1 if "NAME" in lines else len(lines)
    end = start
    while end < len(lines) and lines[end].strip():
        end += 1
    return p.returncode, one_line(" ".join(lines[start:end])), p.stderr


def why_not_here():
    for tool in ("man", "lexgrog"):
        if not shutil.which(tool):
            return f"{tool} (man-db) is not installed"
    return None


class Whatis(unittest.TestCase):
    def setUp(self):
        why = why_not_here()
        if why:
            self.skipTest(why)

    def test_lexgrog_reads_the_name_line_that_man_renders(self):
        for page in PAGES:
            with self.subTest(page=page):
                path = os.path.join(ROOT, "doc", page)
                p = bounded(["lexgrog", path], capture_output=True, text=True, env=man_env())
                prefix = f'{path}: "'
                self.assertEqual((p.returncode, p.stdout[:len(prefix)], p.stdout[-2:], p.stderr),
                                 (0, prefix, '"\n', ""), p.stdout)
                whatis = p.stdout[len(prefix):-2]
                self.assertTrue(whatis.startswith(page.split(".")[0] + " - "), whatis)
                self.assertEqual(rendered_name("-l", path), (0, one_line(whatis), ""))


if __name__ == "__main__":
    main()
