"""As root, on a machine where the package is not installed: apt-get installs the Debian package
RELEASE_DIR/DEB, its programs run from the PATH, man and whatis find their pages; apt-get remove
then leaves none of its files. Not a test of the package workflow, which changes no system: CI
runs it, by its label install."""

import io
import os
import shutil
import tarfile
import unittest

from common import HERE, LOCALES, PROGRAMS, RUNS, main, man_env, one_line, project, rendered_name
from test_package import DEB, NAME, NO_PACKAGE, run

APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
# apt waits for the lock of dpkg that another apt holds; its triggers, such as man-db's index,
# may take minutes on a slow machine.
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y"]


class Install(unittest.TestCase):
    def test_install_and_remove(self):
        if not DEB:
            self.skipTest(NO_PACKAGE)
        self.assertNotEqual(run("dpkg-query", "--show", NAME).returncode, 0,
                            f"{NAME} is installed already: remove it first, so that this "
                            "installs it")
        data = run("dpkg-deb", "--fsys-tarfile", DEB, check=True, text=False).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            paths = ["/" + os.path.normpath(m.name) for m in t if m.name not in (".", "./")]
        p = run(*APT, "install", os.path.abspath(DEB), env=APT_ENV, guard=1200)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        try:
            self.installed_programs()
        finally:
            p = run(*APT, "remove", NAME, env=APT_ENV, guard=1200)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotEqual(run("dpkg-query", "--show", NAME).returncode, 0,
                            "dpkg still knows the package after the removal")
        # What is left is a folder of another package, such as /usr/bin.
        for path in paths:
            self.assertTrue(not os.path.lexists(path) or
                            (os.path.isdir(path) and
                             run("dpkg-query", "--search", path).returncode == 0),
                            f"{path} is left after the removal")

    def installed_programs(self):
        version = project()[1]
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.assertEqual(shutil.which(program), f"/usr/bin/{program}")
                p = run(program, "--version")
                self.assertEqual((p.returncode, p.stdout, p.stderr),
                                 (0, f"{program} {version}\n", ""))
                p = run("man", "-w", program)
                self.assertEqual((p.returncode, p.stdout),
                                 (0, f"/usr/share/man/man1/{program}.1.gz\n"))
                # whatis gives the page's NAME line from man-db's index, which the install has
                # updated, as man renders it.
                for locale in LOCALES:
                    status, name, err = rendered_name(locale, program)
                    p = run("whatis", "-l", program, env=man_env(locale))
                    self.assertEqual((p.returncode, one_line(p.stdout), p.stderr, status, err),
                                     (0, name.replace(f"{program} - ", f"{program} (1) - ", 1),
                                      "", 0, ""), locale)
        for program, stdin, golden in RUNS:
            with open(stdin) as f, open(os.path.join(HERE, "golden", golden)) as g:
                p = run(program, stdin=f)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (0, g.read(), ""), program)


if __name__ == "__main__":
    main()
