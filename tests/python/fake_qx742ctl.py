#!/usr/bin/env python3
"""Stands in for `qx742ctl ... --json session` in the module's tests.

FAKE_QX742CTL holds a JSON object:
  "log": a file that gets the arguments, every line read and "SIGINT" when one arrives;
  "start": the first answer's fields (default ok), with "exit": N to end after it;
  "on": {command word: action}, an action being {"reply": fields}, {"exit": N, "stderr": text},
        {"hang": true} or {"raw": text}.
Other commands get a plausible answer from a small model of three axes.
"""
import json
import os
import signal
import sys
import time

config = json.loads(os.environ.get("FAKE_QX742CTL", "{}"))
log = open(config["log"], "a", encoding="utf-8") if "log" in config else None


def note(text):
    if log:
        log.write(text + "\n")
        log.flush()


def on_signal(number, frame):
    note("SIGINT" if number == signal.SIGINT else "SIGTERM")
    sys.exit(128 + number)


signal.signal(signal.SIGINT, on_signal)
signal.signal(signal.SIGTERM, on_signal)
note("args " + " ".join(sys.argv[1:]))


def answer(fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def ok(command, **values):
    return dict(command=command, ok=True, reason="ok", message="", **values)


start = dict(ok("session"), **config.get("start", {}))
exit_code = start.pop("exit", None)
answer(start)
if exit_code is not None:
    sys.exit(exit_code)

position = {"1": 0.0, "2": 0.0, "3": 0.0}
axes = {"X": "1", "Y": "2", "Z": "3", "1": "1", "2": "2", "3": "3"}
for line in sys.stdin:
    words = line.split()
    note("line " + line.rstrip("\n"))
    if not words:
        continue
    command = words[0]
    if command == "quit":
        break
    action = config.get("on", {}).get(command)
    if action is None:
        values = {}
        if command in ("move-to", "move-by"):
            operands = [w for w in words[1:] if not w.startswith("--")]
            for axis, value in zip(operands[0::2], operands[1::2]):
                base = position[axes[axis.upper()]] if command == "move-by" else 0.0
                position[axes[axis.upper()]] = base + float(value)
        if command == "position":
            values = {"position": [position[a] for a in "123"], "pulses": [int(position[a] * 1000) for a in "123"]}
        if command == "status":
            values = {"state": "ready", "moving": False}
        answer(ok(command, **values))
    elif "reply" in action:
        answer(dict(ok(command), **action["reply"]))
    elif "raw" in action:
        sys.stdout.write(action["raw"] + "\n")
        sys.stdout.flush()
    elif "exit" in action:
        sys.stderr.write(action.get("stderr", ""))
        sys.stderr.flush()
        if action["exit"] < 0:
            os.kill(os.getpid(), -action["exit"])
        sys.exit(action["exit"])
    elif action.get("hang"):
        while True:
            time.sleep(1)
note("end")
