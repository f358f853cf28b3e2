#!/usr/bin/env python3
"""Writes a machine description that grows in one direction: machines/clean.json (Windows XP)
with N more entries of one kind.

  lsass      N lsass.exe processes: one genuine (parent winlogon.exe), the others counterfeits
             started by services.exe, by another lsass.exe or by a process that has exited
  processes  N processes of other names, two threads each, listed before services.exe with
             the worm's module (so every read of its probe looks its process up among them)
  threads    N more threads in services.exe, every eighth started in the worm's module
  modules    N more modules in services.exe, the worm's module among them
  worm-modules  N modules in services.exe that bear the worm's name: each is probed

Usage: generate.py KIND N [CLEAN_JSON] > machine.json
"""
import json
import os
import sys

SERVICES = 652
WINLOGON = 608
WORM_BASE = 0x10000000
WORM_SIZE = 0x0000B000


def thread(tid, index, start):
    # One block page and one stack each, laid out so that no two threads share either.
    return {"tid": tid, "teb": "0x%08X" % (0x7FF00000 - 0x1000 * index),
            "stackBase": "0x%08X" % (0x01000000 + 0x10000 * index), "start": "0x%08X" % start}


def add_lsass(machine, n):
    processes = machine["processes"]
    processes[:] = [p for p in processes if p["exe"] != "lsass.exe"]
    first = 20000
    for i in range(n):
        pid = first + 4 * i
        if i == 0:
            parent = WINLOGON
        elif i % 3 == 1:
            parent = SERVICES
        elif i % 3 == 2:
            parent = first  # the genuine one
        else:
            parent = 9  # no such process
        processes.append({"pid": pid, "ppid": parent, "exe": "lsass.exe",
                          "threads": [thread(pid + 1, i, 0x01001476)]})


def add_processes(machine, n):
    add_worm_module(machine)
    for i in range(n):
        pid = 100000 + 4 * i
        machine["processes"].insert(i, {"pid": pid, "ppid": 4, "exe": "worker%d.exe" % i, "threads": [
            thread(pid + 1, 0, 0x01001476), thread(pid + 2, 1, 0x01001476)]})


def services(machine):
    # the one in clean.json
    return next(p for p in machine["processes"] if p["pid"] == SERVICES)


def add_worm_module(machine):
    services(machine).setdefault("modules", []).append(
        {"name": "kernel32.dll.aslr", "base": "0x%08X" % WORM_BASE, "size": "0x%08X" % WORM_SIZE})


def add_threads(machine, n):
    add_worm_module(machine)
    process = services(machine)
    used = len(process.get("threads", []))
    for i in range(n):
        start = WORM_BASE + 0x1A40 if i % 8 == 0 else 0x7C8106F9
        process.setdefault("threads", []).append(thread(200000 + 4 * i, used + i + 16, start))


def add_modules(machine, n):
    modules = services(machine).setdefault("modules", [])
    for i in range(n):
        if i == n // 2:
            modules.append({"name": "kernel32.dll.aslr", "base": "0x%08X" % WORM_BASE,
                            "size": "0x%08X" % WORM_SIZE})
        else:
            modules.append({"name": "extra%d.dll" % i, "base": "0x%08X" % (0x20000000 + 0x10000 * i),
                            "size": "0x00008000"})


def add_worm_modules(machine, n):
    modules = services(machine).setdefault("modules", [])
    for i in range(n):
        modules.append({"name": "kernel32.dll.w%d" % i, "base": "0x%08X" % (0x20000000 + 0x10000 * i),
                        "size": "0x00008000"})


KINDS = {"lsass": add_lsass, "processes": add_processes, "threads": add_threads, "modules": add_modules,
         "worm-modules": add_worm_modules}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    here = os.path.dirname(os.path.abspath(__file__))
    clean = sys.argv[3] if len(sys.argv) == 4 else os.path.join(here, "..", "..", "machines", "clean.json")
    with open(clean) as source:
        machine = json.load(source)
    machine["description"] = "clean.json with %s more %s" % (sys.argv[2], sys.argv[1])
    KINDS[sys.argv[1]](machine, int(sys.argv[2]))
    json.dump(machine, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
