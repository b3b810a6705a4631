"""The QX-742 stage controller from Python, through ``qx742ctl session --json``.

One Stage keeps one qx742ctl session open: the port is opened and tested once, then every call
writes one command line and reads the one JSON line that answers it. A call the controller refuses
raises Qx742Error with the reason code of qx742ctl ("busy", "interlock", "no-reply", "timeout",
...) and the message the tool's window would show::

    import qx742

    with qx742.Stage("COM1") as stage:
        stage.move_to({"X": 0, "Y": 0}, wait=True)
        for _ in range(10):
            stage.move_by("X", 0.5, wait=True)
            print(stage.position())

Only the standard library is used. The session ends on close(), at the end of a with block, and
when the interpreter exits. A Ctrl+C during a call, or an exception that leaves the with block,
stops the axes (qx742ctl ends its session with "L:W" on SIGINT); the Stage is closed then.
"""

import collections
import decimal
import json
import math
import os
import queue
import re
import signal
import subprocess
import threading
import weakref

__all__ = ["Stage", "Qx742Error"]

# Longest wait for a reply to a call that does not wait for the axes (qx742ctl bounds its own
# waits by the settings' time-outs; this only catches a session that has stopped answering).
DEFAULT_REPLY_TIMEOUT = 120.0
# After a call's own --timeout, qx742ctl may still stop the axes (bounded by the stop time-out).
TIMEOUT_MARGIN = 90.0
# How long a closing or interrupted session is given to end before it is killed.
CLOSE_GRACE = 10.0
# Lines of the session's error output kept for the message of a session that died.
ERROR_LINES_KEPT = 20

# Exit codes of qx742ctl and the reason codes they stand for.
_EXIT_REASONS = {
    2: "usage",
    3: "busy",
    4: "interlock",
    5: "no-reply",
    6: "port-in-use",
    7: "timeout",
    8: "no-port",
    129: "cancelled",
    130: "cancelled",
    143: "cancelled",
}

_AXES = {"1": "1", "2": "2", "3": "3", "X": "1", "Y": "2", "Z": "3"}
# One word of a command line: the session splits lines at blanks and knows no quoting.
_WORD = re.compile(r"[!-~]+")


class Qx742Error(Exception):
    """A call that failed: .reason is the stable code, .message the tool's text (may be "")."""

    def __init__(self, reason, message=""):
        super().__init__(reason, message)
        self.reason = reason
        self.message = message

    def __str__(self):
        return "%s: %s" % (self.reason, self.message) if self.message else self.reason


def _word(value, what):
    text = str(value)
    if not _WORD.fullmatch(text):
        raise Qx742Error("usage", "%s is not a single word: %r" % (what, text))
    return text


def _axis(axis):
    key = str(axis).upper()
    if isinstance(axis, bool) or key not in _AXES:
        raise Qx742Error("usage", "axis must be 1, 2, 3, X, Y or Z: %r" % (axis,))
    return _AXES[key]


def _number(value, pulses):
    if isinstance(value, bool) or not isinstance(value, (int, float, decimal.Decimal)):
        raise Qx742Error("usage", "not a number: %r" % (value,))
    if isinstance(value, float) and not math.isfinite(value):
        raise Qx742Error("usage", "not a finite number: %r" % (value,))
    if pulses:
        if value != int(value):
            raise Qx742Error("usage", "pulses must be whole: %r" % (value,))
        return str(int(value))
    if isinstance(value, int):
        return str(value)
    # Plain decimals, never an exponent (1e-05 is written 0.00001).
    text = format(decimal.Decimal(repr(value) if isinstance(value, float) else value), "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def _seconds(timeout):
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout > 0:
        raise Qx742Error("usage", "timeout must be a positive number of seconds: %r" % (timeout,))
    return timeout


def _wait_words(wait, timeout):
    words = ["--wait"] if wait else []
    if timeout is not None:
        words += ["--timeout", _number(timeout, False)]
    return words


def _end(process, interrupt):
    """Ends a session: "quit" (or SIGINT, which stops the axes), then SIGTERM, then kill."""
    if process.poll() is None:
        try:
            if interrupt and os.name == "posix":
                process.send_signal(signal.SIGINT)
            else:
                process.stdin.write(b"quit\n")
                process.stdin.flush()
        except OSError:
            pass
        _close(process.stdin)
        for stop in (None, process.terminate, process.kill):
            if stop:
                stop()
            try:
                process.wait(CLOSE_GRACE)
                break
            except subprocess.TimeoutExpired:
                continue
    _close(process.stdin)


def _close(stream):
    try:
        stream.close()
    except OSError:
        pass


def _quiet_thread():
    # Signals go to the main thread, where a Ctrl+C ends the call waiting there at once.
    if hasattr(signal, "pthread_sigmask"):
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})


def _read_lines(stream, lines):
    _quiet_thread()
    for line in iter(stream.readline, b""):
        lines.put(line)
    stream.close()
    lines.put(None)


def _keep_lines(stream, kept):
    _quiet_thread()
    for line in iter(stream.readline, b""):
        kept.append(line.decode("utf-8", "replace").rstrip("\r\n"))
    stream.close()


class Stage:
    """A QX-742 controller on a serial port, through one qx742ctl session.

    port: "COM1".."COM8" or 1..8 (None: the tool's settings file's port); settings: the tool's
    settings file (None: where the tool keeps it); ctl: the qx742ctl program (a path, or a list of
    words to start it with); wire_log: a file to add the line's transcript to. reply_timeout: the
    longest wait for a call's answer when the call does not wait for the axes (the connection
    test is given at least DEFAULT_REPLY_TIMEOUT).
    """

    def __init__(self, port=None, settings=None, ctl="qx742ctl", wire_log=None,
                 reply_timeout=DEFAULT_REPLY_TIMEOUT):
        self.last_reply = None
        self._lock = threading.Lock()
        self._process = None
        self._reply_timeout = _seconds(reply_timeout)
        command = [ctl] if isinstance(ctl, (str, os.PathLike)) else list(ctl)
        if port is not None:
            port = "COM%d" % port if isinstance(port, int) and not isinstance(port, bool) else port
            command += ["--port", str(port)]
        if settings is not None:
            command += ["--settings", os.fspath(settings)]
        if wire_log is not None:
            command += ["--wire-log", os.fspath(wire_log)]
        command += ["--json", "session"]
        try:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE)
        except OSError as e:
            raise Qx742Error("failed", "cannot start %s: %s" % (command[0], e)) from None
        self._finalizer = weakref.finalize(self, _end, self._process, False)
        self._lines = queue.Queue()
        self._errors = collections.deque(maxlen=ERROR_LINES_KEPT)
        self._readers = [threading.Thread(target=target, args=(stream, sink), daemon=True)
                         for target, stream, sink in ((_read_lines, self._process.stdout, self._lines),
                                                      (_keep_lines, self._process.stderr, self._errors))]
        for reader in self._readers:
            reader.start()
        # The connection test answers first, as {"command":"session","ok":...}.
        with self._lock:
            self._answer("session", max(self._reply_timeout, DEFAULT_REPLY_TIMEOUT))

    # -- the session ----------------------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and not self.closed:
            # A script that failed or was interrupted mid-scan leaves no axis moving: qx742ctl ends
            # a session on SIGINT by stopping the program and the axes.
            self._abandon(True)
        self.close()

    def close(self):
        """Ends the session (the port is closed by qx742ctl). Calling it again does nothing."""
        if self._process is not None:
            self._finalizer()

    @property
    def closed(self):
        return self._process is None or self._process.poll() is not None

    def _abandon(self, interrupt):
        self._finalizer.detach()
        _end(self._process, interrupt)

    def _died(self):
        """The error for a session whose output ended: from its exit code and last message."""
        try:
            self._process.wait(CLOSE_GRACE)
        except subprocess.TimeoutExpired:
            pass
        self._abandon(False)
        code = self._process.returncode
        self._readers[1].join(CLOSE_GRACE)  # its last words
        said = " / ".join(line for line in self._errors if line)
        message = "qx742ctl ended (exit %s)" % code + (": " + said if said else "")
        return Qx742Error(_EXIT_REASONS.get(code, "failed"), message)

    def _answer(self, command, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            # No answer: the session cannot be trusted to answer in turn any more.
            self._abandon(True)
            raise Qx742Error("no-reply", "qx742ctl gave no answer to %s within %g s"
                             % (command, timeout)) from None
        except KeyboardInterrupt:
            self._abandon(True)
            raise
        if line is None:
            raise self._died()
        try:
            reply = json.loads(line.decode("utf-8"))
            if not isinstance(reply, dict) or reply.get("command") != command:
                raise ValueError("not the answer to " + command)
        except ValueError as e:
            self._abandon(True)
            raise Qx742Error("failed", "unreadable answer of qx742ctl (%s): %r" % (e, line)) from None
        self.last_reply = reply
        if reply.get("ok") is not True:
            if command == "session":
                self._abandon(False)
            raise Qx742Error(str(reply.get("reason") or "failed"), str(reply.get("message") or ""))
        return reply

    def _request(self, words, timeout=None, waits=False):
        """Sends one command line and returns its answer; timeout: the command's own --timeout."""
        if waits:
            limit = None if timeout is None else timeout + TIMEOUT_MARGIN
        else:
            limit = self._reply_timeout
        with self._lock:
            self.last_reply = None
            if self.closed:
                raise Qx742Error("failed", "the session is closed")
            try:
                self._process.stdin.write((" ".join(words) + "\n").encode("ascii"))
                self._process.stdin.flush()
            except OSError:
                raise self._died() from None
            except KeyboardInterrupt:
                self._abandon(True)
                raise
            return self._answer(words[0], limit)

    # -- the commands ---------------------------------------------------------------------------

    def _move(self, command, axis, value, wait, timeout, pulses):
        targets = axis if isinstance(axis, dict) else {axis: value}
        if not targets or (isinstance(axis, dict) and value is not None):
            raise Qx742Error("usage", "give an axis and a value, or a dict {axis: value}")
        words = [command]
        for a, v in targets.items():
            words += [_axis(a), _number(v, pulses)]
        if pulses:
            words.append("--pulses")
        timeout = _seconds(timeout)
        self._request(words + _wait_words(wait, timeout), timeout, wait)

    def move_to(self, axis, value=None, *, wait=False, timeout=None, pulses=False):
        """Moves to a position (display units, or pulses): move_to("X", 1.5) or move_to({...})."""
        self._move("move-to", axis, value, wait, timeout, pulses)

    def move_by(self, axis, value=None, *, wait=False, timeout=None, pulses=False):
        """Moves by a distance (display units, or pulses): move_by("X", 0.5) or move_by({...})."""
        self._move("move-by", axis, value, wait, timeout, pulses)

    def home(self, axis="all", wait=False, timeout=None, *, direction=None):
        """Home return of one axis or of all ("all")."""
        words = ["home", "all" if str(axis).lower() == "all" else _axis(axis)]
        if direction is not None:
            words += ["--direction", _word(direction, "direction")]
        timeout = _seconds(timeout)
        self._request(words + _wait_words(wait, timeout), timeout, wait)

    def position(self):
        """The three positions (x, y, z) in display units."""
        return tuple(self._request(["position"])["position"])

    def state(self):
        """"ready", "busy" or "interlock"."""
        return self._status()["state"]

    def is_moving(self):
        return bool(self._status()["moving"])

    def _status(self):
        try:
            return self._request(["status"])
        except Qx742Error:
            # A busy or interlocked controller still answers its state.
            reply = self.last_reply or {}
            if reply.get("command") == "status" and "state" in reply and "moving" in reply:
                return reply
            raise

    def wait(self, timeout=None):
        """Waits until the controller is ready (the axes have stopped)."""
        timeout = _seconds(timeout)
        self._request(["wait"] + _wait_words(False, timeout), timeout, True)

    def stop(self):
        """Stops all axes."""
        self._request(["stop"])

    def run(self, holder, wait=False, timeout=None):
        """Runs the program in holder 0-F; with wait, until its end."""
        timeout = _seconds(timeout)
        words = ["run", _word("%X" % holder if isinstance(holder, int) else holder, "holder")]
        self._request(words + _wait_words(wait, timeout), timeout, wait)

    def speed(self, axis, level):
        """Sets an axis's speed: a level, or (start, full, rate) / "S,F,R"."""
        if isinstance(level, (tuple, list)):
            level = ",".join(_number(v, True) for v in level)
        self._request(["speed", _axis(axis), _word(level, "speed")])

    def cancel(self):
        """Ends a running program."""
        self._request(["cancel"])
