"""whatis and apropos say of each program what its manual page says: man-db indexes a page's
NAME line as lexgrog reads it, which must be the line that man renders, in each of LOCALES.
Skipped where man-db's man or lexgrog is missing."""

import os
import shutil
import unittest

from common import BUILD_DIR, LOCALES, PAGES, bounded, main, man_env, one_line, rendered_name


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
                path = os.path.join(BUILD_DIR, page)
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
