#!/usr/bin/env python3
"""End-to-end runs of the real `sendora /trn` against a hostile CUPS server.

The server is testsupport/fake-ipp-server.py on loopback (no cupsd, so no root is needed for
it); each case registers the sample driver in a fresh system root without a spooler.json, so
the program chooses CUPS by itself, and runs sendora as an unprivileged user as
sendora_e2e.py does. Every case checks the exit status, the time taken and that the
temporary folder is gone.

    sendora_cups_limits_e2e.py --bin BUILD/bin --source REPO [unittest arguments]
"""

import os
import resource
import signal
import subprocess
import sys
import time
import unittest

import sendora_e2e as e2e
from sendora_e2e import MODEL_A, printer_file

# What the program allows all of its exchanges with the server together (cups_budget.h).
BUDGET_S = 3.5


class FakeServerScenario(e2e.Scenario):
    """A Scenario whose queues come from the fake server."""

    def setUp(self):
        super().setUp()
        self.home = self.user_folder("home")
        self.extra_env = {"HOME": self.home, "SENDORA_DEBUG": "1"}
        self.server = None
        self.server_log = self.path("ipp-requests.log")
        self.served = 0

    def tearDown(self):
        if self.server is not None and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        super().tearDown()

    def serve(self, *options, model="LS-820", product_id=MODEL_A):
        """A printer simulator behind the fake server's one queue "LS820"; returns the
        simulator once the server listens."""
        self.served += 1
        sim = e2e.Simulator(self.folder, "p%d" % self.served, product_id, ())
        self.sims.append(sim)
        self.models["Velmora " + model] = product_id
        port_file = self.path("ipp.port")
        script = os.path.join(e2e.SOURCE, "testsupport", "fake-ipp-server.py")
        self.server = subprocess.Popen(
            [sys.executable, script, "--port-file", port_file, "--log", self.server_log,
             "--queue", "LS820|socket://127.0.0.1:%d|Velmora %s" % (sim.port, model),
             "--media", "custom_62x100mm_62x100mm"] + list(options))
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file) and time.monotonic() < deadline:
            time.sleep(0.02)
        with open(port_file) as f:
            self.extra_env["CUPS_SERVER"] = "127.0.0.1:%s" % f.read().strip()
        return sim

    def write_root(self):
        super().write_root()
        os.remove(os.path.join(self.root, "spooler.json"))  # CUPS is chosen by itself

    def requests(self):
        try:
            with open(self.server_log) as log:
                return log.read().split()
        except OSError:
            return []

    def timed_run(self, package):
        start = time.monotonic()
        status, stderr = self.sendora("/trn", package)
        return status, stderr, time.monotonic() - start

    def one_file_package(self):
        a = printer_file(MODEL_A, 0, 3000, 1)
        return a, self.package([("a.vx3", a)])


class CupsMedia(FakeServerScenario):
    def test_a_flood_of_sizes_and_absurd_sizes_still_send_and_end(self):
        # More distinct sizes than there are paper numbers, and sizes that wrap or overflow.
        sim = self.serve("--media-flood", "40000", "--media", "custom_x_2147483647x1mm",
                         "--media", "custom_x_21474836x1mm", "--media", "om_x_3000000x5in",
                         "--media", "custom_x_0x0mm")
        a, package = self.one_file_package()
        status, stderr, elapsed = self.timed_run(package)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(sim.stored(), [a])
        self.assertIn("left out beyond the first 1024", stderr)
        self.assertIn("a size outside", stderr)
        self.assertLess(elapsed, 15)
        self.assert_temp_folder_removed()


class CupsTime(FakeServerScenario):
    def test_a_slow_server_holds_the_whole_run_for_one_budget(self):
        # The queue lists of the run (start-up's and the one after unpacking) come late but
        # within the budget; the printer's listed port refuses, so the port library asks for the
        # queue again, and that answer drips. All draw on one budget: the run ends within it,
        # not within one per request.
        sim = self.serve("--list", "delay:1.2", "--one", "drip:50")
        sim.stop()
        _, package = self.one_file_package()
        status, stderr, elapsed = self.timed_run(package)
        self.assertNotEqual(status, 0, stderr)
        self.assertIn("0x000b", self.requests())  # the port library did ask
        self.assertEqual(sim.stored(), [])
        self.assertLess(elapsed, BUDGET_S + 1.5, stderr)  # one budget per request: 5.9 s
        self.assert_temp_folder_removed()

    def test_an_endless_answer_is_refused_with_its_cause_and_little_memory(self):
        self.serve("--list", "endless")
        _, package = self.one_file_package()
        status, stderr, elapsed = self.timed_run(package)
        self.assertEqual(status, 1, stderr)
        self.assert_message(stderr, 10027)
        self.assertIn("larger than 16 MiB", stderr)
        self.assertLess(elapsed, BUDGET_S + 1.2)
        # The largest child waited for so far is this run's sendora (ru_maxrss in KiB).
        self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 400 * 1024)
        self.assert_temp_folder_removed()

    def test_a_refusal_with_control_characters_ends_with_no_printer_and_its_cause(self):
        self.serve("--list", "refuse:Not here\\x1b[2J\\x07")
        _, package = self.one_file_package()
        status, stderr, elapsed = self.timed_run(package)
        self.assertEqual(status, 1, stderr)
        self.assert_message(stderr, 10027)
        self.assertIn("refused to list its queues", stderr)
        self.assertIn("Not here", stderr)
        self.assertLess(elapsed, BUDGET_S)
        self.assert_temp_folder_removed()

    def test_a_signal_while_the_server_drips_ends_the_run_within_a_second(self):
        # At start-up (the queue list) and in the job (the queue the port library asks for again
        # when the listed port refuses, through the same platform layer): wherever the run waits
        # on the server.
        for where, options, request in (("start-up", ("--list", "drip:50"), "0x4002"),
                                        ("job", ("--one", "drip:50"), "0x000b")):
            with self.subTest(where=where):
                sim = self.serve(*options)
                if where == "job":
                    sim.stop()  # the listed port refuses: the port library asks the server
                _, package = self.one_file_package()
                process = self.launch("/trn", package)
                deadline = time.monotonic() + e2e.RUN_TIMEOUT_S
                while request not in self.requests() and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(0.3)  # inside the drip
                sent = time.monotonic()
                process.send_signal(signal.SIGINT)
                status, stderr = self.finish(process)
                self.assertLess(time.monotonic() - sent, 1.0, stderr)
                self.assertEqual(status, 2, stderr)
                self.assertEqual(sim.stored(), [])
                self.assert_temp_folder_removed()
                self.server.kill()
                self.server.wait()
                os.remove(self.server_log)
                os.remove(self.path("ipp.port"))
                sim.stop()
                self.sims, self.models = [], {}


if __name__ == "__main__":
    e2e.run_script()
