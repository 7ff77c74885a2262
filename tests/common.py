"""What the tests share: the programs' paths, runs within a bound in time, readelf, the NAME line
that man renders, the documents' examples, and the runner that ctest starts for each test file:

    python3 common.py test_FILE [unittest arguments]

The test file is a module on the path: tests/ and, as ctest gives them in PYTHONPATH, release/
and release/check/. Run by hand, a test file runs itself so."""

import contextlib
import importlib
import inspect
import os
import random
import re
import resource
import shlex
import signal
import string
import subprocess
import sys
import threading
import unittest

STACKGEN = os.environ.get("STACKGEN", "build/release/stackgen")
SQSEARCH = os.environ.get("SQSEARCH", "build/release/sqsearch")
# The program files, which STACKGEN and SQSEARCH may instead run under an emulator.
ELF_FILES = (os.environ.get("STACKGEN_ELF", STACKGEN), os.environ.get("SQSEARCH_ELF", SQSEARCH))
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SKIPPED = 77  # the exit status that ctest reports as a skip (SKIP_RETURN_CODE)
GUARD = 60  # seconds: a bound on a run that would otherwise hang, never a timing

CASES = b"2 1 3 2 5\n3 0 1 1 2 3 0\n-4 1 9 5\n0\n"
READ = 65536  # the bytes that stackgen asks of each read
# The longest argument that Linux passes where pages are 4 KiB: 32 pages with its NUL. Seeded
# random letters, so that a part written twice or from another offset shows; letters alone, so
# that "-" or "--help=" before the rest of it makes an option.
LONGEST_ARG = "".join(random.Random(0).choices(string.ascii_letters, k=32 * 4096 - 1))
# The programs' names, as they stand in a build folder, an archive and a package.
PROGRAMS = ("stackgen", "sqsearch")
# The runs that the programs of a release archive or package must pass: (program, its standard
# input, the golden file of its output).
RUNS = [("stackgen", os.path.join(ROOT, "examples", "cases.txt"), "examples.out"),
        ("sqsearch", os.devnull, "sqsearch.out")]
# (program, its name, its usage line, the words its usage error adds after an unexpected argument)
COMMANDS = [(STACKGEN, b"stackgen", b"usage: stackgen [--help | --version] [--] < cases\n",
             b": the cases are read from standard input"),
            (SQSEARCH, b"sqsearch", b"usage: sqsearch [--help | --version] [--]\n", b"")]


def processors():
    """The processors as release/processors.py reads them: {field: value} of each row,
    in order. release/ is on the path that the tests are given (PYTHONPATH)."""
    import processors as table
    return table.processors()


def main(module="__main__", argv=None):
    """Runs the tests of a module, all or those that argv names (sys.argv by default), and lists
    the skips with their reasons at the end. Exits 1 if a test failed, if none ran, if a TestCase
    class holds no test (its tests would be lost silently), or if anything skipped under
    NO_SKIP=1; SKIPPED, a skip for ctest, if every test was skipped; 0 otherwise."""
    if isinstance(module, str):
        module = sys.modules[module] if module == "__main__" else importlib.import_module(module)
    loader = unittest.TestLoader()
    for name, cls in inspect.getmembers(module, inspect.isclass):
        if (issubclass(cls, unittest.TestCase) and cls.__module__ == module.__name__
                and not loader.getTestCaseNames(cls)):
            sys.exit(f"{module.__file__}: class {name} holds no test")
    result = unittest.main(module, argv=argv, exit=False, verbosity=2).result
    for test, reason in result.skipped:
        print(f"skipped: {test.id()}: {reason}", file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    if not result.testsRun and not result.skipped:
        sys.exit(f"{module.__file__}: no test ran")
    if result.skipped and os.environ.get("NO_SKIP") == "1":
        sys.exit(f"{module.__file__}: {len(result.skipped)} skipped, and NO_SKIP=1 allows none")
    # Only skips of whole tests count: a subtest's skip leaves its test run, and a class or module
    # whose setup skipped adds nothing to testsRun.
    whole = [test for test, _ in result.skipped
             if isinstance(test, unittest.TestCase) and not hasattr(test, "test_case")]
    sys.exit(SKIPPED if result.testsRun == len(whole) else 0)


def proc_stat(path):
    """The fields of /proc/PATH/stat after the name, PATH a process id or PID/task/TID: the state
    (R, S, D, Z, ...), the parent, the process group, the session and the rest; None once the
    process or thread has gone."""
    try:
        with open(f"/proc/{path}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:  # gone, or going (ESRCH)
        return None


# The characters of an argument that a message shows: an argument can be 128 KiB long.
SHOWN = 100


def command_line(argv):
    """The command argv for a message: the list of its arguments, each cut after SHOWN
    characters, so that a long one hides none of those after it."""
    args = [argv] if isinstance(argv, (str, bytes, os.PathLike)) else argv
    shown = []
    for arg in map(os.fsdecode, args):
        if len(arg) > SHOWN:
            arg = f"{arg[:SHOWN]}[... {len(arg) - SHOWN} more]"
        shown.append(arg)
    return repr(shown)


def kill_group(pgid):
    with contextlib.suppress(ProcessLookupError):  # the group has no process left
        os.killpg(pgid, signal.SIGKILL)


@contextlib.contextmanager
def started(argv, *, guard=GUARD, **options):
    """Starts argv as subprocess.Popen does, in a process group of its own, and yields the Popen.
    When the block ends, or once it has lasted guard seconds, the whole group is killed, the
    pipes are closed and the child is waited for; an overrun fails the test. A process that
    leaves the group, as gdb's inferior does, is the test's to end."""
    p = subprocess.Popen(argv, start_new_session=True, **options)
    overran = threading.Event()

    def overrun():
        overran.set()
        kill_group(p.pid)

    timer = threading.Timer(guard, overrun)
    timer.start()
    try:
        with p:
            try:
                yield p
            finally:
                timer.cancel()
                timer.join()  # no thread is left running when a later child is forked
                kill_group(p.pid)
    finally:
        if overran.is_set():
            raise AssertionError(f"{command_line(argv)} did not end within {guard} s")


def file_limit(limit):
    """In the child: files written may grow to limit bytes, and a write past it fails with
    EFBIG rather than ending the process."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def bounded(argv, *, input=None, capture_output=False, check=False, guard=GUARD, **options):
    """Runs argv as subprocess.run does, but bounded as started says rather than by a timeout;
    returns the CompletedProcess."""
    if input is not None:
        options["stdin"] = subprocess.PIPE
    if capture_output:
        options["stdout"] = options["stderr"] = subprocess.PIPE
    with started(argv, guard=guard, **options) as p:
        out, err = p.communicate(input)
    done = subprocess.CompletedProcess(argv, p.returncode, out, err)
    if check:
        done.check_returncode()
    return done


def stackgen(data):
    """Runs stackgen on the bytes data; returns (status, stdout bytes, stderr bytes)."""
    p = bounded([STACKGEN], input=data, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def usage_error(name, first, own_words=False):
    """The standard error of the program name for a usage error: "NAME: " and first, the
    program's own words when own_words, and its usage line (all bytes)."""
    (usage, why), = [(usage, why) for _, n, usage, why in COMMANDS if n == name]
    return name + b": " + first + (why if own_words else b"") + b"\n" + usage


# The first line of each usage error after "NAME: ", which quotes the argument arg (bytes) whole,
# and whether the program adds its own words: the arguments of usage_error.
def unexpected(arg):
    """An argument that the program does not take: one that is not an option, or any after
    "--"."""
    return b"unexpected argument '" + arg + b"'", True


def second_option(arg):
    return b"unexpected argument '" + arg + b"': one option at most", False


def unknown_option(arg):
    return b"unknown option '" + arg + b"'", False


def option_value(name, arg):
    """The option name given a value, as the argument arg."""
    return b"option '" + name + b"' takes no value, given '" + arg + b"'", False


def pieces(out):
    """The pieces, one write call each, that the flush rule cuts the output into: each ends at a
    NUM line with a value or at a program's end. The accumulator's "NUM 0", the first NUM line of
    a program that does not begin with POP, carries no value."""
    found, piece, program = [], b"", []
    for line in out.splitlines(keepends=True):
        piece += line
        program.append(line)
        accumulator = line == b"NUM 0\n" and program[0] != b"POP\n" and (
            sum(p.startswith(b"NUM ") for p in program) == 1)
        if (line.startswith(b"NUM ") and not accumulator) or line == b"\n":
            found.append(piece)
            piece = b""
        if line == b"\n":
            program = []
    return found


def divisors(args):
    """The divisor of each term: the product of its argument minus every other argument."""
    ds = []
    for i, a in enumerate(args):
        d = 1
        for k, b in enumerate(args):
            if k != i:
                d *= a - b
        ds.append(d)
    return ds


def project():
    """The project's name and version from the project() call of CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        m = re.search(r"^project\((\S+)\s+VERSION\s+(\S+)", f.read(), re.M)
    return m.group(1), m.group(2)


def readelf(path, *options):
    """What readelf -W prints of the file with the options; binutils' readelf reads the ELF files
    of every processor."""
    return bounded(["readelf", "-W", *options, path], capture_output=True, text=True,
                   check=True).stdout


# What man renders of a page's NAME line, which whatis must repeat (test_whatis.py, and
# release/check/test_install.py for the installed package).
#
# The locales that every glibc system has. In C, man renders a character beyond ASCII in ASCII,
# but whatis drops it.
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


# The examples of README.md, of the text for users and of the manual pages that the build
# configured; they run the programs under test from BIN.
BIN = os.path.dirname(os.path.abspath(STACKGEN))
BUILD_DIR = os.environ.get("BUILD_DIR", "build/release")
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
    with open(os.path.join(BUILD_DIR, page)) as f:
        text = f.read()
    examples = text.split("\n.SH EXAMPLES\n")[1].split("\n.SH ")[0]
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", examples, re.M | re.S)
    for old, new in ROFF:
        blocks = [b.replace(old, new) for b in blocks]
    return blocks


def examples():
    """Every example as (where, script, what it prints): the "$ " lines and the "> " lines that
    continue them are the script, the others its standard output and error."""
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
    """Runs each example that runs dc, or each that does not, as a subtest of test: in a shell
    in the project's folder, with the programs under test first on the PATH."""
    ran = 0
    env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"])
    for where, script, shown in examples():
        if (re.search(r"\bdc\b", script) is not None) != needs_dc:
            continue
        with test.subTest(where=where, script=script):
            p = bounded(["sh", "-c", "exec 2>&1\n" + script], cwd=ROOT, env=env,
                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            test.assertEqual(p.stdout.decode(), shown)
        ran += 1
    test.assertGreater(ran, 0)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[:1] + sys.argv[2:])
