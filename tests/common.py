"""What the tests share: where the programs are, running them within a bound in time, what they
print, reading them with readelf, the NAME line that man renders, the examples of the documents,
and the runner that ctest starts for each test file.

    python3 common.py test_FILE [unittest arguments]

runs the tests of test_FILE.py, whose main guard does the same when it is run by hand."""

import contextlib
import glob
import importlib
import inspect
import io
import os
import random
import re
import shlex
import signal
import string
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

STACKGEN = os.environ.get("STACKGEN", "build/release/stackgen")
SQSEARCH = os.environ.get("SQSEARCH", "build/release/sqsearch")
# The program files themselves, which STACKGEN and SQSEARCH run unless these start them under an
# emulator.
ELF_FILES = (os.environ.get("STACKGEN_ELF", STACKGEN), os.environ.get("SQSEARCH_ELF", SQSEARCH))
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SKIPPED = 77  # the exit status that ctest reports as a skip (SKIP_RETURN_CODE)
GUARD = 60  # seconds: a bound on a run that would otherwise hang, never a timing

CASES = b"2 1 3 2 5\n3 0 1 1 2 3 0\n-4 1 9 5\n0\n"
READ = 65536  # the bytes that stackgen asks of each read
# The longest argument that Linux passes where pages are 4 KiB: 32 pages with its NUL. Its letters
# are drawn at random from a fixed seed, so that no stretch of it stands for another: a program
# that writes a part of it twice, or from another offset, gives other bytes, which one letter
# repeated, or a short pattern that whole pages of a pipe repeat, would hide. Letters alone, with
# no "-" or "=": it is no option, "-" before the rest of it an unknown one, and "--help=" before
# the rest of it gives --help a value.
LONGEST_ARG = "".join(random.Random(0).choices(string.ascii_letters, k=32 * 4096 - 1))
# The programs' names, as they stand in a build folder, an archive and a package.
PROGRAMS = ("stackgen", "sqsearch")
# The runs that the programs of a release archive or package must pass: (program, its standard
# input, the golden file of its output).
RUNS = [("stackgen", os.path.join(ROOT, "examples", "cases.txt"), "examples.out"),
        ("sqsearch", os.devnull, "sqsearch.out")]
# (program, its name, its usage line, what its usage error adds to an argument that it does not
# take, one that is not an option)
COMMANDS = [(STACKGEN, b"stackgen", b"usage: stackgen [--help | --version] [--] < cases\n",
             b": the cases are read from standard input"),
            (SQSEARCH, b"sqsearch", b"usage: sqsearch [--help | --version] [--]\n", b"")]


def processors():
    """The release processors, the rows of cmake/processors.txt: {field: value} of each, in its
    order, with the fields that its comment names, as cmake/presets.py reads them."""
    sys.path.insert(0, os.path.join(ROOT, "cmake"))
    try:
        import presets
    finally:
        sys.path.pop(0)
    return presets.processors()


def main(module="__main__", argv=None):
    """Runs the tests of a module, the test file: all of them, or those named in argv (sys.argv
    by default). Each test is named on a line of its own, and each skip, with its reason, again
    at the end. Exits 1 if a test failed, if no test ran, if a TestCase class of the file holds
    no test (its tests would be lost without a sound), or, with NO_SKIP=1 in the environment, if
    anything skipped; SKIPPED if tests were skipped and none ran, so that ctest shows the file as
    skipped; 0 otherwise."""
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
    # A skip is reported for a whole test (by its class's decorator, its setUp or the test
    # itself), for one of its subtests (the test still ran), or for a class or module whose
    # setup skipped (its tests were never started, so testsRun leaves them out).
    whole = [test for test, _ in result.skipped
             if isinstance(test, unittest.TestCase) and not hasattr(test, "test_case")]
    sys.exit(SKIPPED if result.testsRun == len(whole) else 0)


def proc_stat(path):
    """The fields of /proc/PATH/stat after the name in parentheses, PATH a process id or
    PID/task/TID: the state (R, S, D, Z, ...), the parent, the process group, the session and
    the rest; None once the process or thread has gone."""
    try:
        with open(f"/proc/{path}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:  # gone, or going (ESRCH)
        return None


def running(pid):
    """Whether a thread of the process pid has not ended. A process whose first thread has ended
    shows as a zombie while its other threads still run, so every thread is read."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    return any((stat := proc_stat(f"{pid}/task/{tid}")) and stat[0] not in "ZX"
               for tid in threads)


def in_session(sid):
    """The processes that /proc lists in the session sid and that have not ended."""
    found = []
    for entry in os.listdir("/proc"):
        stat = entry.isdigit() and proc_stat(entry)
        if stat and int(stat[3]) == sid and running(entry):
            found.append(int(entry))
    return found


def end_session(sid):
    """Kills every process of the session sid, whatever its process group, and waits until none
    is left, the children that they start meanwhile included: a process is left while any of its
    threads runs. Killing by session, rather than by process group, also ends a descendant that
    makes a group of its own, as timeout(1) and gdb's inferior do; only one that starts a session
    of its own (setsid, as a daemon does) leaves, and no tool that the tests run does that. A
    session is found through /proc, which needs no state in the test runner, where a child
    subreaper would make the runner the parent of every orphan of every test, with its zombies to
    reap beside subprocess's own waits.

    The leader, whose id is the session's, is killed first: a shell that waits for its children
    would otherwise end with status 0 once they were killed, as if nothing had killed it, and
    /proc lists the processes by their ids, which after a wrap can put the children first."""
    for _ in range(GUARD * 1000):  # a guard against a hang, not a timing
        pids = in_session(sid)
        if not pids:
            return
        for pid in sorted(pids, key=lambda pid: pid != sid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.001)
    raise AssertionError(f"processes {in_session(sid)} of session {sid} outlive SIGKILL")


# The characters of an argument that a message shows: a script, a long argument of 128 KiB,
# is cut there.
SHOWN = 100


def command_line(argv):
    """The command argv, a sequence of arguments as Popen takes it, or one, for a message: the
    list of every argument, each cut after SHOWN characters with the count of those left out,
    so that a program that a tool such as strace runs is named after the tool's options."""
    args = [argv] if isinstance(argv, (str, bytes, os.PathLike)) else argv
    shown = []
    for arg in map(os.fsdecode, args):
        if len(arg) > SHOWN:
            arg = f"{arg[:SHOWN]}[... {len(arg) - SHOWN} more]"
        shown.append(arg)
    return repr(shown)


@contextlib.contextmanager
def started(argv, *, guard=GUARD, **options):
    """Starts argv as subprocess.Popen does, with the options, in a session of its own, and
    yields the Popen, whose pipes are closed and which is waited for as the block ends. Then, or
    once the block has lasted guard seconds, whatever comes first, every process of the session
    is killed, as end_session says, a tracer's tracee and a child in a group of its own too: what
    the block waits for then ends, and the test fails. The timer thread that keeps the bound has
    ended when the block has, so that no later fork of the test runner is made while it runs."""
    overran = threading.Event()
    p = subprocess.Popen(argv, start_new_session=True, **options)

    def overrun():
        overran.set()
        end_session(p.pid)

    timer = threading.Timer(guard, overrun)
    timer.start()
    try:
        with p:
            try:
                yield p
            finally:
                timer.cancel()
                timer.join()
                end_session(p.pid)
    finally:
        if overran.is_set():
            raise AssertionError(f"{command_line(argv)} did not end within {guard} s")


def bounded(argv, *, input=None, capture_output=False, check=False, guard=GUARD, **options):
    """Runs argv as subprocess.run does, with the same arguments but timeout, within a bound of
    guard seconds, as started says, and returns the CompletedProcess."""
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
    """What the program named name (bytes) writes on standard error for a usage error whose first
    line, after "NAME: ", is first (bytes): with the program's own words after it when own_words,
    and then the usage line."""
    (usage, why), = [(usage, why) for _, n, usage, why in COMMANDS if n == name]
    return name + b": " + first + (why if own_words else b"") + b"\n" + usage


# The first lines of the usage errors, after "NAME: ", for an argument arg (bytes), which each
# quotes whole, and whether the program adds its own words (for usage_error).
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
    """The pieces that the flush rule cuts the output into, one write call each: each NUM line
    with a value ends one, with the lines before it, and so does the end of each program. The
    fixed accumulator "NUM 0" is the first NUM line of a program that does not begin with POP
    (those of one pair carry a value there)."""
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
    """What readelf (binutils, which reads the ELF files of every processor) prints of the file
    with the options, in wide lines."""
    return bounded(["readelf", "-W", *options, path], capture_output=True, text=True,
                   check=True).stdout


# What a statically linked program holds of others' code: the linker's map of it, which the build
# writes beside it (PROGRAM.map), and the Debian packages of the files that it names.


def link_map(path):
    """What the linker's map at path records: (the files that it loaded, in order, as the map names
    them, and {library: the members that it took from it}). The members come first, under a title
    and an empty line, each at the start of a line as LIBRARY(MEMBER), the library's path without
    parentheses, up to the next empty line; the files loaded come in the memory map, the last
    part, on "LOAD FILE" lines. Paths are as the linker was given them, absolute or relative to the
    folder of the link."""
    taken = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    head, memory_map = text.split("\nLinker script and memory map\n", 1)
    title = "Archive member included to satisfy reference by file (symbol)\n\n"
    members = head[len(title):].split("\n\n", 1)[0] if head.startswith(title) else ""
    # Where the linker notes a local IFUNC function there too, on i386, that line is no member.
    member_line = r"^(?!Local IFUNC function )([^\s()][^()\n]*\.a)\(([^()\s]+)\)"
    for library, member in re.findall(member_line, members, re.M):
        taken.setdefault(library, []).append(member)
    loaded = [f for f in re.findall(r"^LOAD (.*)$", memory_map, re.M) if f != "linker stubs"]
    return loaded, taken


def notice_entries(text):
    """{program: [(path, package, version, source, source version, built using, package file),
    ...]}: what the notice STATIC-LIBRARIES names for each program, in its order. Each file is a
    line "  PATH", then "    package PACKAGE VERSION, source SOURCE VERSION", where the package was
    built using other sources "    built using SOURCE VERSION[, SOURCE VERSION...]", and where the
    build unpacked it from a package file "    unpacked from FILE"; built using and package file
    are "" where the notice names none."""
    found = {}
    for program, block in re.findall(r"^(\S+):\n((?:  .*\n)+)", text, re.M):
        found[program] = re.findall(
            r"^  (/.*)\n    package (\S+) (\S+), source (\S+) (\S+)\n"
            r"(?:    built using (.*)\n)?(?:    unpacked from (.*)\n)?", block, re.M)
    return found


def traced(build, program):
    """The real paths of the files that gave code to the program, in the order that the linker
    loaded them, as the linker itself tells it: the program's link command, which the build
    recorded as the relink kit runs it (PROGRAM.link, with its objects in PROGRAM.objects), is run
    again in a temporary folder with --trace given twice, and the linker names each file that it
    opens, and each member that it takes of an archive as (ARCHIVE)MEMBER. The files that gave code
    are each ELF object that is not the project's, a start file, and each archive that gave a
    member. The project's objects are those of the build folder's CMakeFiles/, which the command
    finds in the folder objects/, as links to them, and those that the compiler writes for the link
    when it optimises there (NAME.ltrans.o)."""
    build = os.path.realpath(build)
    ours = os.path.join(build, "CMakeFiles") + os.sep
    with tempfile.TemporaryDirectory() as kit:
        objects, out = os.path.join(kit, "objects"), os.path.join(kit, "out")
        os.mkdir(objects)
        os.mkdir(out)
        with open(os.path.join(build, f"{program}.objects"), "rb") as f:
            for name in f.read().splitlines():
                name = os.fsdecode(name)
                os.symlink(os.path.join(build, name), os.path.join(objects, os.path.basename(name)))
        # A cross build names the folders of its unpacked packages as those of $sysroot.
        script = ('kit=$1\nsysroot=$3\nlink() { shift; "$@" -Wl,--trace,--trace; }\n'
                  '. "$2"\n')
        p = bounded(["sh", "-c", script, "sh", kit, os.path.join(build, f"{program}.link"),
                     os.path.join(build, "sysroot")],
                    cwd=out, capture_output=True, check=True, env=dict(os.environ, LC_ALL="C"))
        opened, gave = [], set()
        for line in os.fsdecode(p.stdout).splitlines():
            if line.startswith("("):
                gave.add(os.path.realpath(os.path.join(out, line[1:line.rindex(")")])))
            else:
                opened.append(os.path.realpath(os.path.join(out, line)))
        if not gave <= set(opened):
            raise AssertionError(f"the linker took members of {gave - set(opened)}, not opened")
        found = []
        for file in dict.fromkeys(opened):
            if file in gave:
                found.append(file)
            elif not file.startswith(ours) and not file.endswith(".ltrans.o"):
                with open(file, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(file)
    return found


def unpacked(build):
    """{real path: record} of every file of the Debian package files that a cross build unpacked
    into its folder sysroot/, those of its folder debian/, as dpkg-deb reads them; {} where there
    are none. A record is (package, as dpkg -S would name it installed, version, source, source
    version, Built-Using, package file)."""
    found = {}
    for deb in sorted(glob.glob(os.path.join(glob.escape(build), "debian", "*.deb"))):
        control = bounded(["dpkg-deb", "--field", deb], capture_output=True, text=True,
                          check=True).stdout
        fields = dict(re.findall(r"^([\w-]+): (.*)$", control, re.M))
        package = fields["Package"]
        if fields.get("Multi-Arch") == "same":
            package += ":" + fields["Architecture"]
        source, _, version = fields.get("Source", fields["Package"]).partition(" ")
        record = (package, fields["Version"], source, version.strip("()") or fields["Version"],
                  fields.get("Built-Using", ""), os.path.basename(deb))
        data = bounded(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                       check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for m in t:
                if m.isfile():
                    found[os.path.realpath(os.path.join(build, "sysroot", m.name))] = record
    return found


def debian_sources(paths, build):
    """{path: (package, [(source, version), ...])}: for each of paths that dpkg knows, or that the
    build folder's unpacked package files hold, the first package that holds it, and the sources of
    glibc or of GCC (gcc-N) that it was built from: its own source, and those that its Built-Using
    names, as for Debian's cross toolchain."""
    records = {}
    files = unpacked(build)
    for path in paths:
        if os.path.realpath(path) in files:
            package, _, source, version, using, _ = files[os.path.realpath(path)]
            records[path] = (package, f"{source} (= {version}), {using}")
    rest = [path for path in paths if path not in records]
    p = bounded(["dpkg-query", "--search", *rest], capture_output=True, text=True)
    owners = {}
    for line in p.stdout.splitlines():
        names, _, path = line.partition(": ")
        if path in rest and " " not in names.replace(", ", ","):
            owners[path] = names.split(", ")[0]
    if owners:
        p = bounded(["dpkg-query", "--show", "--showformat=${binary:Package}\t${source:Package} "
                     "(= ${source:Version}), ${Built-Using}\n", *set(owners.values())],
                    capture_output=True, text=True, check=True)
        built = dict(line.split("\t") for line in p.stdout.splitlines())
        records.update((path, (package, built[package])) for path, package in owners.items())
    return {path: (package, [(name, version) for name, version
                             in re.findall(r"(?:^|, )([^\s,]+) \(= ([^)]+)\)", sources)
                             if re.fullmatch(r"glibc|gcc-\d+", name)])
            for path, (package, sources) in records.items()}


# What man renders of a page's NAME line, which whatis must give as it is (test_whatis.py, and
# debpackage.py for the installed package).
#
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


# The examples of README.md, of the text for users and of the manual pages, which run the
# programs under test from BIN.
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
    """Every example as (where, script, what it prints). An example is a script of "$ " lines,
    each continued by "> " lines; the other lines are what it prints, standard output and
    standard error together."""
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
    """Runs every example that runs dc, or every one that does not, as a subtest of test: by one
    shell from the project's folder, with the programs under test first on the PATH."""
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
