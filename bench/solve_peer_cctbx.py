#!/usr/bin/python3
# The yardstick of the solver benchmarks: a solution by charge flipping with the cctbx library (Debian
# package python3-cctbx), as a few lines of a user's script would run it.
#   solve_peer_cctbx.py name.res name.hkl [seed]
# Reads the crystal data from the result file and the intensities (HKLF 4), merges them, flips charge
# on quasi-normalised amplitudes until the map is solved, and prints the number of peaks found and the
# process's CPU time. The seed fixes cctbx's random starting phases, so that every run does the same work.
import resource
import sys

from cctbx.array_family import flex
from iotbx.shelx import crystal_symmetry_from_ins, hklf
from smtbx.ab_initio import charge_flipping


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: solve_peer_cctbx.py name.res name.hkl [seed]\n")
        return 2
    flex.set_random_seed(int(argv[3]) if len(argv) > 3 else 1)
    symmetry = crystal_symmetry_from_ins.extract_from(argv[1])
    intensities = hklf.reader(file_name=argv[2]).as_miller_arrays(crystal_symmetry=symmetry)[0]
    intensities = intensities.set_observation_type_xray_intensity()
    f_obs = intensities.merge_equivalents().array().f_sq_as_f()
    solving = charge_flipping.solving_iterator(
        charge_flipping.weak_reflection_improved_iterator(delta=None),
        f_obs,
        normalisations_for=charge_flipping.amplitude_quasi_normalisations)
    charge_flipping.loop(solving, verbose=False)
    sites = 0
    if solving.f_calc_solutions:
        f_calc = solving.f_calc_solutions[0][0]
        sites = len(f_calc.fft_map(symmetry_flags=charge_flipping.maptbx.use_space_group_symmetry).peak_search(
            charge_flipping.maptbx.peak_search_parameters(max_clusters=100)).sites())
    cpu = resource.getrusage(resource.RUSAGE_SELF)
    print("peaks %d solved %d cpu_s %.3f" % (sites, int(solving.had_phase_transition),
                                             cpu.ru_utime + cpu.ru_stime))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
