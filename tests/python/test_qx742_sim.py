"""The qx742 module through the real qx742ctl against the simulated controller: a raster in one
session (one connection test on the wire), a refusal as Qx742Error, a missing port, and Ctrl+C
in a move. QX742_SIM_EXE and QX742_CTL_EXE name the programs."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import qx742
from test_qx742 import interrupt_when

SIM = os.environ.get("QX742_SIM_EXE", "")
CTL = os.environ.get("QX742_CTL_EXE", "")
START_SECONDS = 5
CONNECT_PAUSE_MS = "50"  # the simulator needs no pause after the port opens


class Simulator:
    """qx742-sim on a pseudo-terminal linked from a private folder, COM1 pointed at it."""

    def __init__(self, test, *flags):
        self.folder = tempfile.TemporaryDirectory()
        test.addCleanup(self.folder.cleanup)
        self.link = os.path.join(self.folder.name, "ttyQX742")
        self.log = os.path.join(self.folder.name, "wire.log")
        self.process = subprocess.Popen([SIM, "--link", self.link, "--log", self.log, *flags],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.stop)
        self.process.stdout.readline()  # the device, once the link is in place
        test.assertTrue(os.path.islink(self.link), "the simulator did not start")
        # qx742ctl as a script runs it: no display, the settings of an empty home folder.
        environment = {
            "QX742_COM1": self.link,
            "QX742_CONNECT_PAUSE_MS": CONNECT_PAUSE_MS,
            "HOME": self.folder.name,
            "XDG_CONFIG_HOME": os.path.join(self.folder.name, ".config"),
        }
        saved = {name: os.environ.get(name) for name in
                 list(environment) + ["QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"]}
        test.addCleanup(_restore, saved)
        for name in saved:
            os.environ.pop(name, None)
        os.environ.update(environment)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(START_SECONDS)
        self.process.stdout.close()
        self.process.stderr.close()

    def transcript(self):
        with open(self.log, encoding="latin-1") as f:
            return f.read()

    def wait_transcript(self, pattern, seconds=START_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if re.search(pattern, self.transcript(), re.M):
                return True
            time.sleep(0.02)
        return False


def _restore(saved):
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


@unittest.skipUnless(SIM and CTL, "QX742_SIM_EXE and QX742_CTL_EXE name the simulator and qx742ctl")
class SimulatedStage(unittest.TestCase):
    def test_raster_in_one_session(self):
        sim = Simulator(self)
        steps = 5
        seen = []
        with qx742.Stage("COM1", ctl=CTL) as stage:
            stage.move_to({"X": 0, "Y": 0}, pulses=True, wait=True)
            start = stage.position()
            for row in range(2):
                for _ in range(steps):
                    stage.move_by("X", 1000 if row == 0 else -1000, pulses=True)
                    stage.wait(timeout=10)
                    seen.append(stage.position())
                    self.assertEqual(stage.last_reply["pulses"][0], 1000 * len(seen) if row == 0
                                     else 1000 * (2 * steps - len(seen)))
                stage.move_by("Y", 500, pulses=True, wait=True)
                self.assertFalse(stage.is_moving())
        # Positions in display units step evenly along X, and come back.
        pitch = seen[0][0] - start[0]
        self.assertNotEqual(pitch, 0)
        for i, position in enumerate(seen[:steps]):
            self.assertAlmostEqual(position[0] - start[0], pitch * (i + 1), places=6)
        self.assertAlmostEqual(seen[-1][0], start[0], places=6)
        wire = sim.transcript()
        # One connection test for the whole raster.
        self.assertEqual(wire.count("link opened"), 1, wire)
        self.assertLessEqual(wire.count("< F:M1D"), 1, wire)
        self.assertEqual(wire.count("# axis 1 moves"), 2 * steps, wire)
        self.assertTrue(sim.wait_transcript("link closed"))

    def test_refusal_raises(self):
        # Interlock from the command after the connection test on.
        Simulator(self, "--fault-interlock", "--after", "2")
        with qx742.Stage("COM1", ctl=CTL) as stage:
            with self.assertRaises(qx742.Qx742Error) as caught:
                stage.move_by("X", 100, pulses=True, wait=True, timeout=5)
            self.assertEqual(caught.exception.reason, "interlock")
            self.assertTrue(caught.exception.message)
            self.assertEqual(stage.state(), "interlock")

    def test_line_pulled_mid_scan(self):
        sim = Simulator(self)
        with qx742.Stage("COM1", ctl=CTL) as stage:
            stage.move_by("X", 100, pulses=True, wait=True)
            sim.stop()
            started = time.monotonic()
            with self.assertRaises(qx742.Qx742Error) as caught:
                stage.move_by("X", 100, pulses=True, wait=True)
            self.assertIn(caught.exception.reason, ("no-reply", "no-port"))
            self.assertLess(time.monotonic() - started, 10)

    def test_missing_port(self):
        sim = Simulator(self)
        os.environ["QX742_COM2"] = os.path.join(sim.folder.name, "no-such-device")
        self.addCleanup(os.environ.pop, "QX742_COM2", None)
        with self.assertRaises(qx742.Qx742Error) as caught:
            qx742.Stage("COM2", ctl=CTL)
        self.assertEqual(caught.exception.reason, "no-port")
        self.assertIn("COMポートのOPENに失敗しました。", caught.exception.message)

    def test_ctrl_c_in_a_move_stops_the_axes(self):
        sim = Simulator(self)
        stage = qx742.Stage("COM1", ctl=CTL)
        self.addCleanup(stage.close)
        # Ctrl+C once the move is under way.
        interrupt_when(lambda: sim.wait_transcript("# axis 1 moves"))
        with self.assertRaises(KeyboardInterrupt):
            stage.move_by("X", 1000000, pulses=True, wait=True, timeout=60)
        self.assertTrue(sim.wait_transcript(r"< L:W"), sim.transcript())
        self.assertTrue(stage.closed)
        self.assertEqual(stage._process.returncode, 130)


if __name__ == "__main__":
    unittest.main()
