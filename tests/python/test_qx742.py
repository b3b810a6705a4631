"""The qx742 module against a stand-in qx742ctl: the lines it sends, the answers it reads, and what
it does when the session refuses, falls silent, talks nonsense or dies."""
import json
import os
import signal
import sys
import tempfile
import threading
import time
import unittest

import qx742

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_qx742ctl.py")


class FakeCtl:
    """Environment and log of one stand-in session."""

    def __init__(self, test, **config):
        folder = tempfile.TemporaryDirectory()
        test.addCleanup(folder.cleanup)
        self.log = os.path.join(folder.name, "log")
        config["log"] = self.log
        os.environ["FAKE_QX742CTL"] = json.dumps(config)
        test.addCleanup(os.environ.pop, "FAKE_QX742CTL", None)

    def notes(self):
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def lines(self):
        return [n[len("line "):] for n in self.notes() if n.startswith("line ")]

    def wait_note(self, text, seconds=5):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.notes():
                return True
            time.sleep(0.02)
        return False


def interrupt_when(ready, delay=0.0):
    """Ctrl+C to this process, as a terminal sends it, once ready() holds (and delay has passed)."""
    def interrupt():
        if ready():
            time.sleep(delay)
            os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt, daemon=True).start()


def stage(test, **kwargs):
    s = qx742.Stage(ctl=[sys.executable, FAKE], **kwargs)
    test.addCleanup(s.close)
    return s


class Commands(unittest.TestCase):
    def test_each_call_sends_one_line(self):
        fake = FakeCtl(self)
        s = stage(self, port=2, settings="/tmp/qx742tool.ini")
        calls = [
            (lambda: s.move_to("x", 1.5), "move-to 1 1.5"),
            (lambda: s.move_by({"Y": -0.25, 3: 2}, wait=True), "move-by 2 -0.25 3 2 --wait"),
            (lambda: s.move_by(1, 1e-05), "move-by 1 0.00001"),
            (lambda: s.move_to({"Z": 2000}, pulses=True, wait=True, timeout=2.5),
             "move-to 3 2000 --pulses --wait --timeout 2.5"),
            (lambda: s.home(), "home all"),
            (lambda: s.home("y", wait=True, direction="-"), "home 2 --direction - --wait"),
            (lambda: s.speed("X", 3), "speed 1 3"),
            (lambda: s.speed(2, (500, 5000, 100)), "speed 2 500,5000,100"),
            (lambda: s.run(0xB, wait=True, timeout=60), "run B --wait --timeout 60"),
            (lambda: s.run("3"), "run 3"),
            (lambda: s.wait(timeout=4), "wait --timeout 4"),
            (s.stop, "stop"),
            (s.cancel, "cancel"),
        ]
        for call, _ in calls:
            call()
        self.assertEqual(fake.lines(), [line for _, line in calls])
        self.assertEqual(fake.notes()[0], "args --port COM2 --settings /tmp/qx742tool.ini --json session")

    def test_answers_give_values(self):
        FakeCtl(self, on={"status": {"reply": {"ok": False, "reason": "busy", "message": "●QX-742がBUSYです。",
                                               "state": "busy", "moving": True}}})
        s = stage(self)
        s.move_by({"X": 1.5, "Z": -2}, wait=True)
        s.move_by("X", 0.5, wait=True)
        self.assertEqual(s.position(), (2.0, 0.0, -2.0))
        self.assertEqual(s.last_reply["pulses"], [2000, 0, -2000])
        # A busy controller still tells its state.
        self.assertTrue(s.is_moving())
        self.assertEqual(s.state(), "busy")

    def test_refusal_raises_and_session_goes_on(self):
        FakeCtl(self, on={"move-by": {"reply": {"ok": False, "reason": "interlock",
                                                "message": "●QX-742がインターロック中です。"}}})
        s = stage(self)
        with self.assertRaises(qx742.Qx742Error) as caught:
            s.move_by("X", 1)
        self.assertEqual(caught.exception.reason, "interlock")
        self.assertEqual(caught.exception.message, "●QX-742がインターロック中です。")
        self.assertIn("interlock", str(caught.exception))
        self.assertEqual(s.position(), (0.0, 0.0, 0.0))

    def test_wrong_arguments_send_nothing(self):
        fake = FakeCtl(self)
        s = stage(self)
        wrong = {
            "word with a line end": lambda: s.run("3\nstop"),
            "word with a blank": lambda: s.home("all", direction="+ +"),
            "unknown axis": lambda: s.move_to("W", 1),
            "no value": lambda: s.move_by("X"),
            "dict and value": lambda: s.move_by({"X": 1}, 2),
            "empty dict": lambda: s.move_to({}),
            "text value": lambda: s.move_to("X", "1; stop"),
            "bool value": lambda: s.move_to("X", True),
            "not finite": lambda: s.move_to("X", float("nan")),
            "half a pulse": lambda: s.move_to("X", 1.5, pulses=True),
            "negative timeout": lambda: s.wait(timeout=-1),
            "speed with a line end": lambda: s.speed("X", "1\nstop"),
        }
        for case, call in wrong.items():
            with self.subTest(case), self.assertRaises(qx742.Qx742Error) as caught:
                call()
            self.assertEqual(caught.exception.reason, "usage", case)
        s.stop()
        self.assertEqual(fake.lines(), ["stop"])


class Sessions(unittest.TestCase):
    def test_failed_connection_test(self):
        FakeCtl(self, start={"ok": False, "reason": "port-in-use",
                             "message": "COMポートのOPENに失敗しました。", "exit": 6})
        with self.assertRaises(qx742.Qx742Error) as caught:
            stage(self)
        self.assertEqual((caught.exception.reason, caught.exception.message),
                         ("port-in-use", "COMポートのOPENに失敗しました。"))

    def test_missing_program(self):
        with self.assertRaises(qx742.Qx742Error) as caught:
            qx742.Stage(ctl="/nonexistent/qx742ctl")
        self.assertEqual(caught.exception.reason, "failed")

    def test_dying_session(self):
        cases = [
            ("exit 5", {"exit": 5, "stderr": "●応答がありません\n"}, "no-reply", "応答がありません"),
            ("killed", {"exit": -signal.SIGKILL}, "failed", "exit -9"),
            ("crash", {"exit": 1, "stderr": "abort\n"}, "failed", "abort"),
        ]
        for case, action, reason, said in cases:
            with self.subTest(case):
                FakeCtl(self, on={"position": action})
                s = stage(self)
                with self.assertRaises(qx742.Qx742Error) as caught:
                    s.position()
                self.assertEqual(caught.exception.reason, reason)
                self.assertIn(said, caught.exception.message)
                self.assertTrue(s.closed)
                with self.assertRaises(qx742.Qx742Error) as after:
                    s.stop()
                self.assertEqual(after.exception.reason, "failed")

    def test_silent_session_is_interrupted(self):
        fake = FakeCtl(self, on={"stop": {"hang": True}})
        s = stage(self, reply_timeout=0.5)
        started = time.monotonic()
        with self.assertRaises(qx742.Qx742Error) as caught:
            s.stop()
        self.assertEqual(caught.exception.reason, "no-reply")
        self.assertLess(time.monotonic() - started, 5)
        # Stopped with SIGINT (qx742ctl stops the axes on it), not killed.
        self.assertIn("SIGINT", fake.notes())
        self.assertTrue(s.closed)

    def test_unreadable_answer_ends_session(self):
        FakeCtl(self, on={"position": {"raw": "x=1 y=2"}, "stop": {"reply": {"command": "status"}}})
        for call in ("position", "stop"):
            with self.subTest(call):
                s = stage(self)
                with self.assertRaises(qx742.Qx742Error) as caught:
                    getattr(s, call)()
                self.assertEqual(caught.exception.reason, "failed")
                self.assertTrue(s.closed)

    def test_waiting_call_has_no_reply_limit(self):
        # A wait may outlast reply_timeout: its own --timeout bounds it. Here only Ctrl+C ends it.
        fake = FakeCtl(self, on={"wait": {"hang": True}})
        s = stage(self, reply_timeout=0.2)
        interrupt_when(lambda: fake.wait_note("line wait"), delay=1.0)
        with self.assertRaises(KeyboardInterrupt):
            s.wait()

    def test_ctrl_c_in_a_call_stops_the_session(self):
        fake = FakeCtl(self, on={"wait": {"hang": True}})
        s = stage(self)
        interrupt_when(lambda: fake.wait_note("line wait --timeout 30"))
        with self.assertRaises(KeyboardInterrupt):
            s.wait(timeout=30)
        self.assertTrue(fake.wait_note("SIGINT"))
        self.assertTrue(s.closed)

    def test_ends(self):
        fake = FakeCtl(self)
        s = stage(self)
        s.close()
        s.close()
        self.assertEqual((s._process.returncode, fake.notes()[-1]), (0, "end"))

        fake = FakeCtl(self)
        with stage(self) as s:
            s.stop()
        self.assertEqual((s._process.returncode, fake.notes()[-1]), (0, "end"))

        # A script failing mid-scan leaves the session as Ctrl+C does: the axes are stopped.
        fake = FakeCtl(self)
        with self.assertRaises(ValueError):
            with stage(self) as s:
                s.stop()
                raise ValueError("mid-scan")
        self.assertEqual((s._process.returncode, fake.notes()[-1]), (130, "SIGINT"))


if __name__ == "__main__":
    unittest.main()
