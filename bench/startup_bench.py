#!/usr/bin/env python3
"""Start-up with many queues, with both spooler back ends.

For 1 and N queues (1,000 by default) of the family, all on one simulated printer, it runs
`sendora /trn PACKAGE --plan --json` on a package whose one file is for a model no printer
has: the program starts, lists the printers (enumeration, each queue's driver information,
the reachable check), connects to the first, finds no printer for the file (status 1) and
sends nothing; the JSON must name every queue. Every case is set up first; then, after one
warm-up run each, the runs of all cases alternate, so none always meets the quieter machine.
Each figure is the median of RUNS runs with the spread (min..max), beside its goal:

  - described spooler and CUPS: N queues within 3x the time of 1 queue;
  - CUPS: what N queues add on top of CUPS's own answer well under a second. CUPS's own
    answer is ipptool asking the same queue list as the spooler does
    (bench/cups-get-printers.test), timed in the same rounds; the bench also counts the
    CUPS-Get-Printers requests one start-up makes (from the private cupsd's access log).

The CUPS cases run a private cupsd on loopback whose queues (every one a PPD queue of the
sample driver, as an administrator's lpadmin -P would make) are written into its
printers.conf and ppd folder before it starts: 1,000 lpadmin calls would take minutes, while
cupsd reads the written queues and builds their PPD caches in a few seconds. They need root,
like every private cupsd. Usage: bench/startup_bench.py [--queues N] [--runs R]
[--backends described,cups]
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR", os.path.join(TOP, "build"))
BIN = os.path.join(BUILD, "bin")
PPD = os.path.join(TOP, "tools", "sample-driver", "ppd", "Velmora-LS-820.ppd")
CUPSD = os.path.join(TOP, "testsupport", "private-cupsd.sh")


def run_as():
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]


def copy_program(work):
    """The program and its libraries, copied where the unprivileged user can run them."""
    program_dir = os.path.join(work, "program")
    os.makedirs(program_dir)
    for name in ("sendora", "libtessaly.so", "libnavrelio.so", "libsendora-platform.so",
                 "libsendora-cups.so"):
        shutil.copy2(os.path.join(BIN, name), program_dir)
    return os.path.join(program_dir, "sendora")


def user_folders(folder):
    """The run's own temporary, runtime, configuration and home folders, the user's to write."""
    for name in ("tmp", "run", "config", "home"):
        os.makedirs(os.path.join(folder, name))
        if os.geteuid() == 0:
            shutil.chown(os.path.join(folder, name), "nobody", "nogroup")


def program_env(folder, root, server=None):
    """The environment of a run in `folder` on the system root `root` (and CUPS `server`)."""
    env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(folder, "home"),
           "LANG": "C.UTF-8", "SENDORA_SYSTEM_ROOT": root,
           "XDG_CONFIG_HOME": os.path.join(folder, "config"),
           "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
           "TMPDIR": os.path.join(folder, "tmp")}
    if server:
        env["CUPS_SERVER"] = server
    return env


def write_queues(cupsd, queues):
    """Writes (name, make and model, device URI, PPD) queues into the private cupsd's folder
    `cupsd`, starts it and returns its address."""
    os.makedirs(os.path.join(cupsd, "conf", "ppd"))
    with open(os.path.join(cupsd, "conf", "printers.conf"), "w") as conf:
        for name, model, uri, ppd in queues:
            conf.write("<Printer %s>\nMakeModel %s\nDeviceURI %s\nState Idle\n"
                       "Accepting Yes\nShared No\n</Printer>\n" % (name, model, uri))
            shutil.copy(ppd, os.path.join(cupsd, "conf", "ppd", name + ".ppd"))
    started = subprocess.run(["bash", CUPSD, "start", cupsd], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, PRIVATE_CUPSD_WAIT_SECONDS="300"))
    if started.returncode != 0:
        raise RuntimeError(started.stderr.strip())
    return started.stdout.strip()


class Case:
    """One system root (and for CUPS one private cupsd) with `count` family queues."""

    def __init__(self, work, backend, count, sim_port):
        self.folder = os.path.join(work, "%s-%d" % (backend, count))
        self.backend = backend
        self.count = count
        self.server = None
        root = os.path.join(self.folder, "root")
        os.makedirs(self.folder)
        user_folders(self.folder)
        port = "socket://127.0.0.1:%d" % sim_port
        names = ["LS820-%04d" % i for i in range(count)]
        command = [os.path.join(BIN, "sendora-demo-root"), root, "--library-dir", BIN,
                   "--model", "Velmora LS-820=0x1234"]
        if backend == "described":
            for name in names:
                command += ["--queue", "%s=Velmora LS-820@%s" % (name, port)]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        if backend == "cups":
            os.remove(os.path.join(root, "spooler.json"))
            self.cupsd = os.path.join(self.folder, "cupsd")
            self.server = write_queues(self.cupsd, [(name, "Velmora LS-820", port, PPD)
                                                    for name in names])
        self.env = program_env(self.folder, root, self.server)

    def stop(self):
        if self.server:
            subprocess.run(["bash", CUPSD, "stop", self.cupsd])

    def startup(self, program, package):
        start = time.monotonic()
        done = subprocess.run(run_as() + [program, "/trn", package, "--plan", "--json"],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        elapsed = time.monotonic() - start
        listed = len(json.loads(done.stdout).get("printers", [])) if done.stdout else 0
        if done.returncode != 1 or listed != self.count:
            raise RuntimeError("unexpected end (%d, %d printers): %s" %
                               (done.returncode, listed, done.stderr))
        return elapsed

    def cups_answer(self):
        start = time.monotonic()
        subprocess.run(["ipptool", "-q", "ipp://%s/" % self.server,
                        os.path.join(TOP, "bench", "cups-get-printers.test")], check=True)
        return time.monotonic() - start

    def cups_requests(self, program, package):
        """How many CUPS-Get-Printers requests one start-up makes."""
        log = os.path.join(self.cupsd, "log", "access_log")
        before = open(log).read().count("CUPS-Get-Printers")
        self.startup(program, package)
        return open(log).read().count("CUPS-Get-Printers") - before


def figures(times):
    times = sorted(times)
    return statistics.median(times), times[0], times[-1]


def show(label, values):
    median, low, high = figures(values)
    print("  %-36s median %8.1f ms   (%.1f .. %.1f)" % (label, median * 1000, low * 1000,
                                                         high * 1000), flush=True)
    return median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--queues", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--backends", default="described,cups")
    args = parser.parse_args()
    subprocess.run(["cmake", "--build", BUILD, "--target", "sendora", "tessaly", "navrelio",
                    "lumetta-printer-sim", "sendora-demo-root", "-j2"], check=True,
                   stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="sendora-startup-bench-")
    os.chmod(work, 0o755)
    sim = None
    cases = {}
    try:
        program = copy_program(work)
        package = os.path.join(work, "one-file.vpk")
        header = bytearray(64)
        header[1] = 64
        header[2:4] = struct.pack("<H", 0x9999)
        header[16:20] = struct.pack("<I", 16)
        with zipfile.ZipFile(package, "w") as archive:
            archive.writestr("one.vx3", bytes(header) + bytes(16))
        port_file = os.path.join(work, "sim.port")
        sim = subprocess.Popen([os.path.join(BIN, "lumetta-printer-sim"), "--listen",
                                "127.0.0.1:0", "--port-file", port_file, "--product-id",
                                "0x1234"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.05)
        with open(port_file) as f:
            sim_port = int(f.read().strip())

        backends = []
        for backend in args.backends.split(","):
            if backend == "cups" and os.geteuid() != 0:
                print("cups: skipped (a private cupsd needs root here)")
                continue
            backends.append(backend)
        counts = (1, args.queues)
        for backend in backends:
            for count in counts:
                cases[(backend, count)] = Case(work, backend, count, sim_port)
        # The sample information library reads its model file again while the file is less
        # than two seconds old, counted in whole seconds of its times (so up to three seconds
        # after the write); the runs measure the settled state.
        time.sleep(3.2)

        measures = {}
        for key, case in cases.items():
            measures[key] = lambda case=case: case.startup(program, package)
            if key[0] == "cups":
                measures[("ipptool",) + key[1:]] = case.cups_answer
        times = {key: [] for key in measures}
        for function in measures.values():
            function()  # warm-up: caches of cupsd, of the file system, of the loader
        for _ in range(args.runs):
            for key, function in measures.items():
                times[key].append(function())

        print("start-up (`sendora /trn PACKAGE --plan --json`), %d alternating runs each:" %
              args.runs)
        for backend in backends:
            print("%s spooler:" % backend)
            median = {}
            for count in counts:
                median[count] = show("%d queue(s)" % count, times[(backend, count)])
                if backend == "cups":
                    median[("ipptool", count)] = show(
                        "CUPS's own answer, %d queue(s)" % count, times[("ipptool", count)])
                    show("difference, %d queue(s)" % count,
                         [a - b for a, b in zip(times[(backend, count)],
                                                times[("ipptool", count)])])
                    print("  %-36s %d" % ("CUPS-Get-Printers per start-up",
                                          cases[(backend, count)].cups_requests(program,
                                                                                package)))
            print("  %d queues / 1 queue: %.2fx   (goal: at most 3x)" %
                  (args.queues, median[args.queues] / median[1]))
            if backend == "cups":
                extra = ((median[args.queues] - median[("ipptool", args.queues)]) -
                         (median[1] - median[("ipptool", 1)]))
                print("  %d queues beyond CUPS's own answer: %.0f ms   (goal: well under 1000 ms)"
                      % (args.queues, extra * 1000))
    finally:
        for case in cases.values():
            case.stop()
        if sim:
            sim.terminate()
            sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
