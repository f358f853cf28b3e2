#!/usr/bin/env python3
"""The services behind a driver file, from an offline SYSTEM hive made by the test (our seed, then hivex)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from machine_files import machine_variant  # noqa: E402

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED = Path(sys.argv.pop(1)).resolve().read_bytes()
MAKE_HIVE = Path(sys.argv.pop(1)).resolve()
REGRIPPER_LIB = "/usr/lib/regripper"

# Each form of image path Windows accepts for the same driver file, and some that name another.
NAMING = {
    "rtlboot": ("expand_sz", r"\SystemRoot\System32\drivers\RtlXyz.sys", 0, 1, 3),
    "rtlrel": ("expand_sz", r"System32\DRIVERS\rtlxyz.sys", 1, 1, 1),  # system start, normal errors
    "rtldos": ("sz", r"\??\C:\WINDOWS\system32\drivers\RtlXyz.sys", 2, 1, 1),
    "rtlbare": ("sz", "RtlXyz.sys", 3, 1, 0),
    "RtlXyz": (None, None, 3, 1, 1),  # no ImagePath: System32\drivers\NAME.sys
}
OTHERS = {
    "ndis": ("expand_sz", r"\SystemRoot\System32\drivers\ndis.sys", 0, 1, 3),
    "wrongdir": ("expand_sz", r"\SystemRoot\System32\RtlXyz.sys", 1, 1, 3),
    "otherroot": ("sz", r"\??\C:\WinNT\system32\drivers\RtlXyz.sys", 1, 1, 3),
}


def run(*args, cwd=None, timeout=120):
    environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True, env=environment,
                          cwd=cwd, timeout=timeout)


def service_key(name, image):
    kind, path, start, type_, error_control = image
    values = {"Start": ["dword", start], "Type": ["dword", type_], "ErrorControl": ["dword", error_control],
              "DisplayName": ["sz", f"{name} 驱动"], "Group": ["sz", "Boot Bus Extender"],
              "Tag": ["dword", 7], "Security": ["binary", "0100148090000000"],
              "DependOnService": ["multi_sz", ["FltMgr", "Tcpip"]]}
    if kind:
        values["ImagePath"] = [kind, path]
    return values


def key_values(hive, key):
    """Every value of the key as regripper's own parser reads it: name, type, raw bytes."""
    script = ('my $r = Parse::Win32Registry->new($ARGV[0]) or die "no hive"; '
              'my $k = $r->get_root_key->get_subkey($ARGV[1]) or die "no key"; '
              'print join("\\t", $_->get_name, $_->get_type, unpack("H*", $_->get_raw_data)), "\\n" '
              'for $k->get_list_of_values')
    result = subprocess.run(["perl", "-I", REGRIPPER_LIB, "-MParse::Win32Registry", "-e", script, str(hive), key],
                            capture_output=True, text=True, check=True)
    return sorted(result.stdout.splitlines())


class HiveFixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.work = Path(self.tmp.name)
        self.root = self.work / "WINDOWS"
        self.drivers = self.root / "system32" / "drivers"
        self.drivers.mkdir(parents=True)
        (self.drivers / "RtlXyz.sys").write_bytes(SIGNED)
        self.hive = self.root / "system32" / "config" / "SYSTEM"
        self.hive.parent.mkdir()
        keys = {"Select": {"Current": ["dword", 2], "Default": ["dword", 2], "LastKnownGood": ["dword", 1]},
                # The last known good set: Windows falls back to it, so it counts as much.
                r"ControlSet001\Services\stale": service_key("stale", NAMING["rtlboot"]),
                r"ControlSet002\Control\ComputerName\ComputerName": {"ComputerName": ["sz", "RESCUE-PC"]}}
        for name, image in {**NAMING, **OTHERS}.items():
            keys[rf"ControlSet002\Services\{name}"] = service_key(name, image)
        keys[r"ControlSet002\Services\Tcpip\Parameters"] = {"Hostname": ["sz", "rescue"]}
        description = self.work / "hive.json"
        description.write_text(json.dumps({"keys": keys}))
        subprocess.run([str(MAKE_HIVE), str(self.hive), str(description)], check=True)

    def scan(self, *args):
        report_path = self.work / "report.json"
        result = run("--root", self.root, "--report", report_path, *args)
        return result, json.loads(report_path.read_text(encoding="utf-8"))

    def take_the_record_name(self):
        """The record of the file's services can't be written: a directory has its name."""
        (self.drivers / "RtlXyz.sys.qelbackup.services").mkdir()

    def quarantine_first(self, *fail):
        """Arguments that fail the hold on the file (the run's second open, after the finding's
        digest), so that the scan run quarantines it before its services are tried; and fail."""
        failures = [{"call": "CreateFileW", "nth": 2}, *fail]
        return ("--machine", machine_variant("clean.json", self.work, fail=failures))

    def all_service_values(self):
        return {name: key_values(self.hive, rf"ControlSet002\Services\{name}") for name in {**NAMING, **OTHERS}}


class ServicesTest(HiveFixture):
    def test_each_finding_lists_the_services_that_name_its_file_in_any_form(self):
        result, report = self.scan("--detect-only")
        self.assertEqual(1, result.returncode, result.stderr)
        [finding] = report["findings"]
        listed = {(s["controlSet"], s["name"]): (s["start"], s["type"], s["errorControl"]) for s in finding["services"]}
        expected = {("ControlSet002", name): image[2:] for name, image in NAMING.items()}
        expected[("ControlSet001", "stale")] = NAMING["rtlboot"][2:]
        self.assertEqual(expected, listed)
        self.assertIsNone(report["servicesError"])
        by_name = {s["name"]: s for s in finding["services"]}
        self.assertEqual(NAMING["rtldos"][1], by_name["rtldos"]["imagePath"])
        self.assertIsNone(by_name["RtlXyz"]["imagePath"])

    def test_keep_services_leaves_the_hive_warns_and_fails_the_boot_check(self):
        before = self.hive.read_bytes()
        result, report = self.scan("--keep-services")
        self.assertEqual(3, result.returncode, result.stderr)  # the removal broke the boot, and says so
        self.assertEqual(before, self.hive.read_bytes())
        warnings = [line for line in result.stderr.splitlines() if "last known good" in line]
        self.assertEqual(2, len(warnings), result.stderr)  # rtlboot and stale alone are boot start and critical
        self.assertIn(r"service ControlSet002\Services\rtlboot (boot start, critical error control) still loads",
                      "\n".join(warnings))
        self.assertIn(f"{self.drivers}/RtlXyz.sys", warnings[0])
        self.assertTrue(all(s["disabledFrom"] is None for s in report["findings"][0]["services"]))
        check = report["bootCheck"]
        self.assertFalse(check["passed"])
        self.assertEqual({("ControlSet001", "stale"), ("ControlSet002", "rtlboot"), ("ControlSet002", "ndis"),
                          ("ControlSet002", "wrongdir")},
                         {(f["controlSet"], f["name"]) for f in check["failures"]})
        self.assertIn({"name": "rtlboot", "controlSet": "ControlSet002", "start": 0, "errorControl": 3,
                       "file": f"{self.drivers}/RtlXyz.sys"}, check["failures"])
        self.assertIn(r"boot check failed: service ControlSet001\Services\stale (boot start, critical error "
                      "control) names", result.stderr)
        self.assertTrue(result.stdout.splitlines()[-1].startswith("boot check failed: 4 service(s)"), result.stdout)

    def test_a_removal_disables_in_every_control_set_and_restore_puts_it_back(self):
        for args in ((), ("--disable-services",)):
            with self.subTest(args=args):
                self.setUp()
                self.check_disable_then_restore(args)

    def check_disable_then_restore(self, args):
        before = self.all_service_values()
        stale = key_values(self.hive, r"ControlSet001\Services\stale")
        result, report = self.scan(*args)
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertNotIn("last known good", result.stderr)
        self.assertIn("; service rtlboot disabled in ControlSet002 (Start was 0)", result.stdout)
        self.assertIn("; service stale disabled in ControlSet001 (Start was 0)", result.stdout)
        # ndis and wrongdir name files this tree never had: said, and not this removal's doing.
        self.assertFalse(report["bootCheck"]["passed"])
        self.assertEqual({("ControlSet002", "ndis"), ("ControlSet002", "wrongdir")},
                         {(f["controlSet"], f["name"]) for f in report["bootCheck"]["failures"]})
        services = {s["name"]: s for s in report["findings"][0]["services"]}
        self.assertEqual({**{name: image[2] for name, image in NAMING.items()}, "stale": 0},
                         {name: s["disabledFrom"] for name, s in services.items()})

        during = self.all_service_values()
        for name in NAMING:
            with self.subTest(name):
                changed = [v for v in during[name] if v not in before[name]]
                self.assertEqual(["Start\t4\t04000000"], changed)
                self.assertEqual(len(before[name]), len(during[name]))
        for name in OTHERS:
            self.assertEqual(before[name], during[name], name)
        self.assertIn("Start\t4\t04000000", key_values(self.hive, r"ControlSet001\Services\stale"))
        [copy] = self.hive.parent.glob("SYSTEM.zorvak-*")
        self.assertEqual(before, {name: key_values(copy, rf"ControlSet002\Services\{name}") for name in {**NAMING, **OTHERS}})
        ripped = subprocess.run(["regripper", "-r", str(self.hive), "-p", "svc"], capture_output=True, text=True)
        self.assertIn(r"rtlboot,rtlboot 驱动,\SystemRoot\System32\drivers\RtlXyz.sys,Kernel driver,Disabled",
                      ripped.stdout)

        restored = run("--root", self.root, "--restore-all")
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertIn("restored service rtlboot: Start 0 (boot) in ControlSet002", restored.stdout)
        self.assertIn(f"the SYSTEM hive as it was before the removal: {copy}", restored.stdout)
        self.assertEqual(before, self.all_service_values())
        self.assertEqual(stale, key_values(self.hive, r"ControlSet001\Services\stale"))
        self.assertEqual(["RtlXyz.sys"], sorted(p.name for p in self.drivers.iterdir()), "the record goes too")

    def test_a_service_still_loading_a_quarantined_file_is_a_finding_a_later_run_removes(self):
        self.scan("--keep-services")  # the earlier run: the file quarantined, the services left
        self.assertFalse((self.drivers / "RtlXyz.sys").exists())
        result, report = self.scan("--detect-only")
        self.assertEqual(1, result.returncode, result.stderr)
        [finding] = report["findings"]
        self.assertEqual(("quarantined-file-service", f"{self.drivers}/RtlXyz.sys", f"{self.drivers}/RtlXyz.sys.qelbackup"),
                         (finding["kind"], finding["path"], finding["quarantinePath"]))
        self.assertIn(("ControlSet002", "rtlboot"), {(s["controlSet"], s["name"]) for s in finding["services"]})

        result, report = self.scan()
        self.assertEqual(1, result.returncode, result.stderr)
        [finding] = report["findings"]
        self.assertEqual("removed", finding["outcome"])
        self.assertTrue(all(s["disabledFrom"] is not None for s in finding["services"]))
        self.assertIn("Start\t4\t04000000", key_values(self.hive, r"ControlSet001\Services\stale"))
        again, report = self.scan("--detect-only")
        self.assertEqual(0, again.returncode, again.stderr)

        restored = run("--root", self.root, "--restore-all")
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertIn("restored service rtlboot: Start 0 (boot) in ControlSet002", restored.stdout)
        self.assertIn("Start\t4\t00000000", key_values(self.hive, r"ControlSet001\Services\stale"))

    def test_a_boot_file_whose_services_cant_be_disabled_stays(self):
        def dirty():
            import struct
            data = bytearray(self.hive.read_bytes())
            struct.pack_into("<I", data, 4, struct.unpack_from("<I", data, 4)[0] + 1)
            checksum = 0
            for offset in range(0, 0x1FC, 4):
                checksum ^= struct.unpack_from("<I", data, offset)[0]
            struct.pack_into("<I", data, 0x1FC, checksum)
            self.hive.write_bytes(bytes(data))
            return ()

        def record_taken():
            self.take_the_record_name()
            return ()

        def record_taken_and_hold_failed():
            return record_taken() + self.quarantine_first()

        # The record can't be written, so nothing is disabled: the file, held through the run,
        # is kept; quarantined by then, it is put back.
        cases = [("logs not applied", dirty, "still has changes only in its logs", ""),
                 ("the record's name taken", record_taken, "not a regular file", ""),
                 ("the record's name taken after a quarantine", record_taken_and_hold_failed, "not a regular file",
                  "put back ")]
        for label, spoil, said, done in cases:
            with self.subTest(label):
                self.setUp()
                args = spoil()
                before = self.hive.read_bytes()
                log = self.work / "run.log"
                result, report = self.scan("--log", log, *args)
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertIn(said, result.stderr)
                kept = f"{done}{self.drivers}/RtlXyz.sys: kept, as its services can't be disabled ("
                self.assertIn("zorvak-scan: " + kept, result.stderr)
                self.assertIn(" kept " + kept, log.read_text(encoding="utf-8"))
                self.assertIn("removing the file would stop the machine from booting", result.stderr)
                self.assertEqual(SIGNED, (self.drivers / "RtlXyz.sys").read_bytes())
                self.assertFalse((self.drivers / "RtlXyz.sys.qelbackup").exists())
                self.assertEqual(before, self.hive.read_bytes())
                [finding] = report["findings"]
                self.assertEqual(("remains", None, None),
                                 (finding["outcome"], finding["quarantinePath"], finding["removedBy"]))
                self.assertIn("would stop the machine from booting", finding["reason"])
                self.assertNotIn("rtlboot", {f["name"] for f in report["bootCheck"]["failures"]})

    def test_a_boot_file_that_cant_be_put_back_is_said(self):
        # As the put-back case above, and the put-back's own move fails (the quarantine's was the first).
        self.take_the_record_name()
        log = self.work / "run.log"
        result, report = self.scan("--log", log, *self.quarantine_first({"call": "MoveFileExW", "nth": 2}))
        self.assertEqual(3, result.returncode, result.stderr)
        line = (f"can't put back {self.drivers}/RtlXyz.sys (error 5): it stays as "
                f"{self.drivers}/RtlXyz.sys.qelbackup, which its services still load at boot")
        self.assertIn("zorvak-scan: " + line, result.stderr)
        self.assertIn(" error " + line, log.read_text(encoding="utf-8"))
        self.assertEqual(SIGNED, (self.drivers / "RtlXyz.sys.qelbackup").read_bytes())
        [finding] = report["findings"]
        self.assertEqual(("removed", "scan-run"), (finding["outcome"], finding["removedBy"]))
        self.assertIn("rtlboot", {f["name"] for f in report["bootCheck"]["failures"]})

    def test_a_change_that_fails_puts_the_earlier_record_back_as_its_bytes_were(self):
        record = self.drivers / "RtlXyz.sys.qelbackup.services"
        earlier = b"rtlold\t3\tControlSet002\r\n\n#a line of its own\n"  # parsed and written again, it would change
        record.write_bytes(earlier)
        # An immutable hive is read and kept as a copy, but never replaced: the change fails.
        made = subprocess.run(["chattr", "+i", str(self.hive)], capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f"SKIPPED: the test's file system can't make the hive immutable: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-i", str(self.hive)])
        before = self.hive.read_bytes()
        result, report = self.scan()
        self.assertEqual(3, result.returncode, result.stderr)
        self.assertIn("can't disable the services of the quarantined files", result.stderr)
        self.assertEqual(earlier, record.read_bytes())
        self.assertEqual(before, self.hive.read_bytes())
        self.assertEqual(SIGNED, (self.drivers / "RtlXyz.sys").read_bytes())
        self.assertEqual("remains", report["findings"][0]["outcome"])

    def test_a_hive_that_cant_be_read_is_said_and_changes_nothing(self):
        cases = [("no hive", lambda: self.hive.unlink(), 1),
                 ("not a hive", lambda: self.hive.write_bytes(b"regf" + bytes(100)), 3),
                 ("larger than its base block", lambda: os.truncate(self.hive, 1 << 30), 3)]
        for label, spoil, code in cases:
            with self.subTest(label):
                self.setUp()
                spoil()
                result, report = self.scan()
                self.assertEqual(code, result.returncode, result.stderr)
                self.assertIsNotNone(report["servicesError"])
                self.assertIsNone(report["findings"][0]["services"])
                if code == 3:
                    self.assertIn("can't disable the services", result.stderr)
                    self.assertEqual([], list(self.hive.parent.glob("SYSTEM.zorvak-*")))
        self.assertIn("1073741824 bytes", report["servicesError"])


    def test_a_missing_hive_is_named_where_it_was_looked_for(self):
        shutil.rmtree(self.hive.parent)
        log = self.work / "run.log"
        result = run("--root", "WINDOWS/", "--report", "r.json", "--log", log, cwd=self.work)
        self.assertEqual(1, result.returncode, result.stderr)
        report = json.loads((self.work / "r.json").read_text(encoding="utf-8"))
        # The folders that are there in the disk's case, the rest as looked for; never the path given.
        said = f"{os.path.realpath(self.work)}/WINDOWS/system32/config/SYSTEM: can't open the SYSTEM hive: not found"
        self.assertEqual(said, report["servicesError"])
        self.assertIn(said, log.read_text(encoding="utf-8"))


class HostileDiskTest(HiveFixture):
    """What an attacker may have put on the swept disk: the run neither hangs nor writes anywhere else."""

    def test_a_planted_hive_or_record_is_refused_and_nothing_outside_is_written(self):
        def hive_link():
            shutil.copy(self.hive, outside / "SYSTEM")
            self.hive.unlink()
            self.hive.symlink_to(outside / "SYSTEM")

        def hive_fifo():
            self.hive.unlink()
            os.mkfifo(self.hive)

        def hive_twin():
            shutil.copy(self.hive, self.hive.parent / "system")

        cases = [("the hive a link out of the tree", hive_link, "a link"),
                 ("the hive a FIFO", hive_fifo, "not a regular file"),
                 ("the hive beside a name one case apart", hive_twin, "one case apart"),
                 ("the record a link out of the tree", lambda: record.symlink_to(outside / "victim"), "a link"),
                 ("the record a FIFO", lambda: os.mkfifo(record), "not a regular file")]
        for label, plant, said in cases:
            with self.subTest(label):
                self.setUp()
                outside = self.work / "outside"
                outside.mkdir()
                record = self.drivers / "RtlXyz.sys.qelbackup.services"
                plant()
                before = {p: p.read_bytes() for p in outside.iterdir()}
                result = run("--root", self.root, "--disable-services", "--report", self.work / "r.json", timeout=30)
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(before, {p: p.read_bytes() for p in outside.iterdir()})
                if plant is hive_link:
                    self.assertNotIn("RESCUE-PC", (self.work / "r.json").read_text())
                if self.hive.is_file() and not self.hive.is_symlink():
                    self.assertIn("Start\t4\t00000000", key_values(self.hive, r"ControlSet002\Services\rtlboot"))

    def test_restore_reads_only_a_sound_record_of_this_tool(self):
        (self.drivers / "RtlXyz.sys").rename(self.drivers / "RtlXyz.sys.qelbackup")
        record = self.drivers / "RtlXyz.sys.qelbackup.services"
        hive_before = self.hive.read_bytes()
        cases = [("a link to /dev/zero", lambda: record.symlink_to("/dev/zero"), "a link"),
                 ("a FIFO", lambda: os.mkfifo(record), "not a regular file"),
                 ("huge", lambda: record.write_bytes(b"rtlboot\t0\n" * 10000), "bytes, refused"),
                 # A hive copy no run of this tool names, which --restore would show as the old hive.
                 ("a hive copy elsewhere", lambda: record.write_text("#hive-copy\t..\\..\\..\\etc\\passwd\n"),
                  "refused a line"),
                 # Services this tool never disabled, and a Start no service had.
                 ("forged", lambda: record.write_text("ndis\t4\tControlSet002\nrtlboot\t99\tControlSet002\n"
                                                      "rtlrel\t0\tControlSet002\n"), "refused a line")]
        for label, plant, said in cases:
            with self.subTest(label):
                if record.is_symlink() or record.exists():
                    record.unlink()
                if (self.drivers / "RtlXyz.sys").exists():
                    (self.drivers / "RtlXyz.sys").rename(self.drivers / "RtlXyz.sys.qelbackup")
                plant()
                result = run("--root", self.root, "--restore-all", timeout=30)
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(hive_before, self.hive.read_bytes())
                self.assertNotIn("the SYSTEM hive as it was", result.stdout)
        self.assertIn("ndis", result.stderr)
        self.assertIn("its image path does not name", result.stderr)
        self.assertIn("its Start is not 4", result.stderr)  # rtlrel is at 1, never disabled

    def test_a_record_that_cant_be_written_holds_back_its_own_services_alone(self):
        long_name = "x" * 236 + ".sys"  # its record's name would be 259 bytes
        (self.drivers / long_name).write_bytes(SIGNED)
        keys = {"Select": {"Current": ["dword", 1]},
                r"ControlSet001\Services\rtlrel": service_key("rtlrel", NAMING["rtlrel"]),
                r"ControlSet001\Services\longsvc": service_key("longsvc", ("sz", long_name, 3, 1, 1))}
        description = self.work / "long.json"
        description.write_text(json.dumps({"keys": keys}))
        self.hive.unlink()
        subprocess.run([str(MAKE_HIVE), str(self.hive), str(description)], check=True)
        result, report = self.scan()
        self.assertEqual(3, result.returncode, result.stderr)
        self.assertIn("can't write the record of the services, so they are not disabled", result.stderr)
        disabled = {s["name"]: s["disabledFrom"] for f in report["findings"] for s in f["services"]}
        self.assertEqual({"rtlrel": 1, "longsvc": None}, disabled)
        self.assertIn("Start\t4\t03000000", key_values(self.hive, r"ControlSet001\Services\longsvc"))
        self.assertTrue((self.drivers / (long_name + ".qelbackup")).exists())

    def test_keys_one_case_apart_and_a_short_start_are_said_and_left_alone(self):
        twins = {r"ControlSet001\Services\rtl": service_key("rtl", NAMING["rtlboot"]),
                 r"ControlSet001\Services\RTX": service_key("RTX", NAMING["rtlrel"])}
        short = {r"ControlSet001\Services\short": {**service_key("short", NAMING["rtlrel"]),
                                                   "Start": ["dword_bytes", "0100"]}}
        # A boot file whose service can't be changed stays; any other goes, its service said.
        cases = [("keys one case apart", twins, r"ControlSet001\Services\rtl: another key beside it differs only "
                                                "in case", True),
                 ("a 2-byte Start", short, r"ControlSet001\Services\short alone: its Start is not a 4-byte REG_DWORD",
                  False)]
        for label, services, said, kept in cases:
            with self.subTest(label):
                self.setUp()
                description = self.work / "twins.json"
                description.write_text(json.dumps({"keys": {"Select": {"Current": ["dword", 1]}, **services}}))
                self.hive.unlink()
                subprocess.run([str(MAKE_HIVE), str(self.hive), str(description)], check=True)
                # hivex makes no key beside one of its case: the name is changed in the key's own bytes.
                self.hive.write_bytes(self.hive.read_bytes().replace(b"RTX", b"RTL"))
                before = self.hive.read_bytes()
                result, report = self.scan()
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertEqual(before, self.hive.read_bytes())
                self.assertIn(said, result.stderr)
                self.assertEqual(kept, (self.drivers / "RtlXyz.sys").exists())
                listed = {s["name"]: s for s in report["findings"][0]["services"]}
                self.assertTrue(all(s["disabledFrom"] is None for s in listed.values()))
        self.assertIsNone(listed["short"]["start"])

class KilledRunTest(HiveFixture):
    """A run killed at any moment leaves the hive old or new, and no service disabled without its record."""
    ROUNDS = 12  # of each command: bounded, a few seconds each

    def test_a_kill_at_a_random_moment_leaves_the_hive_whole(self):
        import random
        import signal
        import time
        keys = {"Select": {"Current": ["dword", 1], "LastKnownGood": ["dword", 2]}}
        for index in range(33):  # 52 MB of other keys' values, each small enough for one cell
            keys[rf"ControlSet001\Services\pad{index}"] = {f"Blob{n}": ["zeros", 16000] for n in range(100)}
        for control_set in ("ControlSet001", "ControlSet002"):
            for name in NAMING:
                keys[rf"{control_set}\Services\{name}"] = service_key(name, NAMING[name])
        description = self.work / "big.json"
        description.write_text(json.dumps({"keys": keys}))
        self.hive.unlink()
        subprocess.run([str(MAKE_HIVE), str(self.hive), str(description)], check=True)
        self.assertGreaterEqual(self.hive.stat().st_size, 50 << 20)
        pristine = self.work / "pristine"
        shutil.copy(self.hive, pristine)
        environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}

        def starts():
            return {(s, n): v for s in ("ControlSet001", "ControlSet002") for n in NAMING
                    for v in key_values(self.hive, rf"{s}\Services\{n}") if v.startswith("Start\t")}

        def recorded():
            lines = set()
            for record in self.drivers.glob("*.services"):
                for line in record.read_text().splitlines():
                    columns = line.split("\t")
                    if len(columns) == 3:
                        lines.add((columns[2], columns[0]))
            return lines

        original = starts()
        timed = time.monotonic()
        subprocess.run([str(SCANNER), "--root", self.root, "--disable-services"], env=environment,
                       capture_output=True, timeout=120)
        span = time.monotonic() - timed
        disabled_whole = starts()
        random.seed(24)
        for round_ in range(2 * self.ROUNDS):
            restoring = round_ % 2 == 1
            with self.subTest(round=round_, restoring=restoring):
                for leftover in self.drivers.iterdir():
                    leftover.unlink()
                for leftover in self.hive.parent.glob("*"):
                    leftover.unlink()
                shutil.copy(pristine, self.hive)
                (self.drivers / "RtlXyz.sys").write_bytes(SIGNED)
                if restoring:
                    subprocess.run([str(SCANNER), "--root", self.root, "--disable-services"], env=environment,
                                   capture_output=True, timeout=120, check=False)
                before = self.hive.read_bytes()
                inode = self.hive.stat().st_ino
                args = ["--restore-all"] if restoring else ["--disable-services"]
                process = subprocess.Popen([str(SCANNER), "--root", str(self.root), *args], env=environment,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(random.uniform(0, span))
                process.send_signal(signal.SIGKILL)
                process.wait()
                now = starts()  # parses: the hive opens
                self.assertIn(now, [original, disabled_whole])
                if now == disabled_whole and not restoring:
                    self.assertLessEqual({k for k, v in now.items() if v != original[k]}, recorded())
                if not restoring and not (self.drivers / "RtlXyz.sys").exists():
                    self.assertEqual(disabled_whole, now, "a boot driver never goes before its services")
                if self.hive.read_bytes() != before:
                    self.assertIn(before, [c.read_bytes() for c in self.hive.parent.glob("SYSTEM.zorvak-*")],
                                  "the old hive is kept")
                    self.assertNotEqual(inode, self.hive.stat().st_ino, "a new hive is renamed over the old")


if __name__ == "__main__":
    if shutil.which("regripper") is None:
        print("SKIPPED: regripper is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        sys.exit(0)
    unittest.main(verbosity=2)
