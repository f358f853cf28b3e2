#!/usr/bin/env python3
"""zorvak-scan as a user runs it: output, exit status and what it does to a drivers tree."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCANNER = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]
MACHINES = REPO / "machines"

ALL_CLEAR = "扫描完成，本次扫描没有发现病毒！\n"
LIVE_LINE = "发现病毒活体:清除病毒活体成功！\n"
FILE_LINE = "发现病毒文件:清除病毒文件成功！\n"


def run(*args, cwd=None):
    env = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True,
                          env=env, cwd=cwd, timeout=120)


class SignedDriver:
    """One genuinely signed worm-like driver, made once for the whole run."""
    path = None

    @classmethod
    def get(cls, workdir):
        if cls.path is None:
            cls.path = Path(workdir) / "signed.sys"
            subprocess.run(["bash", str(REPO / "tests/files/make_signed_driver.sh"), str(cls.path)],
                           check=True)
        return cls.path


class ScannerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = Path(self.tmp.name) / "WINDOWS"
        self.drivers = self.root / "system32" / "drivers"
        self.drivers.mkdir(parents=True)

    def tearDown(self):
        self.tmp.cleanup()

    def test_plain_run_without_a_windows_machine_is_all_clear(self):
        result = run(cwd=self.tmp.name)
        self.assertEqual(ALL_CLEAR, result.stdout)
        self.assertEqual("", result.stderr)
        self.assertEqual(0, result.returncode)

    def test_usage_errors_exit_2_and_run_nothing(self):
        for args in (["--bogus"], ["--root"], ["--explain"], ["--root", self.root / "missing"],
                     ["--json", "--explain", "x"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertIn("zorvak-scan:", result.stderr)

    def test_sweep_quarantines_the_signed_driver_and_touches_nothing_else(self):
        signed = SignedDriver.get(self.shared.name)
        (self.drivers / "rtl8139.sys").write_bytes(signed.read_bytes())
        clean = self.drivers / "null.sys"
        clean.write_bytes(b"MZ" + bytes(5000))
        os.utime(clean, (1_000_000_000, 1_000_000_000))
        (self.drivers / "sub").mkdir()
        (self.drivers / "sub" / "inner.sys").write_bytes(signed.read_bytes())

        result = run("--root", self.root)
        self.assertEqual(FILE_LINE, result.stdout)
        self.assertEqual(1, result.returncode)
        self.assertEqual(sorted(["null.sys", "rtl8139.sys.qelbackup", "sub"]),
                         sorted(p.name for p in self.drivers.iterdir()))
        self.assertEqual(signed.read_bytes(), (self.drivers / "rtl8139.sys.qelbackup").read_bytes())
        self.assertEqual(1_000_000_000, clean.stat().st_mtime)
        self.assertTrue((self.drivers / "sub" / "inner.sys").exists(), "subdirectories are not entered")
        prefix = f"扫描文件 {self.root}\\System32\\Drivers\\"
        statuses = result.stderr.splitlines()
        for line in statuses:
            self.assertTrue(line.startswith(prefix), line)
        shown = {line[len(prefix):] for line in statuses}
        # The listing may or may not meet the renamed file again; it is then judged clean.
        self.assertLessEqual({"null.sys", "rtl8139.sys"}, shown)
        self.assertLessEqual(shown, {"null.sys", "rtl8139.sys", "rtl8139.sys.qelbackup"})

        again = run("--root", self.root)
        self.assertEqual(ALL_CLEAR, again.stdout, "a quarantined file is never judged again")
        self.assertEqual(0, again.returncode)

    def test_explain_judges_without_touching(self):
        signed = SignedDriver.get(self.shared.name)
        not_pe = self.drivers / "notes.txt"
        not_pe.write_text("hello")
        quarantined = self.drivers / "x.sys.qelbackup"
        quarantined.write_bytes(signed.read_bytes())

        result = run("--explain", signed, not_pe, quarantined)
        self.assertEqual(f"infected\t-\t{signed}\nclean\tcopyright\t{not_pe}\nclean\tsuffix\t{quarantined}\n",
                         result.stdout)
        self.assertEqual(1, result.returncode)
        self.assertTrue(signed.exists())
        self.assertEqual(0, run("--explain", not_pe).returncode)

    def make_sample_tree(self):
        """A folder of samples: nested, with a link to a directory and a link to a file."""
        signed = SignedDriver.get(self.shared.name)
        samples = Path(self.tmp.name) / "samples"
        (samples / "b" / "deeper").mkdir(parents=True)
        (samples / "a").mkdir()
        for relative, contents in {"b/deeper/z.sys": signed.read_bytes(), "b/c.txt": b"hello",
                                   "a/x.sys.qelbackup": signed.read_bytes(), "top.sys": signed.read_bytes(),
                                   "B.txt": b"capital"}.items():
            (samples / relative).write_bytes(contents)
        for i in range(150):  # more than one batch for each of four threads
            (samples / "a" / f"n{i:03}.bin").write_bytes(b"MZ" + bytes(i))
        (samples / "b" / "to_a").symlink_to(samples / "a", target_is_directory=True)
        (samples / "b" / "to_top.sys").symlink_to(samples / "top.sys")
        os.mkfifo(samples / "b" / "pipe")
        return samples

    def test_explain_walks_a_directory_in_name_order_as_if_its_files_were_listed(self):
        samples = self.make_sample_tree()
        # By name in each directory, depth first; the pipe and the link to a directory left out.
        relative = (["B.txt"] + [f"a/n{i:03}.bin" for i in range(150)] + ["a/x.sys.qelbackup", "b/c.txt",
                    "b/deeper/z.sys", "b/to_top.sys", "top.sys"])
        files = [f"{samples}/{name}" for name in relative]
        extra = self.drivers / "alone.sys"
        extra.write_bytes(b"MZ")

        walked = run("--jobs", "1", "--explain", extra, samples, extra)
        listed = run("--jobs", "1", "--explain", extra, *files, extra)
        self.assertEqual(listed.stdout, walked.stdout)
        self.assertEqual("", walked.stderr)
        self.assertEqual(1, walked.returncode)
        paths = [line.split("\t")[2] for line in walked.stdout.splitlines()]
        self.assertEqual([str(extra)] + files + [str(extra)], paths)
        self.assertNotIn(str(samples / "b" / "to_a"), walked.stdout, "a link to a directory is not entered")
        self.assertIn(f"infected\t-\t{samples}/b/to_top.sys\n", walked.stdout)
        self.assertIn(f"clean\tsuffix\t{samples}/a/x.sys.qelbackup\n", walked.stdout)

    def test_jobs_change_nothing_in_the_output(self):
        samples = self.make_sample_tree()
        one = run("--jobs", "1", "--explain", samples)
        self.assertEqual(1, one.returncode)
        for jobs in ("2", "4", "7"):
            with self.subTest(jobs=jobs):
                many = run("--jobs", jobs, "--explain", samples)
                self.assertEqual((one.stdout, one.stderr, one.returncode),
                                 (many.stdout, many.stderr, many.returncode))
        self.assertEqual(one.stdout, run("--explain", samples).stdout, "the default is the same too")

    def test_bad_jobs_exit_2(self):
        for value in ("0", "-1", "x", "", "2.5", "1025", "99999999999"):
            with self.subTest(value=value):
                result = run("--jobs", value, "--explain", self.drivers)
                self.assertEqual(2, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertIn("--jobs", result.stderr)
        self.assertEqual(2, run("--jobs").returncode)
        self.assertEqual(2, run("--jobs", "2", "--root", self.root).returncode, "--jobs is for --explain")

    def test_what_the_walk_cannot_judge_is_told_and_exits_2(self):
        samples = Path(self.tmp.name) / "samples"
        samples.mkdir()
        (samples / "a.txt").write_bytes(b"hello")
        (samples / "z.txt").write_bytes(b"hello")
        with open(os.fsencode(samples) + b"/odd\xff.sys", "wb") as out:
            out.write(b"MZ")
        # Both streams into one pipe: the message comes in its place among the lines.
        result = subprocess.run([str(SCANNER), "--explain", str(samples)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        lines = result.stdout.decode("utf-8", "replace").splitlines()
        self.assertEqual(3, len(lines), lines)
        self.assertEqual(f"clean\tcopyright\t{samples}/a.txt", lines[0])
        self.assertTrue(lines[1].startswith(f"zorvak-scan: {samples}/odd"), lines[1])
        self.assertIn("not UTF-8", lines[1])
        self.assertEqual(f"clean\tcopyright\t{samples}/z.txt", lines[2])
        self.assertEqual(2, result.returncode)

    def test_machines_in_json(self):
        expectations = {
            "clean.json": (0, False, ALL_CLEAR),
            "counterfeit-lsass.json": (1, True, LIVE_LINE),
            "injected-module.json": (1, True, LIVE_LINE),
        }
        for name, (status, live, log) in expectations.items():
            with self.subTest(machine=name):
                result = run("--machine", MACHINES / name, "--json", "--root", self.root)
                self.assertEqual(status, result.returncode, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual(log.replace("\n", "\r\n"), report["log"])
                self.assertEqual(live, report["liveFound"])
                self.assertFalse(report["filesFound"])
                self.assertEqual(0, report["openHandles"])
                alive = [p for p in report["processes"] if p["alive"]]
                self.assertTrue(alive, "the machine keeps its genuine processes")
                for process in report["processes"]:
                    self.assertEqual(process["alive"], process["exitCode"] is None, process)
                if not live:
                    self.assertTrue(all(p["alive"] for p in report["processes"]))
                    self.assertTrue(all(t["alive"] for t in report["threads"]))

    def test_a_bad_machine_file_is_refused_with_its_name(self):
        bad = Path(self.tmp.name) / "bad.json"
        bad.write_text('{"processes": [{"pid": 1}]}')
        result = run("--machine", bad)
        self.assertEqual(2, result.returncode)
        self.assertEqual("", result.stdout)
        self.assertIn(str(bad), result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
