#!/usr/bin/env python3
"""Runs Morvit and its peers on the benchmark workloads and prints the ratios.

Called by bench/run, which builds the programs first. The peers are the
floors of bench/ (floor.cc: records from a binary list, nothing printed, no
syncs; text_floor.cc: the patch data file scanned and a progress line
printed per record and pass; durable_floor.cc: floor.cc with a journal and
the syncs that make it protect the target, measured with --syncs only),
and xdelta3 and bspatch for context. For every workload the tools take
turns within each round (the order rotates from round to round), each in
stream mode (standard output to a file) and in screen mode (standard input,
output and error on a pseudo-terminal of 80 x 25 whose output this script
reads as fast as it comes). Every run starts from a fresh copy of the
original target, made before the clock starts, and every result is checked
against the expected file. The timed runs start each command itself: the
clock runs from just before the process is started to just after it has
been waited for, so that the small cost of starting a process weighs on
every tool alike. A last round, not timed, runs each under /usr/bin/time
-f %M for its peak memory (the resident set high-water mark, in KiB); a
timing program around every timed run would add its own start-up to every
figure.

Morvit runs with MORVIT_NO_SYNC set, so that it makes no more syncs than its
peers (none); --syncs measures it with the syncs of its undo file and of the
target, adds the durable floor, and then every fresh copy of the target is
written out to the disk before the clock starts, as a target that is patched
has long been.

The times in the tables are medians over the rounds. Every ratio, in the
tables and in the goals, is paired: the median over the rounds of the two
runs' ratio within each round, so that a load on the machine that comes and
goes between rounds weighs on both sides of each ratio alike.

The goals at the end say met or NOT met with the figures; each holds for
runs with or without --syncs, and those of the other kind are listed as not
measured.
"""

import argparse
import hashlib
import os
import pty
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIME = "/usr/bin/time"
ROWS, COLUMNS = 25, 80

# The goals: (workload, mode, what, limit, syncs). `what` is a ratio of
# Morvit to a peer ("morvit/floor"), Morvit's "screen/stream", or
# "peak/floor", Morvit's peak memory over the floor's in the same mode.
# `syncs` says whether the goal is measured with --syncs (True), without
# (False) or in either run (None). The text floor has no screen of its own
# (it streams its lines to the terminal as well), so it is a goal in stream
# mode only.
GOALS = [
    ("stress", "stream", "morvit/floor", 1.25, False),
    ("stress", "screen", "morvit/floor", 1.25, False),
    ("stress", "stream", "morvit/text floor", 1.2, False),
    ("typical", "stream", "morvit/floor", 1.2, False),
    ("typical", "screen", "morvit/floor", 1.2, False),
    ("typical", "stream", "morvit/durable floor", 1.15, True),
    ("typical", "screen", "morvit/durable floor", 1.15, True),
    ("typical", "screen", "screen/stream", 1.1, None),
    ("stress", "screen", "screen/stream", 1.1, None),
    ("stress", "stream", "peak/floor", 1.25, None),
    ("stress", "screen", "peak/floor", 1.25, None),
]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def fresh(stamp_path, stamp):
    try:
        with open(stamp_path) as f:
            return f.read() == stamp
    except OSError:
        return False


def prepare_workload(name, seed, work):
    """Generates the workload and the peers' deltas unless they are there."""
    directory = os.path.join(work, name)
    with open(os.path.join(HERE, "generate_workload.py"), "rb") as f:
        stamp = f"{seed}:{hashlib.sha256(f.read()).hexdigest()}"
    stamp_path = os.path.join(directory, "stamp")
    if not fresh(stamp_path, stamp):
        shutil.rmtree(directory, ignore_errors=True)
        subprocess.run(
            [sys.executable, os.path.join(HERE, "generate_workload.py"), name, directory,
             "--seed", str(seed)], check=True)
        original = os.path.join(directory, "original.bin")
        expected = os.path.join(directory, "expected.bin")
        print(f"{name}: making the xdelta3 and bsdiff deltas", flush=True)
        subprocess.run(["xdelta3", "-e", "-f", "-s", original, expected,
                        os.path.join(directory, "delta.vcdiff")], check=True)
        subprocess.run(["bsdiff", original, expected, os.path.join(directory, "patch.bsdiff")],
                       check=True)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    return directory


class Tool:
    def __init__(self, name, argv, result):
        self.name = name
        self.argv = argv
        self.result = result  # file name in the run directory


def tools_for(build, directory, syncs):
    def there(name):
        return os.path.join(directory, name)

    def floor(program, *arguments):
        return [os.path.join(build, "bench", program), "target.bin", *arguments]

    durable = [Tool("durable floor", floor("durable_floor", there("records.bin")), "target.bin")]
    return [
        Tool("morvit", [os.path.join(build, "morvit"), "target.bin", "patch.dat", "0"],
             "target.bin"),
        Tool("floor", floor("floor", there("records.bin")), "target.bin"),
        Tool("text floor", floor("text_floor", "patch.dat"), "target.bin"),
        *(durable if syncs else []),
        Tool("xdelta3", ["xdelta3", "-d", "-f", "-s", "target.bin", there("delta.vcdiff"),
                         "out.bin"], "out.bin"),
        Tool("bspatch", ["bspatch", "target.bin", "out.bin", there("patch.bsdiff")], "out.bin"),
    ]


def timed(argv, memory_file):
    """The command itself when it is timed; under /usr/bin/time for its peak
    memory, in a run of its own: a timing program started around every
    timed run would add its own start-up to every figure."""
    return argv if memory_file is None else [TIME, "-f", "%M", "-o", memory_file, *argv]


def run_stream(argv, run_dir, memory_file, log_name):
    with open(os.path.join(run_dir, log_name + ".out"), "wb") as out, \
            open(os.path.join(run_dir, log_name + ".err"), "wb") as err:
        start = time.perf_counter()
        process = subprocess.Popen(timed(argv, memory_file), cwd=run_dir,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        status = process.wait()
        elapsed = time.perf_counter() - start
    return elapsed, status, os.path.getsize(os.path.join(run_dir, log_name + ".out"))


def run_screen(argv, run_dir, memory_file, log_name):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    env = dict(os.environ, TERM="xterm-256color")
    start = time.perf_counter()
    process = subprocess.Popen(timed(argv, memory_file), cwd=run_dir, stdin=slave, stdout=slave,
                               stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    received = 0
    # The first 64 KiB of what the terminal received, for a look afterwards.
    with open(os.path.join(run_dir, log_name + ".screen"), "wb") as log:
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # EIO: every copy of the terminal's other side is closed
                break
            if not chunk:
                break
            received += len(chunk)
            if received <= 1 << 16:
                log.write(chunk)
    status = process.wait()
    elapsed = time.perf_counter() - start
    os.close(master)
    return elapsed, status, received


def copy_target(original, target, settled):
    shutil.copyfile(original, target)
    if settled:
        with open(target, "rb+") as f:
            os.fsync(f.fileno())


def measure_workload(name, directory, tools, rounds, expected_hash, run_root, settled):
    run_dir = os.path.abspath(os.path.join(run_root, name))
    os.makedirs(run_dir, exist_ok=True)
    shutil.copyfile(os.path.join(directory, "patch.dat"), os.path.join(run_dir, "patch.dat"))
    original = os.path.join(directory, "original.bin")
    memory_file = os.path.join(run_dir, "memory.txt")
    samples = {(tool.name, mode): [] for tool in tools for mode in ("stream", "screen")}
    peaks = {}
    # The timed rounds, then one more for peak memory alone.
    for round_number in range(rounds + 1):
        memory_round = round_number == rounds
        shift = round_number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            modes = ("stream", "screen") if round_number % 2 == 0 else ("screen", "stream")
            for mode in modes:
                for stale in ("target.bin", "out.bin", "target.bin.journal"):
                    if os.path.exists(os.path.join(run_dir, stale)):
                        os.remove(os.path.join(run_dir, stale))
                copy_target(original, os.path.join(run_dir, "target.bin"), settled)
                runner = run_stream if mode == "stream" else run_screen
                log_name = tool.name.replace(" ", "_")
                elapsed, status, output_bytes = runner(tool.argv, run_dir,
                                                       memory_file if memory_round else None,
                                                       log_name)
                if status != 0:
                    sys.exit(f"{name}: {tool.name} ({mode}) ended with status {status}; "
                             f"see {run_dir}")
                if sha256(os.path.join(run_dir, tool.result)) != expected_hash:
                    sys.exit(f"{name}: {tool.name} ({mode}) made a result other than "
                             f"expected.bin; see {run_dir}")
                if tool.name == "morvit" and mode == "stream":
                    with open(os.path.join(run_dir, "morvit.out"), "rb") as f:
                        f.seek(max(0, output_bytes - 200))
                        if b"Done" not in f.read():
                            sys.exit(f"{name}: morvit did not end with Done; see {run_dir}")
                if memory_round:
                    with open(memory_file) as f:
                        peaks[(tool.name, mode)] = int(f.read().split()[-1])
                else:
                    samples[(tool.name, mode)].append((elapsed, output_bytes))
        what = "peak memory" if memory_round else f"round {round_number + 1}/{rounds}"
        print(f"  {name}: {what}", file=sys.stderr, flush=True)
    return {key: [(elapsed, peaks[key], output_bytes) for elapsed, output_bytes in runs]
            for key, runs in samples.items()}


def medians(samples):
    return {key: (statistics.median(s[0] for s in runs), statistics.median(s[1] for s in runs),
                  statistics.median(s[2] for s in runs)) for key, runs in samples.items()}


def paired_ratio(samples, key, peer_key):
    """The median over the rounds of the time of `key` over that of
    `peer_key` in the same round."""
    return statistics.median(run[0] / peer_run[0]
                             for run, peer_run in zip(samples[key], samples[peer_key]))


def report(results, rounds, syncs):
    peers = [name for name in ("floor", "text floor", "durable floor", "xdelta3", "bspatch")
             if any((name, "stream") in m for m, _ in results.values())]
    short = {"floor": "floor", "text floor": "text", "durable floor": "durable",
             "xdelta3": "xdelta3", "bspatch": "bspatch"}
    lines = []
    lines.append(f"Medians of {rounds} runs each; times in milliseconds; ratio = the median over"
                 f" the rounds of Morvit / peer within a round; Morvit"
                 f" {'with' if syncs else 'without'} its syncs.")
    lines.append("")
    lines.append("| workload | mode | Morvit | " + " | ".join(peers) + " | " +
                 " | ".join(f"M/{short[p]}" for p in peers) + " | Morvit screen/stream |")
    lines.append("|---|---|" + "---:|" * (1 + 2 * len(peers) + 1))
    for name, (m, s) in results.items():
        for mode in ("stream", "screen"):
            morvit = m[("morvit", mode)][0] * 1000
            times = [m[(peer, mode)][0] * 1000 for peer in peers]
            ratios = [paired_ratio(s, ("morvit", mode), (peer, mode)) for peer in peers]
            screen_stream = ""
            if mode == "screen":
                screen_stream = f"{paired_ratio(s, ('morvit', 'screen'), ('morvit', 'stream')):.2f}"
            lines.append(
                f"| {name} | {mode} | {morvit:.2f} | " + " | ".join(f"{t:.2f}" for t in times) +
                " | " + " | ".join(f"{r:.3f}" for r in ratios) + f" | {screen_stream} |")
    lines.append("")
    lines.append("Peak memory (MiB, /usr/bin/time %M) and bytes Morvit sent to standard output:")
    lines.append("")
    lines.append("| workload | mode | Morvit | " + " | ".join(peers) +
                 " | Morvit output bytes |")
    lines.append("|---|---|" + "---:|" * (1 + len(peers) + 1))
    for name, (m, _) in results.items():
        for mode in ("stream", "screen"):
            peaks = [m[(tool, mode)][1] / 1024 for tool in ("morvit", *peers)]
            lines.append(f"| {name} | {mode} | " + " | ".join(f"{p:.1f}" for p in peaks) +
                         f" | {int(m[('morvit', mode)][2])} |")
    lines.append("")
    lines.append("Goals:")
    lines.append("")
    for name, mode, what, limit, goal_syncs in GOALS:
        if name not in results:
            continue
        label = f"{name} {mode} {what}"
        if goal_syncs is not None and goal_syncs != syncs:
            lines.append(f"- {label} (at most {limit:.3g}): not measured, needs a run "
                         f"{'with' if goal_syncs else 'without'} --syncs")
            continue
        m, s = results[name]
        if what == "peak/floor":
            morvit, peer = m[("morvit", mode)][1] / 1024, m[("floor", mode)][1] / 1024
            figures = f"{morvit:.1f} MiB against {peer:.1f} MiB"
            value = morvit / peer
        elif what == "screen/stream":
            morvit, peer = m[("morvit", "screen")][0] * 1000, m[("morvit", "stream")][0] * 1000
            figures = f"medians {morvit:.2f} ms against {peer:.2f} ms"
            value = paired_ratio(s, ("morvit", "screen"), ("morvit", "stream"))
        else:
            peer_name = what.split("/")[1]
            morvit, peer = m[("morvit", mode)][0] * 1000, m[(peer_name, mode)][0] * 1000
            figures = f"medians {morvit:.2f} ms against {peer:.2f} ms"
            value = paired_ratio(s, ("morvit", mode), (peer_name, mode))
        verdict = "met" if value <= limit else "NOT met"
        lines.append(f"- {label}: {value:.3f} (at most {limit:.3g}; {figures}): {verdict}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build tree holding morvit")
    parser.add_argument("--work", required=True, help="where workloads and runs are kept")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--seed", type=int, default=1994)
    parser.add_argument("--workloads", default="tiny,typical,stress")
    parser.add_argument("--syncs", action="store_true",
                        help="Morvit with the syncs of its undo file and target")
    args = parser.parse_args()
    if args.syncs:
        os.environ.pop("MORVIT_NO_SYNC", None)
    else:
        os.environ["MORVIT_NO_SYNC"] = "1"

    results = {}
    for name in args.workloads.split(","):
        directory = prepare_workload(name, args.seed, args.work)
        expected_hash = sha256(os.path.join(directory, "expected.bin"))
        tools = tools_for(os.path.abspath(args.build), os.path.abspath(directory), args.syncs)
        samples = measure_workload(name, directory, tools, args.rounds, expected_hash,
                                   os.path.join(args.work, "runs"), args.syncs)
        results[name] = (medians(samples), samples)
    print(report(results, args.rounds, args.syncs))


if __name__ == "__main__":
    main()
