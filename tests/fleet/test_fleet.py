#!/usr/bin/env python3
"""The Ansible role on twenty SSH hosts of this machine, each its own sshd on loopback in a mount
namespace of its own (a private /tmp holding its Windows tree, an NTFS image), with one more
name that fails and one that can't be reached: detect, remove, the quarantine listed and
restored, and what a responder hands on after the play (the summary, a row per finding, the page)."""
import concurrent.futures
import csv
import hashlib
import html.parser
import io
import json
import os
import shutil
import shlex
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from report_schema import validated  # noqa: E402
from terminal import on_terminal  # noqa: E402

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED_FIXTURE = Path(sys.argv.pop(1)).resolve()
WORK_BASE = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]
PLAYBOOK = REPO / "ansible" / "scan.yml"
SSHD = "/usr/sbin/sshd"
SKIP = 77
ROOT_IN_HOST = "/tmp/win/WINDOWS"  # the same path on every host, a different tree on each
CLEAN_DRIVER = b"MZ" + bytes(3000)
# A machine's name is the swept disk's, the attacker's text: a formula, markup and a control.
HOSTILE_NAME = '=HYPERLINK("x")<b>\x1b[2J'
# name, kind, extra infected files; the infected ones hold rtl8139.sys
LAYOUT = ([(f"fleet-{i:02}", "clean", ()) for i in range(1, 15)] +
          [("fleet-15", "infected", ()), ("fleet-16", "infected", ("ndis5.sys",)), ("fleet-17", "infected", ()),
           ("fleet-18", "infected", ()), ("fleet-19", "infected", ()), ("fleet-20", "readonly", ())])
HOSTILE_HOST = "fleet-17"


def skip(reason):
    print(f"SKIPPED: the fleet test needs {reason}", file=sys.stderr, flush=True)
    sys.exit(SKIP)


def check_prerequisites():
    if os.geteuid() != 0:
        skip("root, for mount namespaces and sshd")
    for tool in ("unshare", "ssh", "ssh-keygen", "ansible-playbook", "mountpoint"):
        if shutil.which(tool) is None:
            skip(f"{tool} (scripts/setup.sh installs it)")
    if not os.access(SSHD, os.X_OK):
        skip(f"{SSHD} (openssh-server; scripts/setup.sh installs it)")
    probe = subprocess.run(["unshare", "-m", "-u", "--propagation", "private", "true"], capture_output=True,
                           text=True, timeout=30)
    if probe.returncode != 0:
        skip(f"mount and host-name namespaces (unshare -m -u failed: {probe.stderr.strip()})")


def work_base():
    """Where the hosts' own files live: never beneath /tmp or /run, which each host covers with
    a private one (a build tree checked out under /tmp would vanish from the hosts' view)."""
    hidden = (Path("/tmp"), Path("/run"))
    if any(WORK_BASE == h or h in WORK_BASE.parents for h in hidden):
        return Path("/var/tmp") / "zorvak-fleet"
    return WORK_BASE


def ntfs_reason():
    """Why the trees can't be NTFS images here, or None when they can."""
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    for tool in ("mkntfs", "ntfs-3g"):
        if shutil.which(tool) is None:
            return f"{tool} is missing"
    return None


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"gave up after {seconds} s waiting for {what}")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended too.
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def stop(pid, what):
    """SIGTERM, a bounded wait, then SIGKILL."""
    if not alive(pid):
        return
    os.kill(pid, signal.SIGTERM)
    try:
        wait_until(lambda: not alive(pid), 10, f"{what} (pid {pid}) to end")
    except AssertionError as failure:
        print(f"fleet: {failure}; killing it", file=sys.stderr)
        os.kill(pid, signal.SIGKILL)


def tree_files(kind, signed, extra=()):
    clean = {"null.sys": CLEAN_DRIVER}
    return clean if kind == "clean" else dict(clean, **{name: signed for name in ("rtl8139.sys", *extra)})


class Host:
    """One machine: sshd on 127.0.0.1:port, its own mount and host-name namespaces, its own tree."""

    def __init__(self, work, name, kind, port, extra=()):
        self.name, self.kind, self.port, self.extra = name, kind, port, extra
        # What the scanner reads as the machine's name (no hive: the host name).
        self.machine = HOSTILE_NAME if name == HOSTILE_HOST else name
        self.dir = work / name
        self.dir.mkdir()
        self.process = None
        self.fuse_pid_file = self.dir / "ntfs-3g.pid"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.dir / "host_key"], check=True)

    def prepare_tree(self, signed, use_ntfs):
        """The Windows tree: an NTFS image filled in a namespace of its own, or a plain folder."""
        files = tree_files(self.kind, signed, self.extra)
        staging = self.dir / "staging" / "WINDOWS" / "system32" / "drivers"
        staging.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (staging / name).write_bytes(data)
        if not use_ntfs:
            return
        image = self.dir / "disk.img"
        with open(image, "wb") as out:
            out.truncate(16 << 20)
        subprocess.run(["mkntfs", "-F", "-Q", "-q", image], check=True, capture_output=True, timeout=60)
        mount = self.dir / "fill"
        mount.mkdir()
        fill = (f"ntfs-3g -o no_detach '{image}' '{mount}' & fuse=$!\n"
                f"i=0; until mountpoint -q '{mount}'; do i=$((i+1)); [ $i -lt 100 ] || exit 1; sleep 0.1; done\n"
                f"cp -r '{self.dir}/staging/WINDOWS' '{mount}/'\n"
                f"umount '{mount}'; wait $fuse\n")
        subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", fill], check=True,
                       capture_output=True, timeout=60)

    def start(self, authorized_keys, use_ntfs):
        config = self.dir / "sshd_config"
        config.write_text(f"""Port {self.port}
ListenAddress 127.0.0.1
HostKey {self.dir / 'host_key'}
PidFile none
AuthorizedKeysFile {authorized_keys}
AllowUsers root
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
Subsystem sftp internal-sftp
""")
        read_only = "ro" if self.kind == "readonly" else "rw"
        if use_ntfs:
            tree = (f"ntfs-3g -o no_detach,{read_only} '{self.dir / 'disk.img'}' /tmp/win &\n"
                    f"echo $! > '{self.fuse_pid_file}'\n"
                    "i=0; until mountpoint -q /tmp/win; do i=$((i+1)); [ $i -lt 100 ] || exit 1; sleep 0.1; done\n")
        else:
            tree = (f"cp -r '{self.dir}/staging/WINDOWS' /tmp/win/\n" +
                    ("mount --bind /tmp/win /tmp/win; mount -o remount,bind,ro /tmp/win\n"
                     if read_only == "ro" else ""))
        # sshd's privilege separation needs /run/sshd: a private /run as well.
        # sethostname(2) takes any bytes, as a hive's name may hold; hostname(1) would refuse some.
        set_name = f"/usr/bin/python3 -c 'import socket, sys; socket.sethostname(sys.argv[1])' {shlex.quote(self.machine)}\n"
        script = (set_name +
                  "mount -t tmpfs -o mode=1777 fleet-tmp /tmp\n"
                  "mount -t tmpfs -o mode=755 fleet-run /run\n"
                  "mkdir -p /run/sshd /tmp/win\n" + tree +
                  f"exec {SSHD} -D -e -f '{config}'\n")
        log = open(self.dir / "sshd.log", "wb")
        # unshare execs the shell, which execs sshd: the pid is sshd's.
        self.process = subprocess.Popen(["unshare", "-m", "-u", "--propagation", "private", "sh", "-ec", script],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()

    def wait_ready(self):
        def answers():
            if self.process.poll() is not None:
                raise AssertionError(f"sshd of {self.name} ended: {(self.dir / 'sshd.log').read_text()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as connection:
                    return connection.recv(4).startswith(b"SSH-")
            except OSError:
                return False
        wait_until(answers, 20, f"sshd of {self.name} on port {self.port}")

    def inside(self, path):
        """A path as this host's namespace sees it."""
        return Path(f"/proc/{self.process.pid}/root") / str(path).lstrip("/")

    def drivers(self):
        return self.inside(ROOT_IN_HOST + "/system32/drivers")

    def stop(self):
        if self.process is not None:
            stop(self.process.pid, f"sshd of {self.name}")
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                print(f"fleet: sshd of {self.name} did not end", file=sys.stderr)
        if self.fuse_pid_file.exists():
            stop(int(self.fuse_pid_file.read_text()), f"ntfs-3g of {self.name}")


def checked_report(path):
    report = json.loads(Path(path).read_text(encoding="utf-8"))
    return validated(report)


def recap(output):
    """Each host's counts in the play's recap: {host: {"ok": n, "changed": n, ...}}."""
    counts = {}
    for line in output.split("PLAY RECAP", 1)[-1].splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[1] == ":":
            counts[fields[0]] = {k: int(v) for k, v in (f.split("=") for f in fields[2:])}
    return counts


class PageElements(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = set()

    def handle_starttag(self, tag, attrs):
        self.elements.add(tag)


class FleetTest(unittest.TestCase):
    hosts = []

    @classmethod
    def setUpClass(cls):
        base = work_base()
        base.mkdir(parents=True, exist_ok=True)
        cls.work = Path(tempfile.mkdtemp(prefix="fleet.", dir=base))
        cls.signed = SIGNED_FIXTURE.read_bytes()
        reason = ntfs_reason()
        cls.use_ntfs = reason is None
        if not cls.use_ntfs:
            print(f"NOTE: the hosts' trees are plain folders, not NTFS images: {reason}", file=sys.stderr)
        key = cls.work / "client_key"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        authorized = cls.work / "authorized_keys"
        authorized.write_text((cls.work / "client_key.pub").read_text())
        # One more port, that no one listens on: the unreachable host's.
        ports = free_ports(len(LAYOUT) + 1)
        cls.unreachable_port = ports.pop()
        try:
            for (name, kind, extra), port in zip(LAYOUT, ports):
                cls.hosts.append(Host(cls.work, name, kind, port, extra))
            cls.prepare_trees()
            for host in cls.hosts:
                host.start(authorized, cls.use_ntfs)
            for host in cls.hosts:
                host.wait_ready()
        except BaseException:
            cls.tearDownClass()
            raise
        print(f"fleet: {len(cls.hosts)} SSH hosts on loopback, each its own sshd and "
              f"{'NTFS image' if cls.use_ntfs else 'folder'}, and 2 more names (one failing, one unreachable)",
              file=sys.stderr, flush=True)
        known = "".join(f"[127.0.0.1]:{h.port} {(h.dir / 'host_key.pub').read_text()}" for h in cls.hosts)
        (cls.work / "known_hosts").write_text(known)
        cls.reports = cls.work / "reports"
        cls.write_inventory(key)

    @classmethod
    def prepare_trees(cls):
        """NTFS images, made side by side; plain folders, said loudly, where ntfs-3g can't mount one here."""
        def prepare_all():
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                list(pool.map(lambda host: host.prepare_tree(cls.signed, cls.use_ntfs), cls.hosts))
        try:
            prepare_all()
        except subprocess.CalledProcessError as failure:
            if not cls.use_ntfs:
                raise
            why = (failure.stderr or b"").decode(errors="replace").strip().splitlines()[-1:]
            print(f"NOTE: the hosts' trees are plain folders, not NTFS images: ntfs-3g failed: {why}",
                  file=sys.stderr)
            cls.use_ntfs = False
            for host in cls.hosts:
                shutil.rmtree(host.dir / "staging", ignore_errors=True)
            prepare_all()

    @classmethod
    def tearDownClass(cls):
        for host in cls.hosts:
            host.stop()
        cls.hosts = []
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def write_inventory(cls, key):
        sshd = {h.name: {"ansible_host": "127.0.0.1", "ansible_port": h.port} for h in cls.hosts}
        infected = next(h for h in cls.hosts if h.kind == "infected")
        # Two more names: the infected machine with a Windows directory that is not there, and
        # a port that nothing listens on.
        others = {"fleet-wrong-root": {"ansible_host": "127.0.0.1", "ansible_port": infected.port,
                                       "zorvak_scan_root": "/tmp/win/NO-SUCH-WINDOWS"},
                  "fleet-unreachable": {"ansible_host": "127.0.0.1", "ansible_port": cls.unreachable_port}}
        inventory = {"all": {"hosts": others, "children": {"sshd": {"hosts": sshd}}, "vars": {
            "ansible_user": "root",
            "ansible_ssh_private_key_file": str(key),
            "ansible_ssh_common_args": f"-o UserKnownHostsFile={cls.work / 'known_hosts'} "
                                       "-o StrictHostKeyChecking=yes -o ConnectTimeout=10",
            "ansible_python_interpreter": "/usr/bin/python3",
            "ansible_remote_tmp": "/tmp/.ansible-remote",
            "zorvak_scan_target": "rescue",
            "zorvak_scan_root": ROOT_IN_HOST,
            "zorvak_scan_rescue_program": str(SCANNER),
            "zorvak_scan_remote_dir": "/tmp/zorvak-scan",
            "zorvak_scan_reports_dir": str(cls.reports),
        }}}
        (cls.work / "inventory.yml").write_text(json.dumps(inventory, indent=1))

    def environment(self):
        return dict(os.environ, ANSIBLE_CONFIG=str(REPO / "ansible" / "ansible.cfg"),
                    ANSIBLE_HOME=str(self.work / "ansible-home"), ANSIBLE_LOCAL_TEMP=str(self.work / "ansible-local"),
                    ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_FORKS=str(len(self.hosts) + 2),
                    # No connection left behind: every ssh the run starts ends with it.
                    ANSIBLE_SSH_ARGS="-o ControlMaster=no -o ControlPath=none")

    def ansible(self, program, *args):
        return subprocess.run([program, "-i", str(self.work / "inventory.yml"), *args], capture_output=True, text=True,
                              env=self.environment(), cwd=self.work, timeout=240)

    def playbook(self, *args):
        return self.ansible("ansible-playbook", str(PLAYBOOK), *args)

    def report(self, name):
        return checked_report(self.reports / f"{name}.json")

    def host(self, name):
        return next(h for h in self.hosts if h.name == name)

    def summary(self, *args):
        files = sorted(self.reports.glob("*.json"))
        return subprocess.run([str(SCANNER), "--summary", *map(str, files), *args], capture_output=True,
                              text=True, timeout=60)

    def trees(self):
        return {h.name: {p.name: p.read_bytes() for p in h.drivers().iterdir()} for h in self.hosts}

    def check_run(self, mode, result, expected, changed=()):
        output = result.stdout + result.stderr
        self.assertEqual(2, result.returncode, output)
        counts = recap(result.stdout)
        self.assertEqual(set(expected) | {"fleet-wrong-root", "fleet-unreachable"}, set(counts), output)
        for name, count in counts.items():
            failed = name in ("fleet-wrong-root", "fleet-unreachable")
            with self.subTest(mode=mode, host=name):
                self.assertEqual((int(failed), int(name in changed)), (count["failed"], count["changed"]), output)
        self.assertEqual(sorted(f"{n}.json" for n in counts), sorted(p.name for p in self.reports.glob("*.json")))
        for name, (exit_code, outcomes) in expected.items():
            with self.subTest(mode=mode, host=name):
                report = self.report(name)
                self.assertEqual((mode, self.host(name).machine, exit_code), (report["mode"], report["machine"],
                                                                              report["exitCode"]))
                self.assertEqual(outcomes, [f["outcome"] for f in report["findings"]])
                self.assertIn(f"zorvak-scan {mode}: exit {exit_code}", output)
        self.check_not_scanned(mode)

    def check_not_scanned(self, mode):
        failing, unreachable = self.report("fleet-wrong-root"), self.report("fleet-unreachable")
        self.assertEqual(("fleet-wrong-root", mode, False, 2), (failing["machine"], failing["mode"],
                                                                  failing["notScanned"]["unreachable"],
                                                                  failing["notScanned"]["exitCode"]))
        self.assertIn("Run the Linux scanner", failing["notScanned"]["task"])
        self.assertIn("/tmp/win/NO-SUCH-WINDOWS' is not a directory", failing["notScanned"]["error"])
        self.assertEqual(("fleet-unreachable", True, None), (unreachable["machine"],
                                                             unreachable["notScanned"]["unreachable"],
                                                             unreachable["notScanned"]["exitCode"]))
        self.assertIn("ssh", unreachable["notScanned"]["error"])

    def expected_detect(self):
        expected = {}
        for host in self.hosts:
            files = 0 if host.kind == "clean" else 1 + len(host.extra)
            expected[host.name] = (1 if files else 0, ["not-acted"] * files)
        return expected

    def check_summaries(self):
        """What a responder hands on after the detect play."""
        inventory = self.work / "inventory.json"
        listed = self.ansible("ansible-inventory", "--list")
        self.assertEqual(0, listed.returncode, listed.stderr)
        inventory.write_text(listed.stdout)
        summary = self.summary("--expect-hosts", inventory)
        self.assertEqual(2, summary.returncode, "hosts not scanned: not shown clean")
        self.assertEqual("total: 20 reports, found 7, removed 0, remains 7, pending reboot 0, 2 not scanned; exit 2",
                         summary.stdout.splitlines()[-1])
        self.assertNotIn("no record", summary.stderr)
        names = self.work / "hosts.txt"
        names.write_text("".join(f"{n}\n" for n in [*recap_names(self.hosts), "fleet-never-ran"]))
        summary = self.summary("--expect-hosts", names)
        self.assertIn("zorvak-scan: no record of fleet-never-ran\n", summary.stderr)
        self.assertIn(", 2 not scanned, 1 without a record; exit 2", summary.stdout.splitlines()[-1])

        # A row per finding, against what each tree holds.
        rows = list(csv.DictReader(io.StringIO(self.summary("--findings").stdout, newline="")))
        digest = hashlib.sha256(self.signed).hexdigest()
        found = sorted((r["machine"], r["path"], r["sha256"], r["outcome"]) for r in rows if r["kind"] == "driver-file")
        neutral = {h.machine: "'" + h.machine if h.machine[0] in "=+-@\t\r" else h.machine for h in self.hosts}
        in_trees = sorted((neutral[h.machine], f"{ROOT_IN_HOST}/system32/drivers/{name}", digest, "not-acted")
                          for h in self.hosts for name, data in self.trees()[h.name].items() if data == self.signed)
        self.assertEqual(in_trees, found)
        self.assertIn("'" + HOSTILE_NAME, {r["machine"] for r in rows}, "the formula is neutralised")
        self.assertEqual({"fleet-wrong-root", "fleet-unreachable"}, {r["machine"] for r in rows if r["kind"] == "not-scanned"})
        shown = on_terminal([str(SCANNER), "--summary", *map(str, sorted(self.reports.glob("*.json"))), "--findings"])
        self.assertNotIn(b"\x1b", shown)
        self.assertIn(b"'=HYPERLINK(\"\"x\"\")<b>\\x1b[2J", shown)

        # The page: no element from a name.
        page = self.work / "fleet.html"
        self.assertEqual(2, self.summary("--html", page).returncode)
        parser = PageElements()
        parser.feed(page.read_text(encoding="utf-8"))
        self.assertNotIn("b", parser.elements)
        self.assertIn("=HYPERLINK(&quot;x&quot;)&lt;b&gt;\\x1b[2J", page.read_text(encoding="utf-8"))

        # Reports read within their bound, only regular files; the rest still summed.
        odd = self.work / "odd"
        odd.mkdir()
        os.mkfifo(odd / "fifo.json")
        with open(odd / "huge.json", "wb") as f:
            f.truncate(100 << 20)
        bounded = self.summary(str(odd / "fifo.json"), str(odd / "huge.json"))
        self.assertIn("fifo.json: not a regular file", bounded.stderr)
        self.assertIn(f"huge.json: {100 << 20} bytes, more than a report may have", bounded.stderr)
        self.assertIn("total: 20 reports, found 7,", bounded.stdout.splitlines()[-1])

    def test_a_fleet_detected_removed_listed_restored_and_handed_on(self):
        # A stale report of the wrong-root host must not survive a run that writes none.
        self.reports.mkdir()
        (self.reports / "fleet-wrong-root.json").write_text("{}")
        trees_before = self.trees()
        self.assertEqual({"null.sys"}, set(trees_before["fleet-01"]), "each host sees its own tree")
        self.assertEqual({"null.sys", "rtl8139.sys", "ndis5.sys"}, set(trees_before["fleet-16"]))

        detect = self.playbook()
        self.check_run("detect", detect, self.expected_detect())
        said = [line for line in detect.stdout.splitlines() if '"msg": "zorvak-scan ' in line]
        self.assertEqual(22, len(said))
        self.assertFalse([line for line in said if "\\n" in line], "messages are lines, not escapes")
        self.assertEqual(trees_before, self.trees())
        self.check_summaries()

        copies = {h.name: h.inside("/tmp/zorvak-scan/zorvak-scan").stat().st_ino for h in self.hosts}
        remove = self.playbook("-e", "zorvak_scan_mode=remove")
        expected = {h.name: (0, []) for h in self.hosts if h.kind == "clean"}
        expected.update({h.name: (1, ["removed"] * (1 + len(h.extra))) for h in self.hosts if h.kind == "infected"})
        expected["fleet-20"] = (3, ["remains"])
        self.check_run("remove", remove, expected, changed=[h.name for h in self.hosts if h.kind == "infected"])
        self.assertEqual(copies, {h.name: h.inside("/tmp/zorvak-scan/zorvak-scan").stat().st_ino for h in self.hosts},
                         "the copy is reused while its checksum matches")
        infected = self.host("fleet-15").drivers()
        self.assertEqual({"null.sys", "rtl8139.sys.qelbackup"}, {p.name for p in infected.iterdir()})
        self.assertEqual(trees_before["fleet-20"], self.trees()["fleet-20"], "the read-only volume is as it was")
        summary = self.summary()
        self.assertEqual(3, summary.returncode, "the fleet's worst: something remains")
        row = next(line for line in summary.stdout.splitlines() if line.startswith("fleet-20 "))
        self.assertIn("can't quarantine: read-only file system", row)

        listing = self.playbook("-e", "zorvak_scan_mode=list-quarantine", "--limit", "fleet-15")
        self.assertEqual(0, listing.returncode, listing.stdout)
        self.assertEqual({"ok": True, "changed": 0}, {"ok": recap(listing.stdout)["fleet-15"]["failed"] == 0,
                                                      "changed": recap(listing.stdout)["fleet-15"]["changed"]})
        self.assertIn("rtl8139.sys.qelbackup", (self.reports / "fleet-15.quarantine.txt").read_text())
        restore = self.playbook("-e", "zorvak_scan_mode=restore", "--limit", "fleet-15")
        self.assertEqual(0, restore.returncode, restore.stdout)
        self.assertEqual(1, recap(restore.stdout)["fleet-15"]["changed"])
        self.assertEqual(trees_before["fleet-15"], self.trees()["fleet-15"], "restored byte for byte")

        self.check_pending_reboot()
        self.measure_against_ping()

    def check_pending_reboot(self):
        """Exit 4 comes from a Windows run alone: a stand-in for one, on one host, with the
        arguments it was given kept where the test can read them."""
        host = self.hosts[0]
        report = dict(self.report(host.name), mode="remove", rebootRequired=True, exitCode=4, findings=[{
            "kind": "driver-file", "path": "C:\\WINDOWS\\System32\\Drivers\\rtl8139.sys", "size": 1,
            "sha256": None, "outcome": "pending-reboot", "quarantinePath": None, "removedBy": None,
            "error": "sharing violation", "deleteError": "sharing violation", "services": None}])
        validated(report)
        stand_in = self.work / "windows-run.sh"
        stand_in.write_text("#!/bin/sh\nprintf '%s\\n' \"$@\" > /tmp/windows-run.args\n"
                            f"cat <<'EOF'\n{json.dumps(report)}\nEOF\nexit 4\n")
        stand_in.chmod(0o755)
        inventory = self.work / "pending.yml"
        inventory.write_text(json.dumps({"all": {"hosts": {"desk-pending": dict(
            json.loads((self.work / "inventory.yml").read_text())["all"]["vars"], ansible_host="127.0.0.1",
            ansible_port=host.port, zorvak_scan_rescue_program=str(stand_in),
            zorvak_scan_remote_dir="/tmp/zorvak-scan-pending")}}}))
        result = subprocess.run(["ansible-playbook", "-i", str(inventory), str(PLAYBOOK), "-e", "zorvak_scan_mode=remove",
                                 "-e", "zorvak_scan_services=disable"], capture_output=True, text=True,
                                env=self.environment(), cwd=self.work, timeout=120)
        self.assertEqual(0, result.returncode, result.stdout)
        self.assertEqual((0, 1), (recap(result.stdout)["desk-pending"]["failed"],
                                  recap(result.stdout)["desk-pending"]["changed"]))
        self.assertIn("zorvak-scan remove: exit 4 (pending-reboot:", result.stdout)
        self.assertEqual(report, self.report("desk-pending"))
        args = host.inside("/tmp/windows-run.args").read_text().split("\n")
        self.assertEqual(["--root", ROOT_IN_HOST, "--json", "--disable-services"], args[:4])
        (self.reports / "desk-pending.json").unlink()

    def measure_against_ping(self):
        """The detect play against `ansible -m ping` on the same hosts, in turn; figures only."""
        ratios, plays, pings = [], [], []
        for _ in range(3):
            started = time.monotonic()
            ping = self.ansible("ansible", "sshd", "-m", "ping")
            pings.append(time.monotonic() - started)
            self.assertEqual(0, ping.returncode, ping.stdout)
            started = time.monotonic()
            play = self.playbook("--limit", "sshd")
            plays.append(time.monotonic() - started)
            self.assertEqual(0, play.returncode, play.stdout)
            ratios.append(plays[-1] / pings[-1])
        print(f"\nfleet: {len(self.hosts)} hosts: detect play {statistics.median(plays):.2f} s, ping "
              f"{statistics.median(pings):.2f} s; ratio median {statistics.median(ratios):.2f} "
              f"(from {min(ratios):.2f} to {max(ratios):.2f}, {len(ratios)} pairs)", file=sys.stderr, flush=True)

    def test_the_windows_half_parses_and_lists_its_tasks(self):
        inventory = self.work / "windows.yml"
        inventory.write_text(json.dumps({"all": {"hosts": {"desk-1": {
            "ansible_host": "127.0.0.1", "ansible_connection": "winrm", "ansible_port": 1}}}}))
        # The role includes its Windows half only on Windows hosts: that half, imported alone.
        half = self.work / "windows-half.yml"
        half.write_text(json.dumps([{"hosts": "all", "gather_facts": False, "tasks": [
            {"ansible.builtin.import_role": {"name": "zorvak_scan", "tasks_from": "windows"}}]}]))
        env = dict(os.environ, ANSIBLE_ROLES_PATH=str(REPO / "ansible" / "roles"))
        for playbook in (PLAYBOOK, half):
            for check in ("--syntax-check", "--list-tasks"):
                result = subprocess.run(["ansible-playbook", "-i", str(inventory), str(playbook), check],
                                        capture_output=True, text=True, cwd=self.work, env=env, timeout=120)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        for task in ("Copy zorvak-scan.exe", "Run zorvak-scan.exe", "Restart Windows to finish the removal",
                     "Scan again after the restart"):
            self.assertIn(task, result.stdout)


def recap_names(hosts):
    return [h.name for h in hosts] + ["fleet-wrong-root", "fleet-unreachable"]


if __name__ == "__main__":
    check_prerequisites()
    unittest.main(verbosity=2)
