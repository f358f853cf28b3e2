#!/usr/bin/env python3
"""zorvak-scan as a user runs it: output, exit status and what it does to a drivers tree."""
import atexit
import hashlib
import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED_FIXTURE = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]
MACHINES = REPO / "machines"

ALL_CLEAR = "扫描完成，本次扫描没有发现病毒！\n"
LIVE_LINE = "发现病毒活体:清除病毒活体成功！\n"
FILE_LINE = "发现病毒文件:清除病毒文件成功！\n"


def run(*args, cwd=None, env=None):
    environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    environment.update(env or {})
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True,
                          env=environment, cwd=cwd, timeout=120)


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


def machine_variant(base, directory, processes=None, threads=None, fail=()):
    """A copy of machines/BASE with flags set on some processes and threads, and failures."""
    machine = json.loads((MACHINES / base).read_text())
    for process in machine["processes"]:
        process.update((processes or {}).get(process["pid"], {}))
        for thread in process.get("threads", []):
            thread.update((threads or {}).get(thread["tid"], {}))
    machine["fail"] = list(fail)
    path = Path(directory) / ("variant-" + base)
    path.write_text(json.dumps(machine))
    return path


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
                     ["--root", self.root, "--restore", "x.sys"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertIn("zorvak-scan:", result.stderr)

    def test_help_names_the_options_and_the_exit_codes(self):
        result = run("--help")
        self.assertEqual(0, result.returncode)
        for word in ("--detect-only", "--report", "--log", "--quiet", "--list-quarantine", "--restore",
                     "--restore-all", "exit status", "3 found, and something remains"):
            self.assertIn(word, result.stdout)

    def test_sweep_quarantines_the_signed_driver_and_touches_nothing_else(self):
        signed = SignedDriver.get()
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
        signed = SignedDriver.get()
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
                report = json.loads(result.stdout)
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


class ResponderTest(TreeTest):
    """Detect-only, the report against the machine afterwards, restore, the run's log."""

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
        report = json.loads(report_path.read_text(encoding="utf-8"))
        self.assertEqual(result.returncode, report["exitCode"], result.stderr)
        return result, report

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
                files = sorted(f["path"].rsplit("\\", 1)[1] for f in report["findings"] if f["kind"] == "driver-file")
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
                        name = finding["path"].rsplit("\\", 1)[1]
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
        prefix = f"{self.root}\\System32\\Drivers\\"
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
        self.assertEqual(0, json.loads(quiet_report.stdout)["exitCode"])

    def test_control_characters_are_escaped_on_a_terminal_and_in_a_pipe(self):
        name = "evil\x1b[31m\x07.sys"
        self.plant(name)
        log = Path(self.tmp.name) / "run.log"
        shown = run_on_terminal("--root", self.root, "--detect-only", "--log", log)
        self.assertNotIn("\x1b[31m", shown)
        self.assertIn("evil\\x1b[31m\\x07.sys", shown)
        self.assertNotIn("\x1b", log.read_text(encoding="utf-8"))
        self.assertIn("evil\\x1b[31m\\x07.sys", log.read_text(encoding="utf-8"))

        report = json.loads(run("--root", self.root, "--detect-only", "--json").stdout)
        self.assertEqual(["evil\\x1b[31m\\x07.sys"], [f["path"].split("\\Drivers\\", 1)[1] for f in report["findings"]])
        piped = run("--root", self.root, "--detect-only")
        self.assertNotIn("\x1b", piped.stdout)
        self.assertIn("evil\\x1b[31m\\x07.sys", piped.stdout)


def env_without_system_root():
    return {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}


def run_on_terminal(*args):
    """Standard output and error of the scanner on a pseudo-terminal, as one text."""
    env = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    leader, follower = pty.openpty()
    process = subprocess.Popen([str(SCANNER), *map(str, args)], stdout=follower, stderr=follower, env=env)
    os.close(follower)
    chunks = []
    while True:
        ready, _, _ = select.select([leader], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    process.wait(timeout=60)
    os.close(leader)
    return b"".join(chunks).decode("utf-8")


if __name__ == "__main__":
    unittest.main(verbosity=2)
