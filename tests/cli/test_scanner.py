#!/usr/bin/env python3
"""zorvak-scan as a user runs it: output, exit status and what it does to a drivers tree."""
import atexit
import csv
import hashlib
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from machine_files import MACHINES, machine_variant  # noqa: E402
from report_schema import validated  # noqa: E402
from terminal import on_terminal  # noqa: E402

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED_FIXTURE = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]

ALL_CLEAR = "扫描完成，本次扫描没有发现病毒！\n"
LIVE_LINE = "发现病毒活体:清除病毒活体成功！\n"
FILE_LINE = "发现病毒文件:清除病毒文件成功！\n"
LIVE_FAILED_LINE = "发现病毒活体:清除病毒活体失败！\n"
FILE_FAILED_LINE = "发现病毒文件:清除病毒文件失败！\n"


def env_without_system_root():
    return {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}


def run(*args, cwd=None, env=None):
    environment = env_without_system_root()
    environment.update(env or {})
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True,
                          env=environment, cwd=cwd, timeout=120)


def checked_report(text):
    """The report in text, which must have the published shape."""
    return validated(json.loads(text))


def version_of_the_program():
    rc = (REPO / "res" / "zorvak_killer_gui.rc").read_text(encoding="utf-8")
    return re.search(r'VALUE "FileVersion", "([^"]+)"', rc).group(1)


def tree_state(top):
    """Name, bytes and modification time of everything under top."""
    state = {}
    for path in sorted(Path(top).rglob("*")):
        info = path.stat()
        state[str(path.relative_to(top))] = (path.read_bytes() if path.is_file() else None, info.st_mtime_ns)
    return state


class SignedDriver:
    """A copy of the build's genuinely signed worm-like driver, made once for the whole run."""
    path = None
    workdir = None

    @classmethod
    def get(cls):
        if cls.path is None:
            cls.workdir = tempfile.TemporaryDirectory()
            atexit.register(cls.workdir.cleanup)
            cls.path = Path(cls.workdir.name) / "signed.sys"
            cls.path.write_bytes(SIGNED_FIXTURE.read_bytes())
        return cls.path


class TreeTest(unittest.TestCase):
    """A fresh WINDOWS/system32/drivers tree per test."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = Path(self.tmp.name) / "WINDOWS"
        self.drivers = self.root / "system32" / "drivers"
        self.drivers.mkdir(parents=True)

    def tearDown(self):
        self.tmp.cleanup()

    def fresh_tree(self):
        """For a table of cases inside one test."""
        self.tearDown()
        self.setUp()


class ScannerTest(TreeTest):
    def test_without_a_windows_directory_nothing_is_declared_clean(self):
        missing = Path(self.tmp.name) / "no-such-windows"
        empty_root = Path(self.tmp.name) / "EMPTY"
        empty_root.mkdir()
        cases = [
            ("no --root, no SystemRoot", [], {}, "--root"),
            ("SystemRoot that does not exist", [], {"SystemRoot": str(missing)}, "drivers directory"),
            ("--root without System32\\Drivers", ["--root", empty_root], {}, "drivers directory"),
        ]
        for label, args, env, hint in cases:
            for mode in ([], ["--detect-only"], ["--list-quarantine"], ["--restore-all"]):
                with self.subTest(label, mode=mode):
                    result = run(*args, *mode, cwd=self.tmp.name, env=env)
                    self.assertEqual(2, result.returncode)
                    self.assertNotIn(ALL_CLEAR.strip(), result.stdout + result.stderr)
                    self.assertIn(hint, result.stderr)

    def test_usage_errors_exit_2_and_run_nothing(self):
        for args in (["--bogus"], ["--root"], ["--explain"], ["--root", self.root / "missing"],
                     ["--json", "--explain", "x"], ["--restore"], ["--report"], ["--json", "--report", "x"],
                     ["--list-quarantine", "--detect-only"], ["--restore-all", "--report", "-"],
                     ["--detect-only", "--restore", "x.sys.qelbackup"], ["--list-quarantine", "--restore-all"],
                     ["--root", self.root, "--restore", "x.sys"], ["--summary"], ["--csv"],
                     ["--csv", "--root", self.root], ["--exit-codes", "sccm"], ["--exit-codes"],
                     ["--summary-line", "--json"], ["--summary-line", "--list-quarantine"],
                     ["--exit-codes", "deploy", "--explain", "x"], ["--root", self.root, "--summary", "x.json"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertIn("zorvak-scan:", result.stderr)

    def test_a_usage_error_says_in_one_line_the_first_thing_wrong(self):
        cases = [
            (["--bogus", "--help"], "unknown argument '--bogus'"),
            (["--root", self.root, "--", "--detect-only"], "unknown argument '--'"),
            ([""], "unknown argument ''"),
            (["--root=x"], "--root 'x' is not a directory"),
            (["--root="], "--root needs a value"),
            (["--detect-only=yes"], "--detect-only takes no value"),
            (["--list-quarantine=1"], "--list-quarantine takes no value"),
            (["--jobs=0", "--explain", "x"], "--jobs needs a number from 1 to 1024"),
            (["--explain", "x", "--jobs=2"], "--jobs goes before --explain"),
            (["--rot=x"], "unknown argument '--rot=x'"),
            (["--list-quarantine", "x"], "unknown argument 'x'"),
            (["--root", ""], "--root needs a value"),
            (["--root", self.root, "--log"], "--log needs a value"),
            (["--no-log", "--log=x.log"], "--no-log and --log: give one of them"),
            (["--no-log", "--explain", "x"], "--explain takes only --root"),
            (["--report", "", "--root", self.root], "--report needs a value"),
            (["--machine"], "--machine needs a value"),
            (["--jobs", "--help"], "--jobs needs a number from 1 to 1024"),
            (["--exit-codes", "DEPLOY"], "--exit-codes is default or deploy"),
            (["--summary", "x.json", "--exit-codes"], "--exit-codes is default or deploy"),
            (["--list-quarantine", "--restore-all"], "--restore-all can't be combined with another command"),
            (["--restore-all", "--restore-all"], "--restore-all can't be combined with another command"),
            (["--report", "x", "--json", "--csv"], "--json is --report -: give one of them"),
            (["--json", "--report", "x", "--jobs", "2"], "--json is --report -: give one of them"),
            (["--detect-only", "--scan-run-only", "--jobs", "2"],
             "--scan-run-only goes with a removal, not with --detect-only"),
            (["--detect-only", "--disable-services", "--summary", "x.json"],
             "--disable-services changes the machine: it can't go with --detect-only"),
            (["--jobs", "2", "--csv"], "--jobs goes with --explain"),
            (["--csv", "--exit-codes", "deploy", "--explain", "x"], "--csv goes with --summary"),
            (["--findings", "--root", self.root], "--findings goes with --summary"),
            (["--summary", "x.json", "--jsonl"], "--jsonl goes with --summary --findings"),
            (["--summary", "x.json", "--findings", "--jsonl", "--csv"],
             "--jsonl and --csv are two forms: give one of them"),
            (["--summary", "x.json", "--html"], "--html needs a value"),
            (["--expect-hosts", "h.txt", "--list-quarantine"], "--expect-hosts goes with --summary"),
            (["--exit-codes", "deploy", "--summary-line", "--list-quarantine"],
             "--exit-codes goes with a scan or --summary"),
            (["--summary-line", "--json", "--restore-all"], "--summary-line goes with a scan"),
            (["--summary-line", "--report", "-", "--quiet"],
             "--summary-line ends standard output, which then can't hold the report: give --report FILE"),
            (["--summary-line", "--restore"], "--summary-line goes with a scan"),
            (["--root", self.root, "--summary"], "--summary needs at least one report"),
            (["--jobs", "2", "--explain"], "--explain needs at least one file"),
            (["--machine", "m.json", "--restore"], "--restore needs at least one file"),
            (["--quiet", "--summary", "x.json"],
             "--summary takes only --csv, --findings, --jsonl, --html, --expect-hosts and --exit-codes"),
            (["--log", "x.log", "--explain", "x"], "--explain takes only --root"),
            (["--list-quarantine", "--quiet"], "--list-quarantine takes only --root"),
            (["--machine", "m.json", "--log", "x.log", "--restore-all"], "restoring takes only --root, --log and --quiet"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.tmp.name)
                self.assertEqual(2, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertEqual("zorvak-scan: " + message + "; try 'zorvak-scan --help'\n", result.stderr)

    def test_each_argument_is_read_for_what_it_is_where_it_stands(self):
        report = Path(self.tmp.name) / "report.json"
        other = Path(self.tmp.name) / "other.json"
        self.assertEqual(0, run("--root", self.root, "--detect-only", "--report", report).returncode)
        usage = run("--help").stdout
        scan = ["--root", self.root, "--detect-only"]
        # label, arguments, exit status, standard output, standard error (text or pattern)
        cases = [
            ("--help after a bad combination", ["--detect-only", "--scan-run-only", "--help"], 0, usage, ""),
            ("--help after a command", ["--list-quarantine", "--help"], 0, usage, ""),
            ("-h is --help", ["-h", "--bogus"], 0, usage, ""),
            ("a value that looks like an option", ["--root", "--help"], 2, "",
             "zorvak-scan: --root '--help' is not a directory; try 'zorvak-scan --help'\n"),
            ("--version, whatever follows", ["--version", "--bogus"], 0, f"zorvak-scan {version_of_the_program()}\n", ""),
            ("--opt=value is --opt value", ["--root=" + str(self.root), "--detect-only", "--report=" + str(other)], 0,
             "nothing found\n", ""),
            ("a value after = may hold =", ["--summary", report, "--exit-codes=deploy"], 0, re.compile(r"^machine "), ""),
            ("--exit-codes default is no setting",
             ["--root", self.root, "--list-quarantine", "--exit-codes", "default"], 0, "", ""),
            ("--summary reads its own options after the reports", ["--summary", report, "--csv"], 0,
             re.compile(r"^machine,mode,"), ""),
            ("--summary takes any other argument as a report", ["--summary", report, "--quiet"], 2,
             re.compile(r"^machine "), "zorvak-scan: skipped --quiet: can't be read: No such file or directory\n"),
            ("an option after --explain's files is refused", ["--explain", self.drivers, "--jobs", "2"], 2, "",
             "zorvak-scan: --jobs goes before --explain; try 'zorvak-scan --help'\n"),
            ("an option after --restore's names is refused, before any is restored",
             ["--restore", "rtl8139.sys", "--root", self.root], 2, "",
             "zorvak-scan: --root goes before --restore; try 'zorvak-scan --help'\n"),
            ("a name that looks like an option is given as a path", ["--explain", "./--jobs"], 2,
             re.compile(r"(?m)^unreadable\tnot-found\t.*/--jobs$"), ""),
            ("the last --report counts: standard output", [*scan, "--report", other, "--report", "-"], 0,
             re.compile(r'^\{"tool"'), ""),
            ("the last --report counts: the file", [*scan, "--report", "-", "--report", other], 0,
             "nothing found\n", ""),
        ]
        for label, args, status, stdout, stderr in cases:
            with self.subTest(label, args=args):
                other.unlink(missing_ok=True)
                result = run(*args, cwd=self.tmp.name)
                self.assertEqual(status, result.returncode, result.stderr)
                for expected, actual in ((stdout, result.stdout), (stderr, result.stderr)):
                    if isinstance(expected, str):
                        self.assertEqual(expected, actual)
                    else:
                        self.assertRegex(actual, expected)
                # Only these cases leave their report in other.json.
                self.assertEqual(label.endswith("the file") or "=value" in label, other.exists())

    def test_help_names_the_options_and_the_exit_codes(self):
        result = run("--help")
        self.assertEqual(0, result.returncode)
        for word in ("--detect-only", "--report", "--log", "--quiet", "--list-quarantine", "--restore",
                     "--restore-all", "exit status", "3 found, and something remains", "--summary REPORT",
                     "--csv", "--exit-codes deploy", "3010", "--summary-line", "2,048", "--version", "--root=DIR"):
            self.assertIn(word, result.stdout)
        for word in ("responder/", "layout.md", "front end"):
            self.assertNotIn(word, result.stdout, "--help speaks to users")

    def test_sweep_quarantines_the_signed_driver_and_touches_nothing_else(self):
        signed = SignedDriver.get()
        (self.drivers / "rtl8139.sys").write_bytes(signed.read_bytes())
        clean = self.drivers / "null.sys"
        clean.write_bytes(b"MZ" + bytes(5000))
        os.utime(clean, (1_000_000_000, 1_000_000_000))
        (self.drivers / "sub").mkdir()
        (self.drivers / "sub" / "inner.sys").write_bytes(signed.read_bytes())

        result = run("--root", self.root)
        self.assertEqual(f"infected driver {self.drivers}/rtl8139.sys: quarantined as "
                         f"{self.drivers}/rtl8139.sys.qelbackup\n", result.stdout.splitlines(True)[0])
        self.assertEqual(1, result.returncode)
        self.assertEqual(sorted(["null.sys", "rtl8139.sys.qelbackup", "sub"]),
                         sorted(p.name for p in self.drivers.iterdir()))
        self.assertEqual(signed.read_bytes(), (self.drivers / "rtl8139.sys.qelbackup").read_bytes())
        self.assertEqual(1_000_000_000, clean.stat().st_mtime)
        self.assertTrue((self.drivers / "sub" / "inner.sys").exists(), "subdirectories are not entered")
        prefix = f"扫描文件 {self.drivers}/"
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
        signed = SignedDriver.get()
        not_pe = self.drivers / "notes.txt"
        not_pe.write_text("hello")
        quarantined = self.drivers / "x.sys.qelbackup"
        quarantined.write_bytes(signed.read_bytes())

        result = run("--explain", signed, not_pe, quarantined)
        self.assertEqual(f"infected\t-\t{signed}\nclean\tcopyright\t{not_pe}\nquarantined\tsuffix\t{quarantined}\n",
                         result.stdout)
        self.assertEqual(1, result.returncode)
        self.assertTrue(signed.exists())
        self.assertEqual(0, run("--explain", not_pe).returncode)
        self.assertEqual(0, run("--explain", quarantined).returncode, "a quarantined file exits as a clean one")

    def make_sample_tree(self):
        """A folder of samples: nested, with a link to a directory and a link to a file."""
        signed = SignedDriver.get()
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
        self.assertIn(f"quarantined\tsuffix\t{samples}/a/x.sys.qelbackup\n", walked.stdout)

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

    def test_a_name_that_is_not_utf8_is_judged_under_its_own_bytes(self):
        samples = Path(self.tmp.name) / "samples"
        samples.mkdir()
        (samples / "a.txt").write_bytes(b"hello")
        (samples / "z.txt").write_bytes(b"hello")
        odd = os.fsencode(samples) + b"/odd\xff.sys"
        with open(odd, "wb") as out:
            out.write(SignedDriver.get().read_bytes())
        result = subprocess.run([str(SCANNER), "--explain", str(samples)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        base = os.fsencode(samples)
        self.assertEqual(b"clean\tcopyright\t" + base + b"/a.txt\n" + b"infected\t-\t" + odd + b"\n" +
                         b"clean\tcopyright\t" + base + b"/z.txt\n", result.stdout)
        self.assertEqual(b"", result.stderr)
        self.assertEqual(1, result.returncode)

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
                report = checked_report(result.stdout)
                self.assertEqual([log.strip()], report["log"])
                self.assertEqual(live, report["liveFound"])
                self.assertFalse(report["filesFound"])
                self.assertEqual(0, report["openHandles"])
                self.assertEqual(status, report["exitCode"])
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


class PlantedTreeTest(TreeTest):
    """A tree with the signed driver planted under given names, and its report."""

    def setUp(self):
        super().setUp()
        self.signed = SignedDriver.get().read_bytes()

    def plant(self, *names, content=None):
        for name in names:
            path = self.drivers / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(self.signed if content is None else content)

    def report_of(self, *args):
        report_path = Path(self.tmp.name) / "report.json"
        result = run("--root", self.root, "--report", report_path, *args)
        report = checked_report(report_path.read_text(encoding="utf-8"))
        self.assertEqual(result.returncode, report["exitCode"], result.stderr)
        return result, report


class ResponderTest(PlantedTreeTest):
    """Detect-only, the report against the machine afterwards, restore, the run's log."""

    def test_detect_only_names_everything_and_changes_nothing(self):
        cases = [
            ("clean.json", [], 0, set()),
            ("counterfeit-lsass.json", [], 1, {"counterfeit-lsass"}),
            ("injected-module.json", ["rtl8139.sys", "b.sys"], 1, {"injected-thread", "driver-file"}),
        ]
        for machine, drivers, status, kinds in cases:
            with self.subTest(machine=machine):
                self.fresh_tree()
                self.plant(*drivers)
                self.plant("null.sys", content=b"MZ" + bytes(5000))
                self.plant("old.sys.qelbackup")
                os.utime(self.drivers / "null.sys", (1_000_000_000, 1_000_000_000))
                before = tree_state(self.root)

                result, report = self.report_of("--detect-only", "--machine", MACHINES / machine)
                self.assertEqual(status, result.returncode)
                self.assertEqual(before, tree_state(self.root))
                self.assertTrue(all(p["alive"] for p in report["processes"]))
                self.assertTrue(all(t["alive"] for t in report["threads"]))
                self.assertEqual("detect", report["mode"])
                self.assertEqual(kinds, {f["kind"] for f in report["findings"]})
                self.assertTrue(all(f["outcome"] == "not-acted" for f in report["findings"]))
                files = sorted(f["path"].rsplit("/", 1)[1] for f in report["findings"] if f["kind"] == "driver-file")
                self.assertEqual(sorted(drivers), files)
                for finding in report["findings"]:
                    if finding["kind"] == "driver-file":
                        self.assertIsNone(finding["quarantinePath"])
                        self.assertEqual(hashlib.sha256(self.signed).hexdigest(), finding["sha256"])
                        self.assertEqual(len(self.signed), finding["size"])
                self.assertEqual(status == 1, report["liveFound"] or report["filesFound"])

    def test_report_outcomes_match_the_machine_afterwards(self):
        cases = [
            # label, machine, process flags, thread flags, drivers, taken quarantine names, exit
            ("everything removed", "counterfeit-lsass.json", {}, {}, ["a.sys", "b.sys"], [], 1),
            ("termination refused", "counterfeit-lsass.json", {1788: {"terminateFails": True}}, {}, [], [], 3),
            ("threads removed", "injected-module.json", {}, {}, ["a.sys"], [], 1),
            ("thread termination refused", "injected-module.json", {}, {1212: {"terminateFails": True}},
             [], [], 3),
            ("quarantine name taken", "clean.json", {}, {}, ["a.sys", "b.sys"], ["a.sys"], 1),
        ]
        for label, machine, processes, threads, drivers, taken, status in cases:
            with self.subTest(label):
                self.fresh_tree()
                self.plant(*drivers)
                for name in taken:
                    self.plant(name + ".qelbackup", content=b"an earlier quarantine")
                variant = machine_variant(machine, self.tmp.name, processes, threads)
                result, report = self.report_of("--machine", variant)

                self.assertEqual(status, result.returncode, result.stderr)
                self.assertEqual("remove", report["mode"])
                self.assertEqual(version_of_the_program(), report["version"])
                self.assertEqual(str(self.root), report["systemRoot"])
                self.assertLessEqual(report["startedAt"], report["finishedAt"])
                alive = {p["pid"]: p["alive"] for p in report["processes"]}
                thread_alive = {(t["pid"], t["tid"]): t["alive"] for t in report["threads"]}
                self.assertTrue(report["findings"])
                for finding in report["findings"]:
                    if finding["kind"] == "counterfeit-lsass":
                        still = alive[finding["pid"]]
                    elif finding["kind"] == "injected-thread":
                        still = thread_alive[(finding["pid"], finding["tid"])]
                    else:
                        name = finding["path"].rsplit("/", 1)[1]
                        still = (self.drivers / name).exists()
                        quarantine = self.drivers / (name + ".qelbackup")
                        if name in taken:
                            self.assertIsNone(finding["quarantinePath"])
                            self.assertEqual(b"an earlier quarantine", quarantine.read_bytes())
                        else:
                            self.assertEqual(finding["path"] + ".qelbackup", finding["quarantinePath"])
                            self.assertEqual(finding["sha256"], hashlib.sha256(quarantine.read_bytes()).hexdigest())
                    self.assertEqual("remains" if still else "removed", finding["outcome"], finding)
                remains = [f for f in report["findings"] if f["outcome"] == "remains"]
                self.assertEqual(status == 3, bool(remains))
                for finding in remains:
                    self.assertIn("still on the machine", result.stderr)

    def test_restore_all_puts_the_tree_back_byte_for_byte(self):
        self.plant("rtl8139.sys", "b.sys")
        self.plant("null.sys", content=b"MZ" + bytes(100))
        contents = {p.name: p.read_bytes() for p in self.drivers.iterdir()}
        self.assertEqual(1, run("--root", self.root).returncode)

        listed = run("--root", self.root, "--list-quarantine")
        self.assertEqual(0, listed.returncode)
        digest = hashlib.sha256(self.signed).hexdigest()
        prefix = f"{self.drivers}/"
        self.assertEqual(sorted(f"{prefix}{n}.qelbackup\t{len(self.signed)}\t{digest}" for n in ("b.sys", "rtl8139.sys")),
                         sorted(listed.stdout.splitlines()))

        restored = run("--root", self.root, "--restore-all")
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertEqual(contents, {p.name: p.read_bytes() for p in self.drivers.iterdir()})
        self.assertEqual("", run("--root", self.root, "--list-quarantine").stdout)

    def test_restore_never_replaces(self):
        self.plant("x.sys.qelbackup", "y.sys.qelbackup")
        self.plant("x.sys", content=b"reinstalled since")
        before = tree_state(self.root)
        for args in (["--restore", "x.sys.qelbackup"], ["--restore-all"]):
            with self.subTest(args=args):
                result = run("--root", self.root, *args)
                self.assertEqual(3, result.returncode)
                self.assertIn("x.sys exists", result.stderr)
                self.assertEqual(b"reinstalled since", (self.drivers / "x.sys").read_bytes())
                self.assertEqual(self.signed, (self.drivers / "x.sys.qelbackup").read_bytes())
        # --restore-all did put back the one whose name was free.
        self.assertEqual(self.signed, (self.drivers / "y.sys").read_bytes())
        self.assertNotIn("y.sys", before)
        missing = run("--root", self.root, "--restore", self.drivers / "gone.sys.qelbackup")
        self.assertEqual(3, missing.returncode)

    def test_paths_that_are_not_utf8_are_opened_under_their_own_bytes(self):
        base = os.fsencode(self.tmp.name)
        machine = base + b"/machine\xff.json"
        with open(machine, "wb") as out:
            out.write((MACHINES / "clean.json").read_bytes())
        cases = [
            ("--report", base + b"/report\xff.json", []),
            ("--log", base + b"/run\xff.log", []),
            ("--machine", machine, ["--report", base + b"/machine-report.json"]),
        ]
        for option, path, more in cases:
            with self.subTest(option):
                result = subprocess.run([str(SCANNER), "--root", str(self.root), option, path, *more],
                                        capture_output=True, env=env_without_system_root(), timeout=120)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertTrue(os.path.getsize(path) > 0, "written under its own bytes")
        self.assertEqual(sorted([b"WINDOWS", b"machine-report.json", b"machine\xff.json", b"report\xff.json",
                                 b"run\xff.log"]), sorted(os.listdir(base)), "no other name was made")

    def test_the_root_is_carried_under_its_own_bytes(self):
        root = os.fsencode(self.tmp.name) + b"/WIN\xffDOWS"
        os.rename(os.fsencode(self.root), root)
        log = Path(self.tmp.name) / "run.log"
        plain = {k: v for k, v in os.environb.items() if k.lower() != b"systemroot"}
        cases = (("--root", ["--root", root], plain), ("SystemRoot", [], {**plain, b"SystemRoot": root}))
        for label, args, env in cases:
            with self.subTest(label):
                log.unlink(missing_ok=True)
                result = subprocess.run([str(SCANNER), *args, "--log", log, "--json"], capture_output=True,
                                        env=env, timeout=120)
                self.assertEqual(0, result.returncode, result.stderr)
                start = log.read_bytes().splitlines()[0]
                self.assertTrue(start.endswith(b" systemRoot=" + root), start)
                self.assertEqual(root.decode("utf-8", "backslashreplace"), json.loads(result.stdout)["systemRoot"])

    def test_the_report_on_standard_output_stands_alone_there(self):
        for args in (["--json"], ["--report", "-"], ["--json", "--report", "-"]):
            with self.subTest(args=args):
                self.fresh_tree()
                self.plant("rtl8139.sys")
                result = run("--root", self.root, *args)
                self.assertEqual(1, result.returncode, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual([FILE_LINE.strip()], report["log"])
                self.assertEqual(1, len(result.stdout.splitlines()), "the report alone")
                self.assertIn("扫描文件", result.stderr, "the status still shows")
                self.assertFalse((Path.cwd() / "-").exists())

    def test_log_file_and_quiet(self):
        self.plant("rtl8139.sys")
        log = Path(self.tmp.name) / "run.log"
        log.write_text("an earlier line\n")
        result = run("--root", self.root, "--log", log, "--quiet")
        self.assertEqual(1, result.returncode)
        self.assertEqual(("", ""), (result.stdout, result.stderr))
        lines = log.read_text(encoding="utf-8").splitlines()
        self.assertEqual("an earlier line", lines[0], "the log is appended to")
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "
        for line in lines[1:]:
            self.assertRegex(line, "^" + stamp)
        kinds = [line.split(" ", 2)[1] for line in lines[1:]]
        self.assertEqual("start", kinds[0])
        self.assertEqual(["end", "exit", "1"], lines[-1].split(" ")[1:])
        self.assertIn("status", kinds)
        self.assertTrue(any(line.endswith(" log " + FILE_LINE.strip()) for line in lines))

        quiet_report = run("--root", self.root, "--quiet", "--json")
        self.assertEqual("", quiet_report.stderr)
        self.assertEqual(0, checked_report(quiet_report.stdout)["exitCode"])

    def test_control_characters_are_escaped_on_a_terminal_and_in_a_pipe(self):
        name = "evil\x1b[31m\x07.sys"
        self.plant(name)
        log = Path(self.tmp.name) / "run.log"
        shown = run_on_terminal("--root", self.root, "--detect-only", "--log", log)
        self.assertNotIn("\x1b[31m", shown)
        self.assertIn("evil\\x1b[31m\\x07.sys", shown)
        self.assertNotIn("\x1b", log.read_text(encoding="utf-8"))
        self.assertIn("evil\\x1b[31m\\x07.sys", log.read_text(encoding="utf-8"))

        report = checked_report(run("--root", self.root, "--detect-only", "--json").stdout)
        self.assertEqual(["evil\\x1b[31m\\x07.sys"], [f["path"].rsplit("/", 1)[1] for f in report["findings"]])
        piped = run("--root", self.root, "--detect-only")
        self.assertNotIn("\x1b", piped.stdout)
        self.assertIn("evil\\x1b[31m\\x07.sys", piped.stdout)

class TerminalLinesTest(TreeTest):
    """What a removal says on a terminal: one line per finding, then the counts."""

    def test_a_removal_says_on_standard_output_what_the_machine_shows_afterwards(self):
        closing = r"found (\d+), removed (\d+), remains (\d+), unreadable (\d+), unexamined 0; (\d+) files judged in \d+\.\d s"
        cases = [
            # label, machine, process flags, fails, drivers, exit, lines before the closing one ({d}
            # the drivers directory),
            # closing counts (found, removed, remains, unreadable, judged), the report's log
            ("clean", "clean.json", {}, [], [], 0, None, None, [ALL_CLEAR]),
            ("quarantined", "clean.json", {}, [], ["rtl8139.sys"], 1,
             ["infected driver {d}/rtl8139.sys: quarantined as {d}/rtl8139.sys.qelbackup"],
             (1, 1, 0, 0, 2), [FILE_LINE]),
            ("quarantine name taken: deleted", "clean.json", {}, [], ["a.sys", "a.sys.qelbackup"], 1,
             ["infected driver {d}/a.sys: deleted"], (1, 1, 0, 0, 3), [FILE_LINE]),
            ("neither renamed nor deleted", "clean.json", {}, ["MoveFileExW", "DeleteFileW"], ["rtl8139.sys"], 3,
             ["infected driver {d}/rtl8139.sys: remains: can't rename it: access denied, "
              "nor delete it: access denied"], (1, 0, 1, 0, 2), [FILE_FAILED_LINE]),
            ("unreadable", "clean.json", {}, [], ["pipe"], 2, [], (0, 0, 0, 1, 2), [ALL_CLEAR]),
            ("counterfeits terminated", "counterfeit-lsass.json", {}, [], [], 1,
             ["counterfeit lsass.exe pid 1720 (parent 652 services.exe): terminated",
              "counterfeit lsass.exe pid 1788 (parent 664 lsass.exe): terminated",
              "counterfeit lsass.exe pid 1804 (parent 1720 lsass.exe): terminated"], (3, 3, 0, 0, 1), [LIVE_LINE]),
            ("a counterfeit not opened", "counterfeit-lsass.json", {1788: {"openFails": True}}, [], [], 3,
             ["counterfeit lsass.exe pid 1720 (parent 652 services.exe): terminated",
              "counterfeit lsass.exe pid 1788 (parent 664 lsass.exe): remains: still running",
              "counterfeit lsass.exe pid 1804 (parent 1720 lsass.exe): terminated"],
             (3, 2, 1, 0, 1), [LIVE_FAILED_LINE]),
            ("threads terminated", "injected-module.json", {}, [], [], 1,
             ["injected thread tid 1212 of services.exe pid 652 (start 0x10001A40 in kernel32.dll.aslr): terminated",
              "injected thread tid 1216 of services.exe pid 652 (start 0x10003C10 in kernel32.dll.aslr): terminated"],
             (2, 2, 0, 0, 1), [LIVE_LINE]),
        ]
        for label, machine, processes, fails, drivers, status, lines, counts, log in cases:
            with self.subTest(label):
                self.fresh_tree()
                (self.drivers / "null.sys").write_bytes(b"MZ" + bytes(100))
                for name in drivers:
                    if name == "pipe":
                        os.mkfifo(self.drivers / "pipe.sys")
                    else:
                        (self.drivers / name).write_bytes(b"an earlier quarantine" if name.endswith(".qelbackup")
                                                          else SignedDriver.get().read_bytes())
                variant = machine_variant(machine, self.tmp.name, processes, fail=[{"call": c} for c in fails])
                report_path = Path(self.tmp.name) / "report.json"
                result = run("--root", self.root, "--machine", variant, "--report", report_path)
                report = checked_report(report_path.read_text(encoding="utf-8"))
                self.assertEqual(status, result.returncode, result.stderr)
                self.assertEqual([line.strip() for line in log], report["log"], "the run's own lines")
                if lines is None:
                    self.assertEqual(ALL_CLEAR, result.stdout)
                    continue
                shown = result.stdout.splitlines()
                self.assertEqual([line.format(d=self.drivers) for line in lines], shown[:-1])
                match = re.fullmatch(closing, shown[-1])
                self.assertTrue(match, shown[-1])
                self.assertEqual(counts, tuple(int(n) for n in match.groups()))
                self.assertEqual(len(report["findings"]), counts[0])
                self.assertNotIn("发现", result.stdout + result.stderr, "the Chinese lines stay in the log")
                self.assertEqual("", run("--root", self.root, "--machine", variant, "--quiet").stdout,
                                 "--quiet keeps only errors")


class ConventionsTest(TreeTest):
    """What every command shares: the shown paths, --root, and --explain beneath it."""

    def test_every_shown_path_has_one_separator_and_one_escaping(self):
        # name on disk, whether it is a pipe (unreadable), the name as shown
        cases = [
            (b"a\\b.sys", True, "a\\x5cb.sys"),
            (b"odd\xff.sys", False, "odd\\xff.sys"),
        ]
        for name, pipe, shown in cases:
            with self.subTest(shown):
                self.fresh_tree()
                path = os.fsencode(self.drivers) + b"/" + name
                if pipe:
                    os.mkfifo(path)
                else:
                    with open(path, "wb") as out:
                        out.write(b"MZ")
                report_path = Path(self.tmp.name) / "report.json"
                result = subprocess.run([str(SCANNER), "--root", str(self.root), "--report", str(report_path)],
                                        capture_output=True, env=env_without_system_root(), timeout=120)
                stderr = result.stderr.decode("utf-8", "surrogateescape")
                report = checked_report(report_path.read_text(encoding="utf-8"))
                full = f"{self.drivers}/{shown}"
                self.assertEqual("扫描文件 " + full, report["status"], "the report keeps the bytes")
                # Line output: a name's own backslash escaped, its bytes as they are.
                self.assertIn("扫描文件 " + full.replace("\\xff", "\udcff") + "\n", stderr)
                if pipe:
                    self.assertEqual(2, result.returncode)
                    self.assertIn(f"can't read {full}: a device, pipe", stderr)
                    self.assertEqual([full], [u["path"] for u in report["unreadable"]])
                else:
                    self.assertEqual(0, result.returncode, result.stderr)

    def test_a_root_that_holds_the_windows_directory_says_so(self):
        partition = Path(self.tmp.name)
        result = run("--root", partition, "--detect-only")
        self.assertEqual(2, result.returncode)
        self.assertEqual("", result.stdout)
        self.assertEqual(f"zorvak-scan: --root '{partition}' has no System32, but '{self.root}' is there: give "
                         "--root the Windows directory itself; try 'zorvak-scan --help'\n", result.stderr)
        self.assertEqual(0, run("--root", self.root, "--detect-only").returncode)

    def test_explain_with_root_looks_beneath_it_as_the_run_does(self):
        outside = Path(self.tmp.name) / "outside.sys"
        outside.write_bytes(b"MZ")
        link = self.drivers / "link.sys"
        link.symlink_to(outside)
        relative = link.relative_to(self.tmp.name)
        for args, given, expected, status in (
                ([], link, f"clean\tcopyright\t{link}\n", 0),
                (["--root", self.root], link, f"unreadable\tlink\t{link}\n", 2),
                # The root and the file spelt differently, relative and absolute.
                (["--root", "WINDOWS"], link, f"unreadable\tlink\t{link}\n", 2),
                (["--root", self.root], relative, f"unreadable\tlink\t{link}\n", 2)):
            with self.subTest(args=args, given=given):
                result = run(*args, "--explain", given, cwd=self.tmp.name)
                self.assertEqual((status, expected), (result.returncode, result.stdout), result.stderr)

    def test_a_relative_path_from_a_removed_directory_is_refused_touching_nothing(self):
        (self.drivers / "rtl.sys").write_bytes(SignedDriver.get().read_bytes())
        before = tree_state(self.root)
        gone = Path(self.tmp.name) / "gone"
        for args in (["--root", "../WINDOWS"],
                     ["--root", "../WINDOWS", "--explain", "../WINDOWS/system32/drivers/rtl.sys"],
                     ["--explain", "../WINDOWS/system32/drivers/rtl.sys"]):
            with self.subTest(args=args):
                gone.mkdir()
                given = args[1]  # the first relative path
                result = subprocess.run(["sh", "-c", 'cd "$1" && rmdir "$PWD" && shift && exec "$@"', "sh",
                                         gone, SCANNER, *args], capture_output=True, text=True,
                                        env=env_without_system_root(), timeout=120)
                self.assertEqual((2, ""), (result.returncode, result.stdout), result.stderr)
                self.assertEqual(f"zorvak-scan: can't read the current directory (No such file or directory), "
                                 f"against which '{given}' would be looked up: give it absolute, or run from a "
                                 "directory that exists\n", result.stderr)
                self.assertEqual(before, tree_state(self.root))


class ManyMachinesTest(TreeTest):
    """The report's machine name, the fleet summary, deployment exit codes, the summary line."""

    def setUp(self):
        super().setUp()
        self.signed = SignedDriver.get().read_bytes()
        self.reports = Path(self.tmp.name) / "reports"
        self.reports.mkdir()

    def scan(self, name, *args, drivers=(), machine="clean.json", processes=None):
        """One scan of a fresh tree; the report's path, the result."""
        self.fresh_tree_keeping_reports()
        for driver in drivers:
            (self.drivers / driver).write_bytes(self.signed)
        variant = machine_variant(machine, self.tmp.name, processes)
        path = self.reports / (name + ".json")
        result = run("--root", self.root, "--machine", variant, "--report", path, *args)
        checked_report(path.read_text(encoding="utf-8"))
        return path, result

    def fresh_tree_keeping_reports(self):
        for path in sorted(self.root.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        self.drivers.mkdir(parents=True, exist_ok=True)

    def test_the_report_names_the_machine_it_ran_on(self):
        report = checked_report(run("--root", self.root, "--json").stdout)
        self.assertEqual(socket.gethostname(), report["machine"])
        self.assertEqual("host-name", report["machineSource"])

    def test_deployment_exit_codes(self):
        cases = [
            # label, scan arguments, drivers, process flags, default exit, deploy exit
            ("nothing found", [], [], None, 0, 0),
            ("everything removed", [], ["a.sys"], None, 1, 0),
            ("found in detect mode", ["--detect-only"], ["a.sys"], None, 1, 1),
            ("something remains", [], [], {1788: {"terminateFails": True}}, 3, 1),
        ]
        for label, args, drivers, processes, default, deploy in cases:
            with self.subTest(label):
                machine = "counterfeit-lsass.json" if processes else "clean.json"
                path, plain = self.scan("plain", *args, drivers=drivers, machine=machine, processes=processes)
                self.assertEqual(default, plain.returncode, plain.stderr)
                path, mapped = self.scan("mapped", *args, "--exit-codes", "deploy", drivers=drivers,
                                         machine=machine, processes=processes)
                self.assertEqual(deploy, mapped.returncode, mapped.stderr)
                self.assertEqual(default, json.loads(path.read_text())["exitCode"], "the report keeps the outcome")
        for style, code in (("default", 2), ("deploy", 2)):
            result = run("--root", self.root / "missing", "--exit-codes", style)
            self.assertEqual(code, result.returncode)

    def test_summary_table_csv_and_the_fleets_worst(self):
        clean, _ = self.scan("alpha")
        removed, _ = self.scan("bravo", drivers=["a.sys", "b.sys"])
        detected, _ = self.scan("charlie", "--detect-only", drivers=["a.sys"])
        remains, _ = self.scan("delta", drivers=["a.sys"], machine="counterfeit-lsass.json",
                               processes={1788: {"terminateFails": True}})
        pending = self.reports / "echo.json"
        # What a Windows run writes when one file goes only at the next boot.
        held = json.loads(removed.read_text())
        held["findings"][1] = dict(held["findings"][1], outcome="pending-reboot", quarantinePath=None,
                                   removedBy=None, error="sharing violation", deleteError="sharing violation")
        pending.write_text(json.dumps(dict(held, machine="echo", rebootRequired=True, exitCode=4)))
        checked_report(pending.read_text())
        unrecorded = self.reports / "foxtrot.json"
        unrecorded.write_text(json.dumps(dict(json.loads(removed.read_text()), exitCode=5)))
        checked_report(unrecorded.read_text())
        broken = self.reports / "broken.json"
        broken.write_text(clean.read_text()[:40])
        foreign = self.reports / "foreign.json"
        foreign.write_text('{"tool": "other-scanner", "exitCode": 0}')
        missing = self.reports / "missing.json"
        good = [clean, removed, detected, remains, pending]

        result = run("--summary", *good, broken, foreign, missing)
        self.assertEqual(3, result.returncode, "something remains somewhere")
        for bad in (broken, foreign, missing):
            self.assertIn(f"skipped {bad}", result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(["machine", "mode", "found", "removed", "remains", "pending-reboot", "exit", "report",
                          "reasons"], lines[0].split())
        host = socket.gethostname()
        rows = [line.split()[:8] for line in lines[1:-1]]
        self.assertEqual([[host, "remove", "0", "0", "0", "no", "0", str(clean)],
                          [host, "remove", "2", "2", "0", "no", "1", str(removed)],
                          [host, "detect", "1", "0", "1", "no", "1", str(detected)],
                          [host, "remove", "4", "3", "1", "no", "3", str(remains)],
                          ["echo", "remove", "2", "1", "0", "yes", "4", str(pending)]], rows)
        self.assertEqual("total: 5 reports, found 9, removed 6, remains 2, pending reboot 1, 3 skipped; exit 3",
                         lines[-1])
        # What remains says why; what went says nothing.
        reasons = [line.split(None, 8)[8:] for line in lines[1:-1]]
        self.assertEqual([], reasons[0])
        self.assertRegex(reasons[3][0], r"\S")

        table = list(csv.reader(run("--summary", *good, "--csv").stdout.splitlines()))
        self.assertEqual(["machine", "mode", "found", "removed", "remains", "pending_reboot", "exit", "report",
                          "reasons"], table[0])
        self.assertEqual([[r[0], r[1], r[2], r[3], r[4], "" if r[5] == "-" else r[5], r[6], r[7]] for r in rows],
                         [r[:8] for r in table[1:]])
        self.assertEqual(reasons[3][0], table[4][8])

        cases = [
            # reports, default exit, deploy exit
            ([clean], 0, 0),
            ([clean, removed], 1, 0),
            ([clean, pending], 4, 3010),
            ([clean, detected], 1, 1),
            ([clean, broken], 2, 2),
            ([removed, remains, pending], 3, 1),
            # A run whose log or report could not be written: above a reboot, below not scanned.
            ([clean, pending, unrecorded], 5, 1),
            ([unrecorded, broken], 2, 1),
        ]
        for files, default, deploy in cases:
            with self.subTest(files=[f.name for f in files]):
                self.assertEqual(default, run("--summary", *files).returncode)
                mapped = run("--summary", *files, "--exit-codes", "deploy")
                # The host's exit status has 8 bits: 3010 arrives as 194; the totals say 3010.
                self.assertEqual(deploy % 256, mapped.returncode)
                self.assertTrue(mapped.stdout.endswith(f"; exit {deploy}\n"), mapped.stdout)

    def test_summary_quotes_csv_fields(self):
        report = checked_report(run("--root", self.root, "--json").stdout)
        report = dict(report, machine='odd, "name"')
        path = self.reports / "odd.json"
        path.write_text(json.dumps(report))
        table = list(csv.reader(run("--summary", path, "--csv").stdout.splitlines()))
        self.assertEqual('odd, "name"', table[1][0])

    def test_summary_line_is_the_last_line_and_fits(self):
        result = run("--root", self.root, "--summary-line")
        self.assertEqual(0, result.returncode)
        self.assertEqual(f"zorvak-scan {version_of_the_program()} remove on {socket.gethostname()}: nothing found; "
                         "found 0, removed 0, remains 0; exit 0", result.stdout.splitlines()[-1])

        (self.drivers / "new\nline.sys").write_bytes(self.signed)
        [line] = run("--root", self.root, "--detect-only", "--summary-line").stdout.splitlines()[-1:]
        self.assertTrue(line.endswith("; exit 1; still there: infected driver: "
                                      f"{self.drivers}/new\\x0aline.sys"), line)

        for i in range(20):
            (self.drivers / (f"{i:03}" + "x" * 200 + ".sys")).write_bytes(self.signed)
        quiet = run("--root", self.root, "--detect-only", "--quiet", "--summary-line")
        self.assertEqual(1, quiet.returncode)
        self.assertTrue(quiet.stdout.endswith("\n"))
        [line] = quiet.stdout.splitlines()
        self.assertLessEqual(len(line.encode("utf-8")), 2048)
        self.assertGreater(len(line.encode("utf-8")), 2000, "the line is cut, not left short")
        self.assertIn("found 21, removed 0, remains 21; exit 1; still there: infected driver: ", line)

        failed = run("--root", self.root / "missing", "--summary-line")
        self.assertEqual(2, failed.returncode)
        self.assertRegex(failed.stdout.splitlines()[-1], r"^zorvak-scan .*: nothing could be scanned .*; exit 2$")


class ShownPathTest(PlantedTreeTest):
    """Paths as the host writes them: absolute, "/", the disk's case, everywhere a path is shown."""

    def test_a_relative_root_is_shown_absolute_in_the_disks_case(self):
        self.plant("RtlXyz.sys")
        shown = f"{self.drivers}/RtlXyz.sys"
        log = Path(self.tmp.name) / "run.log"
        report_path = Path(self.tmp.name) / "report.json"
        # The root as typed, relative; the drivers directory in another case on the disk than
        # the engine's System32\Drivers.
        detected = run("--root", "WINDOWS", "--detect-only", "--log", log, cwd=self.tmp.name)
        self.assertEqual(1, detected.returncode, detected.stderr)
        self.assertIn(f"infected driver: {shown}\n", detected.stdout)
        self.assertIn(f"infected driver: {shown}\n", log.read_text(encoding="utf-8"))
        self.assertIn(f"systemRoot={self.root}\n", log.read_text(encoding="utf-8"))
        self.assertNotIn("\\", detected.stdout + log.read_text(encoding="utf-8"))

        result = run("--root", "WINDOWS", "--report", report_path, cwd=self.tmp.name)
        self.assertEqual(1, result.returncode, result.stderr)
        report = json.loads(report_path.read_text(encoding="utf-8"))
        self.assertEqual(str(self.root), report["systemRoot"])
        finding = report["findings"][0]
        self.assertEqual(shown, finding["path"])
        self.assertEqual(shown + ".qelbackup", finding["quarantinePath"])

        listed = run("--root", "WINDOWS", "--list-quarantine", cwd=self.tmp.name)
        self.assertEqual(shown + ".qelbackup", listed.stdout.split("\t")[0])
        explained = run("--explain", "WINDOWS/SYSTEM32/DRIVERS/rtlxyz.sys.qelbackup", cwd=self.tmp.name)
        self.assertEqual(shown + ".qelbackup", explained.stdout.rstrip("\n").split("\t")[2])
        restored = run("--root", "WINDOWS", "--restore", "rtlxyz.sys.qelbackup", cwd=self.tmp.name)
        self.assertEqual(f"restored {shown}\n", restored.stdout, restored.stderr)


class RemovalErrorTest(PlantedTreeTest):
    def test_a_file_that_stays_says_why_in_the_report_and_on_standard_error(self):
        self.plant("rtl.sys", "rtl.sys.qelbackup")
        (self.drivers / "rtl.sys").chmod(0o444)  # Windows refuses to delete a read-only file
        result, report = self.report_of()
        self.assertEqual(3, result.returncode, result.stderr)
        stays = [f for f in report["findings"] if f["path"].endswith("/rtl.sys")]
        self.assertEqual([("remains", "name taken", "access denied", None)],
                         [(f["outcome"], f["error"], f["deleteError"], f["quarantinePath"]) for f in stays])
        shown = f"{self.drivers}/rtl.sys"
        self.assertIn(f"zorvak-scan: can't quarantine {shown}: name taken ({shown}.qelbackup exists), "
                      "nor delete it: access denied\n", result.stderr)
        self.assertEqual(self.signed, (self.drivers / "rtl.sys").read_bytes())
        self.assertFalse(report["rebootRequired"], "a rescue system has no next boot to queue for")


def run_on_terminal(*args):
    """Standard output and error of the scanner on a pseudo-terminal, as one text."""
    return on_terminal([SCANNER, *args], env=env_without_system_root(), with_errors=True).decode("utf-8")

if __name__ == "__main__":
    unittest.main(verbosity=2)
