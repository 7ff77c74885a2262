"""classes.py TEST_FILE...: prints, for each class at the top of each file, its test name and
its name, as NAME;CLASS lines: FILE for the class File of test_FILE.py, and FILE/PART for its
class Part. Every class there counts, whatever it derives from, so that none is left out of the
tests because of the way it is written; a file without a class is an error."""

import ast
import os
import sys

for path in sys.argv[1:]:
    file = os.path.basename(path)[len("test_"):-len(".py")]
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    classes = [node.name for node in tree.body if isinstance(node, ast.ClassDef)]
    if not classes:
        sys.exit(f"{path}: no test class, so no test of it would run")
    for name in classes:
        part = name.lower()
        print(f"{file if part == file else file + '/' + part};{name}")
