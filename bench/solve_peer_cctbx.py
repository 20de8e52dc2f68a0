#!/usr/bin/python3
# The yardstick of the solver benchmarks: a solution by charge flipping with the cctbx library (Debian
# package python3-cctbx), the library's standard recipe as a few lines of a user's script would run it.
#   solve_peer_cctbx.py name.res name.hkl [seed] [--sites FILE]
# Reads the crystal data from the result file and the intensities (HKLF 4), merges them, flips charge
# on quasi-normalised amplitudes until the map is solved, and prints the number of peaks found, whether the
# flipping reached its phase transition, and the process's CPU time; --sites writes the peaks' fractional
# coordinates of each solution the flipping offers (one for each origin its correlation map suggests),
# highest first, one "x y z" a line after a line "# solution k". The seed fixes cctbx's random starting
# phases, so that every run does the same work.
#   solve_peer_cctbx.py --match published.res SITES [--tolerance A] [--keep F]
# The check of a solution, outside the time of either: the sites of SITES, the first F times as many as the
# published structure has ordered non-hydrogen atoms (default 1.5; 0 for all), matched to those atoms by cctbx's
# Euclidean model matching (every origin shift and hand that the space group allows), within the tolerance
# in angstrom (default 0.5), the best of the file's solutions. Prints "matched M of N published atoms,
# rms D A, solution k of K".
import argparse
import math
import pathlib
import re
import resource
import sys

# The cards of a result file that are not atoms, though they may look like one.
NOT_ATOMS = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT", "DISP", "REM", "FVAR", "PLAN", "L.S.", "CGLS",
             "FMAP", "HKLF", "END", "WGHT", "MOLE", "AFIX", "HFIX", "TEMP", "SIZE", "LIST", "BOND", "CONF", "ACTA",
             "OMIT", "EXTI", "SWAT", "LAUE", "MORE", "TREF", "PATT", "ESEL", "EXYZ", "EADP", "SAME", "SADI",
             "DFIX", "DELU", "SIMU", "ISOR", "PART", "RESI", "TWIN", "BASF", "SPEC", "FRAG", "FEND", "ANIS"}


def fixed_free(value):
    """A coordinate as a result file may hold it: 10 + x where x is fixed."""
    if value > 5:
        return value - 10
    if value < -5:
        return value + 10
    return value


def result_atoms(res, ordered_only=False):
    """The atoms and peaks of a result file in its order: (element, (x, y, z)), the element that of the
    atom's SFAC type (Q for a peak); with ordered_only, those of a disordered group (PART n) left out."""
    number = re.compile(r"^-?\d+(\.\d*)?$")
    elements, atoms, part = [], [], 0
    for line in pathlib.Path(res).read_text().splitlines():
        words = line.split()
        if words and words[0].upper() == "SFAC":
            elements += [w.capitalize() for w in words[1:] if w.isalpha()]
        if len(words) >= 2 and words[0].upper() == "PART" and re.match(r"^-?\d+$", words[1]):
            part = int(words[1])
        if ordered_only and part != 0:
            continue
        if len(words) < 5 or words[0].upper() in NOT_ATOMS or not words[1].isdigit():
            continue
        if all(number.match(w) for w in words[2:5]):
            sfac = int(words[1])
            element = "Q" if words[0].upper().startswith("Q") else (
                elements[sfac - 1] if 0 < sfac <= len(elements) else "?")
            atoms.append((element, tuple(fixed_free(float(w)) for w in words[2:5])))
    return atoms


class Iterations(int):
    """An iteration limit that stays a whole number when the library raises it by half (its third attempt
    at a phase transition multiplies the limit by 1.5, and the float it makes stops the loop with an error)."""

    def __mul__(self, factor):
        return Iterations(int(int(self) * factor))

    __rmul__ = __mul__


def solve(args):
    from cctbx import maptbx
    from cctbx.array_family import flex
    from iotbx.shelx import crystal_symmetry_from_ins, hklf
    from smtbx.ab_initio import charge_flipping
    flex.set_random_seed(args.seed)
    symmetry = crystal_symmetry_from_ins.extract_from(args.res)
    intensities = hklf.reader(file_name=args.hkl).as_miller_arrays(crystal_symmetry=symmetry)[0]
    intensities = intensities.set_observation_type_xray_intensity()
    f_obs = intensities.merge_equivalents().array().f_sq_as_f()
    solving = charge_flipping.solving_iterator(
        charge_flipping.weak_reflection_improved_iterator(delta=None),
        f_obs,
        normalisations_for=charge_flipping.amplitude_quasi_normalisations)
    solving.max_solving_iterations = Iterations(solving.max_solving_iterations)
    charge_flipping.loop(solving, verbose=False)
    # Every solution the flipping offers (its origin shifts in the space group, best correlation first), as a
    # user looks at each map: the peaks as the library's own check of a solution takes them, interpolated, one
    # of each cluster, highest first.
    parameters = maptbx.peak_search_parameters(interpolate=True, min_distance_sym_equiv=1.0, max_clusters=100)
    solutions = []
    for f_calc, _, _ in solving.f_calc_solutions:
        fft_map = f_calc.fft_map(symmetry_flags=maptbx.use_space_group_symmetry)
        solutions.append(list(fft_map.peak_search(parameters, verify_symmetry=False).all().sites()))
    if args.sites:
        with open(args.sites, "w") as out:
            for k, sites in enumerate(solutions):
                out.write("# solution %d\n" % (k + 1))
                for x in sites:
                    out.write("%.5f %.5f %.5f\n" % tuple(x))
    cpu = resource.getrusage(resource.RUSAGE_SELF)
    print("solutions %d peaks %d solved %d cpu_s %.3f" % (len(solutions), len(solutions[0]) if solutions else 0,
                                                          int(solving.had_phase_transition),
                                                          cpu.ru_utime + cpu.ru_stime))
    return 0


def match(published_res, sites_file, args):
    from cctbx import euclidean_model_matching as emma
    from iotbx.shelx import crystal_symmetry_from_ins
    settings = crystal_symmetry_from_ins.extract_from(published_res).special_position_settings()
    published = [(e, x) for e, x in result_atoms(published_res, ordered_only=True) if e not in ("H", "D", "Q")]
    # The solutions of the file, each its sites after a line "# solution k" (a file of sites alone is one).
    solutions = [[]]
    with open(sites_file) as f:
        for line in f:
            if line.startswith("#"):
                if solutions[-1]:
                    solutions.append([])
            elif line.strip():
                solutions[-1].append(tuple(float(v) for v in line.split()[:3]))
    reference = emma.model(settings, [emma.position("%s%d" % (e, i + 1), x) for i, (e, x) in enumerate(published)])
    best = (0, 0.0, 0)
    for k, sites in enumerate(solutions):
        if args.keep > 0:
            sites = sites[:int(math.ceil(args.keep * len(published)))]
        found = emma.model(settings, [emma.position("Q%d" % (i + 1), x) for i, x in enumerate(sites)])
        matches = emma.model_matches(reference, found, tolerance=args.tolerance,
                                     break_if_match_with_no_singles=False).refined_matches
        if matches and len(matches[0].pairs) > best[0]:
            best = (len(matches[0].pairs), matches[0].rms, k)
    print("matched %d of %d published atoms, rms %.3f A, solution %d of %d" % (
        best[0], len(published), best[1], best[2] + 1, len(solutions)))
    return 0

def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("res", nargs="?")
    ap.add_argument("hkl", nargs="?")
    ap.add_argument("seed", nargs="?", type=int, default=1)
    ap.add_argument("--sites", help="write the peaks' fractional coordinates here")
    ap.add_argument("--match", nargs=2, metavar=("PUBLISHED_RES", "SITES"),
                    help="check the sites of SITES against the published structure")
    ap.add_argument("--tolerance", type=float, default=0.5)
    ap.add_argument("--keep", type=float, default=1.5,
                    help="match the first F times as many sites as the published atoms (0: all)")
    args = ap.parse_args(argv[1:])
    if args.match:
        return match(*args.match, args)
    if not args.res or not args.hkl:
        ap.error("give name.res and name.hkl")
    return solve(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
