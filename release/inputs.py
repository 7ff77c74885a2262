"""The readers of what the notice is made from, shared by notice.py and the checks: the linker's
map of a program, the fields of a control file, the files of Debian package files, dpkg's
knowledge of the installed packages and apt's of those it offers. Every tool's output is read in
the C locale."""

import io
import os
import re
import subprocess
import tarfile

# The environment of every tool run here: its output in the C locale, untranslated.
ENV = dict(os.environ, LC_ALL="C")
# A member taken, on a line of its own in the map: ARCHIVE(MEMBER). On some processors, i386 among
# them, the linker notes there too each local IFUNC function that it resolves, as "Local IFUNC
# function `NAME' in ARCHIVE(MEMBER)": not a member taken.
MEMBER = r"^(?!Local IFUNC function )([^\s()][^\n()]*\.a)\(([^()\s]+)\)"
MEMORY_MAP = "\nLinker script and memory map\n"
MEMBERS_TITLE = "Archive member included to satisfy reference by file (symbol)\n\n"


def link_map(path):
    """(the files that GNU ld loaded, in order, and {library: the members taken of it}), as its map
    at path records them, each path as the linker was given it. The map opens with the members
    taken, under a title and an empty line, up to the next empty line; the files loaded come in
    the memory map, its last part, each on a line "LOAD FILE". ValueError where the file is no
    such map."""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    head, found, memory_map = text.partition(MEMORY_MAP)
    if not found:
        raise ValueError(f"{path} is not a map of GNU ld's: it has no memory map")
    members = head[len(MEMBERS_TITLE):].split("\n\n", 1)[0] \
        if head.startswith(MEMBERS_TITLE) else ""
    taken = {}
    for library, member in re.findall(MEMBER, members, re.M):
        taken.setdefault(library, []).append(member)
    loaded = [f for f in re.findall(r"^LOAD (.*)$", memory_map, re.M) if f != "linker stubs"]
    return loaded, taken


def control_fields(text):
    """The fields of a control file's paragraph, each continuation line joined to its field's
    value by a line feed."""
    result = {}
    for line in text.splitlines():
        if line.startswith(" "):
            result[name] += "\n" + line
        elif line:
            name, value = line.split(":", 1)
            result[name] = value.strip()
    return result


def source_of(package, version, source_field):
    """(source, source version) as a package's Source field gives them, the package's own name
    and version where the field is empty or names no version."""
    source = re.fullmatch(r"(\S+)(?: \((\S+)\))?", source_field or package)
    return source[1], source[2] or version


def unpacked(debs):
    """{path at which its package installs it: the package's fields} of every file of the package
    files of the folder debs. The fields are Package (with its architecture where it is Multi-Arch:
    same, as dpkg -S names such a package installed), Version, Source, Source-Version, Built-Using,
    Architecture and File, the package file's name."""
    index = {}
    for name in sorted(os.listdir(debs)):
        if not name.endswith(".deb"):
            continue
        deb = os.path.join(debs, name)
        control = control_fields(subprocess.run(["dpkg-deb", "--field", deb], env=ENV,
                                                capture_output=True, text=True,
                                                check=True).stdout)
        package = control["Package"]
        if control.get("Multi-Arch") == "same":
            package += f":{control['Architecture']}"
        source, version = source_of(control["Package"], control["Version"], control.get("Source"))
        fields = {"Package": package, "Version": control["Version"], "Source": source,
                  "Source-Version": version, "Built-Using": control.get("Built-Using", ""),
                  "Architecture": control["Architecture"], "File": name}
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for member in t:
                if member.isfile():
                    index[os.path.normpath("/" + member.name)] = fields
    return index


def owners(paths):
    """{path: the first package that dpkg says holds it} of those of paths that dpkg knows."""
    if not paths:
        return {}
    out = subprocess.run(["dpkg-query", "--search", *paths], env=ENV, capture_output=True,
                         text=True).stdout
    # A diverted file adds lines of its own; the owners' line is "PACKAGE[, PACKAGE...]: PATH",
    # several where packages of more than one architecture share a file.
    found = {}
    for line in out.splitlines():
        names, _, path = line.partition(": ")
        if path in paths and re.fullmatch(r"[^\s,]+(, [^\s,]+)*", names):
            found.setdefault(path, names.split(", ")[0])
    return found


def installed(package):
    """The fields of an installed package, as unpacked gives them but File; None where dpkg does
    not know it."""
    p = subprocess.run(["dpkg-query", "--show", "--showformat=${Version}\t${source:Package}\t"
                        "${source:Version}\t${Built-Using}\t${Architecture}\n", package],
                       env=ENV, capture_output=True, text=True)
    if p.returncode != 0 or p.stdout.count("\n") != 1:
        return None
    names = ["Version", "Source", "Source-Version", "Built-Using", "Architecture"]
    return {"Package": package, **dict(zip(names, p.stdout.rstrip("\n").split("\t")))}


def apt_policy(package):
    """(the version of the package that apt offers, {version: the suites of Debian's archive that
    offer it, as apt's lists name them, such as bookworm-security}), as apt-cache policy tells
    them; (None, {}) where apt knows no such package."""
    out = subprocess.run(["apt-cache", "policy", package], env=ENV, capture_output=True,
                         text=True).stdout
    candidate = re.search(r"^  Candidate: (\S+)$", out, re.M)
    versions, version = {}, None
    for line in out.splitlines():
        entry = re.fullmatch(r"\s*(?:\*\*\*)?\s+(\S+) -?\d+", line)
        if entry:
            version = versions.setdefault(entry[1], [])
            continue
        archive = re.fullmatch(r"\s+-?\d+ \S+ ([^\s/]+)(?:/\S+)? \S+ Packages", line)
        if version is not None and archive and archive[1] not in version:
            version.append(archive[1])
    return candidate and candidate[1], versions
