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


class Writer(unittest.TestCase):
    def test_a_folder_is_stored_under_its_paths_and_summed(self):
        with tempfile.TemporaryDirectory() as temp:
            root = Path(temp)
            (root / "docs" / "deep").mkdir(parents=True)
            (root / "docs" / "report.md").write_text("report\n")
            (root / "docs" / "deep" / "x.json").write_text("{}\n")
            (root / "README.md").write_text("read me\n")
            for archive in ("r.zip", "r.tar.gz"):
                with self.subTest(archive=archive):
                    subprocess.run([sys.executable, WRITER, root / archive, root / "README.md", root / "docs"],
                                   check=True, env={**os.environ, "SOURCE_DATE_EPOCH": "1700000000"})
                    members = compare_release.archive_members(archive, (root / archive).read_bytes())
                    self.assertEqual(["README.md", "SHA256SUMS", "docs/deep/x.json", "docs/report.md"], list(members))
                    out = root / ("out-" + archive)
                    out.mkdir()
                    for name, data in members.items():
                        (out / name).parent.mkdir(parents=True, exist_ok=True)
                        (out / name).write_bytes(data)
                    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
                    self.assertEqual(0, check.returncode, check.stdout + check.stderr)
                    self.assertIn("docs/report.md: OK", check.stdout)
            (root / "docs" / "link.md").symlink_to(root / "README.md")
            refused = subprocess.run([sys.executable, WRITER, root / "s.zip", root / "docs"], capture_output=True,
                                     text=True, env={**os.environ, "SOURCE_DATE_EPOCH": "1700000000"})
            self.assertNotEqual(0, refused.returncode)
            self.assertIn("link.md is not a regular file", refused.stderr)


if __name__ == "__main__":
    unittest.main()
