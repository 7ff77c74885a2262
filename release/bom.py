"""Writes the bill of materials of the release, BUILD/bom/RELEASE.cdx.json: a CycloneDX 1.6 JSON
document, made with OWASP's CycloneDX library (Debian 13's python3-cyclonedx-lib), of the facts
that notice.py found, BUILD/bom-data.json, and of the programs as the release holds them, stripped
into BUILD/bom/. It reads nothing else, so that it runs in another root than the build's: a
release built on Debian 12, which has no such library, has it written in the Debian 13 root.
Before the document it writes BUILD/bom/written-with: the Debian packages whose files it loaded,
the interpreter's and those of its modules, each as NAME:ARCHITECTURE (= VERSION), by name, on
which the document's bytes depend; buildinfo.cmake records them.

    python3 release/bom.py BUILD

The document is the same bytes for any builder: every bom-ref is its own, the serial number is
derived from the rest of the document, and it carries no time. It says:
  metadata.component  the release, PROJECT VERSION, with the project's licence;
  components          each program (application) with its SHA-256 and the project's licence, and
                      each Debian package whose files gave them code (library): name, version,
                      licence, and package URL, whose qualifiers give its architecture, the
                      Debian that built the programs, and its source package as upstream, where
                      scanners read it (SOURCE, or SOURCE@VERSION where the version is not the
                      package's); within a package, its files under another licence (file), whose
                      description gives that licence's terms in words;
  dependencies        the release on the programs, each program on the packages that it holds.
Each licence is an SPDX expression, checked by license_expression's SPDX licensing, and the
document by the library's strict validator, before it is written."""

import hashlib
import json
import os
import subprocess
import sys
import uuid

from cyclonedx.builder.this import this_component
from cyclonedx.model import HashAlgorithm, HashType, Property
from cyclonedx.model.bom import Bom
from cyclonedx.model.component import Component, ComponentType
from cyclonedx.model.license import LicenseExpression
from cyclonedx.output.json import JsonV1Dot6
from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator
from license_expression import get_spdx_licensing
from packageurl import PackageURL

HERE = os.path.dirname(os.path.realpath(__file__))


def fail(message):
    sys.exit(f"bom.py: {message}")


def purl(package, debian):
    """The package URL of a Debian package, as bom-data.json gives its fields."""
    upstream = package["source"]
    if package["source_version"] != package["version"]:
        upstream += f"@{package['source_version']}"
    return PackageURL(type="deb", namespace="debian", name=package["name"],
                      version=package["version"],
                      qualifiers={"arch": package["architecture"], "distro": f"debian-{debian}",
                                  "upstream": upstream})


def licences(expression, what):
    """The licences of a component, the SPDX expression; an invalid one stops it, as the strict
    validator takes any string."""
    errors = get_spdx_licensing().validate(expression).errors
    if errors:
        fail(f"the licence of {what}, {expression!r}, is not a valid SPDX expression: "
             f"{'; '.join(errors)}")
    return [LicenseExpression(expression)]


def sha256(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError as e:
        fail(f"{path}, the stripped program, cannot be read ({e.strerror}): the build writes it")


def document(data, folder):
    """The Bom of the release: data is bom-data.json's; folder holds the stripped programs."""
    project, version, _ = data["release"]
    release = Component(type=ComponentType.APPLICATION, name=project, version=version,
                        bom_ref=f"{project}@{version}",
                        licenses=licences(data["licence"], project))
    bom = Bom()
    bom.metadata.component = release
    bom.metadata.timestamp = None
    bom.metadata.tools.components.add(this_component())
    packages = {}
    for key, package in data["packages"].items():
        url = purl(package, data["debian"])
        files = [Component(type=ComponentType.FILE, name=name, bom_ref=f"{url}#{name}",
                           description=f"built from {file['source']} of the source package "
                           f"{package['source']}, {file['terms']}",
                           licenses=licences(file["licence"], name))
                 for name, file in package["files"].items()]
        properties = []
        if package["built_using"]:
            properties.append(Property(name="debian:built-using", value=package["built_using"]))
        packages[key] = Component(type=ComponentType.LIBRARY, name=package["name"],
                                  version=package["version"], bom_ref=url.to_string(), purl=url,
                                  licenses=licences(package["licence"], package["name"]),
                                  components=files, properties=properties)
        bom.components.add(packages[key])
    programs = []
    for program, held in data["programs"].items():
        component = Component(type=ComponentType.APPLICATION, name=program, version=version,
                              bom_ref=f"{project}@{version}/{program}",
                              licenses=licences(data["licence"], program),
                              hashes=[HashType(alg=HashAlgorithm.SHA_256,
                                               content=sha256(os.path.join(folder, program)))])
        bom.components.add(component)
        bom.register_dependency(component, [packages[key] for key in held])
        programs.append(component)
    bom.register_dependency(release, programs)
    return bom


def written_with():
    """The lines NAME:ARCHITECTURE (= VERSION) of the Debian packages of the interpreter and the
    loaded modules, but bom.py's own, by name."""
    paths = {sys.executable, os.path.realpath(sys.executable)}
    for module in list(sys.modules.values()):
        path = getattr(module, "__file__", None)
        if path and not os.path.realpath(path).startswith(HERE + os.sep):
            paths |= {os.path.abspath(path), os.path.realpath(path)}
    found = subprocess.run(["dpkg-query", "--search", *sorted(paths)], capture_output=True,
                           text=True, env=dict(os.environ, LC_ALL="C"))
    # Each line is PACKAGE[, PACKAGE...]: PATH, or a diversion's, which names no owner.
    owned = dict(line.rsplit(": ", 1)[::-1] for line in found.stdout.splitlines()
                 if not line.startswith("diversion "))
    missing = sorted(paths - set(owned))
    if missing:
        fail(f"dpkg knows no package of {missing[0]}, which bom.py loaded, so it cannot say what "
             "wrote the document: run it with Debian's python3 and its packages alone")
    names = sorted({name for owners in owned.values() for name in owners.split(", ")})
    shown = subprocess.run(["dpkg-query", "--show",
                            "--showformat=${Package}:${Architecture} (= ${Version})\n", *names],
                           capture_output=True, text=True, check=True,
                           env=dict(os.environ, LC_ALL="C"))
    return sorted(set(shown.stdout.splitlines()))


def text_of(bom):
    return JsonV1Dot6(bom).output_as_string(indent=2) + "\n"


def main(build):
    try:
        with open(os.path.join(build, "bom-data.json")) as f:
            data = json.load(f)
    except OSError as e:
        fail(f"{build}/bom-data.json cannot be read ({e.strerror}): notice.py writes it, in the "
             "build of static programs")
    folder = os.path.join(build, "bom")
    bom = document(data, folder)
    # The serial number is the UUID of the document as it is with none.
    bom.serial_number = uuid.UUID(int=0)
    bom.serial_number = uuid.uuid5(uuid.NAMESPACE_URL, text_of(bom))
    text = text_of(bom)
    error = JsonStrictValidator(SchemaVersion.V1_6).validate_str(text)
    if error:
        fail(f"the library's strict validator finds the document invalid: {error}")
    # Written first, so that a document is never there without it.
    with open(os.path.join(folder, "written-with"), "w") as f:
        f.write("".join(f"{line}\n" for line in written_with()))
    path = os.path.join(folder, f"{data['release'][2]}.cdx.json")
    with open(path, "w") as f:
        f.write(text)
    print(f"bom.py: wrote {path}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1].strip())
    main(sys.argv[1])
