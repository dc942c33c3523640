#!/usr/bin/env python3
"""Class check: a class of 40 generated rule files against a reference, each line the same as
the check of that file alone, in a bounded time, a looping file no dearer than 3 right ones.
The files are made from the rule file REFERENCE; with PROGRAM, the same automaton built on the
trace driver, they are checked against that program instead.

    class_check_test.py 2SA REFERENCE [UP_TO [PROGRAM]]
"""

import os
import resource
import subprocess
import sys
import tempfile
import time

two_sa, reference = sys.argv[1], sys.argv[2]
up_to = sys.argv[3] if len(sys.argv) > 3 else "8"
source = open(reference, encoding="utf-8").read()
checked_against = sys.argv[4] if len(sys.argv) > 4 else reference
count_b = "IP b, SP not Bottom_of_stack          -> IP right, SP left, go count_b_1"
assert count_b in source

# Each kind of file: how it is made from the reference, and how many of the class are so.
kinds = {
    "right": (lambda i: source + "\n# student %d\n" % i, 8),
    "accepts_fewer_c": (lambda i: source.replace(
        "IP End_input, SP Top_counter          -> OK", "IP End_input -> OK"), 5),
    "counts_no_b": (lambda i: source.replace(count_b, "IP b, SP not Bottom_of_stack -> IP right, go count_b_1"), 5),
    "rejects_all": (lambda i: source.replace("IP End_input, SP Top_counter          -> OK",
                                             'IP End_input, SP Top_counter -> output "no", KO'), 4),
    "problems": (lambda i: source.replace("state count_c_1", "state count_c_1\n  IP q -> OK"), 4),
    "other_symbols": (lambda i: "automaton other\nsymbols x y\nset xs = x y\nalphabet xs\n"
                                "state s\n  always -> OK\n", 3),
    # Back and forth between two states on a b: a configuration comes round again.
    "loops": (lambda i: source.replace(count_b, "IP b, SP not Bottom_of_stack -> IP left, go back_1")
              + "\nstate back_1\n  always -> IP right, go count_b_1\n", 4),
    # A counter pushed for every b without moving: the stack fills, an error in the run.
    "crashes": (lambda i: source.replace(count_b, "IP b, SP not Bottom_of_stack -> push Counter, go count_b_1"), 4),
    "unreadable": (None, 3),
}
assert sum(n for _, n in kinds.values()) == 40

folder = tempfile.mkdtemp(prefix="class_check_")
names = []
for kind, (make, n) in kinds.items():
    for i in range(n):
        name = "%s_%d.2sa" % (kind, i)
        names.append((name, kind))
        if make is not None:
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(make(i))
# The list names the files from its own folder.
with open(os.path.join(folder, "class.txt"), "w", encoding="utf-8") as f:
    f.write("# the class\n" + "".join(n + "\n" for n, _ in names))

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


start = time.monotonic()
got = subprocess.run([two_sa, "--against", checked_against, "--up-to", up_to, "--batch",
                      os.path.join(folder, "class.txt")], capture_output=True, text=True)
took = time.monotonic() - start
lines = got.stdout.splitlines()
check(got.returncode == 1, "status %d" % got.returncode)
check(len(lines) == 41, "%d lines:\n%s" % (len(lines), got.stdout))
check(lines[-1] == "40 files: 8 agree, 22 disagree, 4 have problems, 3 cannot be read, "
      "3 read other symbols", "summary: " + lines[-1])
check(took <= 30, "the class took %.1f s" % took)

# Each line is what the check of that file alone says, or its refusal.
alone_status = {"problems": 65, "unreadable": 66,
                "other_symbols": 64 if checked_against == reference else 65}
for (name, kind), line in zip(names, lines):
    path = os.path.join(folder, name)
    check(line.startswith(path + ": "), "line of %s: %s" % (name, line))
    alone = subprocess.run([two_sa, path, "--against", checked_against, "--up-to", up_to,
                            "--brief"],
                           capture_output=True, text=True)
    if kind in alone_status:
        check(alone.returncode == alone_status[kind], "%s alone: %d" % (name, alone.returncode))
        continue
    check(alone.stdout == line + "\n", "%s alone:\n  %s\n  %s" % (name, alone.stdout, line))
    check((": agrees on" in line) == (kind == "right"), "verdict of %s: %s" % (name, line))


def cost(name):
    """The processor time of a class check of the one file."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([two_sa, "--against", checked_against, "--up-to", up_to,
                    os.path.join(folder, name)], capture_output=True, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


right = min(cost("right_0.2sa") for _ in range(3))
loops = min(cost("loops_0.2sa") for _ in range(3))
check(loops <= 3 * max(right, 0.01), "a looping file %.3f s, a right one %.3f s" % (loops, right))
print("class of 40 up to length %s against %s: %.2f s; one right file %.3f s, one looping "
      "%.3f s of processor time" % (up_to, os.path.basename(checked_against), took, right, loops))

if failures:
    print("\n".join(failures))
    sys.exit(1)
