#!/usr/bin/env python3
"""Plants faults in the connection's phase code one at a time and runs the
dial and client test binaries against each, to see which test cases catch
it. Every file is put back after its fault, however the run ends.

    scripts/phase_mutations.py [build-dir] [fault-name ...]

Prints one line per fault: its name and the failing test cases (or
"SURVIVED"). Needs a configured Linux build (cmake --preset linux).
"""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DIAL = "src/dial/dialling.cpp"
CHANGE = "src/switching/line_change.cpp"
REPORTS = "src/backend/session_reports.cpp"

# (name, file, text, replacement): the text must occur exactly once.
FAULTS = [
    ("pause: attempt check removed", CHANGE,
     "if (!dial_.wait(change, [&] { delaywithmessages(loop, kLineChangeWaitMs); })) return;",
     "dial_.wait(change, [&] { delaywithmessages(loop, kLineChangeWaitMs); });"),
    ("restart of the automatic change: attempt check removed", CHANGE,
     "if (still) guarded(", "if ((void)still, true) guarded("),
    ("RAS event filter: handle check removed", DIAL,
     "if (handle == 0 || handle != conn_.VpnConnHandle) return;", "if (handle == 0) return;"),
    ("teardown leaves the 14-s check running", DIAL,
     "    dialupcheck_.disable();\n    timer2_.disable();\n    rast12_.disable();\n    autodialstatus_.disable();",
     "    timer2_.disable();\n    rast12_.disable();\n    autodialstatus_.disable();"),
    ("connect guard weakened: the user's connect taken in any phase but Connected", DIAL,
     "takes = phase_ == ConnectionPhase::Idle || phase_ == ConnectionPhase::ChangePending ||\n"
     "                phase_ == ConnectionPhase::RedialPending;",
     "takes = phase_ != ConnectionPhase::Connected;"),
    ("connect guard weakened: the twin's dial taken in any phase", DIAL,
     "takes = pending != 0 || phase_ == ConnectionPhase::Idle;", "takes = true;"),
    ("Enter gate removed", DIAL,
     "takes = phase_ == ConnectionPhase::Idle || phase_ == ConnectionPhase::ChangePending ||\n"
     "                phase_ == ConnectionPhase::RedialPending;",
     "takes = true;"),
    ("teardown's re-entry guard removed", DIAL,
     "    if (phase_ == ConnectionPhase::HangingUp) return;\n    auto& f = app_.main;\n",
     "    auto& f = app_.main;\n"),
    ("attempt number not raised by the teardown", DIAL,
     "    ++attempt_;\n\n    // What the user is told", "\n    // What the user is told"),
    ("box: attempt check removed (entry not written)", DIAL,
     "if (box(attempt, long_failure_message(), BoxKind::Plain)) fail_attempt();",
     "box(attempt, long_failure_message(), BoxKind::Plain);\n        fail_attempt();"),
    ("status reply: attempt check removed", REPORTS,
     "if (ops.attempt && ops.attempt() != attempt) return;", ""),
    ("change's cleaning: attempt check removed", CHANGE,
     "if (!dial_.wait(attempt, [&] { cleaned = ops.clean_cache(); })) return false;",
     "dial_.wait(attempt, [&] { cleaned = ops.clean_cache(); });"),
    ("redial: no retry after a refused start", DIAL,
     "how != Ending::Disconnect && how != Ending::ChangeHangUp && how != Ending::Exit;",
     "how != Ending::Disconnect && how != Ending::ChangeHangUp && how != Ending::Exit && how != Ending::StartFailed;"),
    ("redial: no retry after the sequence's own failure exits", DIAL,
     "how != Ending::Disconnect && how != Ending::ChangeHangUp && how != Ending::Exit;",
     "how != Ending::Disconnect && how != Ending::ChangeHangUp && how != Ending::Exit && how != Ending::Failed;"),
    ("drop watcher acts outside Connected", DIAL,
     "    if (phase_ != ConnectionPhase::Connected) {\n        autodialstatus_.disable();\n        return;\n    }\n",
     ""),
    ("pending redial: attempt check removed", DIAL,
     "pending != 0 ? phase_ != ConnectionPhase::RedialPending || attempt_ != pending",
     "pending != 0 ? false"),
    ("change's hang-up taken over a teardown", DIAL,
     "if (!current(seen) || phase_ == ConnectionPhase::HangingUp) return std::nullopt;",
     "if (!current(seen)) return std::nullopt;"),
    ("pass of pending messages: attempt check removed", DIAL,
     "    if (!wait(attempt, [&] {\n            if (app_.ports.windows) app_.ports.windows->pump_messages();\n        }))\n        return;",
     "    wait(attempt, [&] {\n            if (app_.ports.windows) app_.ports.windows->pump_messages();\n        });"),
]

TESTS = ["qz_test_dial", "qz_test_client"]


def run(build, fault):
    name, rel, text, replacement = fault
    path = ROOT / rel
    original = path.read_text()
    if original.count(text) != 1:
        return f"NOT PLANTED (the text occurs {original.count(text)} times)"
    try:
        path.write_text(original.replace(text, replacement))
        built = subprocess.run(["cmake", "--build", build, "--target", *TESTS, "--", "-j2"],
                               cwd=ROOT, capture_output=True, text=True)
        if built.returncode != 0:
            return "DID NOT BUILD: " + built.stdout[-400:]
        failed = []
        for t in TESTS:
            out = subprocess.run([str(pathlib.Path(build) / t), "--gtest_brief=1"], cwd=ROOT,
                                 capture_output=True, text=True, timeout=600).stdout
            for line in out.splitlines():
                if not line.startswith("[  FAILED  ] "):
                    continue
                case = line[13:].split(" (")[0].split(", where")[0].strip()
                if case and not case[0].isdigit():
                    failed.append(case)
        failed = sorted(set(failed))
        return ", ".join(failed) if failed else "SURVIVED"
    finally:
        path.write_text(original)


def main():
    args = sys.argv[1:]
    build = str(ROOT / "build/linux")
    if args and "/" in args[0]:
        build = args.pop(0)
    chosen = [f for f in FAULTS if not args or f[0] in args]
    for fault in chosen:
        print(f"{fault[0]} | {run(build, fault)}", flush=True)
    # Put the build back to the code as it is.
    subprocess.run(["cmake", "--build", build, "--target", *TESTS, "--", "-j2"], cwd=ROOT, capture_output=True)


if __name__ == "__main__":
    main()
