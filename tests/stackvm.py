"""A model of the stack machine that runs the programs stackgen writes, for the tests."""

from fractions import Fraction

KEYWORDS = {"DUP", "SWP", "POP", "ADD", "SUB", "MUL", "DIV", "INV", "END"}


def parse(text):
    """Splits stackgen's output into programs, each a list of (keyword, operand) pairs.

    Checks the line format on the way: one instruction a line, NUM with one blank and a
    number in its plain decimal form, END followed by one empty line.
    """
    programs, prog = [], []
    lines = text.split("\n")
    assert lines[-1] == "", "output must end with a line feed"
    lines.pop()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("NUM "):
            operand = line[4:]
            v = int(operand)
            assert str(v) == operand, f"NUM operand not in plain form: {line!r}"
            assert -(2**31) <= v < 2**31, f"NUM operand out of 32 bits: {line!r}"
            prog.append(("NUM", v))
        else:
            assert line in KEYWORDS, f"not an instruction: {line!r}"
            prog.append((line, None))
            if line == "END":
                assert i < len(lines) and lines[i] == "", "END must be followed by an empty line"
                i += 1
                programs.append(prog)
                prog = []
    assert not prog, "output ends inside a program"
    return programs


def run(prog, x, exact):
    """Runs prog on the argument x and returns the one value it leaves.

    Numbers are unbounded; DIV is exact (rational) division if exact, else division that
    truncates toward zero. Returns the result and the deepest the stack went.
    """
    stack, deepest = [x], 1
    for op, v in prog:
        if op == "NUM":
            stack.append(v)
        elif op == "DUP":
            stack.append(stack[-1])
        elif op == "SWP":
            stack[-1], stack[-2] = stack[-2], stack[-1]
        elif op == "POP":
            stack.pop()
        elif op == "INV":
            stack[-1] = -stack[-1]
        elif op == "END":
            assert len(stack) == 1, f"END with {len(stack)} values on the stack"
            return stack[0], deepest
        else:
            b, a = stack.pop(), stack.pop()
            if op == "ADD":
                stack.append(a + b)
            elif op == "SUB":
                stack.append(a - b)
            elif op == "MUL":
                stack.append(a * b)
            else:
                assert b != 0, "division by zero"
                if exact:
                    stack.append(Fraction(a) / b)
                else:
                    q = abs(a) // abs(b)
                    stack.append(q if (a < 0) == (b < 0) else -q)
        deepest = max(deepest, len(stack))
    raise AssertionError("program without END")
