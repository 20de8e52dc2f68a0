#!/usr/bin/python3
# The whole default solution of published structures by our solver and by the yardstick
# (solve_peer_cctbx.py, cctbx's standard charge-flipping recipe), run interleaved in one run so that both
# see the same load, each as a process of its own, its CPU time (user + system, all threads) and peak
# memory taken from the system's account of that process by measure_run (built beside run_solver, in
# build/<preset>/bench; --measure names another). Without it, GNU time (/usr/bin/time) takes the peak, and the
# CPU time then counts the start of time itself as well, some milliseconds.
#   solve_vs_peer.py RUN_SOLVER [structures ...] [--repeats N] [--threads T[,T...]] [--no-peer]
#                    [--against OTHER_RUN_SOLVER] [--peer-python PYTHON] [--measure MEASURE_RUN]
#                    [--tolerance A] [--card TREF|PATT]
# RUN_SOLVER is build/<preset>/bin/run_solver; the structures (default sucrose alert) are folders of
# ORVEX_TESTDATA_DIR (default: the first shared/testdata found going up from this folder) holding
# name.res and name.hkl.
# Each round runs, in an order that turns by one from round to round, our default run (the threads it
# takes by itself, as a user's run does), ours on each count of --threads (default 1,8: the wall time of
# a run confined to one core and of one on the whole machine), the --against build's default run, and the
# peer. The ratio to the peer is that of the default run, the run users make. After each run, outside its
# time, its sites (our result file's atoms and peaks in their order, the peer's peaks highest first) are
# matched to the published structure by solve_peer_cctbx.py --match (cctbx's Euclidean model matching,
# every allowed origin and hand): a run that finds too few atoms counts as a failed solution, and is
# reported so. Our result files must be the same, byte for byte, at every thread count.
# Prints a line per run, the load average at the start of each round, and per structure and program the
# medians with the spread (lowest - highest) over the rounds; at least 5 rounds.
# The peer and the checks need a python with cctbx: --peer-python, else ORVEX_PEER_PYTHON, else the first of
# this interpreter and /usr/bin/python3 that imports cctbx (a pyenv or virtualenv python usually lacks it).
import argparse
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from solve_peer_cctbx import result_atoms

HERE = pathlib.Path(__file__).resolve().parent
PEER = HERE / "solve_peer_cctbx.py"
CRYSTAL_CARDS = ("TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT")
# The matched fraction of the published non-hydrogen atoms below which a run has not solved the structure.
SOLVED_FRACTION = 0.9


def testdata_dir():
    given = os.environ.get("ORVEX_TESTDATA_DIR")
    if given:
        return pathlib.Path(given)
    # The repository may be a worktree at any depth below the folder that holds shared/testdata.
    for folder in HERE.parents:
        if (folder / "shared" / "testdata").is_dir():
            return folder / "shared" / "testdata"
    sys.exit("solve_vs_peer.py: no shared/testdata above %s; set ORVEX_TESTDATA_DIR" % HERE)


def cctbx_python(given):
    """The python that runs the yardstick and the checks: one that can import cctbx, or None."""
    if given:
        return given
    if os.environ.get("ORVEX_PEER_PYTHON"):
        return os.environ["ORVEX_PEER_PYTHON"]
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import cctbx"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def solver_folder(src, name, scratch, card="TREF"):
    """A structure folder as the front end leaves it: shelxs.ins from the crystal data alone and the method
    card (TREF, or PATT for a heavy-atom crystal)."""
    folder = pathlib.Path(scratch) / name
    folder.mkdir(parents=True)
    cards = [line.rstrip("\r\n") for line in (src / (name + ".res")).read_text().splitlines()
             if line.startswith(CRYSTAL_CARDS)]
    (folder / "shelxs.ins").write_text("\n".join(cards + [card, "HKLF 4", "END"]) + "\n")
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


def matched(python, published_res, sites_file, tolerance):
    """The published non-hydrogen atoms a solution's sites find: (found, of)."""
    out = subprocess.run([python, str(PEER), "--match", str(published_res), str(sites_file), "--tolerance",
                          str(tolerance)], capture_output=True, text=True)
    found = re.search(r"matched (\d+) of (\d+)", out.stdout)
    if out.returncode != 0 or not found:
        raise RuntimeError("the check of %s failed: %s" % (sites_file, (out.stderr or out.stdout).strip()[-300:]))
    return int(found.group(1)), int(found.group(2))


def spread(values, form="%.3f"):
    """The median of the values and their range: 'median (lowest-highest)'."""
    values = list(values)
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values), max(values))


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("run_solver")
    ap.add_argument("structures", nargs="*", default=["sucrose", "alert"])
    ap.add_argument("--repeats", type=int, default=5, help="rounds, at least 5")
    ap.add_argument("--threads", default="1,8",
                    help="thread counts of our solver beside its default run, a comma-separated list ('' for none)")
    ap.add_argument("--no-peer", action="store_true")
    ap.add_argument("--against", help="a second run_solver, its default run in the same rounds (as 'other')")
    ap.add_argument("--peer-python", help="the python with cctbx that runs the yardstick and the checks")
    ap.add_argument("--measure", help="the measure_run program (default: build/<preset>/bench/measure_run)")
    ap.add_argument("--tolerance", type=float, default=0.5, help="of the checks' matching, in angstrom")
    ap.add_argument("--card", default="TREF", choices=("TREF", "PATT"),
                    help="the method card of our runs (PATT: the Patterson run with its expansion)")
    args = ap.parse_args()
    if args.repeats < 5:
        ap.error("--repeats: at least 5 rounds, so that a median says something")
    return args


def main():
    args = parse_args()
    measure = measure_program(args.measure, args.run_solver)
    if not measure:
        print("solve_vs_peer.py: no measure_run beside %s; GNU time takes the figures, and its own start counts in "
              "the CPU times" % args.run_solver, flush=True)
    data = testdata_dir()
    python = cctbx_python(args.peer_python)
    if not python:
        if not args.no_peer:
            sys.exit("solve_vs_peer.py: no python with cctbx (Debian package python3-cctbx); give one with "
                     "--peer-python or ORVEX_PEER_PYTHON, or run with --no-peer")
        print("solve_vs_peer.py: no python with cctbx: the solutions are not checked", flush=True)
    # (program, build, threads): the default run (0 threads) of each build first.
    configs = [("ours", args.run_solver, 0)] + [("ours", args.run_solver, int(t))
                                                 for t in args.threads.split(",") if t.strip()]
    if args.against:
        configs.append(("other", args.against, 0))
    if not args.no_peer:
        configs.append(("peer", None, 0))
    runs = {(c[0], n, c[2]): [] for c in configs for n in args.structures}
    loads = []
    with tempfile.TemporaryDirectory(prefix="orvex-vs-peer-") as scratch:
        results = {}  # (build, structure): the result file of the first run, which every other must equal
        for r in range(args.repeats):
            loads.append(os.getloadavg()[0])
            print("round %d, load average %.2f" % (r + 1, loads[-1]), flush=True)
            for n in args.structures:
                src = data / n
                line = "%-8s run %d " % (n, r + 1)
                # The order turns each round: the first run of a round, and one after a run on all the
                # cores, is often the slower.
                for who, binary, threads in configs[r % len(configs):] + configs[:r % len(configs)]:
                    where = pathlib.Path(scratch, "%s-%d-%d" % (who, threads, r))
                    sites = where / "sites.txt"
                    if who == "peer":
                        where.mkdir()
                        argv = [python, str(PEER), str(src / (n + ".res")), str(src / (n + ".hkl")), "--sites",
                                str(sites)]
                    else:
                        folder = solver_folder(src, n, where, args.card)
                        argv = [binary, str(folder), n, str(threads)]
                    cpu, wall, peak = measured(argv, measure)
                    if who != "peer":
                        result = (folder / (n + ".res")).read_bytes()
                        first = results.setdefault((binary, n), result)
                        if result != first:
                            raise RuntimeError("%s on %d threads wrote another result file than its first run"
                                               % (binary, threads))
                        ours = result_atoms(folder / (n + ".res"))
                        sites.write_text("".join("%.5f %.5f %.5f\n" % x for _, x in ours))
                    found = matched(python, src / (n + ".res"), sites, args.tolerance) if python else None
                    runs[(who, n, threads)].append((cpu, wall, peak, found))
                    line += " %s(%s) cpu %.3f wall %.3f" % (who, threads or "default", cpu, wall)
                    if found:
                        line += " found %d/%d" % found
                    shutil.rmtree(where)
                print(line, flush=True)
    return 1 if report(args, configs, runs, loads) else 0


def report(args, configs, runs, loads):
    print("\nload average (1 min) at the rounds' starts: %s on %d processors" % (spread(loads, "%.2f"),
                                                                                  os.cpu_count()))
    failed = False
    for n in args.structures:
        print(n)
        base = runs[("ours", n, 0)]
        one = runs.get(("ours", n, 1))
        for who, _, threads in configs:
            mine = runs[(who, n, threads)]
            line = "  %-5s %-7s cpu %s s  wall %s s  peak %.1f MB" % (
                who, "default" if threads == 0 else "%d thr" % threads, spread(c for c, _, _, _ in mine),
                spread(w for _, w, _, _ in mine), max(m for _, _, m, _ in mine) / 1024)
            if one and who == "ours":
                line += "  wall/1 thread %s" % spread((w / o[1] for (_, w, _, _), o in zip(mine, one)), "%.2f")
            checks = [f for _, _, _, f in mine if f]
            if checks:
                worst = min(checks, key=lambda f: f[0] / f[1])
                line += "  found %d-%d of %d" % (worst[0], max(f[0] for f in checks), worst[1])
                if worst[0] < SOLVED_FRACTION * worst[1]:
                    line += " NOT SOLVED in some run"
                    failed = True
            print(line)
        peer = runs.get(("peer", n, 0))
        if peer:
            # Each round's ratio of the peer's CPU time to that of our default run in the same round.
            print("  peer cpu / our default run's cpu: %s" % spread((p[0] / o[0] for p, o in zip(peer, base)), "%.2f"))
    return failed


if __name__ == "__main__":
    sys.exit(main())
