#!/usr/bin/python3
# The whole default solution of published structures by our solver and by the yardstick
# (solve_peer_cctbx.py, charge flipping with cctbx), run interleaved in one run so that both see the
# same load, each as a process of its own, its CPU time (user + system, all threads) and peak memory
# taken from the system's account of that process by measure_run (built beside run_solver, in
# build/<preset>/bench; --measure names another). Without it, GNU time (/usr/bin/time) takes the peak, and the
# CPU time then counts the start of time itself as well, some milliseconds.
#   solve_vs_peer.py RUN_SOLVER [structures ...] [--repeats N] [--threads T[,T...]] [--no-peer]
#                    [--against OTHER_RUN_SOLVER] [--peer-python PYTHON] [--measure MEASURE_RUN]
# RUN_SOLVER is build/<preset>/bin/run_solver; the structures (default sucrose alert) are folders of
# ORVEX_TESTDATA_DIR (default: the first shared/testdata found going up from this folder) holding
# name.res and name.hkl. Prints a line per run and the medians: our CPU and wall time, peak memory,
# the peer's CPU time and the ratio of the two CPU times. With several thread counts (--threads 1,8)
# each repeat runs ours on each of them in turn, and the medians give the wall time of each against
# the first. --against runs a second build of run_solver (say the main branch's) in the same rounds,
# before or after the first by turns, so that a change is measured under the same load as what it is
# compared to.
# The peer needs a python with cctbx: --peer-python, else ORVEX_PEER_PYTHON, else the first of this
# interpreter and /usr/bin/python3 that imports cctbx (a pyenv or virtualenv python usually lacks it).
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
PEER = HERE / "solve_peer_cctbx.py"
CRYSTAL_CARDS = ("TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT")


def testdata_dir():
    given = os.environ.get("ORVEX_TESTDATA_DIR")
    if given:
        return pathlib.Path(given)
    # The repository may be a worktree at any depth below the folder that holds shared/testdata.
    for folder in HERE.parents:
        if (folder / "shared" / "testdata").is_dir():
            return folder / "shared" / "testdata"
    sys.exit("solve_vs_peer.py: no shared/testdata above %s; set ORVEX_TESTDATA_DIR" % HERE)


def peer_python(given):
    """The python that runs the yardstick: one that can import cctbx."""
    if given:
        return given
    if os.environ.get("ORVEX_PEER_PYTHON"):
        return os.environ["ORVEX_PEER_PYTHON"]
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import cctbx"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL).returncode == 0:
            return python
    sys.exit("solve_vs_peer.py: no python with cctbx (Debian package python3-cctbx); give one with --peer-python "
             "or ORVEX_PEER_PYTHON, or run with --no-peer")


def solver_folder(src, name, scratch):
    """A structure folder as the front end leaves it: shelxs.ins from the crystal data alone, TREF."""
    folder = pathlib.Path(scratch) / name
    folder.mkdir()
    cards = [line.rstrip("\r\n") for line in (src / (name + ".res")).read_text().splitlines()
             if line.startswith(CRYSTAL_CARDS)]
    (folder / "shelxs.ins").write_text("\n".join(cards + ["TREF", "HKLF 4", "END"]) + "\n")
    shutil.copyfile(src / (name + ".hkl"), folder / (name + ".hkl"))
    return folder


def measure_program(given, run_solver):
    """measure_run: the one given, else the one built beside run_solver; None when there is none."""
    if given:
        return given
    built = pathlib.Path(run_solver).resolve().parent.parent / "bench" / "measure_run"
    return str(built) if built.is_file() else None


def measured(argv, measure):
    """Runs argv; its CPU seconds (user + system), wall seconds and peak resident memory (KB).

    Both come from a small program started in between (measure_run, else GNU time): a process forked
    from this one keeps this interpreter's peak as its own, whatever it runs after the fork, and would
    report at least that."""
    start = time.monotonic()
    with tempfile.NamedTemporaryFile(mode="r", prefix="orvex-peak-") as report:
        wrapper = [measure, report.name] if measure else ["/usr/bin/time", "-f", "%M", "-o", report.name]
        proc = subprocess.Popen(wrapper + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, err.strip()[-300:]))
        words = report.read().split()
    if measure:
        return int(words[0]) / 1e6, wall, int(words[1])
    return usage.ru_utime + usage.ru_stime, wall, int(words[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("run_solver")
    ap.add_argument("structures", nargs="*", default=["sucrose", "alert"])
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--threads", default="0", help="threads of our solver, a comma-separated list (0: one per core)")
    ap.add_argument("--no-peer", action="store_true")
    ap.add_argument("--against", help="a second run_solver, run in the same rounds (its figures as 'other')")
    ap.add_argument("--peer-python", help="the python with cctbx that runs the yardstick")
    ap.add_argument("--measure", help="the measure_run program (default: build/<preset>/bench/measure_run)")
    args = ap.parse_args()
    measure = measure_program(args.measure, args.run_solver)
    if not measure:
        print("solve_vs_peer.py: no measure_run beside %s; GNU time takes the figures, and its own start counts in "
              "the CPU times" % args.run_solver, flush=True)
    data = testdata_dir()
    python = None if args.no_peer else peer_python(args.peer_python)
    counts = [int(t) for t in args.threads.split(",")]
    solvers = [("ours", args.run_solver)] + ([("other", args.against)] if args.against else [])
    runs = {(s, n, t): [] for s, _ in solvers for n in args.structures for t in counts}
    peer = {n: [] for n in args.structures}
    with tempfile.TemporaryDirectory(prefix="orvex-vs-peer-") as scratch:
        folders = {}
        for s, _ in solvers:
            for n in args.structures:
                pathlib.Path(scratch, s).mkdir(exist_ok=True)
                folders[(s, n)] = solver_folder(data / n, n, pathlib.Path(scratch, s))
        for r in range(args.repeats):
            for n in args.structures:
                line = "%-8s run %d " % (n, r + 1)
                # Each thread count in turn, the two builds by turns first: a run that follows one on all
                # the cores, or starts a round, is often the slower.
                for t in counts:
                    for s, binary in solvers if r % 2 == 0 else solvers[::-1]:
                        run = measured([binary, str(folders[(s, n)]), n, str(t)], measure)
                        runs[(s, n, t)].append(run)
                        line += " %s(%d) cpu %.3f s wall %.3f s peak %.1f MB" % (s, t, run[0], run[1], run[2] / 1024)
                if python:
                    other = measured([python, str(PEER), str(data / n / (n + ".res")), str(data / n / (n + ".hkl"))],
                                     measure)
                    peer[n].append(other)
                    line += "  peer cpu %.3f s" % other[0]
                    for s, _ in solvers:
                        line += "  peer/%s %.1f" % (s, other[0] / runs[(s, n, counts[0])][-1][0])
                print(line, flush=True)
    print()
    for n in args.structures:
        for s, _ in solvers:
            first_wall = statistics.median(w for _, w, _ in runs[(s, n, counts[0])])
            for t in counts:
                mine = runs[(s, n, t)]
                cpu = statistics.median(c for c, _, _ in mine)
                wall = statistics.median(w for _, w, _ in mine)
                peak = max(m for _, _, m in mine) / 1024
                line = "%-8s %-5s threads %d: median cpu %.3f s wall %.3f s (%.2f of %d threads), peak memory %.1f MB" % (
                    n, s, t, cpu, wall, wall / first_wall, counts[0], peak)
                if peer[n] and t == counts[0]:
                    pcpu = statistics.median(c for c, _, _ in peer[n])
                    ratios = sorted(p[0] / o[0] for p, o in zip(peer[n], mine))
                    line += "; peer cpu %.3f s; peer/%s %.1f (runs %.1f-%.1f)" % (pcpu, s, pcpu / cpu, ratios[0],
                                                                                ratios[-1])
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
