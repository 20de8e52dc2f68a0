#!/usr/bin/python3
"""Generator of data/XSECT_N.DAT and orvex/model/src/fprime_tables.cpp, the data of the
Cromer-Liberman anomalous-dispersion calculation (orvex/model/src/fprime.cpp).

Run from anywhere (a few seconds; not part of the build, and CI never runs it; both generated
files are committed):

    tools/fprime_data/make_xsect_data.py            # writes the two files in the repository
    tools/fprime_data/make_xsect_data.py OUTDIR     # writes both into OUTDIR instead

Needs g++, the Debian package gemmi-dev (already a build dependency) and python3-xraydb (only
here; run with the system interpreter /usr/bin/python3, which sees the Debian packages). The
script compiles gemmi_orbitals.cpp (beside it) in a temporary folder and runs it.

Sources:
  orbital cross-sections   The relativistic orbital photo-absorption cross-sections of
                           D. T. Cromer & D. Liberman, J. Chem. Phys. 53, 1891 (1970) and
                           Acta Cryst. A37, 267 (1981), as the Cowan-Brennan tables
                           (Rev. Sci. Instrum. 63, 850 (1992)) carry them in xraylarch, taken
                           from gemmi's single-header port gemmi/fprime.hpp (Debian gemmi-dev,
                           MPL 2.0): for each element Z 3-92 and each orbital its binding energy,
                           the cross-sections at 80, 26.7, 8.9, 3 and 1 keV, the cross-sections
                           at the energies of the five Gauss-Legendre points of the dispersion
                           integral and, for orbitals whose integrand has an edge term, the
                           cross-section at the absorption edge.
  relativistic term        The Cromer-Liberman relativistic correction to f' (their (5/3)
                           E_tot/mc^2), Z 3-92: 5/3 of the "3/5 CL" column of Chantler's
                           tables (NIST FFAST, J. Phys. Chem. Ref. Data 24, 71 (1995); 29, 597
                           (2000)) as xraydb carries it, rounded to the three decimals of the
                           original table (the ratio gives whole thousandths throughout:
                           0.001 at Li, 1.000 at Gd). Z 1-2: 0.
  FKP                      The energy-independent correction of L. Kissel & R. H. Pratt,
                           Acta Cryst. A46, 170 (1990): gemmi carries it only as the difference
                           (Kissel-Pratt term - relativistic term); adding the relativistic term
                           above back gives the term itself (0.001 at Li, 0.106 at Kr, 0.512 at
                           Ho). f' takes FKP - relativistic term, so f' is exactly gemmi's.
  orbital names            Not used by the calculation. The orbitals of an element come in the
                           order 1s1/2, 2s1/2, 2p1/2, 2p3/2, 3s1/2 ... 6p3/2, some omitted; each
                           is named by aligning its binding energy with xraydb's edge energies
                           (K, L1, L2 ...; Elam, Ravel & Sieber 2002) in that order.

Z 93-98, for which the method was also tabulated, are not in gemmi's port, so the file stops at
uranium.

XSECT_N.DAT layout (records of 120 characters, no comment lines: a reader counts records):
each orbital is a block of three records, the blocks of one element consecutive and in orbital
order, the elements in atomic-number order.
  record 1  (A2,I3,I3,A6,I1,7E15.8)  symbol in upper case, Z, orbital number (1-24 in the list
            above), orbital name, function type (0: edge term, 1: the 1s orbital of Z >= 79,
            2: the others), binding energy (keV), energy/cross-section pairs 1-3
  records 2 and 3  (8E15.8)          pairs 4-7 and 8-11
Pairs (keV, barns): 1-5 at 80, 26.7, 8.9, 3 and 1 keV; 6-10 at the quadrature points; 11 at the
edge (function type 0) or 0, 0 (function types 1 and 2, and the one type-0 orbital for which the
source gives no edge point, cerium's 3d3/2; the reader leaves such a pair out).

The generator also prints a cross-check against xraydb: binding energies against its edge
energies, and gemmi's f', f'' against Chantler's at a few energies.
"""

import math
import os
import pathlib
import subprocess
import sys
import tempfile

import xraydb

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FIXED_ENERGIES = (80.0, 26.7, 8.9, 3.0, 1.0)
SUBSHELLS = ("1s1/2", "2s1/2", "2p1/2", "2p3/2", "3s1/2", "3p1/2", "3p3/2", "3d3/2", "3d5/2",
             "4s1/2", "4p1/2", "4p3/2", "4d3/2", "4d5/2", "4f5/2", "4f7/2", "5s1/2", "5p1/2",
             "5p3/2", "5d3/2", "5d5/2", "6s1/2", "6p1/2", "6p3/2")
EDGES = ("K", "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5", "N1", "N2", "N3", "N4", "N5", "N6",
         "N7", "O1", "O2", "O3", "O4", "O5", "P1", "P2", "P3")
CHECK_ENERGIES_EV = (5414.7, 8047.8, 12000.0, 17479.3, 22162.9, 30000.0)


def gemmi_data():
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "gemmi_orbitals")
        subprocess.run(["g++", "-std=c++20", "-O1", "-o", exe, str(HERE / "gemmi_orbitals.cpp")],
                       check=True)
        out = subprocess.run([exe, *[str(e) for e in CHECK_ENERGIES_EV]], check=True,
                             capture_output=True, text=True).stdout
    orbitals, correction, checks = {}, {}, []
    for line in out.splitlines():
        f = line.split()
        if f[0] == "orbital":
            z, nparm = int(f[1]), int(f[3])
            v = [float(x) for x in f[4:]]
            orbitals.setdefault(z, []).append(
                {"nparm": nparm, "binding": v[0], "energies": v[1:7], "sigma": v[7:18]})
        elif f[0] == "correction":
            correction[int(f[1])] = float(f[2])
        elif f[0] == "check":
            checks.append((int(f[1]), float(f[2]), float(f[3]), float(f[4])))
    if sorted(orbitals) != list(range(3, 93)) or sorted(correction) != list(range(1, 93)):
        sys.exit("gemmi_orbitals did not give Z 3-92")
    return orbitals, correction, checks


def function_type(z, index, orbital):
    if orbital["nparm"] == 11:
        return 0
    if z >= 79 and index == 0:
        return 1
    return 2


def subshell_numbers(z, orbitals):
    """1-based positions in SUBSHELLS, increasing, by least total |ln(E/E_edge)|."""
    edges = xraydb.xray_edges(xraydb.atomic_symbol(z))
    n, m = len(orbitals), len(SUBSHELLS)
    inf = float("inf")

    # Capped, so that an outer level that xraydb places at a fraction of an eV (cerium's 4f at
    # 0.1 eV) does not push the orbitals after it onto the wrong names.
    def cost(i, j):
        e = edges.get(EDGES[j])
        if e is None or e.energy <= 0:
            return 2.5
        return min(abs(math.log(1000.0 * orbitals[i]["binding"] / e.energy)), 2.5)

    # best[i][j]: least cost of orbitals 0..i with orbital i at subshell j.
    best = [[inf] * m for _ in range(n)]
    back = [[-1] * m for _ in range(n)]
    for j in range(m):
        best[0][j] = cost(0, j)
    for i in range(1, n):
        for j in range(i, m):
            k = min(range(i - 1, j), key=lambda k: best[i - 1][k])
            best[i][j] = best[i - 1][k] + cost(i, j)
            back[i][j] = k
    j = min(range(m), key=lambda j: best[n - 1][j])
    path = [j]
    for i in range(n - 1, 0, -1):
        j = back[i][j]
        path.append(j)
    return [j + 1 for j in reversed(path)]


def e15_8(v):
    """v as Fortran writes it with E15.8: 0.dddddddd, a two-digit exponent."""
    if v == 0:
        return f"{'0.00000000E+00':>15s}"
    s = f"{abs(v):.7e}"
    digits, exponent = s[0] + s[2:9], int(s.split("e")[1]) + 1
    if not -99 <= exponent <= 99:
        sys.exit(f"{v} does not fit E15.8")
    return f"{('-' if v < 0 else '') + '0.' + digits + f'E{exponent:+03d}':>15s}"


def xsect_records(orbitals):
    records, worst = [], (0.0, None)
    for z in range(3, 93):
        symbol = xraydb.atomic_symbol(z)
        numbers = subshell_numbers(z, orbitals[z])
        for index, (orbital, number) in enumerate(zip(orbitals[z], numbers)):
            kind = function_type(z, index, orbital)
            energies = list(FIXED_ENERGIES) + orbital["energies"][:5]
            energies.append(orbital["energies"][5] if kind == 0 else 0.0)
            sigma = orbital["sigma"][:10] + [orbital["sigma"][10] if kind == 0 else 0.0]
            # The reader sorts the points by energy: equal energies would make the Aitken
            # interpolation refuse the table.
            used = energies[:10] + ([energies[10]] if energies[10] > 0 else [])
            if len(set(used)) != len(used):
                sys.exit(f"Z {z} orbital {index + 1}: two points at the same energy")
            edge = xraydb.xray_edges(symbol).get(EDGES[number - 1])
            if edge is not None and edge.energy > 1000.0:
                d = abs(math.log(1000.0 * orbital["binding"] / edge.energy))
                if d > worst[0]:
                    worst = (d, f"{symbol} {EDGES[number - 1]}")
            pairs = [v for p in zip(energies, sigma) for v in p]
            head = (f"{symbol.upper():<2s}{z:3d}{number:3d}{SUBSHELLS[number - 1]:<6s}{kind:1d}"
                    + e15_8(orbital["binding"]) + "".join(e15_8(v) for v in pairs[:6]))
            records += [head, "".join(e15_8(v) for v in pairs[6:14]),
                        "".join(e15_8(v) for v in pairs[14:22])]
    for r in records:
        if len(r) != 120:
            sys.exit(f"record of {len(r)} characters: {r}")
    print(f"binding energies above 1 keV against xraydb's edges: worst {100 * worst[0]:.2f} % "
          f"({worst[1]})", file=sys.stderr)
    return records


def correction_tables(correction):
    ctab = xraydb.get_xraydb().tables["Chantler"]
    db = xraydb.get_xraydb()
    relativistic, fkp = [0.0, 0.0], [0.0, 0.0]
    for z in range(3, 93):
        row = db.query(ctab).filter(ctab.c.element == xraydb.atomic_symbol(z)).one()
        rel = round(-row.corr_cl35 * 5.0 / 3.0, 3)
        if abs(-row.corr_cl35 * 5.0 / 3.0 - rel) > 2e-4:
            sys.exit(f"Z {z}: 5/3 of the 3/5 CL term is not a whole thousandth")
        relativistic.append(rel)
        fkp.append(round(correction[z] + rel, 4))
    return relativistic, fkp


def tables_cpp(relativistic, fkp):
    def rows(values):
        out, line = [], "   "
        for v in values:
            item = f" {v:.4f},"
            if len(line) + len(item) > 100:
                out.append(line)
                line = "   "
            line += item
        out.append(line)
        return "\n".join(out)

    return f"""\
// Energy-independent terms of f' in the Cromer-Liberman calculation, by atomic number 1-92.
// Generated by tools/fprime_data/make_xsect_data.py (its header names the sources): do not edit.
//   relativistic term  Cromer & Liberman's relativistic correction, subtracted from f'
//   FKP                Kissel & Pratt (1990), Acta Cryst. A46, 170, added to f'
#include "orvex/model/fprime.hpp"

#include <array>

namespace orvex {{

namespace {{

constexpr std::array<double, {len(relativistic)}> relativistic_terms = {{
{rows(relativistic)}
}};

constexpr std::array<double, {len(fkp)}> kissel_pratt_terms = {{
{rows(fkp)}
}};

}} // namespace

double relativistic_term(int z) {{
  return z >= 1 && z <= static_cast<int>(relativistic_terms.size()) ? relativistic_terms[z - 1] : 0.0;
}}

double FKP(int z) {{
  return z >= 1 && z <= static_cast<int>(kissel_pratt_terms.size()) ? kissel_pratt_terms[z - 1] : 0.0;
}}

}} // namespace orvex
"""


def cross_check(checks):
    worst_fp, worst_fpp = (0.0, ""), (0.0, "")
    for z, e, fp, fpp in checks:
        cf1 = float(xraydb.f1_chantler(z, e))
        cf2 = float(xraydb.f2_chantler(z, e))
        # Near an edge the two theories place the jump differently; compare away from edges.
        if any(abs(ed.energy - e) < 0.03 * e for ed in xraydb.xray_edges(z).values()):
            continue
        d1, d2 = abs(fp - cf1), abs(fpp - cf2) / max(cf2, 0.1)
        tag = f"{xraydb.atomic_symbol(z)} {e:.0f} eV: f' {fp:.3f} / {cf1:.3f}, f'' {fpp:.3f} / {cf2:.3f}"
        worst_fp = max(worst_fp, (d1, tag))
        worst_fpp = max(worst_fpp, (d2, tag))
    print(f"gemmi against Chantler (xraydb), {len(checks)} cases away from edges:", file=sys.stderr)
    print(f"  largest |f' difference| {worst_fp[0]:.3f} e   ({worst_fp[1]})", file=sys.stderr)
    print(f"  largest f'' difference {100 * worst_fpp[0]:.1f} %   ({worst_fpp[1]})", file=sys.stderr)


def write_atomic(path, text):
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text, encoding="ascii")
    os.replace(tmp, path)


def main():
    if len(sys.argv) > 1:
        data_path = pathlib.Path(sys.argv[1]) / "XSECT_N.DAT"
        cpp_path = pathlib.Path(sys.argv[1]) / "fprime_tables.cpp"
        data_path.parent.mkdir(parents=True, exist_ok=True)
    else:
        data_path = ROOT / "data" / "XSECT_N.DAT"
        cpp_path = ROOT / "orvex" / "model" / "src" / "fprime_tables.cpp"
    orbitals, correction, checks = gemmi_data()
    records = xsect_records(orbitals)
    relativistic, fkp = correction_tables(correction)
    cross_check(checks)
    write_atomic(data_path, "\n".join(records) + "\n")
    write_atomic(cpp_path, tables_cpp(relativistic, fkp))
    print(f"wrote {data_path} ({len(records) // 3} orbitals) and {cpp_path}", file=sys.stderr)


if __name__ == "__main__":
    main()
