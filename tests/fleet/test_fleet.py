#!/usr/bin/env python3
"""The Ansible role on three SSH hosts of this machine, each its own sshd on loopback in a mount
namespace of its own (a private /tmp holding its Windows tree), in detect then remove mode."""
import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

try:
    import jsonschema
except ImportError:  # an interpreter of its own: Debian's python3-jsonschema is where apt put it
    sys.path.append("/usr/lib/python3/dist-packages")
    import jsonschema

SCANNER = Path(sys.argv.pop(1)).resolve()
SIGNED_FIXTURE = Path(sys.argv.pop(1)).resolve()
WORK_BASE = Path(sys.argv.pop(1)).resolve()
REPO = Path(__file__).resolve().parents[2]
PLAYBOOK = REPO / "ansible" / "scan.yml"
SCHEMA = json.loads((REPO / "docs" / "report.schema.json").read_text(encoding="utf-8"))
SSHD = "/usr/sbin/sshd"
SKIP = 77
ROOT_IN_HOST = "/tmp/win/WINDOWS"  # the same path on every host, a different tree on each
CLEAN_DRIVER = b"MZ" + bytes(3000)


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


def tree_files(kind, signed):
    clean = {"null.sys": CLEAN_DRIVER}
    return clean if kind == "clean" else dict(clean, **{"rtl8139.sys": signed})


class Host:
    """One machine: sshd on 127.0.0.1:port, its own mount and host-name namespaces, its own tree."""

    def __init__(self, work, name, kind, port):
        self.name, self.kind, self.port = name, kind, port
        self.dir = work / name
        self.dir.mkdir()
        self.process = None
        self.fuse_pid_file = self.dir / "ntfs-3g.pid"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.dir / "host_key"], check=True)

    def prepare_tree(self, signed, use_ntfs):
        """The Windows tree: an NTFS image filled in a namespace of its own, or a plain folder."""
        files = tree_files(self.kind, signed)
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
        script = (f"hostname '{self.name}'\n"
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
    jsonschema.Draft202012Validator(SCHEMA).validate(report)
    return report


class FleetTest(unittest.TestCase):
    hosts = []

    @classmethod
    def setUpClass(cls):
        WORK_BASE.mkdir(parents=True, exist_ok=True)
        cls.work = Path(tempfile.mkdtemp(prefix="fleet.", dir=WORK_BASE))
        cls.signed = SIGNED_FIXTURE.read_bytes()
        reason = ntfs_reason()
        cls.use_ntfs = reason is None
        if not cls.use_ntfs:
            print(f"NOTE: the hosts' trees are plain folders, not NTFS images: {reason}", file=sys.stderr)
        key = cls.work / "client_key"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        authorized = cls.work / "authorized_keys"
        authorized.write_text((cls.work / "client_key.pub").read_text())
        ports = free_ports(3)
        try:
            for (name, kind), port in zip((("fleet-clean", "clean"), ("fleet-infected", "infected"),
                                           ("fleet-readonly", "readonly")), ports):
                cls.hosts.append(Host(cls.work, name, kind, port))
            cls.prepare_trees()
            for host in cls.hosts:
                host.start(authorized, cls.use_ntfs)
            for host in cls.hosts:
                host.wait_ready()
        except BaseException:
            cls.tearDownClass()
            raise
        known = "".join(f"[127.0.0.1]:{h.port} {(h.dir / 'host_key.pub').read_text()}" for h in cls.hosts)
        (cls.work / "known_hosts").write_text(known)
        cls.reports = cls.work / "reports"
        cls.write_inventory(key)

    @classmethod
    def prepare_trees(cls):
        """NTFS images; plain folders, said loudly, where ntfs-3g can't mount one here."""
        try:
            for host in cls.hosts:
                host.prepare_tree(cls.signed, cls.use_ntfs)
        except subprocess.CalledProcessError as failure:
            if not cls.use_ntfs:
                raise
            why = (failure.stderr or b"").decode(errors="replace").strip().splitlines()[-1:]
            print(f"NOTE: the hosts' trees are plain folders, not NTFS images: ntfs-3g failed: {why}",
                  file=sys.stderr)
            cls.use_ntfs = False
            for host in cls.hosts:
                host.prepare_tree(cls.signed, cls.use_ntfs)

    @classmethod
    def tearDownClass(cls):
        for host in cls.hosts:
            host.stop()
        cls.hosts = []
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def write_inventory(cls, key):
        hosts = {h.name: {"ansible_host": "127.0.0.1", "ansible_port": h.port} for h in cls.hosts}
        # One more name for the infected machine, with a Windows directory that is not there.
        infected = next(h for h in cls.hosts if h.kind == "infected")
        hosts["fleet-wrong-root"] = {"ansible_host": "127.0.0.1", "ansible_port": infected.port,
                                     "zorvak_scan_root": "/tmp/win/NO-SUCH-WINDOWS"}
        inventory = {"all": {"hosts": hosts, "vars": {
            "ansible_user": "root",
            "ansible_ssh_private_key_file": str(key),
            "ansible_ssh_common_args": f"-o UserKnownHostsFile={cls.work / 'known_hosts'} "
                                       "-o StrictHostKeyChecking=yes",
            "ansible_python_interpreter": "/usr/bin/python3",
            "ansible_remote_tmp": "/tmp/.ansible-remote",
            "zorvak_scan_target": "rescue",
            "zorvak_scan_root": ROOT_IN_HOST,
            "zorvak_scan_rescue_program": str(SCANNER),
            "zorvak_scan_reports_dir": str(cls.reports),
        }}}
        (cls.work / "inventory.yml").write_text(json.dumps(inventory, indent=1))

    def playbook(self, *args):
        env = dict(os.environ, ANSIBLE_HOME=str(self.work / "ansible-home"),
                   ANSIBLE_LOCAL_TEMP=str(self.work / "ansible-local"), ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_FORKS="4", ANSIBLE_PIPELINING="1",
                   # No connection left behind: every ssh the run starts ends with it.
                   ANSIBLE_SSH_ARGS="-o ControlMaster=no -o ControlPath=none")
        return subprocess.run(["ansible-playbook", "-i", str(self.work / "inventory.yml"), str(PLAYBOOK), *args],
                              capture_output=True, text=True, env=env, cwd=self.work, timeout=150)

    def report(self, name):
        return checked_report(self.reports / f"{name}.json")

    def host(self, kind):
        return next(h for h in self.hosts if h.kind == kind)

    def summary(self, *args):
        files = sorted(self.reports.glob("*.json"))
        return subprocess.run([str(SCANNER), "--summary", *map(str, files), *args], capture_output=True,
                              text=True, timeout=60)

    def check_run(self, mode, result, expected):
        output = result.stdout + result.stderr
        # The wrong root fails its host (exit 2 is a failure); exits 1 and 3 fail none.
        self.assertEqual(2, result.returncode, output)
        self.assertRegex(result.stdout, r"fleet-wrong-root\s*:.*failed=1")
        for name in expected:
            self.assertRegex(result.stdout, rf"{name}\s*:.*failed=0", output)
        self.assertFalse((self.reports / "fleet-wrong-root.json").exists(), "no report, and no stale one")
        self.assertEqual(sorted(f"{n}.json" for n in expected), sorted(p.name for p in self.reports.iterdir()))
        for name, (exit_code, outcomes) in expected.items():
            with self.subTest(mode=mode, host=name):
                report = self.report(name)
                self.assertEqual(mode, report["mode"])
                self.assertEqual(name, report["machine"], "each host names itself")
                self.assertEqual(exit_code, report["exitCode"])
                self.assertEqual(outcomes, [f["outcome"] for f in report["findings"]])
                self.assertIn(f"zorvak-scan {mode}: exit {exit_code}", output)
        for host in self.hosts:
            left = [p.name for p in host.inside("/tmp").iterdir() if p.name.startswith("zorvak-scan.")]
            self.assertEqual([], left, f"the role removes what it copied to {host.name}")

    def test_detect_then_remove_on_three_hosts(self):
        # A stale report of the wrong-root host must not survive a run that writes none.
        self.reports.mkdir()
        (self.reports / "fleet-wrong-root.json").write_text("{}")
        trees_before = {h.name: {p.name: p.read_bytes() for p in h.drivers().iterdir()} for h in self.hosts}
        self.assertEqual({"null.sys"}, set(trees_before["fleet-clean"]), "each host sees its own tree")
        self.assertEqual({"null.sys", "rtl8139.sys"}, set(trees_before["fleet-infected"]))

        detect = self.playbook()
        self.check_run("detect", detect, {"fleet-clean": (0, []), "fleet-infected": (1, ["not-acted"]),
                                          "fleet-readonly": (1, ["not-acted"])})
        for host in self.hosts:
            self.assertEqual(trees_before[host.name], {p.name: p.read_bytes() for p in host.drivers().iterdir()})
        detected = self.summary()
        self.assertEqual(1, detected.returncode, detected.stderr)
        self.assertEqual("total: 3 reports, found 2, removed 0, remains 2, pending reboot 0; exit 1",
                         detected.stdout.splitlines()[-1])

        remove = self.playbook("-e", "zorvak_scan_mode=remove")
        self.check_run("remove", remove, {"fleet-clean": (0, []), "fleet-infected": (1, ["removed"]),
                                          "fleet-readonly": (3, ["remains"])})
        infected = self.host("infected").drivers()
        self.assertEqual({"null.sys", "rtl8139.sys.qelbackup"}, {p.name for p in infected.iterdir()})
        self.assertEqual(self.signed, (infected / "rtl8139.sys.qelbackup").read_bytes())
        quarantined = self.report("fleet-infected")["findings"][0]["quarantinePath"]
        self.assertTrue(quarantined.endswith("rtl8139.sys.qelbackup"), quarantined)
        self.assertEqual(trees_before["fleet-readonly"],
                         {p.name: p.read_bytes() for p in self.host("readonly").drivers().iterdir()})

        summary = self.summary()
        self.assertEqual(3, summary.returncode, "the fleet's worst: something remains")
        lines = summary.stdout.splitlines()
        rows = {line.split()[0]: line.split()[1:7] for line in lines[1:-1]}
        self.assertEqual({"fleet-clean": ["remove", "0", "0", "0", "no", "0"],
                          "fleet-infected": ["remove", "1", "1", "0", "no", "1"],
                          "fleet-readonly": ["remove", "1", "0", "1", "no", "3"]}, rows)
        self.assertEqual("total: 3 reports, found 2, removed 1, remains 1, pending reboot 0; exit 3", lines[-1])
        self.assertEqual(1, self.summary("--exit-codes", "deploy").returncode, "a deployment failure")
        table = list(csv.DictReader(self.summary("--csv").stdout.splitlines()))
        self.assertEqual({"fleet-clean": "0", "fleet-infected": "1", "fleet-readonly": "3"},
                         {row["machine"]: row["exit"] for row in table})

    def test_the_windows_half_parses_and_lists_its_tasks(self):
        inventory = self.work / "windows.yml"
        inventory.write_text(json.dumps({"all": {"hosts": {"desk-1": {
            "ansible_host": "127.0.0.1", "ansible_connection": "winrm", "ansible_port": 1}}}}))
        for check in ("--syntax-check", "--list-tasks"):
            result = subprocess.run(["ansible-playbook", "-i", str(inventory), str(PLAYBOOK), check],
                                    capture_output=True, text=True, cwd=self.work, timeout=120)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        for task in ("Make a private directory on Windows", "Copy zorvak-scan.exe", "Run zorvak-scan.exe"):
            self.assertIn(task, result.stdout)


if __name__ == "__main__":
    check_prerequisites()
    unittest.main(verbosity=2)
