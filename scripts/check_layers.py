#!/usr/bin/env python3
"""The layer check: every #include "..." under src/ goes down the layers.

The table below is the one source of the order; docs/architecture.md shows the
same table. A folder may include its own headers and those of the folders its
row names, nothing else. The table itself must have no cycle.

  check_layers.py [ROOT]            check; exit 1 and name each offending line
  check_layers.py [ROOT] --diagram  print the layers, bottom up, from the table
  check_layers.py [ROOT] --doc      check that docs/architecture.md shows the
                                    picture --diagram prints (between the
                                    marker line and the end of its code block)
"""
import os
import re
import sys

SUBSYSTEM_BASE = ["core", "ports"]

# folder -> the folders it may include (its own headers are always allowed)
RULES = {
    # the bottom: facility contracts, and the portable core
    "ports": [],
    "core": ["ports"],
    # subsystems, each on core and ports, and on the ones below it
    "catalogue": list(SUBSYSTEM_BASE),
    "netenv": list(SUBSYSTEM_BASE),
    "backend": SUBSYSTEM_BASE + ["catalogue"],
    "dial": SUBSYSTEM_BASE + ["backend", "netenv"],
    "switching": SUBSYSTEM_BASE + ["catalogue", "dial"],
    "account": SUBSYSTEM_BASE + ["backend"],
    # the main and login windows' controllers
    "windows": SUBSYSTEM_BASE + ["account", "backend", "catalogue", "dial", "netenv", "switching"],
    # the composition root
    "client": SUBSYSTEM_BASE + ["account", "backend", "catalogue", "dial", "netenv", "switching", "windows"],
    # adapters: ports and core only
    "platform/posix": list(SUBSYSTEM_BASE),
    "platform/sim": list(SUBSYSTEM_BASE),
    "platform/win32": list(SUBSYSTEM_BASE),
    # views: the controllers and forms they draw, and the Win32 adapters
    "ui/win32": SUBSYSTEM_BASE + ["account", "catalogue", "netenv", "windows", "platform/win32"],
    # the program entries
    "app": SUBSYSTEM_BASE + ["account", "backend", "catalogue", "dial", "netenv", "switching", "windows",
                             "client", "platform/posix", "platform/sim", "platform/win32", "ui/win32"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel_path):
    """The table's folder a path under src/ belongs to, or None."""
    parts = rel_path.replace(os.sep, "/").split("/")
    for n in (2, 1):
        key = "/".join(parts[:n])
        if len(parts) > n and key in RULES:
            return key
    return None


def layers():
    """The folders bottom up, in ranks; raises on a cycle in the table."""
    for name, allowed in RULES.items():
        for a in allowed:
            if a not in RULES:
                raise SystemExit(f"layer table: {name} names unknown folder {a}")
    rank = {}
    remaining = dict(RULES)
    level = 0
    while remaining:
        ready = [n for n, deps in remaining.items() if all(d in rank for d in deps)]
        if not ready:
            raise SystemExit("layer table has a cycle (in or under): " + ", ".join(sorted(remaining)))
        for n in ready:
            rank[n] = level
            del remaining[n]
        level += 1
    return rank


def diagram(rank):
    out = []
    for level in range(max(rank.values()), -1, -1):
        names = sorted(n for n, r in rank.items() if r == level)
        out.append(f"  {level:2d}  " + "   ".join(names))
        for n in names:
            below = ", ".join(RULES[n]) or "(the standard library only)"
            out.append(f"        {n} -> {below}")
    return "\n".join(["Layers, top down (a folder includes only the folders named after its arrow):"] + out)


def check(root):
    src = os.path.join(root, "src")
    problems = []
    for dirpath, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".hpp", ".cpp", ".h", ".c", ".rc")):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            here = folder_of(rel)
            if here is None:
                problems.append(f"src/{rel}: in no folder of the layer table")
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for lineno, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # a name next to the file (or below it) stays in its folder
                    if os.path.exists(os.path.join(dirpath, target)):
                        there = folder_of(os.path.relpath(os.path.join(dirpath, target), src))
                    elif os.path.exists(os.path.join(src, target)):
                        there = folder_of(target)
                    else:
                        problems.append(f"src/{rel}:{lineno}: \"{target}\" is no file under src/")
                        continue
                    if there is None or there == here or there in RULES[here]:
                        continue
                    problems.append(f"src/{rel}:{lineno}: includes \"{target}\": {here} may include only "
                                    f"{', '.join(RULES[here]) or 'the standard library'}, not {there}")
    return problems


DOC = "docs/architecture.md"
DOC_MARKER = "<!-- the layer picture: python3 scripts/check_layers.py --diagram -->"


def check_doc(root, picture):
    """The picture in the architecture page, or why it is not the table's."""
    path = os.path.join(root, DOC)
    with open(path, encoding="utf-8") as fh:
        lines = fh.read().split("\n")
    if DOC_MARKER not in lines:
        return [f"{DOC}: no line '{DOC_MARKER}' before the layer picture"]
    at = lines.index(DOC_MARKER) + 1
    if at >= len(lines) or not lines[at].startswith("```"):
        return [f"{DOC}:{at + 1}: the marker is not followed by a code block"]
    end = next((i for i in range(at + 1, len(lines)) if lines[i].startswith("```")), None)
    if end is None:
        return [f"{DOC}:{at + 1}: the layer picture's code block never ends"]
    shown = "\n".join(lines[at + 1:end])
    if shown != picture:
        return [f"{DOC}:{at + 2}: the layer picture is not the table's; replace it with the output of "
                "python3 scripts/check_layers.py --diagram"]
    return []


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    rank = layers()
    if "--diagram" in argv:
        print(diagram(rank))
        return 0
    if "--doc" in argv:
        problems = check_doc(root, diagram(rank))
        for p in problems:
            print(p)
        if problems:
            return 1
        print(f"layer check: {DOC} shows the table's layers")
        return 0
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} include(s) against the order (scripts/check_layers.py --diagram)")
        return 1
    print("layer check: every include goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
