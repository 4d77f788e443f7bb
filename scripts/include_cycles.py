#!/usr/bin/env python3
"""Finds include cycles among the project's own headers and sources under src/.

Each file's quoted includes ("name.h") are resolved by file name among the
files under src/ (generated headers such as ui_*.h are not there and are
skipped); a cycle is a chain of includes that comes back to where it started.
Prints each cycle found and exits 1, or exits 0 when there is none.
"""
import pathlib
import re
import sys

Root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
Include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

Files = {p.name: p for p in Root.rglob("*") if p.suffix in (".h", ".cpp", ".in")}
Edges = {}
for Name, Path in Files.items():
    Targets = {pathlib.Path(t).name for t in Include.findall(Path.read_text(errors="replace"))}
    # A source includes its own header; that header never includes the source.
    Edges[Name] = sorted(t for t in Targets if t in Files)


def Unit(Name):
    """A header and its source are one unit: a.cpp including b.h and b.cpp
    including a.h is the cycle a <-> b."""
    return Name.rsplit(".", 1)[0]


Units = {}
for Name, Targets in Edges.items():
    Units.setdefault(Unit(Name), set()).update(Unit(t) for t in Targets if Unit(t) != Unit(Name))

Cycles = []
State = {}  # 1 on the path, 2 done
Path = []


def Visit(U):
    State[U] = 1
    Path.append(U)
    for V in sorted(Units.get(U, ())):
        if State.get(V) == 1:
            Cycles.append(Path[Path.index(V):] + [V])
        elif V not in State:
            Visit(V)
    Path.pop()
    State[U] = 2


for U in sorted(Units):
    if U not in State:
        Visit(U)
for Cycle in Cycles:
    print("include cycle: " + " -> ".join(Cycle))
sys.exit(1 if Cycles else 0)
