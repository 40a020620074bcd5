#!/usr/bin/env python3
"""A seeded random history over a lab of stations and its console, with faults.

Every operation is drawn from one random generator seeded by --seed, so a history is
replayed by giving the same seed (and --until N to stop at the operation that failed).
A model of each station says what must hold: the files it keeps across a restart (their
last committed content) and since the last restart (their last written content), the
protection state the next start gives from the mode, an untouched lower image while
protected, a clean ntfsfix after each restart, a service that answers, a console table
that agrees, a waiting zvctl that learns of its dead host at once, file transfers cut midway
that leave nothing half-written to run or import, update runs that keep their stages in
order, and processes that do not grow.

Exit codes: 0 every check held, 1 a check failed (the report says the seed, the operation
and the last operations), 2 usage, 77 the lab cannot run here (no root or namespaces).
"""

import argparse
import collections
import hashlib
import json
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
KILP = "kilp"  # the default station password while none is set
COMMITTED_TEXT = "Änderungen wurden übernommen."
HOST_GONE_TEXT = "Der Datenträger ist während der Übernahme verschwunden"
COMMIT_CUT_TEXT = "Übernahme wurde unterbrochen"
COMMIT_FINISHED_TEXT = "Übernahme wurde unterbrochen und beim Start zu Ende geführt"
FTP_ACCOUNT = "nlt:vumtal"  # the file endpoint's account of the default key settings
JOBS_LOADED = "Neue Zeitplanerjobs geladen."
JOBS_NOT_LOADED = "Fehler: Jobs wurden nicht geladen."
UPDATE_DONE = "Installation erfolgreich."
UPDATE_PROTECTED = "Fehler! Bitte erst den Zorvik deaktivieren"
# The stages the scripted apt of the soak records for one update run, in order.
UPDATE_STAGES = ["list --upgradable", "-d install -y zvsoakdemo", "install -y zvsoakdemo"]
FILES = ["f%d.txt" % i for i in range(6)]
BIG = "big.bin"
# A file kept on the volume and overwritten in place, so a commit has its clusters to copy
# home (writes into free clusters need no copy and commit at once).
HOLD = "hold.bin"
HOLD_SIZE = 4 << 20


class Failure(Exception):
    pass


def now():
    return time.monotonic()


def run(cmd, timeout=60, check=False, env=None, input_bytes=None):
    """Runs cmd; returns (rc, output). A command that overruns is killed and counts as 124."""
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, env=env, input=input_bytes,
                           stdin=None if input_bytes is not None else subprocess.DEVNULL)
        out = p.stdout.decode("utf-8", "replace")
        rc = p.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace") + "\n[timed out after %ss]" % timeout
        rc = 124
    if check and rc != 0:
        raise Failure("%s: exit %d\n%s" % (" ".join(cmd), rc, out[-2000:]))
    return rc, out


def column(header, name):
    """Where a column of the console's table starts and ends, from its header line."""
    at = header.index(name)
    rest = header[at + len(name):]
    return at, at + len(name) + len(rest) - len(rest.lstrip(" "))


def pid_alive(pid):
    return pid > 0 and os.path.isdir("/proc/%d" % pid)


def read_pid(path):
    try:
        with open(path) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def wait_for(pred, seconds, step=0.05):
    end = now() + seconds
    while now() < end:
        if pred():
            return True
        time.sleep(step)
    return pred()


def used_digest(image):
    """A digest over the clusters the volume's own bitmap marks in use: the ones a protected
    volume must never change (free ones take its redirected writes)."""
    p = subprocess.run(["ntfscat", image, "$Bitmap"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=60)
    if p.returncode != 0 or not p.stdout:
        raise Failure("ntfscat cannot read the bitmap of %s" % image)
    bitmap = p.stdout
    h = hashlib.sha1()
    with open(image, "rb") as f:
        boot = f.read(512)
        cluster = int.from_bytes(boot[11:13], "little") * boot[13]
        f.seek(0)
        data = f.read()
    clusters = len(data) // cluster
    c = 0
    while c < clusters:
        if bitmap[c >> 3] >> (c & 7) & 1:
            e = c
            while e < clusters and bitmap[e >> 3] >> (e & 7) & 1:
                e += 1
            h.update(c.to_bytes(8, "little"))
            h.update(data[c * cluster:e * cluster])
            c = e
        else:
            c += 1
    return h.hexdigest()


def sample(pid):
    """(RSS in KiB, open fds, threads) of a running process, or None."""
    try:
        rss = threads = 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        fds = len(os.listdir("/proc/%d/fd" % pid))
        return rss, fds, threads
    except (OSError, ValueError):
        return None


# apt as the stations' services find it on their PATH: one upgradable package, every call
# recorded, nothing of the machine's own packages touched.
SCRIPTED_APT = """#!/bin/sh
echo "$*" >> "%(log)s"
case "$*" in
  "list --upgradable")
    printf 'Listing...\\nzvsoakdemo/stable 2.0 amd64 [upgradable from: 1.0]\\n' ;;
esac
exit 0
"""


def write_scripted_apt(folder):
    os.makedirs(folder, exist_ok=True)
    for name in ("apt", "apt-get", "apt-mark"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(SCRIPTED_APT % {"log": os.path.join(folder, "calls.log")})
        os.chmod(path, 0o755)


class Lab:
    def __init__(self, args, apt_folder):
        self.name = args.name
        self.dir = os.path.realpath(args.dir)
        self.build = os.path.realpath(args.build)
        self.subnet = args.subnet
        self.apt = apt_folder
        self.env = dict(os.environ, ZVLAB_NAME=self.name, ZVLAB_DIR=self.dir,
                        ZVLAB_BUILD=self.build, ZVLAB_SUBNET=self.subnet,
                        PATH=apt_folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"))

    def __call__(self, *a, timeout=120, check=True, extra_env=None):
        env = dict(self.env, **extra_env) if extra_env else self.env
        return run(["bash", os.path.join(REPO, "scripts", "lab")] + list(a),
                   timeout=timeout, check=check, env=env)

    def ns(self, what):
        return "%s-%s" % (self.name, what)

    def tool(self, rel):
        return os.path.join(self.build, rel)


class Station:
    def __init__(self, lab, i, workdir):
        self.lab = lab
        self.i = i
        self.id = "s%d" % i
        self.ns = lab.ns(self.id)
        self.computer = "%s-%s" % (lab.name, self.id)
        self.address = "%s.%d" % (lab.subnet, 10 + i)
        self.dir = os.path.join(lab.dir, self.id)
        self.root = os.path.join(self.dir, "root")
        self.runs = os.path.join(self.root, "run")
        self.image = os.path.join(self.dir, "disk-C.img")
        self.install = os.path.join(self.root, "install")
        self.nbd_mnt = os.path.join(workdir, "mnt", self.id + "-nbd")
        self.c_mnt = os.path.join(workdir, "mnt", self.id + "-c")
        os.makedirs(self.nbd_mnt, exist_ok=True)
        os.makedirs(self.c_mnt, exist_ok=True)
        self.fuse_pid = os.path.join(workdir, "mnt", self.id + "-nbdfuse.pid")
        self.fuse = None
        # The model.
        self.committed = {}     # what the lower image keeps across a restart
        self.current = {}       # what the files hold since the last restart
        self.protected = True   # this start's state: Protected, else passthrough
        self.mode = (1, 0)      # what the next start does (mode, argument)
        self.until_future = False
        self.baseline = None    # the lower image's digest at protection start

    def host_pid(self):
        p = read_pid(os.path.join(self.dir, "nbdkit.pid"))
        return p if pid_alive(p) else 0

    def service_pid(self):
        p = read_pid(os.path.join(self.dir, "service.pid"))
        return p if pid_alive(p) else 0

    def zvctl(self, *a, timeout=60):
        return run([self.lab.tool("zvctl/zvctl"), "--root", self.root, "--run", self.runs]
                   + list(a), timeout=timeout)

    def state(self):
        rc, out = self.zvctl("state", "C:")
        if rc != 0:
            raise Failure("%s: zvctl state: exit %d: %s" % (self.id, rc, out))
        return int(out.split()[0]), out

    def mode_now(self):
        rc, out = self.zvctl("mode", "C:")
        if rc != 0:
            raise Failure("%s: zvctl mode: exit %d: %s" % (self.id, rc, out))
        w = out.split()
        return int(w[0]), int(w[1])

    def service_answers(self):
        rc, _ = run(["ip", "netns", "exec", self.ns, "bash", "-c",
                     "exec 3<>/dev/tcp/127.0.0.1/50001"], timeout=10)
        return rc == 0

    # --- C: through nbdfuse and ntfs-3g ------------------------------------------------
    def mount(self, ro=False):
        if os.path.exists(self.fuse_pid):
            os.unlink(self.fuse_pid)
        # nbdfuse stays in the foreground until its mount goes.
        self.fuse = subprocess.Popen(["nbdfuse", "-P", self.fuse_pid, self.nbd_mnt, "--unix",
                                      os.path.join(self.dir, "nbd.sock")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_for(lambda: os.path.exists(os.path.join(self.nbd_mnt, "nbd")), 10):
            self.unmount()
            raise Failure("%s: nbdfuse did not come up" % self.id)
        cmd = ["ntfs-3g"] + (["-o", "ro"] if ro else []) + [os.path.join(self.nbd_mnt, "nbd"),
                                                           self.c_mnt]
        rc, out = run(cmd, timeout=30)
        if rc != 0:
            self.unmount()
            raise Failure("%s: ntfs-3g did not mount C: %s" % (self.id, out))

    def mounted(self):
        return os.path.ismount(self.c_mnt)

    def unmount(self, lazy=False):
        ok = True
        if os.path.ismount(self.c_mnt):
            rc, out = run(["umount"] + (["-l"] if lazy else []) + [self.c_mnt], timeout=60)
            if rc != 0:
                ok = False
                run(["umount", "-l", self.c_mnt], timeout=30)
        if os.path.ismount(self.nbd_mnt):
            if not wait_for(lambda: run(["fusermount3", "-u", self.nbd_mnt], timeout=10)[0] == 0,
                            5, 0.1):
                run(["fusermount3", "-u", "-z", self.nbd_mnt], timeout=10)
        fuse, self.fuse = self.fuse, None
        if fuse:
            try:
                fuse.wait(5)
            except subprocess.TimeoutExpired:
                fuse.kill()
                fuse.wait()
        return ok

    def break_mount(self):
        """After a power cut: the NBD client and ntfs-3g lose their volume; both of ours are
        ended (by id) and their mounts taken away, so nothing waits on a dead host."""
        if self.fuse and self.fuse.poll() is None:
            self.fuse.kill()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().split(b"\0")
            except OSError:
                continue
            if cmd and cmd[0].endswith(b"ntfs-3g") and self.c_mnt.encode() in cmd:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for m in (self.c_mnt, self.nbd_mnt):
            run(["umount", "-l", m], timeout=20)
        if self.fuse:
            try:
                self.fuse.wait(10)
            except subprocess.TimeoutExpired:
                pass
            self.fuse = None

    def read_all(self):
        """The files of the model's names that C: holds now."""
        self.mount(ro=True)
        try:
            found = {}
            for n in FILES + [BIG, HOLD]:
                p = os.path.join(self.c_mnt, n)
                if os.path.exists(p):
                    with open(p, "rb") as f:
                        found[n] = f.read()
            return found
        finally:
            self.unmount()


class Soak:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed
        self.rng = random.Random(self.seed)
        self.work = os.path.realpath(args.work)
        os.makedirs(self.work, exist_ok=True)
        write_scripted_apt(os.path.join(self.work, "apt"))
        self.lab = Lab(args, os.path.join(self.work, "apt"))
        self.stations = []
        self.recent = collections.deque(maxlen=25)
        self.counts = collections.Counter()
        self.faults = collections.Counter()
        self.checks = collections.Counter()
        self.seconds = collections.Counter()  # time spent per kind of operation
        self.op = 0
        self.started = now()
        self.console = None
        self.console_out = os.path.join(self.work, "console-watch.out")
        self.samples = {}   # (kind, station, pid) -> [first, last, max, count]
        self.phase_max = {"start": {}, "end": {}}
        self.link_ok = {}
        self.overran = False
        self.waits = []     # how long zvctl took to see its host gone, seconds

    # --- reporting --------------------------------------------------------------------
    def log(self, text):
        line = "[op %d] %s" % (self.op, text)
        self.recent.append(line)
        if self.args.verbose:
            print(line, flush=True)

    def check(self, kind, cond, text):
        self.checks[kind] += 1
        if not cond:
            raise Failure("%s: %s" % (kind, text))

    # --- the lab ----------------------------------------------------------------------
    def up(self):
        self.lab("down", check=False)
        self.lab("up", str(self.args.stations), timeout=300)
        for i in range(1, self.args.stations + 1):
            st = Station(self.lab, i, self.work)
            self.stations.append(st)
            self.link_ok[st.id] = True
            # Selected for protection, so "02" and ZVON have a drive to switch.
            rc, out = st.zvctl("select", "2", "C:")
            if rc != 0:
                raise Failure("%s: zvctl select: %s" % (st.id, out))
            self.prepare(st)
            s, out = st.state()
            self.check("state", s == 1, "%s starts %s" % (st.id, out))
            st.baseline = used_digest(st.image)
        # A second address for the console that sends commands, beside the one that watches.
        run(["ip", "-n", self.lab.ns("con"), "addr", "add", self.lab.subnet + ".3/24", "dev",
             "eth0"], timeout=10, check=True)
        self.start_console()

    def prepare(self, st):
        """An installed station: its folder (the file endpoint's root, with the service's log
        file) and a system the update run accepts; the service reads both when it starts."""
        for sub in ("client", "tmp"):
            os.makedirs(os.path.join(st.install, sub), exist_ok=True)
        open(os.path.join(st.install, "zvsrvdbg.log"), "ab").close()
        for key, name, value in (("HKLM\\Software\\nlt-systems\\zorvik", "Path", st.install),
                                 ("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                  "CurrentBuildNumber", "19045")):
            rc, out = run([self.lab.tool("zvctl/zvctl"), "--root", st.root, "registry", "set",
                           key, name, "REG_SZ", value], timeout=30)
            if rc != 0:
                raise Failure("%s: registry set %s: %s" % (st.id, name, out))
        self.lab("power", st.id, "restart")
        self.check("service", wait_for(st.service_answers, 20, 0.2),
                   "%s: the service after its preparation" % st.id)

    def down(self):
        self.stop_console()
        for st in self.stations:
            st.break_mount()
        for st in self.stations:
            self.heal_link(st)
        if not self.args.keep:
            self.lab("down", check=False)

    def start_console(self):
        cli = self.lab.tool("console/zvcons-cli")
        self.console_file = open(self.console_out, "wb")
        self.console = subprocess.Popen(
            ["ip", "netns", "exec", self.lab.ns("con"), cli, "--db",
             os.path.join(self.work, "watch.db"), "--reply-address", self.lab.subnet + ".2",
             "--listen", self.lab.subnet + ".2", "--auth", KILP, "--poll-ms", "1000", "watch"],
            stdin=subprocess.DEVNULL, stdout=self.console_file, stderr=subprocess.STDOUT,
            start_new_session=True)

    def stop_console(self, sig=signal.SIGTERM):
        if self.console and self.console.poll() is None:
            self.console.send_signal(sig)
            try:
                self.console.wait(10)
            except subprocess.TimeoutExpired:
                self.console.kill()
                self.console.wait()
        self.console = None

    def console_table(self):
        """The last table the watching console printed: computer name -> status column."""
        try:
            with open(self.console_out, "rb") as f:
                f.seek(max(0, os.path.getsize(self.console_out) - 16384))
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return {}
        blocks = text.split("\n--\n")
        if len(blocks) < 2:
            return {}
        lines = blocks[-1].splitlines()
        rows = {}
        if not lines or "Status" not in lines[0]:
            return rows
        at, end = column(lines[0], "Status")
        for line in lines[1:]:
            if len(line) > at:
                rows[line[0:20].strip()] = line[at:end].strip()
        return rows

    def send_console(self, code, data, st, wait=4):
        cli = self.lab.tool("console/zvcons-cli")
        cmd = ["ip", "netns", "exec", self.lab.ns("con"), cli, "--db",
               os.path.join(self.work, "send.db"), "--reply-address", self.lab.subnet + ".3",
               "--listen", self.lab.subnet + ".3", "--auth", KILP,
               # One status round at the start: later rounds would replace the answer's text.
               "--poll-ms", "600000", "--wait", str(wait), "send", code] + ([data] if data else []) + [
               "--station", st.computer]
        rc, out = run(cmd, timeout=wait * 3 + 30)
        row, at = "", None
        for line in out.splitlines():
            if line.startswith("Rechnername") and "Hinweis" in line:
                at = column(line, "Hinweis")[0]
            elif line.startswith(st.computer + " "):
                row = line
        return rc, out, row[at:].strip() if at is not None and len(row) > at else ""

    def zvcmd(self, *words, st):
        cmd = ["ip", "netns", "exec", self.lab.ns("con"), self.lab.tool("cmdtool/zvcmd")] + list(
            words) + ["\\\\" + st.address, "PW:" + KILP, "NOCRYPT"]
        return run(cmd, timeout=20)

    # --- sampling ---------------------------------------------------------------------
    def sample_all(self):
        procs = []
        for st in self.stations:
            procs.append(("service", st.id, st.service_pid()))
            procs.append(("host", st.id, st.host_pid()))
        if self.console and self.console.poll() is None:
            procs.append(("console", "con", self.console.pid))
        # The first and the last tenth of the run, by operations or by time.
        phase = None
        if self.args.ops:
            total, at = self.args.ops, self.op
            tenth = max(5, total // 10)
        else:
            total, at = self.args.hours * 3600, now() - self.started
            tenth = total / 10
        if at <= tenth:
            phase = "start"
        elif at >= total - tenth:
            phase = "end"
        for kind, who, pid in procs:
            if not pid:
                continue
            s = sample(pid)
            if not s:
                continue
            key = (kind, who, pid)
            rec = self.samples.get(key)
            if rec is None:
                self.samples[key] = rec = [s, s, s, 0]
            rec[1] = s
            rec[2] = tuple(max(a, b) for a, b in zip(rec[2], s))
            rec[3] += 1
            if phase:
                m = self.phase_max[phase].get(kind, (0, 0, 0))
                self.phase_max[phase][kind] = tuple(max(a, b) for a, b in zip(m, s))
            self.bound(kind, who, pid, rec)

    def bound(self, kind, who, pid, rec):
        first, last, _, n = rec
        self.checks["growth"] += 1
        if self.over(first, last, n):
            # Threads of a connection that just closed still end (slowly under a sanitizer):
            # growth is what stays once they are gone.
            wait_for(lambda: not self.over(first, sample(pid) or (0, 0, 0), n), 10, 0.2)
            last = sample(pid)
            if last is None:
                return  # ended meanwhile: its successor is sampled on its own
            rec[1] = last
            if self.over(first, last, n):
                self.raise_growth(kind, who, pid, first, last, n)

    @staticmethod
    def over(first, last, n):
        """Absolute ceilings, and growth within one process's life."""
        return (last[1] > 256 or last[2] > 128 or
                n >= 10 and (last[0] - first[0] > 65536 or last[1] - first[1] > 32 or
                             last[2] - first[2] > 16))

    @staticmethod
    def raise_growth(kind, who, pid, first, last, n):
        if last[1] > 256 or last[2] > 128:
            raise Failure("growth: %s %s (pid %d): %d fds, %d threads" %
                          (kind, who, pid, last[1], last[2]))
        if n >= 10 and (last[0] - first[0] > 65536 or last[1] - first[1] > 32 or
                        last[2] - first[2] > 16):
            raise Failure("growth: %s %s (pid %d) from %s to %s (RSS KiB, fds, threads) in %d "
                          "samples" % (kind, who, pid, first, last, n))

    # --- model transitions ------------------------------------------------------------
    def next_start(self, st):
        """The state and mode the next start gives, from the mode (the loader's rule)."""
        m, arg = st.mode
        if m == 1:
            return True, (1, 0)
        if m == 0:
            return False, (0, 0)
        if m == 2:
            return (True, (1, 0)) if arg == 0 else (False, (2, arg - 1))
        return (False, st.mode) if st.until_future else (True, (1, 0))

    def after_start(self, st, cut_commit=False):
        """Checks after a start: files, state, mode, ntfsfix; the model moves on."""
        if st.protected:
            st.current = dict(st.committed)
        expect_protected, expect_mode = self.next_start(st)
        self.check("service", wait_for(st.service_answers, 20, 0.2),
                   "%s: the service does not answer after the start" % st.id)
        self.check("host", wait_for(lambda: st.host_pid() != 0, 10), "%s: no volume" % st.id)
        s, out = st.state()
        if cut_commit:
            # The start finishes a cut commit from its journal, or the cut came first.
            wait_for(lambda: st.state()[0] != 2, 60, 0.2)
            s, out = st.state()
            found = st.read_all()
            self.checks["files"] += 1
            if found == st.current_before_cut:
                st.committed = dict(found)
            elif found != st.committed:
                raise Failure("files: %s after a cut commit holds neither the old nor the new "
                              "files: %s" % (st.id, self.diff(found, st.committed)))
            st.current = dict(found)
            self.check("state", s in (0, 1), "%s after a cut commit: %s" % (st.id, out))
            st.protected = s == 1
            st.mode = st.mode_now()
            if st.mode[0] == 3:
                st.mode = (3, st.mode[1])
        else:
            self.check("state", s == (1 if expect_protected else 0),
                       "%s: the start gives %s, the model %s (mode %s)" %
                       (st.id, out.strip(), expect_protected, st.mode))
            st.protected = expect_protected
            mode = st.mode_now()
            # The argument means something for OffForRestarts only.
            self.check("mode", mode[0] == expect_mode[0] and
                       (mode[0] != 2 or mode[1] == expect_mode[1]),
                       "%s: mode %s, the model %s" % (st.id, mode, expect_mode))
            st.mode = mode
        rc, out = run(["ntfsfix", "-n", st.image], timeout=60)
        self.check("ntfsfix", rc == 0, "%s: ntfsfix -n: %s" % (st.id, out))
        st.baseline = used_digest(st.image) if st.protected else None
        if self.rng.random() < 0.5 or cut_commit:
            self.verify_files(st)

    def diff(self, found, want):
        d = []
        for n in sorted(set(found) | set(want)):
            a, b = found.get(n), want.get(n)
            if a != b:
                d.append("%s: %s != %s" % (n, None if a is None else "%d bytes %s" % (
                    len(a), hashlib.sha1(a).hexdigest()[:8]), None if b is None else
                    "%d bytes %s" % (len(b), hashlib.sha1(b).hexdigest()[:8])))
        return "; ".join(d)

    def verify_files(self, st):
        found = st.read_all()
        self.checks["files"] += 1
        if found != st.current:
            raise Failure("files: %s holds %s" % (st.id, self.diff(found, st.current)))

    def check_lower(self, st):
        """While protected, no cluster in use at protection start changes."""
        if st.protected and st.baseline:
            self.checks["lower"] += 1
            if used_digest(st.image) != st.baseline:
                raise Failure("lower: a cluster in use at %s's protection start changed" % st.id)

    def wait_restarted(self, st, old_pid, seconds=40):
        """A restart by the station's own power command: a new volume host and service."""
        ok = wait_for(lambda: st.host_pid() not in (0, old_pid) and st.service_pid() != 0 and
                      os.path.exists(os.path.join(st.runs, "volumes", "C.sock")), seconds, 0.1)
        self.check("restart", ok, "%s did not restart (host %d)" % (st.id, st.host_pid()))
        # The power command's own process ends once the service is up.
        wait_for(st.service_answers, 20, 0.2)

    # --- operations -------------------------------------------------------------------
    def content(self, name):
        n = self.rng.choice([1, 50, 700, 4096, 20000])
        return (("%s:%d:%d|" % (name, self.op, self.rng.randrange(1 << 30))) * (n // 16 + 1)
                ).encode()[:n]

    def file_ops(self, st, count):
        for _ in range(count):
            name = self.rng.choice(FILES)
            path = os.path.join(st.c_mnt, name)
            what = self.rng.choice(["put", "put", "append", "delete"])
            if what == "delete" and name not in st.current:
                what = "put"
            if what == "append" and name not in st.current:
                what = "put"
            if what == "put":
                data = self.content(name)
                with open(path, "wb") as f:
                    f.write(data)
                st.current[name] = data
            elif what == "append":
                data = self.content(name)
                with open(path, "ab") as f:
                    f.write(data)
                st.current[name] = st.current[name] + data
            else:
                os.unlink(path)
                del st.current[name]
            self.log("  %s %s %s" % (st.id, what, name))

    def big_content(self):
        size = self.rng.choice([1, 2, 4]) << 20
        seed = self.rng.randrange(1 << 30)
        return random.Random(seed).randbytes(size)

    def op_write(self, st):
        self.check_lower(st)
        st.mount()
        try:
            self.file_ops(st, self.rng.randint(1, 5))
            if self.rng.random() < 0.15:
                data = self.big_content()
                with open(os.path.join(st.c_mnt, BIG), "wb") as f:
                    f.write(data)
                st.current[BIG] = data
                self.log("  %s big %d bytes" % (st.id, len(data)))
        finally:
            self.check("unmount", st.unmount(), "%s: C: did not unmount" % st.id)
        if not st.protected:
            st.committed = dict(st.current)
        self.check_lower(st)

    def power_cut(self, st):
        pid = st.host_pid()
        if pid:
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not pid_alive(pid), 10)
        st.break_mount()
        self.faults["host killed"] += 1

    def op_kill_host_writing(self, st):
        """The power goes while ntfs-3g writes on a protected C:."""
        if not st.protected:
            # Unprotected, a cut ntfs-3g session leaves a dirty volume: no model for that.
            return self.op_write(st)
        self.check_lower(st)
        st.mount()
        stop = threading.Event()

        def writer():
            i = 0
            try:
                while not stop.is_set() and i < 400:
                    with open(os.path.join(st.c_mnt, "w%d.tmp" % (i % 7)), "wb") as f:
                        f.write(os.urandom(256 << 10))
                    i += 1
            except OSError:
                pass

        t = threading.Thread(target=writer, daemon=True)
        t.start()
        time.sleep(self.rng.uniform(0.05, 1.0))
        self.check_lower(st)
        self.power_cut(st)
        stop.set()
        t.join(30)
        self.lab("power", st.id, "on")
        self.after_start(st)

    def op_restart(self, st):
        self.check_lower(st)
        how = self.rng.choice(["lab", "console", "zvcmd"])
        self.log("  restart via %s" % how)
        old = st.host_pid()
        if how == "lab":
            self.lab("power", st.id, "restart")
        elif how == "console":
            rc, out, hint = self.send_console("00", "", st)
            self.check("console", rc == 0, "%s: 00: %s" % (st.id, out))
            self.wait_restarted(st, old)
        else:
            rc, out = self.zvcmd("REBOOT", st=st)
            self.check("zvcmd", rc == 0 and "ausgefuehrt" in out, "REBOOT: %s" % out)
            self.wait_restarted(st, old)
        self.after_start(st)

    def op_commit(self, st):
        self.check_lower(st)
        how = self.rng.choice(["zvctl", "console"])
        self.log("  commit via %s (protected %s)" % (how, st.protected))
        if how == "zvctl":
            rc, out = st.zvctl("--timeout", "60", "commit", "C:", timeout=90)
            if st.protected:
                self.check("commit", rc == 0 and "abgeschlossen" in out, "%s: %s" % (st.id, out))
            st.protected = False
        else:
            rc, out, hint = self.send_console("09", "", st, wait=6)
            self.check("commit", rc == 0 and hint == COMMITTED_TEXT,
                       "%s: 09 answered '%s': %s" % (st.id, hint, out))
            st.protected = False
            st.mode = (0, 0)
        st.committed = dict(st.current)
        s, out = st.state()
        self.check("state", s == 0, "%s after the commit: %s" % (st.id, out))
        if how == "console":
            self.check("mode", st.mode_now()[0] == 0, "%s: 09 leaves the next start protected" %
                       st.id)

    def op_kill_commit(self, st):
        """The power goes during a commit; the next start may be cut again while it replays."""
        self.check_lower(st)
        if not st.protected:
            return self.op_write(st)
        # Enough to commit that the cut can land inside it.
        st.mount()
        try:
            self.file_ops(st, 3)
            data = self.big_content()
            with open(os.path.join(st.c_mnt, BIG), "wb") as f:
                f.write(data)
            st.current[BIG] = data
        finally:
            self.check("unmount", st.unmount(), "%s: C: did not unmount" % st.id)
        st.current_before_cut = dict(st.current)
        p = subprocess.Popen([self.lab.tool("zvctl/zvctl"), "--root", st.root, "--run", st.runs,
                              "--timeout", "5", "commit", "C:"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(self.rng.uniform(0.0, 0.4))
        self.power_cut(st)
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise Failure("%s: zvctl commit --timeout 5 still waits 20 s after its volume died"
                          % st.id)
        if self.rng.random() < 0.5:
            # Cut again while the start replays the journal.
            self.lab("power", st.id, "on")
            time.sleep(self.rng.uniform(0.0, 0.3))
            self.power_cut(st)
            self.faults["cut during replay"] += 1
        else:
            self.faults["cut during commit"] += 1
        self.lab("power", st.id, "on")
        self.after_start(st, cut_commit=True)

    def op_kill_service(self, st):
        pid = st.service_pid()
        if pid:
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not pid_alive(pid), 10)
        self.faults["service killed"] += 1
        self.lab("power", st.id, "on")
        self.check("service", wait_for(st.service_answers, 20, 0.2),
                   "%s: the service does not answer after its restart" % st.id)
        s, _ = st.state()
        self.check("state", s == (1 if st.protected else 0), "%s: state %d" % (st.id, s))

    def op_mode(self, st):
        what = self.rng.choice(["protect", "unprotect", "restarts", "until", "zvcmd", "console"])
        self.log("  mode via %s" % what)
        if what == "protect":
            rc, out = st.zvctl("protect", "C:")
            st.mode = (1, 0)
        elif what == "unprotect":
            rc, out = st.zvctl("unprotect", "C:")
            st.mode = (0, 0)
        elif what == "restarts":
            n = self.rng.randint(0, 2)
            rc, out = st.zvctl("restarts", str(n), "C:")
            st.mode = (2, n)
        elif what == "until":
            st.until_future = self.rng.random() < 0.6
            rc, out = st.zvctl("until", "2099-06-01 08:00" if st.until_future else
                               "2001-06-01 08:00", "C:")
            st.mode = (3, 0)
        else:
            # ZVON / ZVOFF and "02" / "03" restart the station when they switch.
            on = self.rng.random() < 0.5
            if not on and not st.protected:
                on = True
            old = st.host_pid()
            self.check_lower(st)
            if what == "zvcmd":
                rc, out = self.zvcmd("ZVON" if on else "ZVOFF", st=st)
                self.check("zvcmd", rc == 0 and "ausgefuehrt" in out, out)
            else:
                rc, out, hint = self.send_console("02" if on else "03", "", st)
                self.check("console", rc == 0, out)
            st.mode = (1, 0) if on else (0, 0)
            self.wait_restarted(st, old)
            self.after_start(st)
            return
        self.check("zvctl", rc == 0 and "OK" in out, "%s: %s: %s" % (st.id, what, out))
        m = st.mode_now()
        self.check("mode", m[0] == st.mode[0] and (m[0] != 2 or m[1] == st.mode[1]),
                   "%s: mode %s, the model %s" % (st.id, m, st.mode))
        # The header write is the one change a protected volume takes on its lower image.
        if st.protected:
            st.baseline = used_digest(st.image)

    def op_fill(self, st):
        """The overlay filled to its end: writes are refused, nothing else is harmed."""
        if not st.protected:
            return self.op_write(st)
        self.check_lower(st)
        st.mount()
        refused = False
        written = 0
        try:
            with open(os.path.join(st.c_mnt, "fill.tmp"), "wb") as f:
                chunk = b"\xa5" * (1 << 20)
                while written < (256 << 20):
                    f.write(chunk)
                    f.flush()
                    os.fsync(f.fileno())
                    written += len(chunk)
        except OSError:
            refused = True
        finally:
            st.unmount()
        self.faults["overlay filled"] += 1
        self.check("fill", refused, "%s took %d MiB on a 64 MiB volume" % (st.id, written >> 20))
        self.check("service", st.service_answers(), "%s: the service after the fill" % st.id)
        s, out = st.state()
        self.check("state", s == 1, "%s after the fill: %s" % (st.id, out))
        self.check_lower(st)
        # The files written before still read back; the restart throws the fill away.
        found = st.read_all()
        self.checks["files"] += 1
        found.pop("fill.tmp", None)
        want = dict(st.current)
        if found != want:
            raise Failure("files: %s after the fill holds %s" % (st.id, self.diff(found, want)))
        self.lab("power", st.id, "restart")
        self.after_start(st)

    def heal_link(self, st):
        sw = self.lab.ns("sw")
        run(["tc", "-n", sw, "qdisc", "del", "dev", "p-" + st.id, "root"], timeout=10)
        run(["ip", "-n", sw, "link", "set", "p-" + st.id, "up"], timeout=10)
        self.link_ok[st.id] = True

    def op_network(self, st):
        sw = self.lab.ns("sw")
        port = "p-" + st.id
        cut = self.rng.random() < 0.5
        if cut:
            run(["ip", "-n", sw, "link", "set", port, "down"], timeout=10, check=True)
            self.faults["link cut"] += 1
        else:
            # Lost packets: netem where the kernel has it, else a starved token bucket.
            rc, out = run(["tc", "-n", sw, "qdisc", "add", "dev", port, "root", "netem", "loss",
                           "30%"], timeout=10)
            if rc != 0:
                run(["tc", "-n", sw, "qdisc", "add", "dev", port, "root", "tbf", "rate",
                     "24kbit", "burst", "1600", "limit", "1600"], timeout=10, check=True)
            self.faults["packets lost"] += 1
        self.link_ok[st.id] = False
        self.log("  %s on %s" % ("cut" if cut else "loss", port))
        rc, out, hint = self.send_console("99", "", st, wait=3)
        # With the link cut nothing reaches the station; with loss it may or may not answer.
        time.sleep(self.rng.uniform(0.5, 3))
        self.heal_link(st)
        # The station is back: it answers the watching console again.
        self.check("service", st.service_answers(), "%s: the service after the network fault" %
                   st.id)
        self.console_agrees(st)

    def console_agrees(self, st, seconds=25):
        want = "Aktiviert" if st.protected else "Deaktiviert"
        ok = wait_for(lambda: self.console_table().get(st.computer) == want, 6, 0.5)
        if not ok:
            # A station answers each session once: a change made on the station itself (zvctl)
            # shows after the console's refresh, a new session, as its window's "Aktualisieren".
            self.stop_console()
            self.start_console()
            self.counts["console refresh"] += 1
            ok = wait_for(lambda: self.console_table().get(st.computer) == want, seconds, 0.5)
        self.checks["console"] += 1
        if not ok:
            raise Failure("console: %s shows '%s', the station is %s" %
                          (st.computer, self.console_table().get(st.computer), want))

    def op_console_check(self, st):
        self.console_agrees(st)

    def op_console_restart(self, st):
        self.stop_console(signal.SIGKILL if self.rng.random() < 0.5 else signal.SIGTERM)
        self.faults["console restarted"] += 1
        self.start_console()
        self.console_agrees(st)

    def op_kill_waiting(self, st):
        """The host dies while `zvctl commit` waits on the volume's event: zvctl comes back
        within 2 s with its own exit status, and the next start says what it did with the
        cut commit."""
        self.check_lower(st)
        if not st.protected:
            return self.op_write(st)
        if len(st.committed.get(HOLD, b"")) != HOLD_SIZE:
            # The file to overwrite, kept first; the restart below protects again (or not,
            # as the mode says).
            st.mount()
            try:
                data = random.Random(self.rng.randrange(1 << 30)).randbytes(HOLD_SIZE)
                with open(os.path.join(st.c_mnt, HOLD), "wb") as f:
                    f.write(data)
                st.current[HOLD] = data
            finally:
                self.check("unmount", st.unmount(), "%s: C: did not unmount" % st.id)
            rc, out = st.zvctl("--timeout", "60", "commit", "C:", timeout=90)
            self.check("commit", rc == 0 and "abgeschlossen" in out, "%s: %s" % (st.id, out))
            st.committed = dict(st.current)
            st.protected = False
        # A host whose commit writes are slowed, so the cut lands in the middle; a discard
        # start like any other, with the service left as it is.
        pid = st.host_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
            if not wait_for(lambda: not pid_alive(pid), 20):
                raise Failure("%s: the volume host did not end on SIGTERM" % st.id)
        self.lab("power", st.id, "on", extra_env={"ZV_TEST_COMMIT_WRITE_PAUSE_MS": "40"})
        self.after_start(st)
        if not st.protected:
            return  # the mode gave an unprotected start: nothing to commit
        st.mount()
        try:
            self.file_ops(st, 2)
            # In place, without truncation: the data stays in the file's clusters.
            data = random.Random(self.rng.randrange(1 << 30)).randbytes(HOLD_SIZE)
            with open(os.path.join(st.c_mnt, HOLD), "r+b") as f:
                f.write(data)
            st.current[HOLD] = data
        finally:
            self.check("unmount", st.unmount(), "%s: C: did not unmount" % st.id)
        st.current_before_cut = dict(st.current)
        out_path = os.path.join(self.work, "zvctl-commit.out")
        with open(out_path, "wb") as out:
            p = subprocess.Popen([self.lab.tool("zvctl/zvctl"), "--root", st.root, "--run",
                                  st.runs, "commit", "C:"], stdout=out, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        try:
            committing = wait_for(lambda: p.poll() is None and st.state()[0] == 2, 20, 0.05)
            if not committing:
                with open(out_path, "rb") as f:
                    said = f.read().decode("utf-8", "replace")
                raise Failure("commit: %s: the commit never ran: zvctl exit %s: %s" %
                              (st.id, p.poll(), said))
            time.sleep(self.rng.uniform(0.05, 0.6))
            if p.poll() is not None:
                with open(out_path, "rb") as f:
                    said = f.read().decode("utf-8", "replace")
                raise Failure("commit: %s: the slowed commit ended before its cut: exit %d: %s; "
                              "state now %s" % (st.id, p.returncode, said, st.state()[1]))
            restart_first = self.rng.random() < 0.4
            if restart_first:
                # The host is back before zvctl looks again: it still must see the cut.
                os.kill(p.pid, signal.SIGSTOP)
            pid = st.host_pid()
            # An idle connection of our own, as zvctl's watch holds one: it hangs up when the
            # host's descriptors are closed, which under a busy disk comes a while after the
            # signal.
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            probe.connect(os.path.join(st.runs, "volumes", "C.sock"))
            os.kill(pid, signal.SIGKILL)
            cut_at = now()
            poller = select.poll()
            poller.register(probe, select.POLLIN | select.POLLHUP)
            poller.poll(10000)
            probe.close()
            ended_at = now()
            if restart_first:
                wait_for(lambda: not pid_alive(pid), 10)
                st.break_mount()
                self.lab("power", st.id, "on")
                os.kill(p.pid, signal.SIGCONT)
                cut_at = ended_at = now()
                self.faults["host killed and back under a waiting zvctl"] += 1
            else:
                self.faults["host killed under a waiting zvctl"] += 1
            try:
                rc = p.wait(10)
            except subprocess.TimeoutExpired:
                rc = None
            took, after_end = now() - cut_at, now() - ended_at
            wait_for(lambda: not pid_alive(pid), 10)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        with open(out_path, "rb") as f:
            said = f.read().decode("utf-8", "replace")
        self.faults["host killed"] += 1
        self.check("wait", rc == 3 and after_end <= 2.0,
                   "%s: zvctl commit gave exit %s %.2f s after its host died (%.2f s after the "
                   "signal): %s" % (st.id, rc, after_end, took, said))
        self.check("wait", HOST_GONE_TEXT in said, "%s: zvctl said: %s" % (st.id, said))
        self.log("  zvctl back %.2f s after the host's end, %.2f s after the signal%s" % (
            after_end, took, " (host back first)" if restart_first else ""))
        self.waits.append((after_end, took))
        st.break_mount()
        if not restart_first:
            self.lab("power", st.id, "on")
        self.check("host", wait_for(lambda: st.host_pid() != 0, 20), "%s: no volume" % st.id)
        wait_for(lambda: st.state()[0] != 2, 60, 0.2)
        rc, last = st.zvctl("lasterror", "C:")
        self.check("lasterror", rc == 0, "%s: lasterror: %s" % (st.id, last))
        finished = COMMIT_FINISHED_TEXT in last
        old = dict(st.committed)
        self.after_start(st, cut_commit=True)
        if COMMIT_CUT_TEXT not in last:
            # Cut before its journal was written: the start has nothing to finish and says
            # nothing, and the volume holds the old files.
            self.check("lasterror", st.committed == old,
                       "%s: the start kept the new files and lasterror says nothing of a cut "
                       "commit: %s" % (st.id, last.strip()))
            self.faults["commit cut before its journal"] += 1
        if finished:
            # Finished from the journal: all new.
            self.check("files", st.committed == st.current_before_cut,
                       "%s: lasterror says the commit was finished, the files are the old ones"
                       % st.id)

    # --- the file endpoint, jobs, updates ------------------------------------------------
    def ftp(self, st, args, rate=None, timeout=30):
        """curl as the console's FTP client, in the console's namespace; a Popen when `rate`
        limits it (so it can be cut midway), else (exit code, output)."""
        cmd = ["ip", "netns", "exec", self.lab.ns("con"), "curl", "-sS", "--noproxy", "*",
               "--max-time", str(timeout), "-u", FTP_ACCOUNT] + (
                   ["--limit-rate", rate] if rate else []) + args
        if rate:
            return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        return run(cmd, timeout=timeout + 10)

    def url(self, st, path):
        return "ftp://%s:50002/%s" % (st.address, path)

    def cut_transfer(self, st, curl, seconds):
        """The transfer is cut midway: the service killed, or the link between console and
        station. Returns curl's exit code (0: it finished before the cut)."""
        time.sleep(seconds)
        how = self.rng.choice(["service", "link"])
        self.log("  transfer cut: %s" % how)
        if how == "service":
            pid = st.service_pid()
            if pid:
                os.kill(pid, signal.SIGKILL)
                wait_for(lambda: not pid_alive(pid), 10)
            self.faults["service killed during a transfer"] += 1
            try:
                rc = curl.wait(40)
            except subprocess.TimeoutExpired:
                curl.kill()
                rc = curl.wait()
            self.lab("power", st.id, "on")
        else:
            sw = self.lab.ns("sw")
            run(["ip", "-n", sw, "link", "set", "p-" + st.id, "down"], timeout=10, check=True)
            self.link_ok[st.id] = False
            self.faults["link cut during a transfer"] += 1
            time.sleep(1)
            # The console gives up on the dead link.
            if curl.poll() is None:
                curl.kill()
            rc = curl.wait()
            self.heal_link(st)
        self.check("service", wait_for(st.service_answers, 20, 0.2),
                   "%s: the service after a cut transfer" % st.id)
        return rc

    def op_transfer(self, st):
        what = self.rng.choice(["installer", "installer", "jobs", "log"])
        cut = self.rng.random() < 0.5
        self.log("  %s%s" % (what, " cut midway" if cut else ""))
        old_host = st.host_pid()
        getattr(self, "transfer_" + what)(st, cut)
        # Nothing of a transfer restarts the station.
        self.check("host", st.host_pid() == old_host, "%s: the volume host changed during a "
                   "transfer" % st.id)
        self.check("service", st.service_answers(), "%s: the service after a transfer" % st.id)

    def transfer_installer(self, st, cut):
        """An installer pushed into client/ and run with "100": only a whole one runs."""
        name = "setup%d.sh" % self.op
        marker = os.path.join(self.work, "ran-%s-%s" % (st.id, name))
        body = ("#!/bin/sh\necho ran >> %s\nexit 0\n" % marker).encode()
        data = body + b"#" * ((6 << 20) - len(body)) + b"\n"
        local = os.path.join(self.work, "push.bin")
        with open(local, "wb") as f:
            f.write(data)
        target = os.path.join(st.install, "client", name)
        args = ["--ftp-create-dirs", "-T", local, self.url(st, "client/" + name)]
        if cut:
            rc = self.cut_transfer(st, self.ftp(st, args, rate="2M"),
                                   self.rng.uniform(0.2, 2.5))
        else:
            rc, out = self.ftp(st, args)
            self.check("transfer", rc == 0, "%s: push of %s: %s" % (st.id, name, out))
        whole = os.path.exists(target)
        self.checks["transfer"] += 1
        if whole:
            with open(target, "rb") as f:
                if f.read() != data:
                    raise Failure("transfer: %s holds a half %s under its own name" %
                                  (st.id, name))
        elif rc == 0:
            raise Failure("transfer: %s: curl finished the push, client/%s is missing" %
                          (st.id, name))
        if cut:
            self.counts["installer cut" if not whole else "installer whole before the cut"] += 1
        rc, out, hint = self.send_console("100", name, st)
        self.check("console", rc == 0, "%s: 100: %s" % (st.id, out))
        ran = wait_for(lambda: os.path.exists(marker), 10 if whole else 3, 0.1)
        self.check("installer", ran == whole, "%s: %s installer %s" % (
            st.id, "the whole" if whole else "a cut", "did not run" if whole else "ran"))

    def transfer_jobs(self, st, cut):
        """The station's job list exported ("97"), fetched, pushed back and imported ("96"): a
        cut push leaves the list of before, never a part of one."""
        rc, out, hint = self.send_console("97", "", st)
        self.check("jobs", rc == 0 and hint.endswith("Jobliste->ZvKonsole"),
                   "%s: 97 answered '%s'" % (st.id, hint))
        local = os.path.join(self.work, "jobs.bin")
        rc, out = self.ftp(st, ["-o", local, self.url(st, "tmp/zvjobs.jobs")])
        self.check("transfer", rc == 0, "%s: fetching the job list: %s" % (st.id, out))
        with open(local, "rb") as f:
            data = f.read()
        target = os.path.join(st.install, "tmp", "zvcons.jobs")
        before = None
        if os.path.exists(target):
            with open(target, "rb") as f:
                before = f.read()
        args = ["--ftp-create-dirs", "-T", local, self.url(st, "tmp/zvcons.jobs")]
        if cut:
            # Slow enough that the cut can land inside even a short list.
            rc = self.cut_transfer(st, self.ftp(st, args, rate="64"), self.rng.uniform(0.1, 1.5))
        else:
            rc, out = self.ftp(st, args)
            self.check("transfer", rc == 0, "%s: pushing the job list: %s" % (st.id, out))
        now_there = None
        if os.path.exists(target):
            with open(target, "rb") as f:
                now_there = f.read()
        self.checks["transfer"] += 1
        if now_there not in (before, data):
            raise Failure("transfer: %s holds a part of a job list as tmp/zvcons.jobs" % st.id)
        rc, out, hint = self.send_console("96", "", st)
        want = JOBS_LOADED if now_there is not None else JOBS_NOT_LOADED
        self.check("jobs", rc == 0 and hint.endswith(want), "%s: 96 answered '%s', want '%s'" %
                   (st.id, hint, want))

    def transfer_log(self, st, cut):
        """The service's log fetched; a cut fetch leaves the station's log as it was."""
        local = os.path.join(self.work, "fetched.log")
        args = ["-o", local, self.url(st, "zvsrvdbg.log")]
        if cut:
            self.cut_transfer(st, self.ftp(st, args, rate="8K"), self.rng.uniform(0.1, 1.5))
        else:
            rc, out = self.ftp(st, args)
            self.check("transfer", rc == 0, "%s: fetching the log: %s" % (st.id, out))
        self.checks["transfer"] += 1
        self.check("transfer", os.path.exists(os.path.join(st.install, "zvsrvdbg.log")),
                   "%s: the service's log is gone after a fetch" % st.id)

    def op_update(self, st):
        """An update run ("20") against the scripted apt; the service may be killed midway."""
        pid = st.service_pid()
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            env = {}
        # Only ever against the scripted apt: the machine's own packages stay as they are.
        if not env.get(b"PATH", b"").startswith(self.lab.apt.encode() + b":"):
            raise Failure("%s: the service (pid %d) does not see the scripted apt first on its "
                          "PATH; no update run" % (st.id, pid))
        calls = os.path.join(self.lab.apt, "calls.log")
        if os.path.exists(calls):
            os.unlink(calls)
        kill = self.rng.random() < 0.3
        self.log("  update%s" % (" killed midway" if kill else ""))
        if not kill:
            rc, out, hint = self.send_console("20", "", st, wait=22)
            want = UPDATE_PROTECTED if st.protected else UPDATE_DONE
            self.check("update", rc == 0 and hint.endswith(want),
                       "%s: 20 answered '%s', want '%s'" % (st.id, hint, want))
        else:
            cli = threading.Thread(target=self.send_console, args=("20", "", st, 8), daemon=True)
            cli.start()
            time.sleep(self.rng.uniform(1, 14))
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not pid_alive(pid), 10)
            self.faults["service killed during an update"] += 1
            cli.join(60)
            self.lab("power", st.id, "on")
        done = []
        if os.path.exists(calls):
            with open(calls) as f:
                done = [line.strip() for line in f if line.strip()]
        stages = [c for c in done if c in UPDATE_STAGES]
        self.checks["update"] += 1
        if st.protected:
            if done:
                raise Failure("update: apt ran on the protected %s: %s" % (st.id, done))
        elif stages != UPDATE_STAGES[:len(stages)] or (not kill and stages != UPDATE_STAGES):
            raise Failure("update: %s ran the stages %s" % (st.id, stages))
        self.check("service", wait_for(st.service_answers, 20, 0.2),
                   "%s: the service after an update" % st.id)

    OPS = [
        ("write", 30), ("restart", 10), ("commit", 8), ("mode", 10), ("kill_host_writing", 5),
        ("kill_commit", 5), ("kill_service", 4), ("console_check", 5), ("console_restart", 3),
        ("network", 4), ("fill", 2), ("kill_waiting", 4),
        ("transfer", 4), ("update", 2),
    ]

    def run(self):
        print("soak: seed %d, %s" % (self.seed, "until op %d" % self.args.ops if self.args.ops
                                    else "for %.2f h" % self.args.hours), flush=True)
        end = self.started + self.args.hours * 3600 if self.args.hours else None
        ops = [(n, w) for n, w in self.OPS if not self.args.only or n in self.args.only]
        names = [n for n, _ in ops]
        weights = [w for _, w in ops]
        try:
            self.up()
            while True:
                if self.args.ops and self.op >= self.args.ops:
                    break
                if end and now() >= end:
                    break
                self.op += 1
                kind = self.rng.choices(names, weights)[0]
                st = self.rng.choice(self.stations)
                self.log("%s %s (protected %s, mode %s)" % (kind, st.id, st.protected, st.mode))
                self.counts[kind] += 1
                watchdog = threading.Timer(self.args.op_limit, self.overrun)
                watchdog.daemon = True
                watchdog.start()
                began = now()
                try:
                    getattr(self, "op_" + kind)(st)
                finally:
                    watchdog.cancel()
                    self.seconds[kind] += now() - began
                if self.overran:
                    raise Failure("%s on %s took more than %d s" % (kind, st.id,
                                                                    self.args.op_limit))
                self.check("service", st.service_answers(), "%s: the service does not answer" %
                           st.id)
                self.sample_all()
                if self.op % 25 == 0:
                    print("soak: op %d, %.0f s, checks %d" % (
                        self.op, now() - self.started, sum(self.checks.values())), flush=True)
            for st in self.stations:
                self.verify_files(st)
                self.console_agrees(st)
        except Failure as e:
            self.report(str(e))
            return 1
        except Exception as e:  # a fault of the soak itself: still say where it was
            self.report("%s: %s" % (type(e).__name__, e))
            return 1
        finally:
            self.down()
        self.summary()
        return 0

    def overrun(self):
        # Whatever waits on a mount of ours gets its error, and the failure is reported.
        self.overran = True
        for st in self.stations:
            st.break_mount()

    def report(self, what):
        print("\nsoak: FAILED at op %d of seed %d: %s" % (self.op, self.seed, what), flush=True)
        print("soak: replay with: scripts/soak --seed %d --until %d" % (self.seed, self.op))
        print("soak: the last operations:")
        for line in self.recent:
            print("  " + line)
        for st in self.stations:
            for f in ("nbdkit.log", "service.log"):
                p = os.path.join(st.dir, f)
                if os.path.exists(p):
                    with open(p, "rb") as fh:
                        fh.seek(max(0, os.path.getsize(p) - 1500))
                        print("--- %s %s (tail)\n%s" % (st.id, f, fh.read().decode(
                            "utf-8", "replace")))
        self.summary()

    def summary(self):
        hours = (now() - self.started) / 3600
        figures = {
            "seed": self.seed, "operations": self.op, "hours": round(hours, 3),
            "by_kind": dict(self.counts), "faults": dict(self.faults),
            "checks": dict(self.checks),
            "seconds_by_kind": {k: round(v, 1) for k, v in self.seconds.items()},
            "host_gone_seen_s": {
                "count": len(self.waits),
                "max_after_end": round(max(w[0] for w in self.waits), 3) if self.waits else None,
                "max_after_signal": round(max(w[1] for w in self.waits), 3) if self.waits else
                None},
            "max_start": {k: dict(zip(("rss_kib", "fds", "threads"), v))
                          for k, v in self.phase_max["start"].items()},
            "max_end": {k: dict(zip(("rss_kib", "fds", "threads"), v))
                        for k, v in self.phase_max["end"].items()},
        }
        print("soak: seed %d, %d operations in %.2f h" % (self.seed, self.op, hours))
        print("soak: figures " + json.dumps(figures, sort_keys=True), flush=True)
        if self.args.report:
            with open(self.args.report, "w") as f:
                json.dump(figures, f, indent=1, sort_keys=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--until", "--ops", dest="ops", type=int, default=None,
                    help="stop after this many operations")
    ap.add_argument("--hours", type=float, default=None)
    ap.add_argument("--stations", type=int, default=2)
    ap.add_argument("--name", default="zvsoak")
    ap.add_argument("--dir", default=None, help="the lab's folder")
    ap.add_argument("--work", default=None, help="the soak's own folder (mounts, console)")
    ap.add_argument("--build", default=os.path.join(REPO, "build", "debug"))
    ap.add_argument("--subnet", default="10.213.0")
    ap.add_argument("--report", default=None, help="the figures as JSON")
    ap.add_argument("--keep", action="store_true", help="leave the lab up at the end")
    ap.add_argument("--op-limit", type=int, default=240, help="seconds one operation may take")
    ap.add_argument("--only", type=lambda s: s.split(","), default=None,
                    help="draw only these operations (comma-separated), to chase one kind")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    if args.ops is None and args.hours is None:
        args.ops = 200
    if args.seed is None:
        args.seed = int.from_bytes(os.urandom(4), "big") % 1000000
    base = os.path.join(REPO, "var", "soak-" + args.name)
    args.dir = args.dir or os.path.join(base, "lab")
    args.work = args.work or os.path.join(base, "work")
    need = ["ip", "nbdkit", "mkntfs", "nbdfuse", "ntfs-3g", "ntfsfix", "ntfscat", "fusermount3",
            "tc"]
    missing = [t for t in need if not shutil.which(t)]
    if os.geteuid() != 0:
        missing.insert(0, "root")
    if not os.path.exists("/dev/fuse"):
        missing.append("/dev/fuse")
    elif run(["unshare", "--net", "true"], timeout=10)[0] != 0:
        missing.append("network namespaces")
    if missing:
        print("soak: cannot run here, missing: %s" % ", ".join(missing))
        return 1 if os.environ.get("ZV_REQUIRE_TOOLS") == "1" else 77
    soak = Soak(args)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        return soak.run()
    except KeyboardInterrupt:
        print("soak: stopped at op %d" % soak.op)
        soak.summary()
        return 1


if __name__ == "__main__":
    sys.exit(main())
