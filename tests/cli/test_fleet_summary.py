#!/usr/bin/env python3
"""zorvak-scan --summary on what a fleet leaves: not-scanned records, expected hosts, a row per
finding, CSV safe to open, reports read within a bound, and the page for the machines' owners."""
import csv
import hashlib
import html.parser
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from report_schema import validated  # noqa: E402
from terminal import on_terminal  # noqa: E402

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED_FIXTURE = Path(sys.argv.pop(1)).resolve()
ARTIFACTS = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]
LARGEST_REPORT = 16 << 20
# What a swept disk's hive may name its machine: formulas, terminal controls, markup.
HOSTILE_NAMES = ["=cmd|' /C calc'!A0", '=HYPERLINK("http://192.0.2.1/x","open")', "+1+1", "-2+3", "@SUM(1)",
                 "\tlead", "\rlead", "\x1b]0;owned\x07\x1b[2J\u009b", '<img src=x onerror="alert(1)">',
                 "</td></tr></table><script>alert(1)</script>", "a'b\"c&amp;"]


def run(*args, timeout=60):
    environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True, env=environment,
                          timeout=timeout)


def run_on_terminal(*args):
    return on_terminal([SCANNER, *args])


def checked(report):
    return validated(report)


def not_scanned(machine, task="Run the Linux scanner (detect)", error="boom", unreachable=False):
    return checked({"tool": "zorvak-scan", "machine": machine, "mode": "detect",
                    "notScanned": {"at": "2026-12-17T18:00:00.000Z", "task": task, "error": error,
                                   "unreachable": unreachable}})


class FleetReports(unittest.TestCase):
    """Reports of real runs: one of an infected tree in detect mode, one of a clean tree."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="summary.")
        cls.base = Path(cls.tmp.name)
        cls.signed = SIGNED_FIXTURE.read_bytes()
        drivers = cls.base / "win" / "System32" / "Drivers"
        drivers.mkdir(parents=True)
        (drivers / "null.sys").write_bytes(b"MZ" + bytes(3000))
        for name in ("a.sys", "b.sys"):
            (drivers / name).write_bytes(cls.signed)
        cls.drivers = drivers
        path = cls.base / "infected.json"
        result = run("--root", cls.base / "win", "--detect-only", "--report", path)
        assert result.returncode == 1, result.stderr
        cls.infected = checked(json.loads(path.read_text(encoding="utf-8")))
        (drivers / "a.sys").unlink()
        (drivers / "b.sys").unlink()
        assert run("--root", cls.base / "win", "--report", path).returncode == 0
        cls.clean = checked(json.loads(path.read_text(encoding="utf-8")))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.reports = Path(tempfile.mkdtemp(dir=self.base))

    def write(self, name, report):
        path = self.reports / f"{name}.json"
        path.write_text(report if isinstance(report, str) else json.dumps(report), encoding="utf-8")
        return path


class SummaryTest(FleetReports):
    def test_the_report_names_the_threat_and_the_times_of_its_run(self):
        self.assertEqual("Worm.Win32.Zorvak", self.infected["threat"])
        self.assertLessEqual(self.infected["startedAt"], self.infected["finishedAt"])

    def test_a_row_for_each_finding_as_csv_and_json_lines(self):
        infected = self.write("desk-1", self.infected)
        clean = self.write("desk-2", self.clean)
        down = self.write("desk-3", not_scanned("desk-3", error="Connection refused", unreachable=True))
        result = run("--summary", infected, clean, down, "--findings")
        self.assertEqual(2, result.returncode, "a host not scanned is not shown clean")
        raw = subprocess.run([str(SCANNER), "--summary", infected, "--findings"], capture_output=True).stdout
        self.assertEqual(3, raw.count(b"\r\n"), "CSV records end in CRLF")
        rows = list(csv.DictReader(io.StringIO(result.stdout, newline="")))
        self.assertEqual(["machine", "started_at", "kind", "path", "pid", "tid", "sha256", "outcome", "reason",
                          "services", "report"], list(rows[0].keys()))
        digest = hashlib.sha256(self.signed).hexdigest()
        machine = self.infected["machine"]
        self.assertEqual([(machine, self.infected["startedAt"], "driver-file", f"{self.drivers}/{name}", digest,
                           "not-acted", str(infected)) for name in ("a.sys", "b.sys")],
                         [(r["machine"], r["started_at"], r["kind"], r["path"], r["sha256"], r["outcome"],
                           r["report"]) for r in rows[:2]])
        self.assertEqual({"unknown"}, {r["services"] for r in rows[:2]}, "no hive: the services are not known")
        self.assertEqual(("desk-3", "not-scanned", "unreachable: Run the Linux scanner (detect): Connection refused"),
                         (rows[2]["machine"], rows[2]["kind"], rows[2]["reason"]))
        self.assertEqual(3, len(rows), "a clean host has no row")

        lines = run("--summary", infected, clean, down, "--findings", "--jsonl").stdout.splitlines()
        objects = [json.loads(line) for line in lines]
        self.assertEqual([(r["path"], r["sha256"], r["kind"]) for r in rows],
                         [(o["path"] or "", o["sha256"] or "", o["kind"]) for o in objects])
        self.assertTrue(all(line.isascii() for line in lines))

        # The services and their state, from a report of a run that disabled one.
        removed = json.loads(json.dumps(self.infected))
        removed.update(mode="remove", exitCode=3)
        service = {"name": "rtl8139", "controlSet": "ControlSet001", "imagePath": None, "start": 4, "type": 1,
                   "errorControl": 3, "disabledFrom": 0}
        removed["findings"][0].update(outcome="remains", error="read-only file system",
                                      deleteError="read-only file system", services=[service])
        # A service that still loads a file quarantined before: a finding of its own, with its services.
        removed["findings"].append({"kind": "quarantined-file-service", "path": f"{self.drivers}/old.sys",
                                    "quarantinePath": f"{self.drivers}/old.sys.qelbackup", "outcome": "removed",
                                    "removedBy": "scan-run", "services": [dict(service, name="old")]})
        path = self.write("desk-4", checked(removed))
        rows = list(csv.DictReader(io.StringIO(run("--summary", path, "--findings").stdout, newline="")))
        self.assertEqual(["rtl8139 (ControlSet001)=disabled (was boot)", "unknown", "old (ControlSet001)=disabled (was boot)"],
                         [r["services"] for r in rows])
        self.assertEqual("can't quarantine: read-only file system", rows[0]["reason"])
        line = run("--summary", path, "--findings", "--jsonl").stdout.splitlines()[0]
        self.assertEqual([{"name": "rtl8139", "controlSet": "ControlSet001", "start": 4, "disabledFrom": 0}],
                         json.loads(line)["services"])
        table = run("--summary", path).stdout.splitlines()
        self.assertRegex(table[1], r"  can't quarantine: read-only file system; services unread: .*SYSTEM hive")

        # A removal that left a boot driver's services naming a file that is gone: the row says why it exits 3.
        removed["bootCheck"] = {"passed": False, "error": None, "failures": [
            {"name": "rtl8139", "controlSet": "ControlSet001", "start": 0, "errorControl": 3,
             "file": f"{self.drivers}/rtl8139.sys"},
            {"name": "rtl8139", "controlSet": "ControlSet002", "start": 0, "errorControl": 3,
             "file": f"{self.drivers}/rtl8139.sys"}]}
        path = self.write("desk-5", checked(removed))
        [row] = list(csv.DictReader(io.StringIO(run("--summary", path, "--csv").stdout, newline="")))
        self.assertTrue(row["reasons"].endswith("; boot check failed: rtl8139 (ControlSet001), rtl8139 (ControlSet002)"),
                        row["reasons"])
        page = self.reports / "desk-5.html"
        run("--summary", path, "--html", page)
        self.assertIn("boot check failed: rtl8139 (ControlSet001)", page.read_text(encoding="utf-8"))

    def test_csv_cells_that_a_spreadsheet_would_run_are_quoted(self):
        paths = [self.write(f"m{i}", dict(self.infected, machine=name)) for i, name in enumerate(HOSTILE_NAMES)]
        for form in (["--csv"], ["--findings"]):
            with self.subTest(form=form):
                out = subprocess.run([str(SCANNER), "--summary", *map(str, paths), *form], capture_output=True,
                                     timeout=60).stdout.decode("utf-8")
                cells = [r[0] for r in csv.reader(io.StringIO(out, newline=""))][1:]
                if form == ["--findings"]:
                    cells = cells[::2]  # two findings a machine
                expected = [("'" + n) if n[0] in "=+-@\t\r" else n for n in HOSTILE_NAMES]
                self.assertEqual(expected, cells, "a piped CSV keeps each name, only neutralised")

    def test_csv_on_a_terminal_is_escaped_like_every_other_line(self):
        name = "\x1b]0;owned\x07\x1b[2J\u009b"
        path = self.write("evil", dict(self.infected, machine=name))
        for form in (["--csv"], ["--findings"], ["--findings", "--jsonl"], []):
            with self.subTest(form=form):
                shown = run_on_terminal("--summary", path, *form)
                self.assertIn(b"evil.json", shown, "the output reached the terminal")
                for control in (b"\x1b", b"\x07", "\u009b".encode()):
                    self.assertNotIn(control, shown)
        self.assertIn(b"\\x1b]0;owned\\x07\\x1b[2J", run_on_terminal("--summary", path, "--csv"))

    def test_only_regular_files_within_the_bound_are_read(self):
        good = self.write("good", self.infected)
        huge = self.reports / "huge.json"
        with open(huge, "wb") as f:
            f.truncate(100 << 20)
        # Within the bound, however long its log.
        long_log = self.write("long-log", dict(self.clean, log=["x" * 1000] * (13 << 10)))
        self.assertGreater(long_log.stat().st_size, 12 << 20)
        fifo = self.reports / "fifo.json"
        os.mkfifo(fifo)
        directory = self.reports / "dir.json"
        directory.mkdir()
        result = run("--summary", good, huge, long_log, fifo, directory, timeout=30)
        self.assertEqual(2, result.returncode, result.stderr)
        self.assertIn(f"skipped {huge}: {100 << 20} bytes, more than a report may have ({LARGEST_REPORT})",
                      result.stderr)
        self.assertIn(f"skipped {fifo}: not a regular file", result.stderr)
        self.assertIn(f"skipped {directory}: not a regular file", result.stderr)
        self.assertEqual("total: 2 reports, found 2, removed 0, remains 2, pending reboot 0, 3 skipped; exit 2",
                         result.stdout.splitlines()[-1])

    def test_hosts_not_scanned_and_hosts_without_a_record_are_counted(self):
        clean = self.write("desk-1", dict(self.clean, machine="desk-1"))
        failed = self.write("desk-2", not_scanned("desk-2", error="--root '/x' is not a directory"))
        listed = self.base / "hosts.txt"
        # As `ansible all --list-hosts` prints them, or one a line.
        listed.write_text("  hosts (4):\n    desk-1\n    desk-2\n    desk-3\n\n# retired\n    desk-4\n")
        inventory = self.base / "inventory.json"
        inventory.write_text(json.dumps({"_meta": {"hostvars": {"desk-1": {}, "desk-4": {}}},
                                         "all": {"children": ["ungrouped", "rescue"]},
                                         "rescue": {"hosts": ["desk-2", "desk-3"]}}))
        for hosts in (listed, inventory):
            with self.subTest(hosts=hosts.name):
                result = run("--summary", clean, failed, "--expect-hosts", hosts)
                self.assertEqual(2, result.returncode)
                self.assertIn("no record of desk-3", result.stderr)
                self.assertIn("no record of desk-4", result.stderr)
                self.assertNotIn("no record of desk-1", result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual("total: 1 reports, found 0, removed 0, remains 0, pending reboot 0, 1 not scanned, "
                                 "2 without a record; exit 2", lines[-1])
                rows = {line.split()[0]: line for line in lines[1:-1]}
                self.assertEqual({"desk-1", "desk-2", "desk-3", "desk-4"}, set(rows))
                self.assertTrue(rows["desk-2"].endswith("not scanned: Run the Linux scanner (detect): "
                                                        "--root '/x' is not a directory"))
                self.assertTrue(rows["desk-3"].endswith("no record"))
        self.assertEqual(2, run("--summary", clean, failed, "--exit-codes", "deploy").returncode)
        missing = run("--summary", clean, "--expect-hosts", self.base / "none")
        self.assertEqual((2, ""), (missing.returncode, missing.stdout))
        self.assertIn(f"--expect-hosts {self.base / 'none'}: can't be read", missing.stderr)
        empty = self.base / "empty"
        empty.write_text("")
        self.assertEqual(0, run("--summary", clean, "--expect-hosts", empty).returncode)
        broken = self.write("desk-5", {"tool": "zorvak-scan", "machine": "desk-5", "notScanned": {"task": 1}})
        result = run("--summary", clean, broken)
        self.assertIn(f"skipped {broken}: \"notScanned\" does not name the task and the error", result.stderr)


class PageCheck(html.parser.HTMLParser):
    """Every element and attribute of a page, and its text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements, self.attributes, self.text = [], set(), []

    def handle_starttag(self, tag, attrs):
        self.elements.append(tag)
        self.attributes.update(name for name, _ in attrs)

    def handle_data(self, data):
        self.text.append(data)


PAGE_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "p", "span", "section",
                 "table", "tr", "th", "td", "code"}
PAGE_ATTRIBUTES = {"lang", "charset", "http-equiv", "content", "class", "style"}


class PageTest(FleetReports):
    def hostile_fleet(self):
        paths = [self.write(f"m{i}", dict(self.infected, machine=name)) for i, name in enumerate(HOSTILE_NAMES)]
        paths.append(self.write("desk-clean", self.clean))
        paths.append(self.write("desk-down", not_scanned("desk-down", error="<b>unreachable</b>", unreachable=True)))
        return paths

    def test_the_page_holds_no_element_a_name_could_inject(self):
        page = self.reports / "fleet.html"
        result = run("--summary", *self.hostile_fleet(), "--html", page)
        self.assertEqual(2, result.returncode, result.stderr)
        check = PageCheck()
        check.feed(page.read_text(encoding="utf-8"))
        check.close()
        self.assertLessEqual(set(check.elements), PAGE_ELEMENTS, "an element came from a name")
        self.assertLessEqual(check.attributes, PAGE_ATTRIBUTES)
        self.assertEqual(1, check.elements.count("style"))
        text = "".join(check.text)
        for name in HOSTILE_NAMES:
            shown = "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f else c for c in name)
            self.assertIn(shown, text, "each name is there, as text")
        for words in ("found (detect only: nothing changed)", "not scanned", "clean", "<b>unreachable</b>"):
            self.assertIn(words, text)
        self.assertNotIn("http", page.read_text().replace("http-equiv", "").replace("http://192.0.2.1", ""))

    def test_a_run_that_could_not_read_everything_is_not_called_not_scanned(self):
        drivers = self.reports / "win" / "System32" / "Drivers"
        drivers.mkdir(parents=True)
        os.mkfifo(drivers / "pipe.sys")
        report = self.reports / "partial.json"
        self.assertEqual(2, run("--root", self.reports / "win", "--detect-only", "--report", report).returncode)
        page = self.reports / "fleet.html"
        run("--summary", report, "--html", page)
        headings = re.findall(r"<h2>.*?</h2>", page.read_text(encoding="utf-8"))
        self.assertEqual(1, len(headings), headings)
        self.assertIn("not fully scanned", headings[0])

    def test_the_page_in_a_browser(self):
        browser = shutil.which("chromium")
        if browser is None:
            print("SKIPPED: the page in a browser: chromium is missing (scripts/setup.sh installs it)",
                  file=sys.stderr)
            self.skipTest("chromium is missing")
        page = self.reports / "fleet.html"
        run("--summary", *self.hostile_fleet(), "--html", page)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        screenshot = ARTIFACTS / "fleet-summary.png"
        screenshot.unlink(missing_ok=True)
        profile = Path(tempfile.mkdtemp(dir=self.base))
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root inside its sandbox
        dom = subprocess.run([browser, *flags, "--dump-dom", page.as_uri()], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(0, dom.returncode, dom.stderr[-2000:])
        check = PageCheck()
        check.feed(dom.stdout)
        self.assertIn("body", check.elements, "the browser built the page")
        self.assertLessEqual(set(check.elements), PAGE_ELEMENTS | {"tbody"}, "the browser met an element from a name")
        self.assertIn(HOSTILE_NAMES[8], "".join(check.text))
        shot = subprocess.run([browser, *flags, f"--screenshot={screenshot}", "--window-size=1280,2000",
                               page.as_uri()], capture_output=True, text=True, timeout=120)
        self.assertEqual(0, shot.returncode, shot.stderr[-2000:])
        self.assertEqual(b"\x89PNG", screenshot.read_bytes()[:4])
        print(f"fleet summary page: screenshot {screenshot}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
