"""What whatis and apropos say of each program is what its manual page says: man-db indexes the
NAME line of a page as lexgrog reads it, and lexgrog reads each page of doc/ as the line that man
renders, in each of LOCALES. Skipped where man-db's man or lexgrog is missing."""

import os
import shutil
import unittest

from common import PAGES, ROOT, bounded, main

# The locales that every glibc system has: one of UTF-8, and the C locale, of ASCII, where man
# renders a character beyond ASCII with ASCII's, but whatis drops it from the line of the index.
LOCALES = ("C.UTF-8", "C")
# Wide enough that man wraps no line of a NAME section.
WIDTH = "1000"


def man_env(locale):
    """The environment without the settings of locale and of man, then the locale and WIDTH."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("LC_", "MAN")) and name not in ("LANG", "LANGUAGE")}
    return dict(env, LC_ALL=locale, MANWIDTH=WIDTH)


def one_line(text):
    """The text with every run of white space made one blank, and none at either end."""
    return " ".join(text.split())


def rendered_name(locale, *arguments):
    """(status, the NAME section as one line, standard error) of what man renders in the locale
    with the arguments, such as -l FILE or the name of an installed program."""
    p = bounded(["man", *arguments], capture_output=True, text=True, env=man_env(locale))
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
        for page, locale in [(page, locale) for page in PAGES for locale in LOCALES]:
            with self.subTest(page=page, locale=locale):
                path = os.path.join(ROOT, "doc", page)
                p = bounded(["lexgrog", path], capture_output=True, text=True,
                            env=man_env(locale))
                prefix = f'{path}: "'
                self.assertEqual((p.returncode, p.stdout[:len(prefix)], p.stdout[-2:], p.stderr),
                                 (0, prefix, '"\n', ""), p.stdout)
                whatis = p.stdout[len(prefix):-2]
                self.assertTrue(whatis.startswith(page.split(".")[0] + " - "), whatis)
                self.assertEqual(rendered_name(locale, "-l", path), (0, one_line(whatis), ""))


if __name__ == "__main__":
    main()
