#!/usr/bin/env python3
"""Compares two release folders byte for byte, archive members included.

    compare_release.py DIR_A DIR_B [--forbid TEXT]...

Where they differ, names the first differing file (and, inside an archive, member) and
the byte offset. Every member of every archive is also searched for each TEXT (given as
UTF-8 and as UTF-16), such as the folders the two builds ran in. Exits with 1 on any
finding.
"""

import argparse
import io
import sys
import tarfile
import zipfile
from pathlib import Path


def first_difference(a, b):
    """Offset of the first differing byte, or None when a == b."""
    if a == b:
        return None
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe(a, b, at):
    def byte(data):
        return f"{data[at]:#04x}" if at < len(data) else "end of file"
    return f"first at byte {at} ({byte(a)} against {byte(b)}; sizes {len(a)} and {len(b)})"


def archive_members(name, data):
    """{member name: bytes} in stored order, or None for a file that is not an archive."""
    if name.endswith(".zip"):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return {info.filename: archive.read(info) for info in archive.infolist()}
    if name.endswith(".tar.gz"):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
            return {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}
    return None


def compare_members(name, a, b, problems):
    members_a, members_b = archive_members(name, a), archive_members(name, b)
    if members_a is None:
        return
    if list(members_a) != list(members_b):
        problems.append(f"{name}: members {list(members_a)} against {list(members_b)}")
    for member in members_a:
        if member in members_b:
            at = first_difference(members_a[member], members_b[member])
            if at is not None:
                problems.append(f"{name}: {member} differs {describe(members_a[member], members_b[member], at)}")


def compare(dir_a, dir_b):
    problems = []
    names_a = sorted(p.name for p in dir_a.iterdir())
    names_b = sorted(p.name for p in dir_b.iterdir())
    if names_a != names_b:
        problems.append(f"files {names_a} against {names_b}")
    if not names_a:
        problems.append(f"{dir_a} is empty")
    for name in names_a:
        if name not in names_b:
            continue
        a, b = (dir_a / name).read_bytes(), (dir_b / name).read_bytes()
        at = first_difference(a, b)
        if at is not None:
            problems.append(f"{name} differs {describe(a, b, at)}")
            compare_members(name, a, b, problems)
    return problems


def forbidden_texts(directory, texts):
    problems = []
    for path in sorted(directory.iterdir()):
        members = archive_members(path.name, path.read_bytes()) or {}
        for member, data in members.items():
            for text in texts:
                for encoded in (text.encode(), text.encode("utf-16-le")):
                    at = data.find(encoded)
                    if at >= 0:
                        problems.append(f"{path.name}: {member} holds {text!r} at byte {at}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir_a", type=Path)
    parser.add_argument("dir_b", type=Path)
    parser.add_argument("--forbid", action="append", default=[], help="text no shipped file may hold")
    args = parser.parse_args()
    problems = compare(args.dir_a, args.dir_b)
    for directory in (args.dir_a, args.dir_b):
        problems += forbidden_texts(directory, args.forbid)
    for problem in problems:
        print(f"not reproducible: {problem}")
    if problems:
        return 1
    print(f"reproducible: {', '.join(sorted(p.name for p in args.dir_a.iterdir()))} are the same bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
