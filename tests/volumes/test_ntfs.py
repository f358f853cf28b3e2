#!/usr/bin/env python3
"""zorvak-scan on a real NTFS volume, made by mkntfs and mounted by ntfs-3g as a rescue system does."""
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


def missing_parts():
    if not os.path.exists("/dev/fuse"):
        return "the machine has no /dev/fuse"
    for tool in ("mkntfs", "ntfs-3g", "fusermount"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (scripts/setup.sh installs ntfs-3g)"
    return None


MISSING = missing_parts()
if MISSING:
    print(f"SKIPPED: NTFS volume tests: {MISSING}", file=sys.stderr)


def run(*args, cwd):
    environment = {k: v for k, v in os.environ.items() if k.lower() != "systemroot"}
    return subprocess.run([str(SCANNER), *map(str, args)], capture_output=True, text=True, env=environment,
                          cwd=cwd, timeout=120)


@unittest.skipIf(MISSING, MISSING)
class NtfsVolumeTest(unittest.TestCase):
    """A fresh 8 MiB volume per test, holding Windows/System32/drivers as Windows names it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.work = Path(self.tmp.name)
        self.image = self.work / "volume.img"
        with open(self.image, "wb") as image:
            image.truncate(8 << 20)
        subprocess.run(["mkntfs", "-F", "-Q", "-q", str(self.image)], check=True, capture_output=True)
        self.mnt = self.work / "mnt"
        self.mnt.mkdir()
        self.drivers = self.mnt / "Windows" / "System32" / "drivers"
        self.mount()
        self.drivers.mkdir(parents=True)
        (self.drivers / "RtlXyz.sys").write_bytes(SIGNED)
        (self.drivers / "ndis.sys").write_bytes(b"MZ" + bytes(200))

    def mount(self, *options):
        result = subprocess.run(["ntfs-3g", *options, str(self.image), str(self.mnt)], capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stderr)
        self.addCleanup(self.unmount)
        return result

    def unmount(self):
        if os.path.ismount(self.mnt):
            subprocess.run(["fusermount", "-u", str(self.mnt)], check=True)

    def remount(self, *options):
        self.unmount()
        return self.mount(*options)

    def scan(self, *args):
        report_path = self.work / "report.json"
        result = run("--root", "mnt/Windows", "--report", report_path, *args, cwd=self.work)
        report = json.loads(report_path.read_text(encoding="utf-8"))
        return result, report

    def tree(self):
        return {p.name: p.read_bytes() for p in self.drivers.iterdir()}

    def test_quarantine_and_restore_in_the_windows_case_of_names(self):
        before = self.tree()
        result, report = self.scan()
        self.assertEqual(1, result.returncode, result.stderr)
        [finding] = report["findings"]
        shown = f"{self.drivers}/RtlXyz.sys"
        self.assertEqual((shown, "removed", shown + ".qelbackup", None),
                         (finding["path"], finding["outcome"], finding["quarantinePath"], finding["error"]))
        self.assertEqual(["RtlXyz.sys.qelbackup", "ndis.sys"], sorted(self.tree()))

        restored = run("--root", "mnt/Windows", "--restore-all", cwd=self.work)
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertEqual(f"restored {shown}\n", restored.stdout)
        self.remount()  # what is on the volume, not what the mount kept in memory
        self.assertEqual(before, self.tree())

    def test_the_hive_on_the_volume_is_replaced_whole_with_its_copy_kept(self):
        description = self.work / "hive.json"
        description.write_text(json.dumps({"keys": {
            "Select": {"Current": ["dword", 1], "LastKnownGood": ["dword", 2]},
            **{rf"ControlSet00{n}\Services\rtl": {"Start": ["dword", 0], "Type": ["dword", 1],
                                                    "ErrorControl": ["dword", 3],
                                                    "ImagePath": ["expand_sz", r"\SystemRoot\System32\drivers\RtlXyz.sys"]}
               for n in (1, 2)}}}))
        config = self.mnt / "Windows" / "System32" / "config"
        config.mkdir()
        subprocess.run([str(MAKE_HIVE), str(self.work / "SYSTEM"), str(description)], check=True)
        shutil.copy(self.work / "SYSTEM", config / "SYSTEM")
        result, report = self.scan()
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertEqual({("ControlSet001", 0), ("ControlSet002", 0)},
                         {(s["controlSet"], s["disabledFrom"]) for s in report["findings"][0]["services"]})
        self.remount()  # what is on the volume, not what the mount kept in memory
        [copy] = config.glob("SYSTEM.zorvak-*")
        self.assertEqual((self.work / "SYSTEM").read_bytes(), copy.read_bytes())
        self.assertEqual(["SYSTEM", copy.name], sorted(p.name for p in config.iterdir()), "no file left half-written")
        script = ('my $r = Parse::Win32Registry->new($ARGV[0]) or die "no hive"; print join(",", map { '
                  '$r->get_root_key->get_subkey("ControlSet00$_\\\\Services\\\\rtl")->get_value("Start")->get_data } 1, 2)')
        starts = subprocess.run(["perl", "-I", "/usr/lib/regripper", "-MParse::Win32Registry", "-e", script,
                                 str(config / "SYSTEM")], capture_output=True, text=True, check=True).stdout
        self.assertEqual("4,4", starts)
        self.assertIn("rtl\t0\tControlSet002", (self.drivers / "RtlXyz.sys.qelbackup.services").read_text())

    def test_a_read_only_mount_is_said_before_acting_and_each_finding_says_why(self):
        cases = [
            ("mounted read-only", lambda: self.remount("-o", "ro"), "Mount it read-write"),
            ("hibernated Windows", self.hibernate, "hibernated Windows"),
        ]
        for label, prepare, advice in cases:
            with self.subTest(label):
                self.remount()
                prepare()
                before = self.tree()
                result, report = self.scan()
                self.assertEqual(3, result.returncode, result.stderr)
                self.assertEqual(1, result.stderr.count("read-only volume"), result.stderr)
                self.assertIn(advice, result.stderr)
                self.assertLess(result.stderr.index("read-only volume"), result.stderr.index("can't quarantine"))
                self.assertIn(f"can't quarantine {self.drivers}/RtlXyz.sys: read-only file system, "
                              "nor delete it: read-only file system", result.stderr)
                [finding] = report["findings"]
                self.assertEqual(("remains", "read-only file system", "read-only file system"),
                                 (finding["outcome"], finding["error"], finding["deleteError"]))
                # Neither the dialog's line nor the terminal calls it a success.
                self.assertEqual(["发现病毒文件:清除病毒文件失败！"], report["log"])
                self.assertEqual(f"infected driver {self.drivers}/RtlXyz.sys: remains: can't rename it: read-only "
                                 "file system, nor delete it: read-only file system", result.stdout.splitlines()[0])
                self.assertRegex(result.stdout.splitlines()[1], r"^found 1, removed 0, remains 1, ")
                self.assertEqual(before, self.tree())
                # The survey alone acts on nothing, and says nothing of the volume.
                detected = run("--root", "mnt/Windows", "--detect-only", cwd=self.work)
                self.assertEqual(1, detected.returncode)
                self.assertEqual("", detected.stderr)

    def hibernate(self):
        """What Windows leaves when it hibernates or shuts down with Fast Startup."""
        (self.mnt / "hiberfil.sys").write_bytes(b"HIBR" + bytes(4092))
        fallback = self.remount()
        self.assertIn("read-only", fallback.stderr, "ntfs-3g falls back to a read-only mount")


if __name__ == "__main__":
    unittest.main(verbosity=2)
