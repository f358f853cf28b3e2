#!/usr/bin/env python3
"""Shows that the comparison of two releases names what differs and where, and finds a
build folder inside a shipped file; the archives are made by the release's own writer."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import compare_release

REPO = Path(__file__).resolve().parents[2]
WRITER = REPO / "scripts" / "release_archive.py"


def make_release(folder, files, epoch="1700000000"):
    """Writes FILES ({name: bytes}) and packs them into both kinds of archive in FOLDER/dist."""
    source, dist = folder / "files", folder / "dist"
    source.mkdir(parents=True)
    dist.mkdir()
    for name, data in files.items():
        (source / name).write_bytes(data)
    paths = [str(source / name) for name in files]
    for archive in ("r.zip", "r.tar.gz"):
        subprocess.run([sys.executable, WRITER, dist / archive, *paths], check=True,
                       env={**os.environ, "SOURCE_DATE_EPOCH": epoch})
    return dist


class Compare(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = Path(self.temp.name)
        self.files = {"a.exe": b"MZ" + bytes(100), "README.md": b"read me\n"}

    def tearDown(self):
        self.temp.cleanup()

    def test_same_files_give_same_archives(self):
        a = make_release(self.root / "a", self.files)
        b = make_release(self.root / "b", self.files)
        self.assertEqual(compare_release.compare(a, b), [])

    def test_a_differing_member_is_named_with_its_offset(self):
        a = make_release(self.root / "a", self.files)
        b = make_release(self.root / "b", {**self.files, "a.exe": b"MZ" + bytes(3) + b"\x01" + bytes(96)})
        problems = compare_release.compare(a, b)
        for archive in ("r.zip", "r.tar.gz"):
            self.assertIn(f"{archive}: a.exe differs first at byte 5 (0x00 against 0x01; sizes 102 and 102)",
                          problems)
            # SHA256SUMS follows what it lists.
            self.assertTrue(any(p.startswith(f"{archive}: SHA256SUMS differs") for p in problems), problems)

    def test_archive_dates_and_missing_files_are_reported(self):
        a = make_release(self.root / "a", self.files)
        b = make_release(self.root / "b", self.files, epoch="1700000002")
        problems = compare_release.compare(a, b)
        self.assertTrue(any(p.startswith("r.zip differs first at byte") for p in problems), problems)
        self.assertTrue(any(p.startswith("r.tar.gz differs first at byte") for p in problems), problems)
        (b / "r.zip").unlink()
        self.assertIn("files ['r.tar.gz', 'r.zip'] against ['r.tar.gz']", compare_release.compare(a, b))

    def test_a_build_folder_inside_a_program_is_found(self):
        folder = "/tmp/zorvak-rebuild.X/src"
        for encoded in (folder.encode(), folder.encode("utf-16-le")):
            with self.subTest(encoded=encoded[:6]):
                dist = make_release(self.root / str(len(encoded)), {"a.exe": b"MZ" + bytes(10) + encoded})
                problems = compare_release.forbidden_texts(dist, [folder, "/elsewhere"])
                self.assertEqual(sorted(problems), [f"r.tar.gz: a.exe holds {folder!r} at byte 12",
                                                    f"r.zip: a.exe holds {folder!r} at byte 12"])


if __name__ == "__main__":
    unittest.main()
