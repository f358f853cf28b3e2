#!/usr/bin/env python3
"""The scanner's word on the live threads: two witnesses, the follow-up, and what remains."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_scanner import MACHINES, TreeTest, checked_report, machine_variant, run  # noqa: E402  (takes the arguments)

EXAMPLES = ["clean.json", "counterfeit-lsass.json", "injected-module.json", "hidden-threads.json"]


def key(finding):
    return finding["kind"], finding.get("pid"), finding.get("tid"), finding.get("path")


class WitnessTest(TreeTest):
    def report_of(self, machine, *args):
        report_path = Path(self.tmp.name) / "report.json"
        result = run("--root", self.root, "--report", report_path, "--machine", machine, *args)
        report = checked_report(report_path.read_text(encoding="utf-8"))
        self.assertEqual(result.returncode, report["exitCode"], result.stderr)
        return report

    def dead_threads(self, report):
        return {(t["pid"], t["tid"]) for t in report["threads"] if not t["alive"]}

    def test_detect_only_names_what_a_removal_then_removes(self):
        for name in EXAMPLES:
            with self.subTest(name):
                named = {key(f) for f in self.report_of(MACHINES / name, "--detect-only")["findings"]}
                report = self.report_of(MACHINES / name)
                self.assertEqual(named, {key(f) for f in report["findings"]})
                self.assertTrue(all(f["outcome"] == "removed" for f in report["findings"]))
                self.assertEqual(1 if named else 0, report["exitCode"])
                threads = {(f["pid"], f["tid"]) for f in report["findings"] if f["kind"] == "injected-thread"}
                self.assertEqual(threads, self.dead_threads(report))

    def test_threads_only_the_thread_list_sees_are_finished_by_the_follow_up(self):
        machine = MACHINES / "hidden-threads.json"
        detected = self.report_of(machine, "--detect-only")
        self.assertEqual([(1212, ["thread-list"]), (1216, ["thread-list"])],
                         [(f["tid"], f["seenBy"]) for f in detected["findings"]])
        self.assertEqual(0x10001A40, detected["findings"][0]["start"])

        removed = self.report_of(machine)
        self.assertEqual(["follow-up", "follow-up"], [f["removedBy"] for f in removed["findings"]])
        self.assertEqual({(652, 1212), (652, 1216)}, self.dead_threads(removed))

        # The dialog's run alone leaves them, and says so.
        alone = self.report_of(machine, "--scan-run-only")
        self.assertEqual(3, alone["exitCode"])
        self.assertEqual(["remains", "remains"], [f["outcome"] for f in alone["findings"]])
        self.assertEqual(set(), self.dead_threads(alone))

    def test_the_probe_and_the_list_agree_on_xp_and_the_run_removes(self):
        report = self.report_of(MACHINES / "injected-module.json")
        self.assertEqual([["thread-list", "probe"]] * 2, [f["seenBy"] for f in report["findings"]])
        self.assertEqual(["scan-run"] * 2, [f["removedBy"] for f in report["findings"]])

    def test_a_module_in_a_process_that_cant_be_opened_remains_a_finding(self):
        variant = machine_variant("injected-module.json", self.tmp.name, {652: {"openFails": True}})
        for args, status in [(["--detect-only"], 1), ([], 3)]:
            with self.subTest(args):
                report = self.report_of(variant, *args)
                self.assertEqual(status, report["exitCode"])
                modules = [f for f in report["findings"] if f["kind"] == "worm-module"]
                self.assertEqual(1, len(modules))
                self.assertEqual(("kernel32.dll.aslr", 652, "remains" if args == [] else "not-acted"),
                                 (modules[0]["module"], modules[0]["pid"], modules[0]["outcome"]))
                self.assertIn("error 5", modules[0]["reason"])
        # Its threads, seen by the list, are still ended by the follow-up.
        self.assertEqual({(652, 1212), (652, 1216)}, self.dead_threads(report))

    def test_a_services_exe_whose_modules_cant_be_listed_is_said(self):
        # As a 32-bit scanner meets a 64-bit services.exe: every module snapshot of it fails.
        for base in ("clean.json", "injected-module.json"):
            variant = machine_variant(base, self.tmp.name,
                                      fail=[{"call": "CreateToolhelp32Snapshot", "pid": 652, "during": "any"}])
            for args in (["--detect-only"], []):
                with self.subTest(base=base, args=args):
                    report = self.report_of(variant, *args)
                    self.assertEqual([(652, "services.exe")], [(u["pid"], u["exe"]) for u in report["unexamined"]])
                    self.assertIn("can't list its modules", report["unexamined"][0]["reason"])
        report = self.report_of(MACHINES / "clean.json")
        self.assertEqual(([], 0), (report["unexamined"], report["exitCode"]))

    def test_a_run_that_left_a_services_exe_unexamined_never_exits_0(self):
        unlisted = [{"call": "CreateToolhelp32Snapshot", "pid": 652, "during": "any"}]
        # machine, arguments, exit status, with --exit-codes deploy
        cases = [
            ("clean.json", ["--detect-only"], 2, 2),
            ("clean.json", [], 2, 2),
            ("injected-module.json", [], 2, 2),
            ("counterfeit-lsass.json", ["--detect-only"], 1, 1),
            ("counterfeit-lsass.json", [], 3, 1),  # the counterfeits removed, the live check not made
        ]
        for base, args, status, deploy in cases:
            with self.subTest(base=base, args=args):
                variant = machine_variant(base, self.tmp.name, fail=unlisted)
                self.assertEqual(status, self.report_of(variant, *args)["exitCode"])
                result = run("--root", self.root, "--machine", variant, "--exit-codes", "deploy", *args)
                self.assertEqual(deploy, result.returncode, result.stderr)
                self.assertIn("services.exe, pid 652, not looked at", result.stderr)

    def test_a_termination_the_run_fails_is_finished_by_the_follow_up(self):
        variant = machine_variant("injected-module.json", self.tmp.name,
                                  fail=[{"call": "TerminateThread", "nth": 1}])
        report = self.report_of(variant)
        self.assertEqual(1, report["exitCode"])
        self.assertEqual(["follow-up", "follow-up"], [f["removedBy"] for f in report["findings"]])

        # A thread that won't end remains, with the call that failed.
        stubborn = machine_variant("hidden-threads.json", self.tmp.name, threads={1216: {"terminateFails": True}})
        report = self.report_of(stubborn)
        self.assertEqual(3, report["exitCode"])
        outcomes = {f["tid"]: (f["outcome"], f["removedBy"], f.get("reason")) for f in report["findings"]}
        self.assertEqual({1212: ("removed", "follow-up", None),
                          1216: ("remains", None, "TerminateThread failed, error 5")}, outcomes)

    def test_a_fault_during_the_survey_spares_the_run(self):
        # The run's fourth snapshot is its census of services.exe, whatever the surveys take.
        run_fault = machine_variant("injected-module.json", self.tmp.name,
                                    fail=[{"call": "CreateToolhelp32Snapshot", "nth": 4}])
        report = self.report_of(run_fault)
        self.assertEqual(["follow-up", "follow-up"], [f["removedBy"] for f in report["findings"]])

        survey_fault = machine_variant("injected-module.json", self.tmp.name,
                                       fail=[{"call": "OpenThread", "during": "survey"}])
        report = self.report_of(survey_fault, "--scan-run-only")
        self.assertEqual({(652, 1212), (652, 1216)}, self.dead_threads(report), "the run's own opens succeed")
        modules = [f for f in report["findings"] if f["kind"] == "worm-module"]
        self.assertEqual(1, len(modules))
        self.assertIn("OpenThread failed", modules[0]["reason"])
        self.assertEqual(3, report["exitCode"], "a survey that can't look vouches for nothing")

        # The last survey can't read one start (its first query: eight threads in each of the
        # two surveys before): the ended threads are not called removed on the probe's word.
        blind_end = machine_variant("hidden-threads.json", self.tmp.name,
                                    fail=[{"call": "NtQueryInformationThread", "nth": 17, "during": "survey"}])
        report = self.report_of(blind_end)
        self.assertEqual({(652, 1212), (652, 1216)}, self.dead_threads(report))
        self.assertEqual(3, report["exitCode"])
        self.assertEqual(["remains", "remains"], [f["outcome"] for f in report["findings"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
