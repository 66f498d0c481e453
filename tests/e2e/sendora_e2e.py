#!/usr/bin/env python3
"""End-to-end runs of the real `sendora /trn` against simulated printers on loopback.

Every case gets a fresh folder with its own system root, configuration, runtime and temporary
folders, starts its simulators on free loopback ports and stops them again. When the tests run
as root, sendora runs as the unprivileged user "nobody" (the program refuses root), from a
copy of the program and its libraries inside the case's folder so that user can reach them.

    sendora_e2e.py --bin BUILD/bin --source REPO [unittest arguments, e.g. Transfer.test_x]
"""

import argparse
import ctypes
import datetime
import errno
import glob
import gzip
import json
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import zipfile

BIN = ""
SOURCE = ""
CMAKE = ""
CPACK = ""
BUILD = ""
RUN_TIMEOUT_S = 30

MODEL_A = 0x1234
MODEL_B = 0x5678


def printer_file(model, kind, size, fill):
    """A printer file: a 64-byte header naming the model, kind and data length, then data."""
    header = bytearray(64)
    header[0] = 0x01
    header[1] = 64
    header[2:4] = struct.pack("<H", model)
    header[7] = kind
    header[16:20] = struct.pack("<I", size)
    data = bytes((fill + i) % 251 for i in range(size))
    return bytes(header) + data


def write_package(path, members):
    """A package holding `members` ((name, bytes) pairs) in this order; a name may repeat."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "Duplicate name": wanted where a case repeats one
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as package:
            for name, content in members:
                package.writestr(zipfile.ZipInfo(name), content)


def strings(language):
    with open(os.path.join(SOURCE, "sendora", "resources", "strings", language + ".json"),
              encoding="utf-8") as table:
        return json.load(table)["strings"]


def same_open_file(pid1, fd1, pid2, fd2):
    """Whether two processes' descriptors are one open file (kcmp KCMP_FILE)."""
    number = {"x86_64": 312, "aarch64": 272}.get(os.uname().machine)
    if number is None:
        raise unittest.SkipTest("kcmp's number is not known here")
    libc = ctypes.CDLL(None, use_errno=True)
    answer = libc.syscall(number, pid1, pid2, 0, fd1, fd2)
    if answer < 0 and ctypes.get_errno() in (errno.ENOSYS, errno.EPERM, errno.EACCES):
        raise unittest.SkipTest("kcmp is not allowed here")
    return answer == 0


def unprivileged_user():
    """(uid, gid) to run sendora as when the tests run as root, else None."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


class Simulator:
    """One lumetta-printer-sim on 127.0.0.1, storing what it receives."""

    def __init__(self, folder, name, product_id, extra):
        self.store = os.path.join(folder, name + "-store")
        self.transcript = os.path.join(folder, name + "-wire.txt")
        os.makedirs(self.store)
        port_file = os.path.join(folder, name + ".port")
        self.log = open(os.path.join(folder, name + ".log"), "wb")
        self.process = subprocess.Popen(
            [os.path.join(BIN, "lumetta-printer-sim"), "--listen", "127.0.0.1:0",
             "--port-file", port_file, "--product-id", str(product_id),
             "--store", self.store, "--transcript", self.transcript] + list(extra),
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        self.port = None
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with open(port_file, encoding="ascii") as f:
                    text = f.read().strip()
                if text:
                    self.port = int(text)
                    break
            except (OSError, ValueError):
                pass
            time.sleep(0.02)
        if self.port is None:
            self.stop()
            raise RuntimeError("the printer simulator did not start")

    def stored(self):
        """The files the printer stored, in the order they arrived."""
        files = []
        for name in sorted(os.listdir(self.store)):
            # A file still arriving ("incoming.vx3.part") is not stored: only slot files are.
            if not name.endswith(".vx3"):
                continue
            with open(os.path.join(self.store, name), "rb") as f:
                files.append(f.read())
        return files

    def wire(self):
        try:
            with open(self.transcript, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Scenario(unittest.TestCase):
    """A fresh folder, system root and simulators for one case."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sendora-e2e-")
        os.chmod(self.folder, 0o755)
        self.user = unprivileged_user()
        self.sims = []
        self.queues = []
        self.models = {}
        self.driver_values = []
        self.root = self.path("root")
        self.roots_used = set()  # every SENDORA_SYSTEM_ROOT a run of the case was given
        self.tmp = self.user_folder("tmp")
        self.runtime = self.user_folder("run")
        os.chmod(self.runtime, 0o700)  # a runtime folder as the session manager makes it
        self.config = self.user_folder("config")
        self.program_dir = self.path("bin")
        os.makedirs(self.program_dir)
        for name in ("sendora", "libtessaly.so", "libnavrelio.so", "libsendora-platform.so",
                     "libsendora-cups.so", "libsendora-dialogs.so"):
            if os.path.exists(os.path.join(BIN, name)):
                shutil.copy2(os.path.join(BIN, name), self.program_dir)
        self.en = strings("en")
        self.damage_root = None  # called after the system root is written
        self.library_dir = BIN  # where the demo root takes the information libraries from
        self.extra_env = {}

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        # The instance locks of this case's system roots, in the user's folder below /tmp.
        for root in self.roots_used:
            pattern = "*@%s.*" % self.root_key(root)
            for name in glob.glob(os.path.join(self.lock_folder(), pattern)):
                os.unlink(name)
        shutil.rmtree(self.folder, ignore_errors=True)

    def lock_folder(self):
        """Where sendora keeps its single-instance lock: found from the user alone."""
        return "/tmp/lumetta-sendora-%d" % (self.user[0] if self.user else os.geteuid())

    def root_key(self, root=None):
        """The part of the lock's name that keeps a system root (the case's) apart: its device
        and inode, or for a root that does not exist the FNV-1a hash of its text."""
        try:
            info = os.stat(root or self.root)
            return "%x-%x" % (info.st_dev, info.st_ino)
        except FileNotFoundError:
            value = 0xcbf29ce484222325
            for byte in (root or self.root).encode():
                value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
            return "%x" % value

    def instance_files(self, uid=None):
        """The instance lock's files of this case's system root (of `uid`, else the user's)."""
        folder = ("/tmp/lumetta-sendora-%d" % uid) if uid is not None else self.lock_folder()
        return sorted(os.path.basename(n) for n in
                      glob.glob(os.path.join(folder, "*@%s.*" % self.root_key())))

    def assert_only_the_lock_left(self):
        """The lock file stays (the knock socket goes); nothing is left in XDG_RUNTIME_DIR."""
        self.assertEqual(os.listdir(self.runtime), [])
        self.assertEqual(self.instance_files(), ["sendora@%s.lock" % self.root_key()])

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def user_folder(self, name):
        folder = self.path(name)
        os.makedirs(folder)
        if self.user:
            os.chown(folder, *self.user)
        return folder

    def printer(self, queue, driver, model, *extra):
        """A simulated printer of `model` behind queue `queue` on driver `driver`."""
        sim = Simulator(self.folder, "p%d" % (len(self.sims) + 1), model, extra)
        self.sims.append(sim)
        self.queues.append("%s=%s@socket://127.0.0.1:%d" % (queue, driver, sim.port))
        self.models[driver] = model
        return sim

    def write_root(self):
        command = [os.path.join(BIN, "sendora-demo-root"), self.root, "--library-dir",
                   self.library_dir]
        for queue in self.queues:
            command += ["--queue", queue]
        for driver, model in self.models.items():
            command += ["--model", "%s=0x%x" % (driver, model)]
        for value in self.driver_values:
            command += ["--driver-value", value]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def launch(self, *args, as_root=False, language="C.UTF-8", program_dir=None, env_extra=None,
               file_size_limit=None, open_file_limit=None, stdout=subprocess.PIPE,
               stderr=subprocess.PIPE, trace_opens_to=None):
        """Starts sendora without a display, with the case's folders; returns the process.
        With `trace_opens_to`, strace writes every openat of the run to that file."""
        self.write_root()
        if self.damage_root:
            self.damage_root()
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.folder,
            "LANG": language,
            "SENDORA_SYSTEM_ROOT": self.root,
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
        }
        env.update(self.extra_env)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(env_extra or {})
        env = {name: value for name, value in env.items() if value is not None}  # None: unset
        if "SENDORA_SYSTEM_ROOT" in env and env["SENDORA_SYSTEM_ROOT"] not in self.roots_used:
            root = env["SENDORA_SYSTEM_ROOT"]
            self.roots_used.add(root)
            # A lock file of this root's name before the case's first run belongs to a root
            # folder that is gone and whose device and inode this one reuses (another suite's,
            # which did not remove its lock files): it is not this case's.
            for name in glob.glob(os.path.join(self.lock_folder(), "*@%s.*" % self.root_key(root))):
                os.unlink(name)
        command = [os.path.join(program_dir or self.program_dir, "sendora")] + list(args)
        if file_size_limit is not None:
            command = ["prlimit", "--fsize=%d" % file_size_limit, "--"] + command
        if open_file_limit is not None:
            command = ["prlimit", "--nofile=%s" % open_file_limit, "--"] + command
        if self.user and not as_root:
            command = ["setpriv", "--reuid=%d" % self.user[0], "--regid=%d" % self.user[1],
                       "--clear-groups", "--"] + command
        if trace_opens_to:
            command = ["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace_opens_to,
                       "--"] + command
        return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=stderr, cwd=self.folder)

    def finish(self, process, stdout_expected=False):
        """Waits for a launched sendora; returns (exit status, standard error text).

        Standard output must stay empty unless `stdout_expected`; it is kept in self.stdout."""
        try:
            stdout, stderr = process.communicate(timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("sendora did not end within %d s" % RUN_TIMEOUT_S)
        stdout, stderr = stdout or b"", stderr or b""  # None: the stream went elsewhere
        self.stdout = stdout.decode("utf-8", errors="replace")
        if not stdout_expected:
            self.assertEqual(stdout, b"")
        return process.returncode, stderr.decode("utf-8", errors="replace")

    def sendora(self, *args, stdout_expected=False, **options):
        """Runs sendora to its end; returns (exit status, standard error text)."""
        return self.finish(self.launch(*args, **options), stdout_expected=stdout_expected)

    def package(self, members, name="package.vpk"):
        path = self.path(name)
        write_package(path, members)
        return path

    def maps_in_the_middle_of_a_run(self):
        """A run of one file on a slow link that must succeed, caught while the printer takes
        the file: (the printer, the file, the files the program had mapped then)."""
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--link-bps", "400000")
        a = printer_file(MODEL_A, 0, 60000, 1)
        process = self.launch("/trn", self.package([("a.vx3", a)]))
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in office.wire() and time.monotonic() < deadline:
            time.sleep(0.02)
        maps = mapped_files(process.pid)
        status, stderr = self.finish(process)
        self.assertEqual(status, 0, stderr)
        self.assertIn("libtessaly.so", maps)  # the run was caught in the middle
        return office, a, maps

    def start_slow_run(self, size, bps, count=2, env_extra=None):
        """A run of `count` files on a slow link, returned once the printer is taking the first
        file: (printer, files, process)."""
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--link-bps", str(bps))
        files = [printer_file(MODEL_A, 0, size, n) for n in range(count)]
        package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        process = self.launch("/trn", package, env_extra=env_extra)
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in office.wire() and time.monotonic() < deadline:
            time.sleep(0.02)
        return office, files, process

    def damaged_copy(self, package, name, offset, replacement):
        """A copy of `package` named `name` with `replacement` written over it at `offset`."""
        with open(package, "rb") as f:
            content = bytearray(f.read())
        content[offset:offset + len(replacement)] = replacement
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def skip_without_run_paths(self):
        linked = subprocess.run(["ldd", os.path.join(BIN, "sendora")], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout
        if b"libasan" in linked:
            # The sanitizer's dlopen wrapper becomes the caller, so the program's run path is
            # not searched; the build folder keeps the library beside the program instead.
            self.skipTest("run paths do not reach dlopen under AddressSanitizer")

    def assert_temp_folder_removed(self):
        self.assertEqual(os.listdir(self.tmp), [], "the temporary folder was left behind")

    def assert_message(self, stderr, string_id, table=None):
        text = (table or self.en)[str(string_id)]
        self.assertIn(text, stderr)


class Transfer(Scenario):
    def test_two_models_each_receive_exactly_their_files_in_order(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        store = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_A, 3, 3000, 2)
        c = printer_file(MODEL_B, 0, 40000, 3)
        d = printer_file(MODEL_A, 3, 500, 4)
        e = printer_file(MODEL_A, 1, 20000, 5)
        package = self.package([("A.vx3", a), ("B.VX3", b), ("C.vx3", c), ("D.vx3", d),
                                ("E.vx3", e), ("readme.txt", b"not a printer file")])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stderr, "")  # an unattended success shows nothing
        # Kind 3 first, in reverse unpack order; then the rest in unpack order.
        self.assertEqual(office.stored(), [d, b, a, e])
        self.assertEqual(store.stored(), [c])
        self.assert_temp_folder_removed()

    def test_two_printers_of_one_model_both_receive_the_files(self):
        first = self.printer("LS Front", "Velmora LS-820", MODEL_A)
        second = self.printer("LS Back", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 7000, 1)
        b = printer_file(MODEL_A, 3, 100, 2)
        package = self.package([("a.vx3", a), ("b.vx3", b)])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(first.stored(), [b, a])
        self.assertEqual(second.stored(), [b, a])

    def test_capital_extension_is_accepted(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 2000, 9)
        package = self.package([("LABELS.VX3", a)], name="LABELS.VPK")
        status, stderr = self.sendora("/TRN", package)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])

    def test_a_repeated_member_name_sends_the_later_copy(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        first = printer_file(MODEL_A, 0, 700, 1)
        later = printer_file(MODEL_A, 0, 900, 2)
        other = printer_file(MODEL_A, 0, 300, 3)
        package = self.package([("A.vx3", first), ("B.vx3", other), ("A.vx3", later)])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(office.stored(), [later, other])
        self.assert_temp_folder_removed()

    def test_mode_change_wraps_the_run_when_the_driver_asks(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        self.driver_values.append("Velmora LS-820:TransferChangeCmd=1")
        a = printer_file(MODEL_A, 0, 3000, 1)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]))
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])
        wire = office.wire()
        mode, send, restart = (wire.find("command M"), wire.find("command D"),
                               wire.find("command m"))
        self.assertTrue(0 <= mode < send < restart, wire)


class Failures(Scenario):
    def test_no_matching_printer_gives_1_and_removes_the_temporary_folder(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("other.vx3", printer_file(0x0999, 0, 100, 1))])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 1)
        self.assert_message(stderr, 10027)
        self.assertEqual(office.stored(), [])
        self.assert_temp_folder_removed()

    def test_the_last_printer_failing_its_probe_decides_the_result(self):
        # Printer 1 receives its files, printer 2 fails its status probe: the result is 1 and
        # its message is shown; the exit status says the package reached some printers (6).
        good = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        bad = self.printer("LS Store", "Velmora LS-1100", MODEL_B, "--fault", "garble@status",
                           "--repeat-faults")
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_B, 0, 1000, 2)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b)]))
        self.assertEqual(status, 6, stderr)
        self.assert_message(stderr, 10027)
        self.assertEqual(good.stored(), [a])
        self.assertEqual(bad.stored(), [])

    def test_a_first_printer_failing_its_probe_does_not_stop_the_second(self):
        bad = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--fault", "garble@status",
                           "--repeat-faults")
        good = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_B, 0, 1000, 2)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b)]))
        # Printer 1 got nothing: delivered to some (6), and said so although printer 2, the
        # last, received its files.
        self.assertEqual(status, 6, stderr)
        self.assert_message(stderr, 10027)
        self.assertNotIn(self.en["10009"], stderr)
        self.assertIn(undelivered_line(self.en, "LS Office", self.en["20109"]), stderr)
        self.assertNotIn("LS Store", stderr)
        self.assertEqual(bad.stored(), [])
        self.assertEqual(good.stored(), [b])

    def check_failure_mid_file_stops_the_job(self, *fault):
        first = self.printer("LS Office", "Velmora LS-820", MODEL_A, *fault)
        later = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 60000, 1)
        b = printer_file(MODEL_B, 0, 1000, 2)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b)]))
        self.assertEqual(status, 7, stderr)
        self.assert_message(stderr, 10007)
        self.assertNotIn(a, first.stored())
        self.assertEqual(later.stored(), [])
        self.assertNotIn("command D", later.wire())  # never asked to take a file
        self.assert_temp_folder_removed()

    def test_a_refusal_mid_file_gives_7_and_later_printers_get_nothing(self):
        self.check_failure_mid_file_stops_the_job("--fault", "refuse@window:2")

    def test_a_dropped_connection_mid_file_gives_7(self):
        self.check_failure_mid_file_stops_the_job("--drop-after-bytes", "30000")

    def test_a_corrupt_package_gives_4(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        good = self.path("good.vpk")
        write_package(good, [("a.vx3", printer_file(MODEL_A, 0, 5000, 1))])
        # Inside the member's data.
        package = self.damaged_copy(good, "corrupt.vpk", 40, b"\xff" * 20)
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 4, stderr)
        self.assert_message(stderr, 10033)
        self.assertEqual(office.stored(), [])
        self.assert_temp_folder_removed()

    def test_a_large_stored_file_arrives_whole_and_a_damaged_one_reaches_no_printer(self):
        # Stored (a ZipInfo member keeps ZIP_STORED) and large enough to be unpacked in pieces.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        big = printer_file(MODEL_A, 3, 6 * 1024 * 1024 + 7, 5)
        package = self.package([("Big.vx3", big)])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [big])
        # Inside the stored data, in a later piece (no data byte is 0xff).
        damaged = self.damaged_copy(package, "damaged.vpk", os.path.getsize(package) * 2 // 3,
                                    b"\xff")
        status, stderr = self.sendora("/trn", damaged)
        self.assertEqual(status, 4, stderr)
        self.assert_message(stderr, 10033)
        self.assertEqual(office.stored(), [big])
        self.assert_temp_folder_removed()

    def test_a_full_temporary_folder_gives_4_and_names_the_cause(self):
        # A 2 MiB file system as the temporary folder; a package that unpacks to 3 MiB.
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        small = self.user_folder("small-tmp")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "tmpfs", small],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("mounting a small file system is not allowed here")
        self.addCleanup(subprocess.run, ["umount", small], check=False)
        if self.user:
            os.chown(small, *self.user)
        self.tmp = small
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 3 * 1024 * 1024, 1))])
        process = self.launch("/trn", package)
        status, stderr = self.finish(process)
        self.assertEqual(status, 4, stderr)
        self.assertIn("the temporary folder's disk is full", stderr)
        cause = stderr.find("sendora: cannot unpack into " + small)
        self.assertTrue(0 <= cause < stderr.find(self.en["10033"]), stderr)
        self.assertEqual(office.stored(), [])
        self.assert_temp_folder_removed()

    def test_a_file_size_limit_reads_as_a_full_disk_not_a_killed_run(self):
        # Past RLIMIT_FSIZE a write would raise SIGXFSZ; the program must see a failed write.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 3 * 1024 * 1024, 1))])
        status, stderr = self.sendora("/trn", package, file_size_limit=1024 * 1024)
        self.assertEqual(status, 4, stderr)
        self.assertIn("the temporary folder's disk is full", stderr)
        self.assertEqual(office.stored(), [])
        self.assert_temp_folder_removed()

    def test_a_missing_package_gives_3(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        status, stderr = self.sendora("/trn", self.path("nowhere.vpk"))
        self.assertEqual(status, 3)
        self.assert_message(stderr, 10100)

    def test_members_climbing_out_write_nothing_outside_the_temporary_folder(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 800, 1)
        names = ["../escaped.vx3", "deep/../../../climbed.vx3", "/absolute.vx3"]
        package = self.package([(name, a) for name in names])
        status, stderr = self.sendora("/trn", package)
        self.assertIn(status, (0, 4), stderr)
        for top, _, files in os.walk(self.folder):
            if top.startswith(os.path.join(self.folder, "p")):
                continue  # the simulators' own stores
            for name in ("escaped.vx3", "climbed.vx3", "absolute.vx3"):
                self.assertNotIn(name, files, top)
        self.assertFalse(os.path.exists("/absolute.vx3"))
        self.assert_temp_folder_removed()
        if status == 0:
            self.assertTrue(all(f == a for f in office.stored()))


    def test_an_interrupt_cancels_the_run_and_cleans_up(self):
        # Small files (Cancel is offered for files below the printer's window) on a slow link.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--link-bps", "40000")
        files = [printer_file(MODEL_A, 0, 10000, n) for n in range(3)]
        package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        process = self.launch("/trn", package)
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in office.wire() and time.monotonic() < deadline:
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        status, stderr = self.finish(process)
        self.assertEqual(status, 2, stderr)
        self.assert_message(stderr, 10101)
        self.assertLess(len(office.stored()), len(files))
        # The files it stored before are counted (a file whose last reply was cut off by the
        # signal may be stored without being counted).
        cancelled = re.escape(undelivered_line(self.en, "LS Office", self.en["20113"]))
        found = re.search(cancelled.replace(re.escape("%s"), "([0-9]+)"), stderr)
        self.assertTrue(found, stderr)
        self.assertLessEqual(int(found.group(1)), len(office.stored()))
        self.assert_temp_folder_removed()


def undelivered_line(table, queue, cause):
    """The console's line for a printer that did not receive all its files."""
    return "sendora: " + table["20101"].replace("%s", queue, 1).replace("%s", cause, 1)


def refused_port():
    """A loopback port nobody listens on: bound once, then closed."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Outcomes(Scenario):
    """A printer that cannot be reached, wherever it stands: the others are served over their
    own connections and every printer that did not receive its files is named with its cause."""

    def dead_queue(self, queue, driver, model, port):
        self.queues.append("%s=%s@%s" % (queue, driver, port))
        self.models[driver] = model

    def test_a_dead_queue_before_or_after_a_live_printer_is_named_and_nothing_goes_twice(self):
        dead_ports = [("socket://127.0.0.1:%d" % refused_port(), self.en["20102"]),
                      ("ipp://127.0.0.1/ipp/print", self.en["20103"])]
        for dead_port, cause in dead_ports:
            for dead_first in (True, False):
                for same_model in (True, False):
                    with self.subTest(port=dead_port, dead_first=dead_first, same=same_model):
                        self.queues, self.models = [], {}
                        # Queue names sort as the list is ordered: "A ..." before "B ...".
                        dead_name, live_name = (("LS A Dead", "LS B Live") if dead_first
                                                else ("LS B Dead", "LS A Live"))
                        dead_driver = "Velmora LS-820" if same_model else "Velmora LS-1100"
                        dead_model = MODEL_A if same_model else MODEL_B
                        if dead_first:
                            self.dead_queue(dead_name, dead_driver, dead_model, dead_port)
                        live = self.printer(live_name, "Velmora LS-820", MODEL_A)
                        if not dead_first:
                            self.dead_queue(dead_name, dead_driver, dead_model, dead_port)
                        a = printer_file(MODEL_A, 0, 3000, 1)
                        b = printer_file(MODEL_B, 0, 2000, 2)
                        package = self.package([("a.vx3", a), ("b.vx3", b)])
                        status, stderr = self.sendora("/trn", package)
                        self.assertEqual(status, 6, stderr)
                        self.assertEqual(live.stored(), [a])
                        wire = live.wire()
                        # Its own run's two probes and one file; none in the dead one's name.
                        self.assertEqual(wire.count("command S"), 2, wire)
                        self.assertEqual(wire.count("command D"), 1, wire)
                        self.assertIn(undelivered_line(self.en, dead_name, cause), stderr)
                        self.assertNotIn(live_name, stderr)
                        self.assert_message(stderr, 10027)
                        for blame in ("10007", "10014", "10009"):
                            self.assertNotIn(self.en[blame], stderr)
                        self.assert_temp_folder_removed()
                        live.stop()

    def test_json_of_a_partial_delivery_names_each_printers_outcome_and_cause(self):
        self.dead_queue("LS A Dead", "Velmora LS-1100", MODEL_B,
                        "socket://127.0.0.1:%d" % refused_port())
        live = self.printer("LS B Live", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 3000, 1)
        b = printer_file(MODEL_B, 0, 2000, 2)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b)]),
                                      "--json", stdout_expected=True)
        self.assertEqual(status, 6, stderr)
        document = json.loads(self.stdout)
        self.assertEqual(document["exitStatus"], 6)
        self.assertNotEqual(document["result"], 0)
        self.assertEqual(document["resultName"], "JOB_PRINTER_UNREACHABLE")
        printers = {p["queue"]: p for p in document["printers"]}
        self.assertEqual((printers["LS A Dead"]["outcome"], printers["LS A Dead"]["cause"],
                          printers["LS A Dead"]["causeText"]),
                         ("not reached", "port-refused", self.en["20102"]))
        self.assertEqual((printers["LS B Live"]["outcome"], printers["LS B Live"]["cause"]),
                         ("delivered", ""))
        self.assertEqual(live.stored(), [a])
        # The console says it in the person's language; the code stays the same.
        ja = strings("ja")
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b)]),
                                      "--json", stdout_expected=True, language="ja_JP.UTF-8")
        self.assertEqual(status, 6, stderr)
        self.assertIn(undelivered_line(ja, "LS A Dead", ja["20102"]), stderr)
        dead = [p for p in json.loads(self.stdout)["printers"] if p["queue"] == "LS A Dead"][0]
        self.assertEqual((dead["cause"], dead["causeText"]), ("port-refused", ja["20102"]))

    def test_a_low_open_file_limit_sends_every_matching_file(self):
        files = [printer_file(MODEL_A, 0, 200, n) for n in range(100)]
        package = self.package([("%03d.vx3" % n, f) for n, f in enumerate(files)])
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--capacity", "255")
        # A soft limit the program may raise, and one it may not.
        for limit in ("48:4096", "48"):
            with self.subTest(limit=limit):
                before = len(office.stored())
                status, stderr = self.sendora("/trn", package, open_file_limit=limit)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(office.stored()[before:], files)
                self.assert_temp_folder_removed()


class StartUp(Scenario):
    def test_missing_driver_library_says_so_then_10027(self):
        # The package is unpacked while start-up looks for printers; when both fail, only
        # what start-up says is said, however bad the package is.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        os.remove(os.path.join(self.program_dir, "libtessaly.so"))
        good = self.package([("a.vx3", printer_file(MODEL_A, 0, 100, 1))])
        corrupt = self.path("corrupt.vpk")
        with open(corrupt, "wb") as f:
            f.write(b"PK\x03\x04 this is no archive")
        for package in (good, corrupt):
            with self.subTest(package=os.path.basename(package)):
                status, stderr = self.sendora("/trn", package)
                self.assertEqual(status, 1, stderr)
                not_found = stderr.find("Error: Not Found libtessaly.so.")
                no_printer = stderr.find(self.en["10027"])
                self.assertTrue(0 <= not_found < no_printer, stderr)
                self.assertNotIn(self.en["10033"], stderr)
                self.assertEqual(office.stored(), [])
                self.assert_temp_folder_removed()

    def test_a_signal_while_the_package_is_unpacked_ends_as_cancelled_and_removes_it(self):
        # The package is unpacked beside start-up's search for printers; a signal that comes
        # while it is written ends the run as cancelled, with nothing sent and nothing left.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("%d.vx3" % n, printer_file(MODEL_A, 0, 8 << 20, n))
                                for n in range(3)])
        process = self.launch("/trn", package)
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while not os.listdir(self.tmp) and time.monotonic() < deadline:
            time.sleep(0.002)
        process.send_signal(signal.SIGTERM)
        status, stderr = self.finish(process)
        self.assertEqual(status, 2, stderr)
        self.assertEqual(office.stored(), [])
        self.assert_temp_folder_removed()

    def test_an_unreadable_configuration_file_is_named_before_10027(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 100, 1))])
        machine = os.path.join(self.root, "registry", "machine.reg")
        spooler = os.path.join(self.root, "spooler.json")

        def deep_key():
            with open(machine, "a") as hive:
                hive.write("\n[HKEY_LOCAL_MACHINE" + "\\k" * 1000000 + "]\n")

        def number_out_of_range():
            with open(spooler) as f:
                text = f.read()
            with open(spooler, "w") as f:
                f.write(text.replace('"queues"', '"big": 1e999,\n"queues"', 1))

        def fifo():
            os.remove(spooler)
            os.mkfifo(spooler)

        cases = [(deep_key, machine + ":", "nested deeper than 512 levels"),
                 (number_out_of_range, spooler + ": line ", "number overflow"),
                 (fifo, spooler + ":", "not a regular file")]
        for damage, where, what in cases:
            with self.subTest(what):
                self.damage_root = damage
                self.extra_env = {"SENDORA_DEBUG": "1"}
                status, stderr = self.sendora("/trn", package)
                self.assertEqual(status, 1, stderr)
                lines = stderr.splitlines()
                cause = [i for i, line in enumerate(lines)
                         if line.startswith("sendora: " + where) and what in line]
                self.assertTrue(cause, stderr[-2000:])
                self.assertLess(cause[0], stderr[:stderr.find(self.en["10027"])].count("\n") + 1)
                self.assertIn("sendora: debug: ", stderr)
                self.assert_temp_folder_removed()

    def test_started_as_root_the_program_ends_at_once_and_silently(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 100, 1))])
        status, stderr = self.sendora("/trn", package, as_root=True)
        self.assertEqual(status, 11)  # refused, so a root cron job does not read success
        self.assertEqual(stderr, "")
        self.assertEqual(os.listdir(self.runtime), [])  # not even the instance lock
        self.assertEqual(self.instance_files(uid=0), [])
        self.assertNotIn("connection from", office.wire())
        self.assertEqual(office.stored(), [])

    def test_messages_follow_a_japanese_locale(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("other.vx3", printer_file(0x0999, 0, 100, 1))])
        status, stderr = self.sendora("/trn", package, language="ja_JP.UTF-8")
        self.assertEqual(status, 1)
        self.assert_message(stderr, 10027, strings("ja"))
        self.assertIn(strings("ja")["57344"], stderr)

    def test_an_interactive_start_without_a_display_ends_non_zero(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        status, stderr = self.sendora()
        self.assertNotEqual(status, 0)
        self.assertIn(self.en["20002"] % "", stderr)


class Signals(Scenario):
    def test_sigterm_and_sighup_cancel_even_a_file_too_large_for_cancel(self):
        # 1 MB on a 200 kbit/s link: more than a window, so Cancel itself would be greyed.
        for signum in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum):
                office, files, process = self.start_slow_run(1000000, 200000)
                time.sleep(0.3)  # well inside the first file
                sent = time.monotonic()
                process.send_signal(signum)
                status, stderr = self.finish(process)
                self.assertLess(time.monotonic() - sent, 15)
                self.assertEqual(status, 2, stderr)
                self.assert_message(stderr, 10101)
                self.assertNotIn(files[0], office.stored())
                self.assert_temp_folder_removed()
                office.stop()
                self.queues, self.models = [], {}

    def test_a_file_whose_last_reply_comes_after_cancel_counts_as_sent(self):
        # The printer has stored the first file and holds its last reply back for 3 s; Cancel
        # (Ctrl+C) or SIGTERM comes during that wait. The reply still arrives in time.
        first = printer_file(MODEL_A, 3, 5000, 1)  # kind 3: sent first
        second = printer_file(MODEL_A, 0, 5000, 2)
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum):
                self.queues, self.models = [], {}  # a printer of its own for each
                office = self.printer("LS Office", "Velmora LS-820", MODEL_A,
                                      "--fault", "stall@final", "--stall-ms", "3000")
                package = self.package([("second.vx3", second), ("first.vx3", first)])
                process = self.launch("--transfer", package, "--json")
                deadline = time.monotonic() + RUN_TIMEOUT_S
                while "held back" not in office.wire() and time.monotonic() < deadline:
                    time.sleep(0.02)
                process.send_signal(signum)
                status, stderr = self.finish(process, stdout_expected=True)
                self.assertEqual(status, 2, stderr)
                self.assert_message(stderr, 10101)
                self.assertEqual(office.stored(), [first])
                self.assertEqual(office.wire().count("command D"), 1, "the second was begun")
                printer, = json.loads(self.stdout)["printers"]
                self.assertEqual([(f["name"], f["outcome"]) for f in printer["files"]],
                                 [("first.vx3", "sent"), ("second.vx3", "not attempted")])
                self.assertEqual(printer["bytes"], 5000)
                self.assert_temp_folder_removed()

    def test_leftovers_of_a_killed_run_are_removed_by_the_next_start(self):
        _, _, process = self.start_slow_run(1000000, 200000)
        process.kill()
        process.wait()
        left = [n for n in os.listdir(self.tmp) if n.startswith("VPK")]
        self.assertEqual(len(left), 1, "the killed run left no folder to clean up")
        # Beside it: what is not a leftover of this user's runs must stay.
        outside = self.path("outside")
        os.makedirs(os.path.join(outside, "keep"))
        os.symlink(outside, os.path.join(self.tmp, "VPK46000.1234561"))
        os.makedirs(os.path.join(self.tmp, "VPKnot-a-run"))
        others = os.path.join(self.tmp, "VPK46001.0000002")
        os.makedirs(others)
        if self.user:
            os.chown(os.path.join(self.tmp, "VPKnot-a-run"), *self.user)
        else:
            others = None  # no second user to own it
        status, stderr = self.sendora("/trn", self.path("nowhere.vpk"))
        self.assertEqual(status, 3, stderr)
        remaining = sorted(os.listdir(self.tmp))
        expected = ["VPK46000.1234561", "VPK46001.0000002", "VPKnot-a-run"]
        if others is None:
            expected.remove("VPK46001.0000002")
        self.assertEqual(remaining, expected)
        self.assertTrue(os.path.isdir(os.path.join(outside, "keep")))


class ClosedStreams(Scenario):
    def test_a_closed_standard_output_or_error_never_ends_a_transfer(self):
        # A pipe whose reader has gone: every write to it fails (before, SIGPIPE ended the run).
        files = [printer_file(MODEL_A, 0, 20000, n) for n in range(3)]
        package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        for closed in ("stdout", "stderr"):
            with self.subTest(closed=closed):
                self.queues, self.models = [], {}  # a printer of its own for each
                office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
                reader, writer = os.pipe()
                os.close(reader)
                # The debug trace writes to standard error all through the run.
                process = self.launch("--transfer", package, "--json",
                                      env_extra={"SENDORA_DEBUG": "1"}, **{closed: writer})
                os.close(writer)
                status, stderr = self.finish(process, stdout_expected=True)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(sorted(office.stored()), sorted(files))
                if closed == "stdout":
                    self.assertIn("cannot write the report to standard output", stderr)
                else:
                    self.assertEqual(json.loads(self.stdout)["exitStatus"], 0)
                self.assert_temp_folder_removed()


class SecondRun(Scenario):
    def test_a_second_unattended_run_ends_with_10_and_one_line(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--link-bps", "200000")
        a = printer_file(MODEL_A, 0, 100000, 1)  # about 4 s on the 200 kbit/s link
        package = self.package([("a.vx3", a)])
        first = self.launch("/trn", package)
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in office.wire() and time.monotonic() < deadline:
            time.sleep(0.02)
        for language, table in (("C.UTF-8", self.en), ("ja_JP.UTF-8", strings("ja"))):
            for form in (("/trn", package), ("--transfer", package)):
                with self.subTest(language=language, form=form[0]):
                    status, stderr = self.sendora(*form, language=language)
                    self.assertEqual(status, 10, stderr)
                    self.assertEqual(stderr.count("\n"), 1, stderr)
                    self.assertIn(table["20001"], stderr)
        status, stderr = self.finish(first)
        self.assertEqual(status, 0, stderr)  # the first run was not disturbed
        self.assertEqual(office.stored(), [a])
        self.assert_only_the_lock_left()

    def start_sending_run(self, env):
        """A run of one 100 kB file (about 4 s), once it sends, with the folder it unpacked to."""
        self.queues, self.models = [], {}
        office, (a,), process = self.start_slow_run(100000, 200000, count=1, env_extra=env)
        folders = [n for n in os.listdir(self.tmp) if n.startswith("VPK")]
        self.assertEqual(len(folders), 1)
        return process, office, a, folders

    def test_runs_with_and_without_a_runtime_folder_exclude_each_other(self):
        # A desktop run (XDG_RUNTIME_DIR set) and a cron or ssh run (unset, another HOME).
        desktop = {}
        cron = {"XDG_RUNTIME_DIR": None, "HOME": self.user_folder("home")}
        for first_env, second_env in ((desktop, cron), (cron, desktop)):
            with self.subTest(first_has_runtime=first_env is desktop):
                first, office, a, folders = self.start_sending_run(first_env)
                status, stderr = self.sendora("/trn", self.path("package.vpk"),
                                              env_extra=second_env)
                self.assertEqual(status, 10, stderr)
                self.assertIn(self.en["20001"], stderr)
                for name in folders:  # the first run's folder is still its own
                    self.assertTrue(os.path.isdir(os.path.join(self.tmp, name)))
                status, stderr = self.finish(first)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(office.stored(), [a])
                self.assert_temp_folder_removed()

    def test_another_runs_sweep_leaves_a_live_runs_folder(self):
        # A run on another system root (no printers there, so it touches none) has an instance
        # lock of its own, runs beside the first and sweeps the same temporary folder at its
        # start, from another environment: only the dead run's folder goes.
        first, office, a, folders = self.start_sending_run({})
        dead = os.path.join(self.tmp, "VPK46000.5000001")
        os.makedirs(os.path.join(dead, "sub"))
        if self.user:
            for path in (dead, os.path.join(dead, "sub")):
                os.chown(path, *self.user)
        other_root = self.path("other-root")
        os.makedirs(other_root)
        with open(os.path.join(other_root, "spooler.json"), "w", encoding="ascii") as f:
            f.write('{"queues": [], "drivers": []}\n')
        status, stderr = self.sendora("/trn", self.path("package.vpk"),
                                      env_extra={"SENDORA_SYSTEM_ROOT": other_root,
                                                 "XDG_RUNTIME_DIR": None,
                                                 "HOME": self.user_folder("home")})
        self.assertEqual(status, 1, stderr)
        self.assertFalse(os.path.exists(dead))
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("VPK")], folders)
        status, stderr = self.finish(first)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])
        self.assert_temp_folder_removed()


def empty_run_path_entries(folder):
    """The ELF files below folder whose RPATH or RUNPATH holds an empty entry."""
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            dynamic = subprocess.run(["readelf", "-d", path], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout
            for entries in re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic):
                if "" in entries.split(":"):
                    found.append(path + ": " + entries)
    return found


def mapped_files(pid):
    try:
        with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as maps:
            return maps.read()
    except OSError:
        return ""


def strace_works():
    """Whether strace is installed and may trace here (a container may forbid ptrace)."""
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", "/dev/null", "--", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class OneProcessState(Scenario):
    """The program, Tessaly and Navrelio share one platform layer; CUPS only when chosen."""

    def test_a_described_run_maps_one_platform_layer_and_no_cups(self):
        office, a, maps = self.maps_in_the_middle_of_a_run()
        self.assertIn("libnavrelio.so", maps)
        layers = {line.split()[-1] for line in maps.splitlines()
                  if line.endswith("/libsendora-platform.so")}
        self.assertEqual(layers, {os.path.join(self.program_dir, "libsendora-platform.so")})
        self.assertNotIn("libcups", maps)
        self.assertNotIn("libsendora-cups", maps)
        self.assertEqual(office.stored(), [a])

    def test_a_run_reads_the_spooler_description_once(self):
        if not strace_works():
            self.skipTest("strace is not installed or may not trace here")
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 3000, 1)
        trace = self.path("openat.trace")
        # LeakSanitizer cannot run under a tracer; the sanitizer build checks leaks elsewhere.
        quiet = ({"ASAN_OPTIONS": os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"}
                 if "ASAN_OPTIONS" in os.environ else None)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]),
                                      trace_opens_to=trace, env_extra=quiet)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])
        with open(trace, encoding="utf-8", errors="replace") as f:
            opens = [line for line in f if '"%s"' % os.path.join(self.root, "spooler.json") in line]
        # Start-up lists the printers and the port library opens the one it sends to: one
        # reading of the file serves both.
        self.assertEqual(len(opens), 1, "".join(opens))

    def test_without_the_cups_module_a_cups_run_names_the_cause_before_10027(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        os.remove(os.path.join(self.program_dir, "libsendora-cups.so"))
        self.extra_env["SENDORA_SPOOLER"] = "cups"
        status, stderr = self.sendora("/trn", self.package([("a.vx3",
                                                              printer_file(MODEL_A, 0, 10, 6))]))
        self.assertEqual(status, 1, stderr)
        self.assert_message(stderr, 10027)
        cause = "sendora: the CUPS back end cannot be loaded: "
        self.assertIn(cause, stderr)
        self.assertIn("libsendora-cups.so", stderr)
        self.assertLess(stderr.find(cause), stderr.find(self.en["10027"]))


class Display(Scenario):
    def test_a_run_without_a_display_never_loads_qt(self):
        _, _, maps = self.maps_in_the_middle_of_a_run()
        self.assertNotIn("libQt6", maps)
        self.assertNotIn("libsendora-dialogs", maps)
        linked = subprocess.run(["ldd", os.path.join(BIN, "sendora")], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout
        self.assertNotIn(b"libQt6", linked)

    def test_with_a_display_the_dialogs_module_serves_and_sigterm_ends_the_dialog(self):
        if not os.path.exists(os.path.join(BIN, "libsendora-dialogs.so")):
            self.skipTest("the dialogs are not built")
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        process = self.launch(env_extra={"QT_QPA_PLATFORM": "offscreen"})
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while ("libQt6Widgets" not in mapped_files(process.pid)
               and process.poll() is None and time.monotonic() < deadline):
            time.sleep(0.05)
        self.assertIn("libsendora-dialogs.so", mapped_files(process.pid))
        time.sleep(0.5)  # the main dialog is up and waits for the person
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGTERM)  # logout
        status, stderr = self.finish(process)
        self.assertEqual(status, 2, stderr)

    def test_a_display_that_cannot_be_opened_is_found_before_the_toolkit(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 2000, 1)
        package = self.package([("a.vx3", a)])
        # An X server that takes the connection and never answers (a stale forwarded
        # display), one that refuses it, and a Wayland socket that is not there.
        silent = socket.socket()
        for number in range(60, 100):
            try:
                silent.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        silent.listen(4)
        self.addCleanup(silent.close)
        refused = silent.getsockname()[1] - 6000 + 1
        displays = [
            {"DISPLAY": "127.0.0.1:%d" % (silent.getsockname()[1] - 6000)},
            {"DISPLAY": "127.0.0.1:%d" % refused},
            {"DISPLAY": ":%d" % refused},
            {"WAYLAND_DISPLAY": "wayland-gone"},
            {"QT_QPA_PLATFORM": "xcb", "DISPLAY": ":%d" % refused},
            # A platform the toolkit has no plugin for would abort it just the same, also in
            # a list or with a plugin path of the person's own.
            {"QT_QPA_PLATFORM": "nosuchplatform"},
            {"QT_QPA_PLATFORM": "nosuchplatform;norethis"},
            {"QT_QPA_PLATFORM": "nosuchplatform", "QT_PLUGIN_PATH": self.path("plugins")},
        ]
        for env in displays:
            with self.subTest(env=env):
                status, stderr = self.sendora("/trn", package, env_extra=env)
                self.assertEqual(status, 0, stderr)  # on the console, as without a display
                self.assertNotIn("abort", stderr.lower())
                status, stderr = self.sendora(env_extra=env)
                self.assertEqual(status, 8, stderr)
                self.assertRegex(stderr, "cannot be opened|is not available")
                # Nothing left behind but the lock file.
                self.assert_only_the_lock_left()
        self.assertEqual(office.stored(), [a] * len(displays))


def retrying_line(table, queue, attempt, attempts, cause):
    """A pattern for the console's line before a retry; the wait has jitter."""
    text = table["20600"]
    parts = [re.escape(part) for part in text.split("%s")]
    fields = [re.escape(queue), r"[0-9]+\.[0-9]", str(attempt), str(attempts), re.escape(cause)]
    return "".join(p + f for p, f in zip(parts, fields)) + parts[-1]


class Retries(Scenario):
    """--retry, --retry-wait, --deadline and --only-failed against printers that fail for a
    while and then come back, or never do."""

    def dead_queue(self, queue, driver, model):
        self.queues.append("%s=%s@socket://127.0.0.1:%d" % (queue, driver, refused_port()))
        self.models[driver] = model

    def test_a_printer_that_drops_once_mid_file_gets_every_file_once_with_retry(self):
        # Three files; the line drops once in the middle of the second.
        files = [printer_file(MODEL_A, 0, 5000, n) for n in range(3)]
        for switches in ((), ("--retry", "1", "--retry-wait", "0.1"),
                         ("--retry", "1", "--retry-wait", "0.1", "--parallel", "2")):
            with self.subTest(switches=switches):
                self.queues, self.models = [], {}
                office = self.printer("LS Office", "Velmora LS-820", MODEL_A,
                                      "--drop-after-bytes", "8000")
                package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
                status, stderr = self.sendora("/trn", package, "--json", *switches,
                                              stdout_expected=True)
                printer = json.loads(self.stdout)["printers"][0]
                attempts = printer["attempts"]
                if not switches:
                    # As without retries ever: the printer's run fails and is told so.
                    self.assertEqual(status, 7, stderr)
                    self.assertEqual(office.stored(), files[:1])
                    self.assertNotIn("retrying", stderr)
                    self.assertEqual(len(attempts), 1)
                    self.assertEqual(printer["acknowledged"], ["0.vx3"])
                    office.stop()
                    continue
                self.assertEqual(status, 0, stderr)
                # Byte for byte, in order, and the stored first file never sent again.
                self.assertEqual(office.stored(), files)
                self.assertEqual(office.wire().count("command D"), 4)
                # The driver tells a line that went dead under a file as a time-out.
                self.assertRegex(stderr, retrying_line(self.en, "LS Office", 2, 2,
                                                       self.en["20602"]))
                self.assertEqual([(a["cause"], a["acknowledged"]) for a in attempts],
                                 [("timed-out", 1), ("", 2)])
                self.assertTrue(all(a["start"] <= a["end"] for a in attempts))
                self.assertLessEqual(attempts[0]["end"], attempts[1]["start"])
                self.assertEqual(printer["acknowledged"], ["0.vx3", "1.vx3", "2.vx3"])
                self.assertEqual((printer["outcome"], printer["bytes"]), ("delivered", 15000))
                self.assert_temp_folder_removed()
                office.stop()

    def test_a_retry_repeats_the_mode_change_and_the_restart_the_driver_asks_for(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--drop-after-bytes",
                              "8000")
        self.driver_values.append("Velmora LS-820:TransferChangeCmd=1")
        files = [printer_file(MODEL_A, 0, 5000, n) for n in range(3)]
        package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        status, stderr = self.sendora("/trn", package, "--retry", "1", "--retry-wait", "0.05")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), files)
        wire = office.wire()
        # The second connection is served as the first: mode change, the rest, restart.
        self.assertEqual(wire.count("command M"), 2, wire)
        second = wire[wire.rfind("command M"):]
        self.assertEqual(second.count("command D"), 2, wire)
        self.assertGreater(second.rfind("command m"), second.rfind("command D"), wire)

    def test_a_refusal_is_the_printers_answer_and_is_not_retried(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--fault", "refuse@header")
        a = printer_file(MODEL_A, 0, 3000, 1)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]), "--retry", "3",
                                      "--retry-wait", "0.05")
        self.assertEqual(status, 7, stderr)
        self.assertNotIn("retrying", stderr)
        self.assertEqual(office.wire().count("command D"), 1)

    def test_a_printer_that_never_comes_back_ends_not_reached_after_every_attempt(self):
        self.dead_queue("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 1000, 1))])
        status, stderr = self.sendora("/trn", package, "--json", "--retry", "2",
                                      "--retry-wait", "0.05", stdout_expected=True)
        self.assertEqual(status, 1, stderr)
        printer = json.loads(self.stdout)["printers"][0]
        self.assertEqual([a["cause"] for a in printer["attempts"]], ["port-refused"] * 3)
        self.assertEqual((printer["outcome"], printer["cause"]), ("not reached", "port-refused"))
        for attempt in (2, 3):
            self.assertRegex(stderr, retrying_line(self.en, "LS Office", attempt, 3,
                                                   self.en["20102"]))
        self.assertIn(undelivered_line(self.en, "LS Office", self.en["20102"]), stderr)

    def test_sigterm_during_the_back_off_ends_the_run_at_once(self):
        self.dead_queue("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 1000, 1))])
        for parallel in ((), ("--parallel", "2")):
            with self.subTest(parallel=parallel):
                with open(self.path("stderr.txt"), "wb+") as err:
                    process = self.launch("/trn", package, "--retry", "3", "--retry-wait", "60",
                                          *parallel, stderr=err)
                    deadline = time.monotonic() + RUN_TIMEOUT_S
                    while time.monotonic() < deadline:
                        err.seek(0)
                        if b"retrying" in err.read():
                            break
                        time.sleep(0.02)
                    signalled = time.monotonic()
                    process.send_signal(signal.SIGTERM)
                    status, _ = self.finish(process)
                    ended = time.monotonic() - signalled
                    err.seek(0)
                    stderr = err.read().decode("utf-8", errors="replace")
                self.assertEqual(status, 2, stderr)
                self.assertLess(ended, 10, "the back-off of 30 s or more was waited out")
                self.assert_message(stderr, 10101)
                self.assert_temp_folder_removed()

    def test_a_deadline_ends_a_retrying_run_in_time(self):
        # A printer that never comes back is retried while the deadline allows; without it,
        # 100 retries would take hours.
        self.dead_queue("LS A", "Velmora LS-820", MODEL_A)
        later = self.printer("LS B", "Velmora LS-1100", MODEL_B)
        b = printer_file(MODEL_B, 0, 1000, 2)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 1000, 1)), ("b.vx3", b)])
        began = time.monotonic()
        began_utc = datetime.datetime.now(datetime.timezone.utc)
        status, stderr = self.sendora("/trn", package, "--json", "--retry", "100",
                                      "--retry-wait", "0.2", "--deadline", "2",
                                      stdout_expected=True)
        self.assertLess(time.monotonic() - began, 12, stderr)
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        attempts = printers["LS A"]["attempts"]
        self.assertGreater(len(attempts), 1)
        self.assertLess(len(attempts), 101)

        def seconds_in(stamp):
            when = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ")
            return (when.replace(tzinfo=datetime.timezone.utc) - began_utc).total_seconds()

        # No wait runs past the deadline: the last attempt began before it (the run's clock
        # starts a little after ours, hence the slack).
        self.assertLess(seconds_in(attempts[-1]["start"]), 2.5, attempts)
        # The printer after it is served, unless that last attempt ended past the deadline
        # (the back-off's jitter may put its start just before it): then it is not begun.
        if printers["LS B"]["outcome"] == "delivered":
            self.assertEqual(status, 6, stderr)
            self.assertEqual(later.stored(), [b])
        else:
            self.assertEqual((printers["LS B"]["outcome"], printers["LS B"]["cause"]),
                             ("not tried", "deadline-passed"))
            self.assertGreaterEqual(seconds_in(attempts[-1]["end"]), 2.0, attempts)
            self.assertEqual(status, 2, stderr)
            self.assertEqual(later.stored(), [])

    def test_no_printer_is_started_after_the_deadline(self):
        # The first printer's file takes about three seconds on its slow link.
        slow = self.printer("LS A", "Velmora LS-820", MODEL_A, "--link-bps", "30000")
        later = self.printer("LS B", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 10000, 1)
        package = self.package([("a.vx3", a), ("b.vx3", printer_file(MODEL_B, 0, 1000, 2))])
        status, stderr = self.sendora("/trn", package, "--json", "--deadline", "1",
                                      stdout_expected=True)
        # The run was cut short, as by Cancel; the line says why.
        self.assertEqual(status, 2, stderr)
        self.assert_message(stderr, 10101)
        self.assertEqual(json.loads(self.stdout)["resultName"], "JOB_CANCELLED")
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        # The attempt under way at the deadline ran to its end; the next was not begun.
        self.assertEqual(slow.stored(), [a])
        self.assertEqual((printers["LS B"]["outcome"], printers["LS B"]["cause"]),
                         ("not tried", "deadline-passed"))
        self.assertEqual(later.stored(), [])
        self.assertIn(undelivered_line(self.en, "LS B", self.en["20603"]), stderr)

    def test_no_printer_waiting_in_parallel_is_started_after_the_deadline(self):
        # Two queues on one slow printer are served one after another, also with --parallel.
        slow = self.printer("LS A", "Velmora LS-820", MODEL_A, "--link-bps", "30000")
        self.queues.append("LS B=Velmora LS-820@socket://127.0.0.1:%d" % slow.port)
        a = printer_file(MODEL_A, 0, 10000, 1)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]), "--json",
                                      "--parallel", "2", "--deadline", "1", stdout_expected=True)
        self.assertEqual(status, 2, stderr)
        self.assertIn(undelivered_line(self.en, "LS B", self.en["20603"]), stderr)
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        self.assertEqual(printers["LS A"]["outcome"], "delivered")
        self.assertEqual((printers["LS B"]["outcome"], printers["LS B"]["cause"]),
                         ("not tried", "deadline-passed"))
        self.assertEqual(slow.stored(), [a])

    def test_max_failures_starts_no_printer_once_that_many_failed_for_good(self):
        # The dead queue comes first in plan order. "LS B" takes about half a second on its
        # slow link, so with --parallel 2 it is still under way when "LS A" has failed.
        self.dead_queue("LS A", "Velmora LS-820", MODEL_A)
        live = {"LS B": self.printer("LS B", "Velmora LS-820", MODEL_A, "--link-bps", "8000"),
                "LS C": self.printer("LS C", "Velmora LS-820", MODEL_A)}
        a = printer_file(MODEL_A, 0, 500, 1)
        package = self.package([("a.vx3", a)])
        retry = ("--retry", "1", "--retry-wait", "0.05")
        cases = [
            # switches, exit status, the live queues served
            (("--parallel", "1", "--max-failures", "1"), 13, ()),
            (("--max-failures", "1") + retry, 13, ()),
            (("--max-failures", "2"), 6, ("LS B", "LS C")),
            # The printer under way runs to its end; none is started after the failure.
            (("--parallel", "2", "--max-failures", "1"), 13, ("LS B",)),
            (("--parallel", "2", "--max-failures", "1") + retry, 13, ("LS B",)),
            (("--parallel", "2", "--max-failures", "2"), 6, ("LS B", "LS C")),
        ]
        for switches, expected, served in cases:
            with self.subTest(switches=switches):
                before = {q: sim.wire() for q, sim in live.items()}
                status, stderr = self.sendora("/trn", package, "--json", *switches,
                                              stdout_expected=True)
                self.assertEqual(status, expected, stderr)
                document = json.loads(self.stdout)
                self.assertEqual(document["exitStatus"], expected)
                printers = {p["queue"]: p for p in document["printers"]}
                # The dead printer failed for good only after every attempt it was given.
                self.assertEqual(len(printers["LS A"]["attempts"]),
                                 2 if "--retry" in switches else 1)
                self.assertEqual(printers["LS A"]["outcome"], "not reached")
                for queue, sim in live.items():
                    printer = printers[queue]
                    sends = sim.wire().count("command D") - before[queue].count("command D")
                    if queue in served:
                        self.assertEqual(printer["outcome"], "delivered")
                        self.assertEqual(sends, 1)
                        self.assertEqual(sim.stored()[-1:], [a])
                        continue
                    self.assertEqual((printer["outcome"], printer["cause"]),
                                     ("not tried", "max-failures"))
                    self.assertEqual(printer["attempts"], [])
                    # Not even connected to.
                    self.assertEqual(sim.wire(), before[queue])
                    self.assertIn(undelivered_line(self.en, queue, self.en["20611"]), stderr)

    def test_only_failed_sends_only_what_an_earlier_run_did_not_deliver(self):
        # The printer that fails comes last, so the first run serves both.
        store = self.printer("LS A Store", "Velmora LS-1100", MODEL_B)
        office = self.printer("LS B Office", "Velmora LS-820", MODEL_A, "--drop-after-bytes",
                              "8000")
        a = [printer_file(MODEL_A, 0, 5000, n) for n in range(3)]
        b = printer_file(MODEL_B, 0, 2000, 9)
        package = self.package([("a%d.vx3" % n, f) for n, f in enumerate(a)] + [("b.vx3", b)])
        status, stderr = self.sendora("/trn", package, "--json", stdout_expected=True)
        self.assertEqual(status, 6, stderr)
        report = self.path("first.json")
        with open(report, "w", encoding="utf-8") as f:
            f.write(self.stdout)
        self.assertEqual(office.stored(), a[:1])
        self.assertEqual(store.stored(), [b])

        # A plan of the re-run lists what it would send, and sends nothing.
        status, stderr = self.sendora("/trn", package, "--plan", "--json", "--only-failed",
                                      report, stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        planned = {p["queue"]: [f["name"] for f in p["files"]]
                   for p in json.loads(self.stdout)["printers"]}
        self.assertEqual(planned, {"LS A Store": [], "LS B Office": ["a1.vx3", "a2.vx3"]})
        self.assertEqual(office.stored(), a[:1])

        status, stderr = self.sendora("/trn", package, "--json", "--only-failed", report,
                                      stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), a)
        self.assertEqual(store.stored(), [b])
        self.assertEqual(store.wire().count("command D"), 1)  # not asked again
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        self.assertEqual([f["name"] for f in printers["LS B Office"]["files"]],
                         ["a1.vx3", "a2.vx3"])
        self.assertEqual((printers["LS A Store"]["outcome"], printers["LS A Store"]["files"]),
                         ("no files", []))

        # A report of this run has nothing left to send; one of another package is refused.
        second = self.path("second.json")
        with open(second, "w", encoding="utf-8") as f:
            f.write(self.stdout)
        status, stderr = self.sendora("/trn", package, "--only-failed", second)
        self.assertEqual(status, 0, stderr)
        self.assertIn(self.en["20606"].replace("%s", second), stderr)
        other = self.package([("a0.vx3", a[0])], name="other.vpk")
        status, stderr = self.sendora("/trn", other, "--only-failed", report)
        self.assertEqual(status, 64, stderr)
        self.assertIn(self.en["20604"].split("%s")[0] + report, stderr)
        self.assertEqual(office.stored(), a)
        for broken, why in (("[]", "not a report"), ("{\"mode\": \"transfer\", \"printers\": []}",
                                                    "no digest")):
            with self.subTest(report=why):
                path = self.path("broken.json")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(broken)
                status, stderr = self.sendora("/trn", package, "--only-failed", path)
                self.assertEqual(status, 64, stderr)
                self.assertIn("sendora: " + self.en["20605"].split("%s")[0] + path, stderr)


class Options(Scenario):
    def test_help_and_version_answer_before_anything_else(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(LumettaSendora VERSION ([0-9.]+)", f.read()).group(1)
        # No printer, an unreachable display, and (when the tests run as root) root itself:
        # none of it matters to these two.
        users = (False, True) if self.user else (False,)
        for as_root in users:
            for option, expected in (("--help", "--transfer PACKAGE"),
                                     ("--version", "sendora (Lumetta Sendora) " + version)):
                with self.subTest(option=option, as_root=as_root):
                    status, stderr = self.sendora(option, as_root=as_root, stdout_expected=True,
                                                  env_extra={"DISPLAY": "127.0.0.1:97"})
                    self.assertEqual((status, stderr), (0, ""))
                    self.assertIn(expected, self.stdout)
        self.assertEqual(os.listdir(self.runtime), [])  # no instance lock was made
        self.assertEqual(self.instance_files(), [])
        self.assertEqual(self.instance_files(uid=0), [])

    def test_a_mistyped_option_is_one_line_and_64_and_root_tells_a_report_caller_why(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        package = self.package([("a.vx3", printer_file(MODEL_A, 0, 100, 1))])
        # Each of these once served one printer at a time or opened a dialog.
        for args, line in ((("--transfer", package, "--paralel", "4"),
                            "sendora: unknown option '--paralel'\n"),
                           (("--frobnicate",), "sendora: unknown option '--frobnicate'\n"),
                           (("--parallel=4", package),
                            "sendora: --parallel works only with a transfer (/trn PACKAGE or "
                            "--transfer PACKAGE)\n")):
            with self.subTest(args=args):
                status, stderr = self.sendora(*args, env_extra={"DISPLAY": "127.0.0.1:97"})
                self.assertEqual((status, stderr), (64, line))
        # The joined form is the same run as the separate one.
        status, stderr = self.sendora("--transfer=" + package, "--parallel=2")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(len(office.stored()), 1)
        if self.user:
            status, stderr = self.sendora("--transfer", package, "--plan", as_root=True)
            self.assertEqual((status, stderr),
                             (11, "sendora: refusing to run as root; run it as a normal user\n"))
            status, stderr = self.sendora("/trn", package, as_root=True)
            self.assertEqual((status, stderr), (11, ""))  # the transfer stays silent
        self.assertEqual(len(office.stored()), 1)


class Reports(Scenario):
    def test_plan_lists_what_each_printer_would_get_and_sends_nothing(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        store = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        self.queues.append("Plain Laser=Other Maker 1@socket://127.0.0.1:9")
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_A, 3, 2000, 2)
        stray = printer_file(0x4321, 0, 10, 3)
        package = self.package([("A.vx3", a), ("B.vx3", b), ("Stray.vx3", stray)])
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True)
        self.assertEqual((status, stderr), (0, ""))
        text = self.stdout
        # Sending order: kind 3 first.
        self.assertRegex(text, r'"LS Office".*2 files\n  1\. B\.vx3 .*\n  2\. A\.vx3 ')
        self.assertIn('"LS Store" (port socket://127.0.0.1:%d, product id 0x%04X): no files'
                      % (store.port, MODEL_B), text)
        self.assertIn("Files no usable printer takes:\n  Stray.vx3", text)
        self.assertIn('Queue "Plain Laser" was left out: its driver "Other Maker 1" is not a '
                      'registered driver of the family.', text)
        self.assertEqual((office.stored(), store.stored()), ([], []))
        self.assertNotIn("command D", office.wire())
        self.assert_temp_folder_removed()

        # Nothing for any printer: the status the transfer would start from.
        status, _ = self.sendora("/trn", self.package([("Stray.vx3", stray)], "stray.vpk"),
                                 "--plan", "--json", stdout_expected=True)
        self.assertEqual(status, 1)
        document = json.loads(self.stdout)
        self.assertEqual((document["mode"], document["exitStatus"]), ("plan", 1))
        self.assertEqual(document["unmatchedFiles"], ["Stray.vx3"])
        self.assertIn({"code": "driver-not-registered", "queue": "Plain Laser",
                       "reason": document["leftOut"][0]["reason"]}, document["leftOut"])

    def test_without_a_usable_printer_plan_and_json_still_say_why(self):
        self.queues.append("Plain Laser=Other Maker 1@socket://127.0.0.1:9")
        package = self.package([("A.vx3", printer_file(MODEL_A, 0, 100, 1))])
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True)
        self.assertEqual(status, 1, stderr)
        self.assert_message(stderr, 10027)
        left_out = ('Queue "Plain Laser" was left out: its driver "Other Maker 1" is not a '
                    'registered driver of the family.')
        self.assertIn(left_out, self.stdout)
        # The console says it too, after the message.
        self.assertGreater(stderr.find("sendora: " + left_out), stderr.find(self.en["10027"]))
        self.assertIn("Files no usable printer takes:\n  A.vx3", self.stdout)
        self.assert_temp_folder_removed()

        status, stderr = self.sendora("/trn", package, "--json", stdout_expected=True)
        self.assertEqual(status, 1, stderr)
        document = json.loads(self.stdout)
        self.assertEqual((document["mode"], document["result"], document["exitStatus"],
                          document["printers"]), ("transfer", 1, 1, []))

    def test_plan_and_the_trace_name_a_registry_fragment_anyone_could_have_written(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        fragment = os.path.join(self.root, "registry", "machine.d", "50-store.reg")
        mode = [0o666]

        def add_fragment():
            os.makedirs(os.path.dirname(fragment), exist_ok=True)
            with open(fragment, "w", encoding="utf-8") as f:
                f.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                        "Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\Velmora LS-1100]\n"
                        "\"Info Dll\"=\"VLLMMI01.so\"\n")
            os.chmod(fragment, mode[0])

        self.damage_root = add_fragment
        package = self.package([("A.vx3", printer_file(MODEL_A, 0, 100, 1))])
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True,
                                      env_extra={"SENDORA_DEBUG": "1"})
        self.assertEqual(status, 0, stderr)
        self.assertIn("Registry files left out:\n  %s: is writable by others\n" % fragment,
                      self.stdout)
        self.assertIn("registry fragment left out: %s: is writable by others" % fragment, stderr)

        mode[0] = 0o644  # the administrator's own file counts
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True,
                                      env_extra={"SENDORA_DEBUG": "1"})
        self.assertEqual(status, 0, stderr)
        self.assertNotIn("Registry files left out", self.stdout)
        self.assertNotIn("left out: %s" % fragment, stderr)

    def test_control_characters_from_outside_reach_the_person_escaped(self):
        def raw_controls(text):
            return [c for c in text if (c < " " and c != "\n") or "\x7f" <= c <= "\x9f"]

        queue = "LS \x1b[2J\x9b Office"  # clear the screen; a C1 introducer
        self.printer(queue, "Velmora LS-820", MODEL_A)
        package = self.package([("A\x1b]0;owned\x07.vx3", printer_file(MODEL_A, 0, 100, 1))])
        status, stderr = self.sendora("--transfer", package, "--plan", stdout_expected=True,
                                      env_extra={"SENDORA_DEBUG": "1"})
        self.assertEqual(status, 0, stderr)
        self.assertIn('Printer "LS \\x1B[2J\\u009B Office"', self.stdout)
        self.assertIn("owned", self.stdout)  # the member name, made safe when unpacked
        self.assertEqual((raw_controls(self.stdout), raw_controls(stderr)), ([], []))

        # A queue whose port does not open: the trace and the console name it.
        closed = "LS \x1b]0;owned\x07 Store"
        self.queues.append("%s=Velmora LS-820@socket://127.0.0.1:9" % closed)
        status, stderr = self.sendora("/trn", package, env_extra={"SENDORA_DEBUG": "1"})
        self.assertNotEqual(status, 0, stderr)
        self.assertIn("LS \\x1B]0;owned\\x07 Store", stderr)
        self.assertEqual(raw_controls(stderr), [])

        status, stderr = self.sendora("--transfer", package, "--plan", "--json",
                                      stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(raw_controls(self.stdout), [])
        document = json.loads(self.stdout)  # JSON's own escapes give the names back whole
        self.assertEqual(document["printers"][0]["queue"], queue)

    def test_json_reports_every_printer_and_file_beside_the_exit_status(self):
        good = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        self.printer("LS Store", "Velmora LS-1100", MODEL_B, "--fault", "refuse@header",
                     "--repeat-faults")
        a = printer_file(MODEL_A, 0, 1000, 1)
        b = printer_file(MODEL_B, 0, 1000, 2)
        c = printer_file(MODEL_B, 0, 500, 3)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a), ("b.vx3", b),
                                                            ("c.vx3", c)]), "--json",
                                      stdout_expected=True)
        # Printer 1 has its files, printer 2 refused: the last printer's message, status 6.
        self.assertEqual(status, 6, stderr)
        self.assert_message(stderr, 10007)
        self.assertEqual(good.stored(), [a])
        document = json.loads(self.stdout)
        self.assertEqual((document["mode"], document["result"], document["exitStatus"]),
                         ("transfer", 7, 6))
        office, store = document["printers"]
        self.assertEqual((office["queue"], office["productId"], office["result"],
                          office["bytes"]), ("LS Office", MODEL_A, 0, 1000))
        self.assertEqual(office["files"], [{"name": "a.vx3", "kind": 0, "size": 1000,
                                            "outcome": "sent"}])
        self.assertEqual([f["outcome"] for f in store["files"]], ["refused", "not attempted"])
        self.assertEqual(store["result"], 7)


    def test_parallel_serves_every_printer_on_its_own_and_one_failure_stops_no_other(self):
        # Three printers at once: the first changes its mode around the run, the second
        # refuses its file, the third is well. Each gets its files in order on its own
        # connection; the refusal stops nobody; some received all, one did not: status 6.
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, "--window", "4096")
        store = self.printer("LS Store", "Velmora LS-1100", MODEL_B, "--fault",
                             "refuse@header", "--repeat-faults")
        back = self.printer("LS Back", "Velmora LS-820", MODEL_A, "--window", "4096")
        self.driver_values.append("Velmora LS-820:TransferChangeCmd=1")
        a = printer_file(MODEL_A, 0, 30000, 1)
        b = printer_file(MODEL_A, 3, 20000, 2)
        c = printer_file(MODEL_B, 0, 1000, 3)
        package = self.package([("A.vx3", a), ("B.vx3", b), ("C.vx3", c)])
        status, stderr = self.sendora("--transfer", package, "--parallel", "3", "--json",
                                      stdout_expected=True)
        self.assertEqual(status, 6, stderr)
        self.assertEqual(office.stored(), [b, a])
        self.assertEqual(back.stored(), [b, a])
        self.assertEqual(store.stored(), [])
        for printer in (office, back):
            wire = printer.wire()
            mode, send, restart = (wire.find("command M"), wire.find("command D"),
                                   wire.rfind("command m"))
            self.assertTrue(0 <= mode < send < restart, wire)
        document = json.loads(self.stdout)
        self.assertEqual(document["exitStatus"], 6)
        outcomes = {p["queue"]: [f["outcome"] for f in p["files"]]
                    for p in document["printers"]}
        self.assertEqual(outcomes, {"LS Office": ["sent", "sent"], "LS Back": ["sent", "sent"],
                                    "LS Store": ["refused"]})
        self.assert_temp_folder_removed()

    def dead_queue(self, queue, driver, model):
        """A queue whose port refuses connections (bound once, then closed)."""
        with socket.socket() as gone:
            gone.bind(("127.0.0.1", 0))
            port = gone.getsockname()[1]
        self.queues.append("%s=%s@socket://127.0.0.1:%d" % (queue, driver, port))
        self.models[driver] = model

    def queue_on(self, sim, queue, driver, port_text=None):
        """A further queue naming the printer `sim`, its port written as `port_text`."""
        self.queues.append("%s=%s@%s" % (queue, driver,
                                         port_text or "socket://127.0.0.1:%d" % sim.port))

    @staticmethod
    def worker_pids(process):
        """The worker processes `process` runs now."""
        children = set()
        for task in glob.glob("/proc/%d/task/*/children" % process.pid):
            try:
                with open(task, encoding="ascii") as f:
                    children.update(int(pid) for pid in f.read().split())
            except OSError:
                pass
        return children

    def worker_descriptors(self, process, workers):
        """Waits until `workers` workers of `process` run; each one's open descriptors, and
        of those the ones that share their open file with one of `process`'s."""
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while time.monotonic() < deadline and process.poll() is None:
            seen = {}
            for pid in self.worker_pids(process):
                try:
                    # Only a worker that has begun its own program: before the exec, the new
                    # process still holds the job's descriptors that are about to be closed.
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if b"--printer-worker" not in f.read():
                            continue
                    fds = {int(fd): os.readlink("/proc/%d/fd/%s" % (pid, fd))
                           for fd in os.listdir("/proc/%d/fd" % pid)}
                    mine = [int(fd) for fd in os.listdir("/proc/%d/fd" % process.pid)]
                except OSError:
                    continue
                # A descriptor the worker opened itself is its own file; an inherited one is
                # the job's (kcmp tells open files apart, not paths).
                shared = sorted(fd for fd in fds if any(same_open_file(process.pid, job_fd,
                                                                       pid, fd)
                                                        for job_fd in mine))
                seen[pid] = (fds, shared)
            if len(seen) >= workers:
                return seen
            time.sleep(0.01)
        self.fail("the workers did not start")

    def test_parallel_workers_are_clean_and_one_connection_printers_are_all_served(self):
        # Printers that serve one connection at a time: start-up's connection to the first is
        # let go before its worker connects, and each worker holds only its printer's.
        slow = ("--one-connection", "--link-bps", "200000")
        sims = [self.printer("LS %d" % n, "Velmora LS-820", MODEL_A, *slow) for n in range(3)]
        a = printer_file(MODEL_A, 0, 20000, 1)
        b = printer_file(MODEL_A, 3, 1000, 2)
        process = self.launch("--transfer", self.package([("a.vx3", a), ("b.vx3", b)]),
                              "--parallel", "3")
        workers = self.worker_descriptors(process, 3)
        status, stderr = self.finish(process)
        self.assertEqual(status, 0, stderr)
        for sim in sims:
            self.assertEqual(sim.stored(), [b, a])
        # A worker inherits nothing but its two pipes and standard error: no lock, printer
        # file, printer connection or other worker's pipe.
        # (Right after the start the job may not yet have closed its copies of the worker's
        # pipe ends, 3 and 4.)
        for pid, (fds, shared) in workers.items():
            self.assertEqual([fd for fd in shared if fd not in (3, 4)], [2], (pid, fds))
            self.assertEqual((fds[0], fds[1]), ("/dev/null", "/dev/null"))
            self.assertTrue(fds[3].startswith("pipe:") and fds[4].startswith("pipe:"), fds)

    def test_parallel_with_a_dead_queue_serves_the_live_ones_and_nothing_in_its_name(self):
        first = self.printer("LS A", "Velmora LS-820", MODEL_A, "--one-connection")
        self.dead_queue("LS B", "Velmora LS-820", MODEL_A)
        last = self.printer("LS C", "Velmora LS-820", MODEL_A, "--one-connection")
        a = printer_file(MODEL_A, 0, 3000, 1)
        status, stderr = self.sendora("--transfer", self.package([("a.vx3", a)]),
                                      "--parallel", "3", "--json", stdout_expected=True)
        self.assertEqual(status, 6, stderr)
        self.assertEqual((first.stored(), last.stored()), ([a], [a]))
        # Each live printer answered its own worker's two status probes and no third one.
        for sim in (first, last):
            self.assertEqual(sim.wire().count("command S"), 2, sim.wire())
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        self.assertEqual([printers[q]["result"] for q in ("LS A", "LS B", "LS C")], [0, 1, 0])
        self.assertEqual([f["outcome"] for f in printers["LS B"]["files"]], ["not attempted"])
        # The worker's outcome and cause came back with its report.
        self.assertEqual((printers["LS B"]["outcome"], printers["LS B"]["cause"]),
                         ("not reached", "port-refused"))
        self.assertEqual(printers["LS A"]["outcome"], "delivered")

    def test_parallel_serves_queues_of_one_printer_one_after_another(self):
        # Two queues name one printer (once with the default port written out); a printer
        # served twice at once would see a second connection take the first one's place.
        shared = self.printer("LS Front", "Velmora LS-820", MODEL_A, "--link-bps", "400000")
        self.queue_on(shared, "LS Back", "Velmora LS-820",
                      "socket://127.0.0.1:%d/" % shared.port)
        other = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 20000, 1)
        c = printer_file(MODEL_B, 0, 2000, 3)
        status, stderr = self.sendora("--transfer", self.package([("a.vx3", a), ("c.vx3", c)]),
                                      "--parallel", "3")
        self.assertEqual(status, 0, stderr)
        self.assertEqual(shared.stored(), [a, a])
        self.assertEqual(other.stored(), [c])
        # No connection that was being served was replaced by another: each ended (the host
        # hung up) before the next was served. (One that a host closed before the simulator
        # read from it may still be replaced unread: it served nothing.)
        served = False
        connections = 0
        for line in shared.wire().splitlines():
            text = line.split(" ", 1)[1]
            if text.startswith("-- connection from"):
                connections += 1
                served = False
            elif text.startswith("<- "):
                served = True
            elif "takes its place" in text:
                self.assertFalse(served, shared.wire())
        self.assertGreaterEqual(connections, 2)

    def test_parallel_a_worker_that_dies_without_its_report_is_a_failed_printer(self):
        slow = self.printer("LS Slow", "Velmora LS-820", MODEL_A, "--link-bps", "100000")
        quick = self.printer("LS Quick", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 60000, 1)
        c = printer_file(MODEL_B, 0, 1000, 3)
        process = self.launch("--transfer", self.package([("a.vx3", a), ("c.vx3", c)]),
                              "--parallel", "2", "--json")
        # Once the quick printer's worker has ended, the one left serves the slow printer.
        deadline = time.monotonic() + RUN_TIMEOUT_S
        workers = set()
        while time.monotonic() < deadline:
            workers = self.worker_pids(process)
            if "command D" in slow.wire() and quick.stored() and len(workers) == 1:
                break
            time.sleep(0.01)
        self.assertEqual(len(workers), 1)
        os.kill(workers.pop(), signal.SIGKILL)
        status, stderr = self.finish(process, stdout_expected=True)
        self.assertEqual(status, 6, stderr)
        self.assertEqual((slow.stored(), quick.stored()), ([], [c]))
        printers = {p["queue"]: p for p in json.loads(self.stdout)["printers"]}
        self.assertEqual((printers["LS Slow"]["result"], printers["LS Quick"]["result"]), (7, 0))
        self.assert_temp_folder_removed()

    def test_parallel_a_workers_message_is_told_by_the_job_with_its_queue(self):
        # Two queues on one printer are served in turn; once the first is sending, the driver
        # library goes away, so the second's worker (a fresh program) cannot bind it. Its
        # message reaches the job's console, named by its queue.
        shared = self.printer("LS Front", "Velmora LS-820", MODEL_A, "--link-bps", "200000")
        self.queue_on(shared, "LS Back", "Velmora LS-820")
        a = printer_file(MODEL_A, 0, 30000, 1)
        process = self.launch("--transfer", self.package([("a.vx3", a)]), "--parallel", "2")
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in shared.wire() and time.monotonic() < deadline:
            time.sleep(0.01)
        os.remove(os.path.join(self.program_dir, "libtessaly.so"))
        status, stderr = self.finish(process)
        self.assertEqual(status, 6, stderr)
        self.assertEqual(shared.stored(), [a])
        self.assertIn("Lumetta Sendora: LS Back: Error: Not Found libtessaly.so.", stderr)
        self.assertNotIn("LS Front: Error", stderr)

    def test_parallel_member_names_cannot_forge_a_workers_record(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        store = self.printer("LS Store", "Velmora LS-1100", MODEL_B)
        a = printer_file(MODEL_A, 0, 1000, 1)
        c = printer_file(MODEL_B, 0, 1000, 3)
        package = self.package([("x\nR 2 0 0 0.vx3", a), ("y\nR 7 0 0 0\n.vx3", c)])
        status, stderr = self.sendora("--transfer", package, "--parallel", "2", "--json",
                                      stdout_expected=True)
        self.assertEqual(status, 0, stderr)
        self.assertEqual((office.stored(), store.stored()), ([a], [c]))
        document = json.loads(self.stdout)
        self.assertEqual([p["result"] for p in document["printers"]], [0, 0])

    def test_parallel_rows_on_a_terminal_show_queue_names_escaped(self):
        # The rows move the cursor with their own escapes; a queue's name must not.
        self.printer("LS \x1b[2J Office", "Velmora LS-820", MODEL_A)
        self.printer("LS Back", "Velmora LS-820", MODEL_A)
        package = self.package([("A.vx3", printer_file(MODEL_A, 0, 20000, 1))])
        master, slave = os.openpty()
        if self.user:
            os.chown(os.ttyname(slave), *self.user)
        process = self.launch("/trn", package, "--parallel", "2", stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other side closed
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        process.communicate(timeout=RUN_TIMEOUT_S)
        self.assertEqual(process.returncode, 0, seen)
        self.assertIn(b"  LS \\x1B[2J Office  ", seen)
        self.assertNotIn(b"\x1b[2J", seen)

    def test_an_interrupt_cancels_every_printer_served_in_parallel(self):
        slow = ("--link-bps", "40000")
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A, *slow)
        store = self.printer("LS Store", "Velmora LS-1100", MODEL_B, *slow)
        files = [printer_file(MODEL_A, 0, 10000, 1), printer_file(MODEL_A, 0, 10000, 2),
                 printer_file(MODEL_B, 0, 10000, 3), printer_file(MODEL_B, 0, 10000, 4)]
        package = self.package([("%d.vx3" % n, f) for n, f in enumerate(files)])
        process = self.launch("--transfer", package, "--parallel", "2")
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while not ("command D" in office.wire() and "command D" in store.wire()) and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        status, stderr = self.finish(process)
        self.assertEqual(status, 2, stderr)
        self.assert_message(stderr, 10101)
        self.assertLess(len(office.stored()) + len(store.stored()), len(files))
        self.assert_temp_folder_removed()


class LeftOut(Scenario):
    def set_attributes(self, attributes):
        """After the root is written: queue name -> spooler attribute bits."""
        def patch():
            spooler = os.path.join(self.root, "spooler.json")
            with open(spooler, encoding="utf-8") as f:
                description = json.load(f)
            for queue in description["queues"]:
                queue["attributes"] = attributes.get(queue["name"], queue.get("attributes", 0))
            with open(spooler, "w", encoding="utf-8") as f:
                json.dump(description, f)
        self.damage_root = patch

    def test_plan_opens_no_port_and_leaves_out_what_a_transfer_could_not_reach(self):
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        stopped = self.printer("LS Stopped", "Velmora LS-820", MODEL_A)
        self.queues.append("LS IPP=Velmora LS-820@ipp://127.0.0.1:%d/ipp/print" % stopped.port)
        self.set_attributes({"LS Stopped": 0x400})
        a = printer_file(MODEL_A, 0, 1000, 1)
        package = self.package([("A.vx3", a)])
        for form in (("--plan",), ("--plan", "--json")):
            with self.subTest(form=form):
                status, stderr = self.sendora("--transfer", package, *form, stdout_expected=True)
                self.assertEqual((status, stderr), (0, ""))
                # Not one connection: start-up's no more than the plan's.
                for sim in (office, stopped):
                    self.assertNotIn("-- connection from", sim.wire())
                self.assert_temp_folder_removed()
        document = json.loads(self.stdout)
        self.assertEqual([p["queue"] for p in document["printers"]], ["LS Office"])
        left_out = {q["queue"]: (q["code"], q["reason"]) for q in document["leftOut"]}
        self.assertEqual(left_out, {
            "LS Stopped": ("offline", self.en["20202"]),
            "LS IPP": ("not-raw-port", self.en["20208"].replace(
                "%s", "ipp://127.0.0.1:%d/ipp/print" % stopped.port))})

        # Beside a transfer that holds the instance lock, a plan still answers.
        slow = self.printer("LS Slow", "Velmora LS-1100", MODEL_B, "--link-bps", "200000")
        b = printer_file(MODEL_B, 0, 100000, 2)  # about 4 s on the link
        both = self.package([("A.vx3", a), ("B.vx3", b)], "both.vpk")
        self.set_attributes({"LS Stopped": 0x400, "LS Office": 0x400, "LS IPP": 0x400})
        first = self.launch("/trn", both)
        deadline = time.monotonic() + RUN_TIMEOUT_S
        while "command D" not in slow.wire() and time.monotonic() < deadline:
            time.sleep(0.02)
        connections = [sim.wire().count("-- connection from") for sim in self.sims]
        status, stderr = self.sendora("/trn", both, "--plan", stdout_expected=True)
        self.assertEqual((status, stderr), (0, ""))
        self.assertIn('Printer "LS Slow"', self.stdout)
        self.assertEqual([sim.wire().count("-- connection from") for sim in self.sims],
                         connections)
        status, stderr = self.finish(first)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(slow.stored(), [b])

    def test_no_usable_printer_names_every_queue_left_out_once_after_10027(self):
        self.printer("LS Hidden", "Velmora LS-820", MODEL_A)
        self.printer("LS Offline", "Velmora LS-820", MODEL_A)
        self.queues.append("Plain Laser=Other Maker 1@socket://127.0.0.1:9")
        self.set_attributes({"LS Hidden": 0x20, "LS Offline": 0x400})
        package = self.package([("A.vx3", printer_file(MODEL_A, 0, 100, 1))])
        for language in ("en", "ja"):
            with self.subTest(language=language):
                table = strings(language)
                status, stderr = self.sendora(
                    "/trn", package, language="ja_JP.UTF-8" if language == "ja" else "C.UTF-8",
                    env_extra={"SENDORA_DEBUG": "1"})
                self.assertEqual(status, 1, stderr)
                lines = [l for l in stderr.splitlines() if not l.startswith("sendora: debug: ")]
                message = table["10027"].split("\n")
                after = lines[lines.index(table["57344"] + ": " + message[0]) + len(message):]
                reasons = {"LS Hidden": table["20201"], "LS Offline": table["20202"],
                           "Plain Laser": table["20205"].replace("%s", "Other Maker 1")}
                self.assertEqual(after, ["sendora: " + table["20200"].replace("%s", name, 1)
                                         .replace("%s", reason) for name, reason in reasons.items()])
                # The trace says what was looked at and why, each verdict once.
                trace = [l for l in stderr.splitlines() if l.startswith("sendora: debug: queue")]
                self.assertEqual(len(trace), len(set(trace)), stderr)
                self.assertIn('sendora: debug: printer "LS Offline": not usable now: offline',
                              stderr)
                self.assertIn('sendora: debug: queue "Plain Laser" (driver "Other Maker 1"): '
                              'driver-not-registered', trace)
                self.assert_temp_folder_removed()

    def test_the_cause_is_named_when_there_is_no_queue_to_name(self):
        package = self.package([("A.vx3", printer_file(MODEL_A, 0, 100, 1))])
        status, stderr = self.sendora("/trn", package)
        self.assertEqual(status, 1, stderr)
        self.assertTrue(stderr.endswith("sendora: %s\n" % self.en["20209"]), stderr)

        # The described spooler asked for without its file, in a root and in none.
        spooler = os.path.join(self.root, "spooler.json")
        self.damage_root = lambda: os.remove(spooler)
        status, stderr = self.sendora("/trn", package, env_extra={"SENDORA_SPOOLER": "described"})
        self.assertEqual(status, 1, stderr)
        self.assertTrue(stderr.endswith(
            "sendora: %s\n" % self.en["20216"].replace("%s", spooler)), stderr)
        root = self.path("nowhere")
        status, stderr = self.sendora("/trn", package, env_extra={"SENDORA_SYSTEM_ROOT": root,
                                                                  "SENDORA_SPOOLER": "described"})
        self.assertEqual(status, 1, stderr)
        self.assertTrue(stderr.endswith("sendora: %s\nsendora: %s\n" % (
            self.en["20211"].replace("%s", root),
            self.en["20216"].replace("%s", os.path.join(root, "spooler.json")))), stderr)

    def test_in_the_job_no_matching_file_and_no_file_at_all_are_said(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        self.queues.append("Plain Laser=Other Maker 1@socket://127.0.0.1:9")
        cases = [([("other.vx3", printer_file(0x0999, 0, 100, 1))],
                  self.en["20212"].replace("%s", "0x0999", 1).replace("%s", "0x1234")),
                 ([("notes.txt", b"no printer file")], self.en["20213"])]
        for members, said in cases:
            with self.subTest(said=said):
                status, stderr = self.sendora("/trn", self.package(members), "--json",
                                              stdout_expected=True)
                self.assertEqual(status, 1, stderr)
                lines = stderr.splitlines()
                self.assertEqual(lines[-2:], [
                    "sendora: " + self.en["20200"].replace("%s", "Plain Laser", 1).replace(
                        "%s", self.en["20205"].replace("%s", "Other Maker 1")),
                    "sendora: " + said])
                document = json.loads(self.stdout)
                self.assertEqual([q["queue"] for q in document["leftOut"]], ["Plain Laser"])


class PackageCause(Scenario):
    def test_a_package_that_cannot_be_used_is_named_with_its_cause_and_json_still_writes(self):
        self.printer("LS Office", "Velmora LS-820", MODEL_A)
        missing = self.path("nowhere.vpk")
        corrupt = self.path("corrupt.vpk")
        with open(corrupt, "wb") as f:
            f.write(b"PK\x03\x04 this is no archive")
        locked = self.package([("A.vx3", printer_file(MODEL_A, 0, 100, 1))], "locked.vpk")
        os.chmod(locked, 0)
        cases = [(missing, 3, 10100, "No such file or directory"),
                 (corrupt, 4, 10033, self.en["20219"])]
        if self.user or os.geteuid() != 0:  # root reads any file
            cases.append((locked, 4, 10033, self.en["20218"] + " (Permission denied)"))
        for path, status_expected, message, cause in cases:
            for form in ((), ("--plan",)):
                with self.subTest(package=os.path.basename(path), form=form):
                    status, stderr = self.sendora("/trn", path, "--json", *form,
                                                  stdout_expected=True)
                    self.assertEqual(status, status_expected, stderr)
                    line = "sendora: " + self.en["20214"].replace("%s", path, 1).replace(
                        "%s", "")
                    self.assertIn(line, stderr)
                    self.assertIn(cause, stderr)
                    self.assertLess(stderr.find(line), stderr.find(self.en[str(message)]))
                    document = json.loads(self.stdout)
                    self.assertEqual((document["exitStatus"], document["result"]),
                                     (status_expected, status_expected))
                    self.assertIn(cause, document["packageCause"])
                    self.assert_temp_folder_removed()
        # In Japanese the whole line is Japanese.
        ja = strings("ja")
        status, stderr = self.sendora("/trn", corrupt, language="ja_JP.UTF-8")
        self.assertEqual(status, 4, stderr)
        self.assertIn("sendora: " + ja["20214"].replace("%s", corrupt, 1).replace(
            "%s", ja["20219"]) + "\n", stderr)


class Install(Scenario):
    def test_the_installed_program_finds_its_driver_and_sends(self):
        if not (CMAKE and BUILD):
            self.skipTest("needs --cmake and --build")
        self.skip_without_run_paths()
        prefix = self.path("prefix")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        os.chmod(prefix, 0o755)
        for name in ("lumetta-sendora.desktop",):
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "applications", name)))
        for page in ("sendora.1.gz", "tessaly-cli.1.gz", "lumetta-printer-sim.1.gz"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", page)))
        for name in ("sendora", "tessaly-cli"):
            self.assertTrue(os.path.isfile(
                os.path.join(prefix, "share", "bash-completion", "completions", name)))
        installed = os.path.join(prefix, "bin")
        self.assertTrue(os.path.isfile(os.path.join(installed, "lumetta-printer-sim")))
        self.assertFalse(os.path.exists(os.path.join(installed, "libtessaly.so")))
        if os.path.exists(os.path.join(BIN, "libsendora-dialogs.so")):
            self.assertTrue(glob.glob(os.path.join(prefix, "lib*", "lumetta-sendora",
                                                   "libsendora-dialogs.so")) or
                            glob.glob(os.path.join(prefix, "lib*", "*", "lumetta-sendora",
                                                   "libsendora-dialogs.so")))
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 3000, 1)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]),
                                      program_dir=installed)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])


class DebianPackage(Scenario):
    def test_the_unpacked_package_answers_and_sends(self):
        if not (CPACK and BUILD):
            self.skipTest("needs --cpack and --build")
        self.skip_without_run_paths()
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            release = re.search(r"project\(LumettaSendora VERSION ([0-9.]+)", f.read()).group(1)
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.strip()
        debs = self.path("debs")
        made = subprocess.run([CPACK, "-G", "DEB", "-B", debs], cwd=BUILD,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(made.returncode, 0, made.stdout)
        core_deb = glob.glob(os.path.join(debs, "lumetta-sendora_*_%s.deb" % arch))
        self.assertEqual(len(core_deb), 1, os.listdir(debs))
        version = os.path.basename(core_deb[0]).split("_")[1]
        # The release itself, or a build after it that says which commit it is.
        self.assertRegex(version, r"^%s(\+git[0-9]{8}\.[0-9a-f]{7})?$" % re.escape(release))

        def deb(name):
            return os.path.join(debs, "%s_%s_%s.deb" % (name, version, arch))

        def field(name, key):
            return subprocess.run(["dpkg-deb", "-f", deb(name), key], check=True,
                                  stdout=subprocess.PIPE, text=True).stdout

        def depends(name):
            return field(name, "Depends")

        core = depends("lumetta-sendora")
        self.assertIn("libc6", core)  # computed from the binaries
        self.assertNotIn("qt", core.lower())  # the dialogs have a package of their own
        # A server install pulls in no toolkit: the dialogs are only suggested.
        self.assertEqual(sorted(field("lumetta-sendora", "Suggests").strip().replace(" ", "").split(",")),
                         ["lumetta-sendora-gui", "minisign"])
        self.assertEqual(field("lumetta-sendora", "Recommends").strip(), "")
        gui = depends("lumetta-sendora-gui")
        self.assertIn("libqt6widgets6", gui)
        for name in ("lumetta-sendora-gui", "lumetta-sendora-sample-driver"):
            self.assertIn("lumetta-sendora (= %s)" % version, depends(name))
        tree = self.path("unpacked")
        for name in ("lumetta-sendora", "lumetta-sendora-gui", "lumetta-sendora-sample-driver"):
            subprocess.run(["dpkg-deb", "-x", deb(name), tree], check=True)
        os.chmod(tree, 0o755)
        programs = os.path.join(tree, "usr", "bin")
        self.assertEqual(sorted(os.listdir(programs)),
                         ["lumetta-printer-sim", "lumetta-vpk", "sendora", "tessaly-cli"])
        self.assertFalse(os.path.exists(os.path.join(tree, "usr", "etc")))
        found = {name: root for root, _, names in os.walk(tree) for name in names}
        private = found["libtessaly.so"]
        self.assertEqual(os.path.basename(private), "lumetta-sendora")
        for name in ("libnavrelio.so", "libsendora-platform.so", "libsendora-cups.so",
                     "libsendora-dialogs.so", "VLLMMI01.so", "VLLMMI01.json"):
            self.assertEqual(found.get(name), private, name)
        # The driver package's registrations are a conffile in /etc.
        fragment = "/etc/lumetta-sendora/registry/machine.d/50-velmora-sample.reg"
        self.assertTrue(os.path.isfile(tree + fragment))
        control = self.path("control")
        subprocess.run(["dpkg-deb", "-e", deb("lumetta-sendora-sample-driver"), control],
                       check=True)
        with open(os.path.join(control, "conffiles"), encoding="utf-8") as f:
            self.assertEqual(f.read().split(), [fragment])
        # Manual pages compressed as gzip -9n (best compression, no name or time inside).
        pages = os.path.join(tree, "usr", "share", "man", "man1")
        self.assertEqual(sorted(os.listdir(pages)), ["lumetta-printer-sim.1.gz", "lumetta-vpk.1.gz",
                                                     "sendora.1.gz", "tessaly-cli.1.gz"])
        section5 = os.path.join(tree, "usr", "share", "man", "man5")
        self.assertEqual(os.listdir(section5), ["vpk.5.gz"])
        for page in os.listdir(pages) + ["../man5/vpk.5.gz"]:
            with open(os.path.join(pages, page), "rb") as f:
                packed = f.read()
            self.assertEqual(packed[:4], b"\x1f\x8b\x08\x00", page + ": gzip, no name stored")
            self.assertEqual(packed[4:10], b"\x00\x00\x00\x00\x02\x03", page + ": no time, -9")
            with open(os.path.join(SOURCE, "data", "man", os.path.basename(page)[:-3]), "rb") as f:
                self.assertEqual(gzip.decompress(packed), f.read(), page)
        # No empty run path entry, in the package or the build tree: the loader would read it
        # as the current directory.
        self.assertEqual(empty_run_path_entries(tree), [])
        self.assertEqual(empty_run_path_entries(BIN), [])

        status, stderr = self.sendora("--version", stdout_expected=True, program_dir=programs)
        self.assertEqual((status, self.stdout.strip()),
                         (0, "sendora (Lumetta Sendora) " + version), stderr)
        # libtessaly.so comes from the unpacked tree, through the program's run path; the
        # information library from the unpacked sample driver package.
        self.library_dir = private
        office = self.printer("LS Office", "Velmora LS-820", MODEL_A)
        a = printer_file(MODEL_A, 0, 3000, 1)
        status, stderr = self.sendora("/trn", self.package([("a.vx3", a)]), program_dir=programs)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(office.stored(), [a])


def main():
    global BIN, SOURCE, CMAKE, CPACK, BUILD
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="")
    parser.add_argument("--cpack", default="")
    parser.add_argument("--build", default="")
    known, rest = parser.parse_known_args()
    BIN = os.path.abspath(known.bin)
    SOURCE = os.path.abspath(known.source)
    CMAKE = known.cmake
    CPACK = known.cpack
    BUILD = known.build
    run_cases(rest)


def run_script():
    """The main of a script of more cases on this module: --bin and --source, then the cases."""
    global BIN, SOURCE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    known, rest = parser.parse_known_args()
    BIN = os.path.abspath(known.bin)
    SOURCE = os.path.abspath(known.source)
    run_cases(rest)


def run_cases(rest):
    """Runs the named cases of the calling script and exits as CTest wants it."""
    program = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)  # every case skipped: tell CTest so
    sys.exit(0)


if __name__ == "__main__":
    main()
