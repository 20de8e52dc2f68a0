#!/usr/bin/python3
# The whole default solution of published structures by our solver and by the yardstick
# (solve_peer_cctbx.py, charge flipping with cctbx), run interleaved in one run so that both see the
# same load, each as a process of its own, its CPU time (user + system, all threads) taken from the
# system's account of that process and its peak memory from GNU time (/usr/bin/time).
#   solve_vs_peer.py RUN_SOLVER [structures ...] [--repeats N] [--threads T[,T...]] [--no-peer]
# RUN_SOLVER is build/<preset>/bin/run_solver; the structures (default sucrose alert) are folders of
# ORVEX_TESTDATA_DIR (default ../shared/testdata beside the repository) holding name.res and name.hkl.
# Prints a line per run and the medians: our CPU and wall time, peak memory, the peer's CPU time and
# the ratio of the two CPU times. With several thread counts (--threads 1,8) each repeat runs ours on
# each of them in turn, and the medians give the wall time of each against the first.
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
    return pathlib.Path(given) if given else HERE.parent.parent.parent / "shared" / "testdata"


def solver_folder(src, name, scratch):
    """A structure folder as the front end leaves it: shelxs.ins from the crystal data alone, TREF."""
    folder = pathlib.Path(scratch) / name
    folder.mkdir()
    cards = [line.rstrip("\r\n") for line in (src / (name + ".res")).read_text().splitlines()
             if line.startswith(CRYSTAL_CARDS)]
    (folder / "shelxs.ins").write_text("\n".join(cards + ["TREF", "HKLF 4", "END"]) + "\n")
    shutil.copyfile(src / (name + ".hkl"), folder / (name + ".hkl"))
    return folder


def measured(argv):
    """Runs argv; its CPU seconds (user + system), wall seconds and peak resident memory (KB).

    The peak comes from GNU time started in between: a process forked from this one keeps this
    interpreter's peak as its own, whatever it runs after the fork, and would report at least that."""
    start = time.monotonic()
    with tempfile.NamedTemporaryFile(mode="r", prefix="orvex-peak-") as peak:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode, err.strip()[-300:]))
        lines = peak.read().split()
    return usage.ru_utime + usage.ru_stime, wall, int(lines[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("run_solver")
    ap.add_argument("structures", nargs="*", default=["sucrose", "alert"])
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--threads", default="0", help="threads of our solver, a comma-separated list (0: one per core)")
    ap.add_argument("--no-peer", action="store_true")
    args = ap.parse_args()
    data = testdata_dir()
    counts = [int(t) for t in args.threads.split(",")]
    ours = {(n, t): [] for n in args.structures for t in counts}
    peer = {n: [] for n in args.structures}
    with tempfile.TemporaryDirectory(prefix="orvex-vs-peer-") as scratch:
        folders = {n: solver_folder(data / n, n, scratch) for n in args.structures}
        for r in range(args.repeats):
            for n in args.structures:
                line = "%-8s run %d " % (n, r + 1)
                for t in counts:
                    run = measured([args.run_solver, str(folders[n]), n, str(t)])
                    ours[(n, t)].append(run)
                    line += " ours(%d) cpu %.3f s wall %.3f s peak %.1f MB" % (t, run[0], run[1], run[2] / 1024)
                if not args.no_peer:
                    other = measured([sys.executable, str(PEER), str(data / n / (n + ".res")),
                                      str(data / n / (n + ".hkl"))])
                    peer[n].append(other)
                    line += "  peer cpu %.3f s  ratio %.1f" % (other[0], other[0] / ours[(n, counts[0])][-1][0])
                print(line, flush=True)
    print()
    for n in args.structures:
        first_wall = statistics.median(w for _, w, _ in ours[(n, counts[0])])
        for t in counts:
            runs = ours[(n, t)]
            cpu = statistics.median(c for c, _, _ in runs)
            wall = statistics.median(w for _, w, _ in runs)
            peak = max(m for _, _, m in runs) / 1024
            line = "%-8s threads %d: median ours cpu %.3f s wall %.3f s (%.2f of %d threads), peak memory %.1f MB" % (
                n, t, cpu, wall, wall / first_wall, counts[0], peak)
            if peer[n] and t == counts[0]:
                pcpu = statistics.median(c for c, _, _ in peer[n])
                ratios = sorted(p[0] / o[0] for p, o in zip(peer[n], runs))
                line += "; peer cpu %.3f s; peer/ours %.1f (runs %.1f-%.1f)" % (pcpu, pcpu / cpu, ratios[0],
                                                                            ratios[-1])
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
