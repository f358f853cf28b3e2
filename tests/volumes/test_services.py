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


def run(*args, cwd=None):
    environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True, env=environment,
                          cwd=cwd, timeout=120)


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


class ServicesTest(unittest.TestCase):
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
                # The control set Select does not name: its service is not the machine's.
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

    def all_service_values(self):
        return {name: key_values(self.hive, rf"ControlSet002\Services\{name}") for name in {**NAMING, **OTHERS}}

    def test_each_finding_lists_the_services_that_name_its_file_in_any_form(self):
        result, report = self.scan("--detect-only")
        self.assertEqual(1, result.returncode, result.stderr)
        [finding] = report["findings"]
        listed = {s["name"]: (s["start"], s["type"], s["errorControl"]) for s in finding["services"]}
        self.assertEqual({name: image[2:] for name, image in NAMING.items()}, listed)
        self.assertIsNone(report["servicesError"])
        by_name = {s["name"]: s for s in finding["services"]}
        self.assertEqual(NAMING["rtldos"][1], by_name["rtldos"]["imagePath"])
        self.assertIsNone(by_name["RtlXyz"]["imagePath"])

    def test_a_critical_boot_service_is_warned_of_and_the_hive_is_left_alone(self):
        before = self.hive.read_bytes()
        result, report = self.scan()
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertEqual(before, self.hive.read_bytes())
        warnings = [line for line in result.stderr.splitlines() if "last known good" in line]
        self.assertEqual(1, len(warnings), result.stderr)  # rtlboot alone is boot start and critical
        self.assertIn("service rtlboot (boot start, critical error control) still loads", warnings[0])
        self.assertIn(f"{self.drivers}/RtlXyz.sys", warnings[0])
        self.assertIn("--disable-services", warnings[0])
        self.assertTrue(all(s["disabledFrom"] is None for s in report["findings"][0]["services"]))

    def test_disable_then_restore_changes_start_alone_and_puts_it_back(self):
        before = self.all_service_values()
        stale = key_values(self.hive, r"ControlSet001\Services\stale")
        result, report = self.scan("--disable-services")
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertNotIn("last known good", result.stderr)
        services = {s["name"]: s for s in report["findings"][0]["services"]}
        self.assertEqual({name: image[2] for name, image in NAMING.items()},
                         {name: s["disabledFrom"] for name, s in services.items()})

        during = self.all_service_values()
        for name in NAMING:
            with self.subTest(name):
                changed = [v for v in during[name] if v not in before[name]]
                self.assertEqual(["Start\t4\t04000000"], changed)
                self.assertEqual(len(before[name]), len(during[name]))
        for name in OTHERS:
            self.assertEqual(before[name], during[name], name)
        self.assertEqual(stale, key_values(self.hive, r"ControlSet001\Services\stale"))
        ripped = subprocess.run(["regripper", "-r", str(self.hive), "-p", "svc"], capture_output=True, text=True)
        self.assertIn(r"rtlboot,rtlboot 驱动,\SystemRoot\System32\drivers\RtlXyz.sys,Kernel driver,Disabled",
                      ripped.stdout)

        restored = run("--root", self.root, "--restore-all")
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertIn("restored service rtlboot: Start 0 (boot)", restored.stdout)
        self.assertEqual(before, self.all_service_values())
        self.assertEqual(["RtlXyz.sys"], sorted(p.name for p in self.drivers.iterdir()), "the record goes too")

    def test_disabling_without_a_readable_hive_fails_loudly(self):
        cases = [("no hive", lambda: self.hive.unlink()),
                 ("not a hive", lambda: self.hive.write_bytes(b"regf" + bytes(100))),
                 ("no Select", lambda: subprocess.run([str(MAKE_HIVE), str(self.hive), str(self.description_without_select())],
                                                      check=True))]
        for label, spoil in cases:
            with self.subTest(label):
                self.setUp()
                spoil()
                result, report = self.scan("--disable-services")
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertIn("can't disable the services", result.stderr)
                self.assertIsNotNone(report["servicesError"])
                self.assertIsNone(report["findings"][0]["services"])
                self.assertEqual("removed", report["findings"][0]["outcome"])

    def description_without_select(self):
        description = self.work / "bare.json"
        description.write_text(json.dumps({"keys": {r"ControlSet001\Services\rtlxyz": service_key("x", NAMING["rtlboot"])}}))
        return description


if __name__ == "__main__":
    if shutil.which("regripper") is None:
        print("SKIPPED: regripper is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        sys.exit(0)
    unittest.main(verbosity=2)
