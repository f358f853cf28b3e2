#!/usr/bin/env python3
"""zorvak-scan over a disk whose names, links and neighbours are hostile: it acts inside the tree only."""
import ctypes
import hashlib
import json
import os
import stat
import subprocess
import sys
import threading
import unittest
from pathlib import Path

import test_scanner as base  # takes the scanner and the signed fixture from the command line

run = base.run

RENAME_EXCHANGE = 2
_libc = ctypes.CDLL(None, use_errno=True)


def exchange(a, b):
    """Swaps two names atomically, as a process beside the scanner would."""
    return _libc.renameat2(-100, os.fsencode(a), -100, os.fsencode(b), RENAME_EXCHANGE) == 0


def run_raw(*args):
    """The scanner with its output as bytes: a name that is not UTF-8 goes out as it is."""
    return subprocess.run([str(base.SCANNER), *map(str, args)], capture_output=True,
                          env=base.env_without_system_root(), timeout=120)


def snapshot(top):
    """Every entry under top: kind and, for files, a digest of the bytes."""
    state = {}
    for path in sorted(Path(top).rglob("*")):
        info = path.lstat()
        if stat.S_ISREG(info.st_mode):
            state[str(path.relative_to(top))] = hashlib.sha256(path.read_bytes()).hexdigest()
        else:
            state[str(path.relative_to(top))] = stat.S_IFMT(info.st_mode)
    return state


class HostileTree(base.TreeTest):
    def setUp(self):
        super().setUp()
        self.signed = base.SignedDriver.get().read_bytes()
        self.outside = Path(self.tmp.name) / "out"
        self.outside.mkdir()
        self.clean = b"MZ" + bytes(5000)

    def plant(self, name, content=None, directory=None):
        path = (directory or self.drivers) / name
        path.write_bytes(self.signed if content is None else content)
        return path


class NamesTest(HostileTree):
    def test_a_backslash_is_part_of_a_name_never_a_separator(self):
        cases = [
            # label, names planted in the drivers directory (True: the positive), outside files
            ("positive with a backslash", {"rtl\\8139.sys": True}, False),
            ("name climbing out of the tree", {"..\\..\\..\\out\\victim.sys": True}, True),
            ("its quarantine name taken", {"..\\..\\..\\out\\victim.sys": True,
                                           "..\\..\\..\\out\\victim.sys.qelbackup": False}, True),
            ("beside a subdirectory of the same spelling", {"sub\\x.sys": True}, False),
        ]
        for label, names, plant_outside in cases:
            with self.subTest(label):
                self.fresh_tree()
                if plant_outside:
                    self.plant("victim.sys", directory=self.outside)
                    self.plant("victim.sys.qelbackup", content=b"earlier", directory=self.outside)
                (self.drivers / "sub").mkdir()
                self.plant("x.sys", content=self.clean, directory=self.drivers / "sub")
                for name, positive in names.items():
                    self.plant(name, None if positive else self.clean)
                outside_before = snapshot(self.outside)
                sub_before = snapshot(self.drivers / "sub")

                report_path = Path(self.tmp.name) / "report.json"
                result = run("--root", self.root, "--report", report_path)
                self.assertEqual(1, result.returncode, result.stderr)
                report = base.checked_report(report_path.read_text(encoding="utf-8"))
                positives = [n for n, p in names.items() if p]
                findings = [f for f in report["findings"] if f["kind"] == "driver-file"]
                self.assertEqual(len(positives), len(findings))
                for finding in findings:
                    self.assertEqual(len(self.signed), finding["size"])
                    self.assertEqual(hashlib.sha256(self.signed).hexdigest(), finding["sha256"])
                for name in positives:
                    self.assertFalse((self.drivers / name).exists(), name)
                    taken = (name + ".qelbackup") in names
                    kept = (self.drivers / (name + ".qelbackup")).read_bytes()
                    self.assertEqual(self.clean if taken else self.signed, kept)
                self.assertEqual(outside_before, snapshot(self.outside))
                self.assertEqual(sub_before, snapshot(self.drivers / "sub"))

    def test_directories_one_case_apart_are_refused_not_guessed(self):
        cases = [
            ("Drivers beside drivers", ["system32/Drivers"]),
            ("System32 beside system32", ["System32/drivers"]),
        ]
        for label, extra in cases:
            with self.subTest(label):
                self.fresh_tree()
                self.plant("p.sys")
                for directory in extra:
                    (self.root / directory).mkdir(parents=True)
                before = snapshot(self.root)
                for mode in ([], ["--detect-only"], ["--list-quarantine"]):
                    result = run("--root", self.root, *mode)
                    self.assertEqual(2, result.returncode, (mode, result.stdout))
                    self.assertIn("several names", result.stderr)
                    self.assertNotIn(base.ALL_CLEAR.strip(), result.stdout)
                self.assertEqual(before, snapshot(self.root))

    def test_a_link_in_the_tree_is_not_followed(self):
        self.plant("v.sys", directory=self.outside)
        cases = [
            ("drivers directory a link", lambda: (self.drivers.rmdir(), self.drivers.symlink_to(self.outside))),
            ("driver a link", lambda: (self.drivers / "v.sys").symlink_to(self.outside / "v.sys")),
        ]
        for label, make in cases:
            with self.subTest(label):
                if self.drivers.is_symlink():
                    self.drivers.unlink()
                    self.drivers.mkdir()
                for entry in self.drivers.iterdir():
                    entry.unlink()
                make()
                before = snapshot(self.outside)
                result = run("--root", self.root)
                self.assertNotEqual(0, result.returncode)
                self.assertEqual(before, snapshot(self.outside))

    def test_a_name_too_long_for_its_quarantine_name_is_still_deleted(self):
        for length in (250, 255):
            with self.subTest(length=length):
                for entry in self.drivers.iterdir():
                    entry.unlink()
                name = "r" * (length - 4) + ".sys"
                self.plant(name)
                result = run("--root", self.root, "--json")
                self.assertEqual(1, result.returncode, result.stderr)
                [finding] = json.loads(result.stdout)["findings"]
                self.assertEqual(("removed", None), (finding["outcome"], finding["quarantinePath"]))
                self.assertEqual([], list(self.drivers.iterdir()), "nothing left under a holding name")

    def test_restore_takes_only_regular_files_of_the_drivers_directory(self):
        self.plant("v.sys.qelbackup", directory=self.outside)
        (self.drivers / "l.sys.qelbackup").symlink_to(self.outside / "v.sys.qelbackup")
        (self.drivers / "d.sys.qelbackup").mkdir()
        os.mkfifo(self.drivers / "f.sys.qelbackup")
        before = snapshot(self.root), snapshot(self.outside)
        self.assertEqual(3, run("--root", self.root, "--restore-all").returncode)
        for name in ("l.sys.qelbackup", "f.sys.qelbackup", self.outside / "v.sys.qelbackup"):
            with self.subTest(name=str(name)):
                self.assertNotEqual(0, run("--root", self.root, "--restore", name).returncode)
        self.assertEqual(before, (snapshot(self.root), snapshot(self.outside)))


class ForgedOutputTest(HostileTree):
    # name on disk (bytes), as line output shows it
    NAMES = [
        (b"a\ninfected\t-\tpasswd.sys", "a\\x0ainfected\\x09-\\x09passwd.sys"),
        (b"cr\rclean.sys", "cr\\x0dclean.sys"),
        (b"esc\x1b[2Kclean.sys", "esc\\x1b[2Kclean.sys"),
        ("c1\u0085\u009b.sys".encode(), "c1\\u0085\\u009b.sys"),
        (b"del\x7f.sys", "del\\x7f.sys"),
        (b"text\\x41.sys", "text\\x5cx41.sys"),
        (b"back\\slash.sys", "back\\x5cslash.sys"),
    ]

    def test_names_cannot_forge_lines_and_come_back_through_restore(self):
        for raw, shown in self.NAMES:
            with self.subTest(shown):
                self.fresh_tree()
                prefix = f"{self.drivers}/"
                with open(os.fsencode(self.drivers) + b"/" + raw, "wb") as out:
                    out.write(self.signed)
                env = {"SystemRoot": str(self.root)}
                explained = run("--explain", self.drivers, env=env)
                self.assertEqual(f"infected\t-\t{self.drivers}/{shown}\n", explained.stdout)

                detected = run("--root", self.root, "--detect-only")
                self.assertEqual(1, detected.returncode)
                self.assertIn(f"infected driver: {prefix}{shown}\n", detected.stdout)

                self.assertEqual(1, run("--root", self.root).returncode)
                listed = run("--root", self.root, "--list-quarantine")
                self.assertEqual(1, len(listed.stdout.splitlines()), listed.stdout)
                path, size, _ = listed.stdout.rstrip("\n").split("\t")
                self.assertEqual(f"{prefix}{shown}.qelbackup", path)
                report = base.checked_report(run("--root", self.root, "--detect-only", "--json").stdout)
                self.assertEqual(str(self.root), report["systemRoot"])

                restored = run("--root", self.root, "--restore", path)
                self.assertEqual(0, restored.returncode, restored.stderr)
                self.assertEqual(self.signed, (self.drivers / os.fsdecode(raw)).read_bytes())

    def test_the_report_names_bytes_that_are_not_utf8_apart(self):
        for raw in (b"odd\xff.sys", b"odd\xfe.sys"):
            with open(os.fsencode(self.drivers) + b"/" + raw, "wb") as out:
                out.write(self.signed)
        report = base.checked_report(run("--root", self.root, "--detect-only", "--json").stdout)
        names = sorted(f["path"].rsplit("/", 1)[1] for f in report["findings"])
        self.assertEqual(["odd\\xfe.sys", "odd\\xff.sys"], names)
        removed = run_raw("--root", self.root)
        self.assertEqual(1, removed.returncode)
        self.assertIn(b"odd\xff.sys", removed.stderr, "line output keeps the bytes")
        restored = run_raw("--root", self.root, "--restore", "odd\\xff.sys.qelbackup")
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertTrue(os.path.exists(os.fsencode(self.drivers) + b"/odd\xff.sys"))


class WriteFailureTest(HostileTree):
    def test_a_record_that_cannot_be_written_is_said_once_with_what_the_run_did(self):
        cases = [
            ("log on a full disk", lambda: ["--log", "/dev/full"], "can't write the log"),
            ("report whose place is taken by a directory", lambda: ["--report", self.outside], "can't write the report"),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                self.fresh_tree()
                self.plant("p.sys")
                (self.outside / "keep").write_bytes(b"x")
                result = run("--root", self.root, *args())
                self.assertEqual(5, result.returncode, result.stderr)
                problems = [line for line in result.stderr.splitlines() if message in line]
                self.assertEqual(1, len(problems), result.stderr)
                self.assertIn("removed", problems[0])
                self.assertTrue((self.drivers / "p.sys.qelbackup").exists())
                self.assertEqual(["keep"], os.listdir(self.outside), "no partial report is left")

    def test_a_report_is_whole_or_the_old_one_stays(self):
        report = Path(self.tmp.name) / "report.json"
        report.write_text("old")
        self.plant("p.sys")
        self.assertEqual(1, run("--root", self.root, "--report", report).returncode)
        self.assertEqual(1, base.checked_report(report.read_text())["exitCode"])
        self.assertEqual(["report.json"], [p.name for p in report.parent.iterdir() if p.name.startswith("report")])

    def test_records_inside_the_drivers_directory_are_refused(self):
        self.plant("p.sys")
        self.plant("old.json", b"a file of the drivers directory")
        before = snapshot(self.root)
        link = Path(self.tmp.name) / "link"
        link.symlink_to(self.drivers, target_is_directory=True)
        for option in ("--report", "--log"):
            for path in (self.drivers / "old.json", self.drivers / "new.json", link / "old.json"):
                with self.subTest(option=option, path=str(path)):
                    result = run("--root", self.root, option, path)
                    self.assertEqual(2, result.returncode, result.stderr)
                    self.assertIn("drivers directory", result.stderr)
                    self.assertEqual(before, snapshot(self.root))


class HugeFileTest(HostileTree):
    def test_a_file_past_32_bits_is_judged_as_the_32_bit_platform_would(self):
        # Its size's low 32 bits pass the size test; no view of 4 GiB fits a 32-bit process.
        huge = self.plant("huge.sys")
        with open(huge, "r+b") as out:
            out.truncate((1 << 32) + len(self.signed))
        explained = run("--explain", huge)
        self.assertEqual(f"clean\tmap\t{huge}\n", explained.stdout)
        self.assertEqual(0, explained.returncode)
        self.assertEqual(0, run("--root", self.root, "--detect-only").returncode)
        self.assertEqual((1 << 32) + len(self.signed), huge.stat().st_size)

    def test_a_quarantined_file_is_listed_with_its_size_and_digest(self):
        big = self.plant("big.sys.qelbackup", self.signed * 40 + b"tail")
        listed = run("--root", self.root, "--list-quarantine")
        self.assertEqual(f"{len(big.read_bytes())}\t{hashlib.sha256(big.read_bytes()).hexdigest()}",
                         listed.stdout.rstrip("\n").split("\t", 1)[1])


class UnreadableTest(HostileTree):
    def make_unreadable(self):
        """Entries the verdict cannot read, each with the reason --explain gives."""
        (self.drivers / "link.sys").symlink_to(self.outside / "v.sys")
        self.plant("v.sys", directory=self.outside)
        os.mkfifo(self.drivers / "pipe.sys")
        os.mknod(self.drivers / "dev.sys", stat.S_IFCHR | 0o600, os.makedev(1, 3))
        return {"link.sys": "link", "pipe.sys": "special-file", "dev.sys": "special-file"}

    def test_unreadable_is_never_clean(self):
        expected = self.make_unreadable()
        self.plant("clean.sys", self.clean)
        inside = f"{self.root}\\System32\\Drivers\\"
        shown = f"{self.drivers}/"
        env = {"SystemRoot": str(self.root)}
        for name, reason in expected.items():
            with self.subTest(name):
                result = run("--explain", inside + name, env=env)
                self.assertEqual(f"unreadable\t{reason}\t{shown}{name}\n", result.stdout)
                self.assertEqual(2, result.returncode)
        self.assertEqual(0, run("--explain", inside + "clean.sys", env=env).returncode)

        for mode in ([], ["--detect-only"]):
            with self.subTest(mode=mode):
                report_path = Path(self.tmp.name) / "report.json"
                result = run("--root", self.root, "--report", report_path, *mode)
                self.assertEqual(2, result.returncode)  # the verdict's own lines stay as they are
                report = base.checked_report(report_path.read_text(encoding="utf-8"))
                listed = {u["path"].rsplit("/", 1)[1]: u["reason"] for u in report["unreadable"]}
                self.assertEqual(expected, listed)
                for name in expected:
                    self.assertIn(name, result.stderr)

        summary = run("--root", self.root, "--detect-only", "--summary-line")
        self.assertTrue(summary.stdout.endswith(f"({len(expected)} of the drivers directory's files could not be read); "
                                                "exit 2\n"), summary.stdout)

        self.plant("positive.sys")
        found = run("--root", self.root, "--detect-only")
        self.assertEqual(1, found.returncode, "a finding still says found")


class RaceTest(HostileTree):
    """A process beside the run swaps names while it goes on; bounded, and never outside the tree."""

    ROUNDS = 30

    def run_while_swapping(self, a, b):
        """One run while a and b are exchanged again and again; the names end as they began."""
        stop = threading.Event()
        swaps = []

        def swapper():
            while not stop.is_set():
                swaps.append(exchange(a, b))

        thread = threading.Thread(target=swapper)
        thread.start()
        try:
            return run("--root", self.root)
        finally:
            stop.set()
            thread.join()
            if sum(swaps) % 2:
                exchange(a, b)

    def test_swapping_the_drivers_directory_with_a_link_out_never_reaches_outside(self):
        decoy = Path(self.tmp.name) / "decoy"
        decoy.symlink_to(self.outside, target_is_directory=True)
        for i in range(5):
            self.plant(f"o{i}.sys", directory=self.outside)
        before = snapshot(self.outside)
        for _ in range(self.ROUNDS):
            for entry in self.drivers.iterdir():
                entry.unlink()
            for i in range(3):
                self.plant(f"p{i}.sys")
            self.run_while_swapping(self.drivers, decoy)
            self.assertTrue(decoy.is_symlink())
            self.assertEqual(before, snapshot(self.outside))

    def test_swapping_the_positive_with_a_clean_file_never_quarantines_the_clean_one(self):
        for _ in range(self.ROUNDS):
            for entry in self.drivers.iterdir():
                entry.unlink()
            positive = self.plant("p.sys")
            clean = self.plant("q.sys", self.clean)
            self.run_while_swapping(positive, clean)
            # The positive is quarantined, or deleted when the rename was refused; the clean
            # file stays under one of the two names.
            contents = {p.name: p.read_bytes() for p in self.drivers.iterdir()}
            for name, data in contents.items():
                if name.endswith(".qelbackup"):
                    self.assertEqual(self.signed, data, "only the judged file is quarantined")
            self.assertEqual(1, [contents.get(n) for n in ("p.sys", "q.sys")].count(self.clean), contents.keys())

    def test_two_runs_at_once_over_names_one_case_apart_lose_no_clean_file(self):
        for _ in range(10):
            for entry in self.drivers.iterdir():
                entry.unlink()
            self.plant("p.sys")
            for name in ["P.SYS"] + [f"P{i}.SYS" for i in range(20)]:
                self.plant(name, self.clean + name.encode())
            clean_before = {p.name for p in self.drivers.iterdir() if p.name != "p.sys"}
            scanners = [subprocess.Popen([str(base.SCANNER), "--root", str(self.root)], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, env=base.env_without_system_root())
                        for _ in range(2)]
            for scanner in scanners:
                scanner.wait(timeout=120)
            after = {p.name for p in self.drivers.iterdir()}
            self.assertLessEqual(clean_before, after, "a clean file was removed")
            self.assertNotIn("p.sys", after)


if __name__ == "__main__":
    unittest.main(verbosity=2)
