#!/usr/bin/python3
"""Generator of the installation data files data/element.dat and data/nscat.dat.

Run from the repository root (a few seconds; not part of the build, and CI never runs it; the two
generated files are committed):

    tools/element_data/make_element_data.py            # writes data/element.dat, data/nscat.dat
    tools/element_data/make_element_data.py OUTDIR     # writes them into OUTDIR instead

Needs g++ and the Debian packages gemmi-dev (already a build dependency), python3-xraydb and
python3-periodictable. The last two are needed only here, for generating:
    apt-get install python3-xraydb python3-periodictable
Run it with the system interpreter (/usr/bin/python3), which sees the Debian Python packages.
The script compiles gemmi_columns.cpp (beside it) into a temporary folder and runs it for the
per-element columns that only gemmi's headers carry.

Sources, by column (Z = atomic number; "0" where a source has no value):
  a1 b1 a2 b2 a3 b3 a4 b4 c   X-ray form-factor coefficients of International Tables Vol. C (1992),
                              Table 6.1.1.4, as gemmi/it92.hpp carries them. Z 1-98; Z 99-107: 0.
  f', f''                     Cromer-Liberman, with the Kissel & Pratt (1990) correction, as
                              computed by gemmi/fprime.hpp, at the photon energies of Cu K-alpha
                              1.54184 A, Mo K-alpha 0.71073 A and Ag K-alpha 0.56087 A
                              (E = hc / lambda, hc = 12.398419843 keV A). Z 3-92. H and He: 0 (their
                              terms are below 0.001 electron at these energies); Z 93-107: 0.
  mu                          Total X-ray attenuation cross-section (photo-absorption, coherent and
                              incoherent scattering) in barns per atom, from the Elam, Ravel &
                              Sieber (2002) tables of xraydb (mu_elam, kind "total", cm2/g) times
                              the atomic mass that xraydb uses, over Avogadro's number. Z 1-98;
                              Z 99-107: 0.
  covalent radius             Cordero et al., Dalton Trans. (2008) 2832, as periodictable carries it
                              (sp3 carbon 0.76 A, low-spin Mn, Fe, Co) for Z 1-96; Z 97-107 from
                              gemmi/elem.hpp (the same compilation's extension).
  van der Waals radius        gemmi/elem.hpp (Mantina et al. 2009, Bondi 1964, gaps from cctbx)
                              for Z 1-103; Z 104-107: 0 (gemmi has only its 1.00 filler there).
  atomic weight               periodictable (NIST, Coplen 1999 with the 2001 changes; for elements
                              without a stable isotope the mass number of the longest-lived one).
  density                     periodictable, g/cm3 (CRC Handbook 80th ed.; gases as liquids at
                              their boiling points). At, Rn, Fr, Ra, Ac and Z 98-107: 0.
  element names               periodictable, capitalised, with the IUPAC spellings Aluminium and
                              Caesium.
  nscat.dat                   Neutron data of Rauch & Waschkowski (2003), ILL Neutron Data Booklet,
                              as periodictable.nsf carries them: bound coherent scattering length,
                              real part b' and imaginary part b'' (b = b' - i b'', so b'' is positive
                              for absorbing nuclei, the sign that f'' takes on a SHELX SFAC card),
                              both in units of 1e-12 cm (10 fm) as SFAC cards use them; incoherent
                              scattering cross-section and absorption cross-section for 2200 m/s
                              neutrons (1.798 A), both in barns. b'' is 0 where the table gives no
                              imaginary part (all but B, Cd, In, Sm, Gd). Po, At, Rn, Fr, Ac and
                              Z 97-107 have no entry: all four values 0.

Layouts (fixed columns, read with Fortran formats):
  element.dat: per element a header (A2,2X,A13,I4) -- symbol, name, Z -- and four data lines
  (6F10.5): a1 b1 a2 b2 a3 b3 / a4 b4 c f'Cu f''Cu muCu / f'Mo f''Mo muMo f'Ag f''Ag muAg /
  covalent radius, van der Waals radius, atomic weight, density. A value too large for five
  decimals in ten columns is written with fewer (the decimal point in the field wins on input).
  nscat.dat: per element one line (A2,4F12.5): symbol, b', b'', incoherent, absorption.
Both list Z 1-107 in atomic-number order; lines beginning "#" are comments.
"""

import math
import os
import pathlib
import subprocess
import sys
import tempfile

import periodictable
import xraydb

HC_KEV_A = 12.398419843320026  # CODATA 2018
WAVELENGTHS = (("Cu", 1.54184), ("Mo", 0.71073), ("Ag", 0.56087))
AVOGADRO_E24 = 0.602214076  # Avogadro's number / 1e24 (barns are 1e-24 cm2)
NAME_FIXES = {"aluminum": "Aluminium", "cesium": "Caesium"}
LAST = 107

HERE = pathlib.Path(__file__).resolve().parent


def gemmi_columns():
    """Rows of gemmi_columns, keyed by Z."""
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "gemmi_columns")
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", exe, str(HERE / "gemmi_columns.cpp")],
                       check=True)
        energies = [f"{1000.0 * HC_KEV_A / lam:.6f}" for _, lam in WAVELENGTHS]
        out = subprocess.run([exe, *energies], check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        f = line.split()
        z = int(f[0])
        rows[z] = {
            "symbol": f[1],
            "it92": [float(v) for v in f[3:12]] if f[2] == "1" else [0.0] * 9,
            "fprime": [float(v) for v in f[13:19]] if f[12] == "1" else [0.0] * 6,
            "covalent": float(f[19]),
            "vdw": float(f[20]),
        }
    if sorted(rows) != list(range(1, LAST + 1)):
        sys.exit("gemmi_columns did not give Z 1-107")
    return rows


def mu_barns(symbol, wavelength):
    try:
        mass_coef = float(xraydb.mu_elam(symbol, 1000.0 * HC_KEV_A / wavelength, kind="total"))
        return mass_coef * xraydb.atomic_mass(symbol) / AVOGADRO_E24
    except ValueError:  # xraydb knows Z 1-98 only
        return 0.0


def f10(v, width=10):
    """v in `width` columns with at most five decimals and at least one leading blank."""
    for d in range(5, -1, -1):
        r = round(v, d)
        if r == 0:
            r = 0.0  # no "-0.00000"
        s = f"{r:{width}.{d}f}"
        if len(s) <= width and s[0] == " ":
            return s
    raise ValueError(f"{v} does not fit in {width} columns")


def element_rows():
    gem = gemmi_columns()
    rows = []
    for z in range(1, LAST + 1):
        el = periodictable.elements[z]
        g = gem[z]
        if el.symbol != g["symbol"]:
            sys.exit(f"symbol mismatch at Z {z}: {el.symbol} / {g['symbol']}")
        name = NAME_FIXES.get(el.name, el.name.capitalize())
        if len(name) > 13:
            sys.exit(f"name too long: {name}")
        fp = g["fprime"]
        disp = []
        for i, (_, lam) in enumerate(WAVELENGTHS):
            disp += [fp[2 * i], fp[2 * i + 1], mu_barns(el.symbol, lam)]
        covalent = el.covalent_radius if el.covalent_radius is not None else g["covalent"]
        vdw = g["vdw"] if z <= 103 else 0.0
        props = g["it92"] + disp + [covalent, vdw, float(el.mass), el.density or 0.0]
        assert len(props) == 22
        n = el.neutron
        if n is not None and n.b_c is not None:
            neutron = [n.b_c / 10.0, -(n.b_c_i or 0.0) / 10.0, n.incoherent or 0.0,
                       n.absorption or 0.0]
        else:
            neutron = [0.0] * 4
        rows.append((el.symbol, name, z, props, neutron))
    return rows


def element_dat(rows):
    out = [
        "# element.dat: data of the elements 1-107 in atomic-number order, generated by",
        "# tools/element_data/make_element_data.py (its header names the sources).",
        "# Each element: a header (A2,2X,A13,I4) with symbol, name and Z, then four",
        "# lines (6F10.5):",
        "#   a1 b1 a2 b2 a3 b3     form factor, International Tables Vol. C",
        "#   a4 b4 c f' f'' mu     f', f'' (electrons), mu (barns/atom) at Cu K-alpha",
        "#   f' f'' mu f' f'' mu   the same at Mo K-alpha and Ag K-alpha",
        "#   rcov rvdw weight rho  radii (A), atomic weight, density (g/cm3)",
        "# Wavelengths: Cu 1.54184 A, Mo 0.71073 A, Ag 0.56087 A.",
        "# A value that a source lacks is 0.",
    ]
    for symbol, name, z, props, _ in rows:
        out.append(f"{symbol:<2s}  {name:<13s}{z:4d}")
        for first, last in ((0, 6), (6, 12), (12, 18), (18, 22)):
            out.append("".join(f10(v) for v in props[first:last]))
    return "\n".join(out) + "\n"


def nscat_dat(rows):
    out = [
        "# nscat.dat: neutron data of the elements 1-107 in atomic-number order,",
        "# generated by tools/element_data/make_element_data.py from Rauch and",
        "# Waschkowski (2003), ILL Neutron Data Booklet. Format (A2,4F12.5): symbol;",
        "# bound coherent scattering length, real part b' and imaginary part b''",
        "# (b = b' - i b''), in 1e-12 cm; incoherent and absorption (2200 m/s)",
        "# cross-sections in barns. 0 where the table has no value.",
    ]
    for symbol, _, _, _, neutron in rows:
        out.append(f"{symbol:<2s}" + "".join(f10(v, 12) for v in neutron))
    return "\n".join(out) + "\n"


def write_atomic(path, text):
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text, encoding="ascii")
    os.replace(tmp, path)


def main():
    outdir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent.parent / "data"
    outdir.mkdir(parents=True, exist_ok=True)
    rows = element_rows()
    for name, text in (("element.dat", element_dat(rows)), ("nscat.dat", nscat_dat(rows))):
        for line in text.splitlines():
            if len(line) > 80:
                sys.exit(f"{name}: longer than 80 columns: {line}")
        write_atomic(outdir / name, text)
        print(f"wrote {outdir / name}", file=sys.stderr)


if __name__ == "__main__":
    main()
