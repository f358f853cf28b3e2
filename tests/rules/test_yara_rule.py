#!/usr/bin/env python3
"""Debian's yara with rules/zorvak_driver.yar against zorvak-scan --explain, file by file.

Every file on which the two disagree must be of a kind that the rule's comment documents;
any other difference is a fault of the rule (or of the engine)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

KEY = "LegalCopyright\0".encode("utf-16-le")


def copyright_values(data):
    """Every LegalCopyright value of the file's version resource: the UTF-16 text after each
    key, past the padding, up to a zero unit."""
    values = []
    at = data.find(KEY)
    while at >= 0:
        start = at + len(KEY)
        while start + 1 < len(data) and data[start:start + 2] == b"\0\0":
            start += 2
        end = start
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        values.append(data[start:end].decode("utf-16-le", "replace"))
        at = data.find(KEY, at + 1)
    return values


def kind_of_difference(path):
    """The documented kind a difference on this file belongs to, or None."""
    owners = {"Microsoft" in value for value in copyright_values(path.read_bytes())}
    if owners == {True, False}:
        return "first-translation"
    return None


def main():
    parser = argparse.ArgumentParser()
    for option in ("--scanner", "--corpus-maker", "--rule", "--signed-driver", "--kept-corpus"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if shutil.which("yara") is None:
        print("yara is not installed (scripts/setup.sh)", file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory() as work:
        corpus = Path(work)
        subprocess.run([args.corpus_maker, str(corpus)], check=True)
        shutil.copy(args.signed_driver, corpus / "signed_fixture.sys")
        for kept in Path(args.kept_corpus).iterdir():
            shutil.copy(kept, corpus / kept.name)
        files = sorted(p for p in corpus.iterdir() if p.is_file())

        explained = subprocess.run([args.scanner, "--explain", *map(str, files)], capture_output=True,
                                   text=True, env={**os.environ, "SystemRoot": work})
        if explained.returncode not in (0, 1):
            print(explained.stderr, file=sys.stderr)
            return 1
        engine = {Path(line.split("\t", 2)[2]).name for line in explained.stdout.splitlines()
                  if line.startswith("infected\t")}
        scanned = subprocess.run(["yara", "-r", args.rule, str(corpus)], capture_output=True, text=True)
        if scanned.returncode != 0:
            print(scanned.stderr, file=sys.stderr)
            return 1
        rule = {Path(line.split(" ", 1)[1]).name for line in scanned.stdout.splitlines() if line.strip()}

        failures = 0
        for name in sorted(engine ^ rule):
            side = "engine only" if name in engine else "yara only"
            kind = kind_of_difference(corpus / name)
            print(f"{'ok  ' if kind else 'FAIL'} {name}: {side}, {kind or 'not a documented kind'}")
            failures += kind is None
        print(f"{len(files)} files, {len(engine)} infected by the engine, {len(rule)} by the rule, "
              f"{len(engine ^ rule)} differences")
        if "signed_fixture.sys" not in engine & rule:
            print("FAIL the signed fixture must be found by both")
            failures += 1
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
