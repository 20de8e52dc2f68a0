#!/usr/bin/env python3
"""The fuzz seeds of formats that no fixture of the project holds, made from the published structures of
tests/data (each structure's .res, .hkl and .cif) and the scattering factors of data/form.dat:

  refine_readers  DIRDIF's start file crysin, and the STRUCT.CIF it is made from as the crystal-data sheet
                  writes it (cell with s.u., group, Z, wavelength, the cell's contents); PARST's parst.ins
  crystal_faces   gaussian's faces.def for the crystal of the CIF and its reflections with direction cosines
  wkob92_commands the fragment file of %fourier: a species label and the fractional x, y, z of each atom;
                  the command file of %data and %normal with the published crystal data (p 21/c among the
                  groups, a dated title) and the first reflections; the project's .ins with the published
                  cell and its s.u. and the solver's .res, whose CELL and ZERR the end of a run merges
  maps            SHELXL's LIST 3 .fcf: Fo and sigma(Fo) of the first reflections of the .hkl, with the A and B
                  of the published model computed here (IT92 form factors, isotropic displacements)
  fcf             SHELXL's LIST 4 .fcf: Fc-squared of the same model, Fo-squared and its sigma
  model_summary   the refinement CIF's single items (the published CIF without its loops and text fields)
  text_printing   a .res file as an old editor leaves it (CR LF, a Ctrl-Z and its block padded out, more
                  text after it) and a listing wider than the printer's 131 positions
  cif_builder     the refinement CIF (the published one without its embedded files, each loop cut short) and
                  after "%second" the data reduction's CIF of the same crystal
  cif_dictionary  the published CIF's single items checked against the small dictionary of good.dic
  cssr            the model as a CSSR coordinate file (.xr)
  estats, xtalinfo the .res as an instruction file (its cards and first atoms) and after "%hkl" the first
                  reflections of the .hkl
  fortio_list     the structure's numbers as list-directed records (cell, s.u., coordinates, reflections)
  geomcheck       Mogul's results for the published bonds, angles and torsions
  orvex_ini       the settings file of a user whose projects are the published structures (LF and CR LF)
  saint_raw       SAINT's integrated reflections (.raw) for the first reflections of the .hkl
  command_line    the command lines the suite starts on the structure's files
  renderpanel     the listing of Raster3D's render drawing the structure's atoms (made only where render is
                  installed; its rendering time is the machine's)
  (every target that reads reflection files) a reflection file of another layout: twenty lines of text and a
                  UNIMERGE file where SHELX records are expected (a SHELX file where UNIMERGE records are);
                  and an HKLF 5 file of twin groups, whole and open at its end (with direction cosines too),
                  also where an .fcf's LIST 4 records are expected and as the file XCAD4 adds its records to
  ccdpanel        unimerge.dat with a cell that reads and with cells of NaN, infinity and 1e30899
  psi_scan        psi_hkl.psi with the scans of three reflections, and psi files with a damaged matrix
  merak           MERAK's raw and reduced records, and records cut short or with unmatched length words
  profit          PROFIT's decay file profit4.tmp
  hkl_records     a reflection file that opens with its end record; fcf: a LIST 3 .fcf where LIST 4 is asked
  patterson_solve the computed intensities of alert with its nitrogen atom made iodine (IT92 form factors,
                  isotropic displacements, to 1.5 A), with the instruction file of its Patterson run
  cif_reflection_imports a published CIF's _shelx_hkl_file and a loop of amplitudes in a second block

The seed of structure_file, sucrose-data-normal.bin, is not made here: it is the structure file that wkob92's
%data and %normal leave for the sucrose job of seeds/wkob92_commands/data.kob (run it through the
wkob92_commands target and keep the fuzz.bin of its scratch folder).

The KappaCCD CIF seeds of cif_reflection_imports (kappaccd-sucrose*.cif) are not made here: they are what
tools/import_files writes for sucrose (make_import_files tests/data/sucrose/sucrose.cif
tests/data/sucrose/sucrose.hkl <folder> 60), after the byte that chooses the import's mode.

The seeds of a target that chooses its reader by the input's first byte start with that byte. Run from
anywhere:
  python3 fuzz/make_seeds.py
"""
import math
import os
import re
import subprocess

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SEEDS = os.path.join(ROOT, 'fuzz', 'seeds')
STRUCTURES = ['sucrose', 'alert', 'p21c']


def published(name, ext):
    return os.path.join(ROOT, 'tests', 'data', name, name + '.' + ext)


def write_seed(target, name, text):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'w', newline='\n') as f:
        f.write(text)


# ---- the published CIF's items

def cif_items(path):
    """The single items of the first block (name -> value text) and the CIF's formula."""
    items = {}
    with open(path) as f:
        lines = f.read().split('\n')
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if line.startswith('_'):
            parts = line.split(None, 1)
            if len(parts) == 2:
                items[parts[0].lower()] = parts[1].strip().strip("'\"")
            elif i + 1 < len(lines) and not lines[i + 1].startswith(';') and not lines[i + 1].strip().startswith('_'):
                items[parts[0].lower()] = lines[i + 1].strip().strip("'\"")
        i += 1
    return items


def value_su(text):
    """7.7160(27) -> (7.716, 0.0027)."""
    m = re.match(r'^([-+]?\d*\.?\d*)(?:\((\d+)\))?$', text.strip())
    value = float(m.group(1))
    if not m.group(2):
        return value, 0.0
    decimals = len(m.group(1).split('.')[1]) if '.' in m.group(1) else 0
    return value, int(m.group(2)) * 10.0 ** -decimals


def formula_counts(formula):
    return [(m.group(1), float(m.group(2) or 1)) for m in re.finditer(r'([A-Z][a-z]?)(\d*\.?\d*)', formula)]


# ---- crysin and STRUCT.CIF

CELL_ITEMS = ['_cell_length_a', '_cell_length_b', '_cell_length_c',
              '_cell_angle_alpha', '_cell_angle_beta', '_cell_angle_gamma']


def facts(name):
    items = cif_items(published(name, 'cif'))
    # A CIF that gives only the Hall symbol and the number: the symbols of the three groups of tests/data.
    symbol = (items.get('_symmetry_space_group_name_h-m') or items.get('_space_group_name_h-m_alt')
              or {'4': 'P 21', '14': 'P 21/c', '2': 'P -1'}[items['_space_group_it_number']])
    cell = [value_su(items[k]) for k in CELL_ITEMS]
    z = int(round(float(items['_cell_formula_units_z'])))
    wavelength = items.get('_diffrn_radiation_wavelength', '0.71073')
    formula = formula_counts(items['_chemical_formula_sum'])
    return symbol, cell, z, wavelength, formula


def struct_cif(name):
    """The crystal data as the crystal-data sheet writes STRUCT.CIF: cell with s.u., group, Z, wavelength
    and the contents of the cell."""
    symbol, cell, z, wavelength, formula = facts(name)
    items = cif_items(published(name, 'cif'))
    out = ['data_' + name, "_symmetry_space_group_name_H-M      '%s'" % symbol,
           '_cell_formula_units_Z               %d' % z]
    for key in CELL_ITEMS:
        out.append('%-35s %s' % (key, items[key]))
    out.append('_cell_measurement_wavelength        %s' % wavelength)
    out.append("_chemical_formula_sum               '%s'" % items['_chemical_formula_sum'])
    out += ['loop_', '_atom_type_symbol', '_atom_type_number_in_cell']
    out += ['%-3s %g' % (symbol_, count * z) for symbol_, count in formula]
    return '\n'.join(out) + '\n'


def radiation(wavelength):
    lam = float(wavelength)
    if lam > 2.1:
        return 'Cr'
    if lam > 1.8:
        return 'Fe'
    if lam > 1.4:
        return 'Cu'
    if lam > 0.68:
        return 'Mo'
    if lam > 0.48:
        return 'Ag'
    return 'Mo'


def crysin(name):
    """DIRDIF's crysin: the keyword in 8 columns (WAVE and HKLF in 9), the cell and its s.u. as 3F10.4,3F10.3,
    the formula as pairs of ' ', A2 and I5 per formula unit."""
    symbol, cell, z, wavelength, formula = facts(name)

    def cell_fields(values):
        return ''.join('%10.4f' % v for v in values[:3]) + ''.join('%10.3f' % v for v in values[3:])

    lines = ['CRYSIN  ' + name.ljust(80),
             'TITLE   %s in %s' % (name, symbol[:10].ljust(10)),
             'CELL    ' + cell_fields([v for v, _ in cell]),
             'CELLSD  ' + cell_fields([s for _, s in cell]),
             'SPGR    ' + symbol[:10].ljust(10),
             'FORMUL  ' + ''.join(' %-2s%5d' % (s, round(n)) for s, n in formula),
             'Z       %2d' % z,
             'WAVE     ' + radiation(wavelength),
             'HKLF     4',
             'END']
    return '\n'.join(lines) + '\n'


# ---- the model of a .res file

def occupancy_of(sof, fvar):
    """SHELX's site occupation: 10m + p is p times free variable m (1 - it when negative); m = 1 fixes p."""
    m = int(abs(sof) // 10)
    p = abs(sof) - 10 * m
    if m <= 1:
        return p if m == 1 else sof
    value = fvar[m - 1]
    return p * value if sof > 0 else p * (1 - value)


def res_model(name):
    cell, sfac, latt, symm, atoms, fvar = None, [], 1, [], [], [1.0]
    with open(published(name, 'res')) as f:
        lines = f.read().split('\n')
    joined = []
    for line in lines:
        if joined and joined[-1].endswith('='):
            joined[-1] = joined[-1][:-1] + ' ' + line
        else:
            joined.append(line.rstrip())
    for line in joined:
        words = line.split()
        if not words:
            continue
        key = words[0].upper()
        if key == 'CELL':
            cell = [float(w) for w in words[2:8]]
        elif key == 'SFAC':
            sfac = [w.capitalize() for w in words[1:]]
        elif key == 'FVAR':
            fvar = [float(w) for w in words[1:]]
        elif key == 'LATT':
            latt = int(words[1])
        elif key == 'SYMM':
            symm.append(line[4:].strip())
        elif key in ('HKLF', 'END'):
            break
        elif (len(words) >= 7 and re.match(r'^[A-Za-z][A-Za-z0-9]*$', words[0]) and words[1].isdigit()
              and key not in ('AFIX', 'PART', 'RESI', 'DFIX', 'SADI', 'EQIV', 'HTAB', 'CONF', 'BOND', 'FVAR',
                              'WGHT', 'PLAN', 'FMAP', 'LIST', 'ACTA', 'TEMP', 'UNIT', 'ZERR', 'SIZE', 'OMIT')):
            numbers = [float(w) for w in words[2:]]
            occupancy = occupancy_of(numbers[3], fvar)
            u = numbers[4] if len(numbers) > 4 else 0.05
            if len(numbers) >= 9:
                u = (numbers[4] + numbers[5] + numbers[6]) / 3
            if u < 0:
                u = 0.025
            atoms.append((words[0], sfac[int(words[1]) - 1], numbers[0:3], occupancy, u))
    return cell, latt, symm, atoms


def operators(latt, symm):
    """Rotation rows and translations of the group, the centre of symmetry added when LATT is positive."""
    ops = [([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0.0, 0.0, 0.0])]
    for text in symm:
        rot, tran = [], []
        for part in text.upper().replace(' ', '').split(','):
            row, t = [0, 0, 0], 0.0
            for m in re.finditer(r'([+-]?)(\d+/\d+|\d*\.\d+|[XYZ])', part):
                sign = -1 if m.group(1) == '-' else 1
                token = m.group(2)
                if token in 'XYZ':
                    row['XYZ'.index(token)] = sign
                elif '/' in token:
                    a, b = token.split('/')
                    t += sign * float(a) / float(b)
                else:
                    t += sign * float(token)
            rot.append(row)
            tran.append(t)
        ops.append((rot, tran))
    if latt > 0:
        ops += [([[-v for v in row] for row in rot], [-t for t in tran]) for rot, tran in list(ops)]
    return ops


def form_factors():
    """IT92 coefficients a1 b1 a2 b2 a3 b3 a4 b4 c of each element of data/form.dat."""
    table = {}
    with open(os.path.join(ROOT, 'data', 'form.dat')) as f:
        lines = f.read().split('\n')[2:]
    for i in range(0, len(lines) - 4, 5):
        symbol = lines[i].split()[0] if lines[i].split() else ''
        if not symbol:
            continue
        table[symbol] = [float(w) for w in lines[i + 1].split()[1:]] + [float(w) for w in lines[i + 2].split()[1:]]
    return table


def reciprocal_metric(cell):
    a, b, c = cell[:3]
    al, be, ga = (math.radians(x) for x in cell[3:])
    v = a * b * c * math.sqrt(1 - math.cos(al) ** 2 - math.cos(be) ** 2 - math.cos(ga) ** 2
                              + 2 * math.cos(al) * math.cos(be) * math.cos(ga))
    astar, bstar, cstar = b * c * math.sin(al) / v, a * c * math.sin(be) / v, a * b * math.sin(ga) / v
    cal = (math.cos(be) * math.cos(ga) - math.cos(al)) / (math.sin(be) * math.sin(ga))
    cbe = (math.cos(al) * math.cos(ga) - math.cos(be)) / (math.sin(al) * math.sin(ga))
    cga = (math.cos(al) * math.cos(be) - math.cos(ga)) / (math.sin(al) * math.sin(be))
    return astar, bstar, cstar, cal, cbe, cga


def sin2_over_lambda2(cell, hkl):
    """(sin theta / lambda)^2 of a reflection: a quarter of 1/d^2."""
    astar, bstar, cstar, cal, cbe, cga = reciprocal_metric(cell)
    h, k, l = hkl
    return (h * h * astar ** 2 + k * k * bstar ** 2 + l * l * cstar ** 2 + 2 * k * l * bstar * cstar * cal
            + 2 * h * l * astar * cstar * cbe + 2 * h * k * astar * bstar * cga) / 4


def structure_factor(hkl, atoms, ops, ff, s2):
    """A and B of the model's atoms (IT92 form factors, isotropic displacements) over the group's operators."""
    a = b = 0.0
    for _, element, xyz, occupancy, u in atoms:
        c = ff[element]
        f0 = sum(c[2 * j] * math.exp(-c[2 * j + 1] * s2) for j in range(4)) + c[8]
        weight = occupancy * f0 * math.exp(-8 * math.pi ** 2 * u * s2)
        for rot, tran in ops:
            phase = 2 * math.pi * sum(hkl[r] * (sum(rot[r][j] * xyz[j] for j in range(3)) + tran[r]) for r in range(3))
            a += weight * math.cos(phase)
            b += weight * math.sin(phase)
    return a, b


def list3_fcf(name, count):
    cell, latt, symm, atoms = res_model(name)
    ops = operators(latt, symm)
    ff = form_factors()
    seen, rows = set(), []
    with open(published(name, 'hkl')) as f:
        for line in f:
            if len(line) < 28:
                continue
            h, k, l = int(line[0:4]), int(line[4:8]), int(line[8:12])
            if (h, k, l) == (0, 0, 0):
                break
            if (h, k, l) in seen:
                continue
            seen.add((h, k, l))
            f2, sigma = float(line[12:20]), float(line[20:28])
            a, b = structure_factor((h, k, l), atoms, ops, ff, sin2_over_lambda2(cell, (h, k, l)))
            fo = math.sqrt(max(f2, 0.0))
            rows.append((h, k, l, fo, sigma / (2 * math.sqrt(max(f2, sigma, 1e-6))), a, b))
            if len(rows) == count:
                break
    # Fo on the scale of Fc, as SHELXL writes it.
    scale = sum(r[3] * math.hypot(r[5], r[6]) for r in rows) / sum(math.hypot(r[5], r[6]) ** 2 for r in rows)
    lines = ['data_' + name, "_shelx_title '%s'" % name, '_shelx_refln_list_code          3',
             '_shelx_F_calc_maximum      %.2f' % max(math.hypot(r[5], r[6]) for r in rows),
             '', 'loop_', ' _space_group_symop_operation_xyz']
    for rot, tran in ops:
        parts = []
        for r in range(3):
            term = ''.join(('+' if v > 0 else '-') + 'xyz'[j] for j, v in enumerate(rot[r]) if v)
            t = tran[r] % 1.0
            if t:
                term += '+%d/%d' % (round(t * 12) // math.gcd(round(t * 12), 12), 12 // math.gcd(round(t * 12), 12))
            parts.append(term.lstrip('+'))
        lines.append(" '%s'" % ', '.join(parts))
    lines.append('')
    for key, value in zip(CELL_ITEMS, cell):
        lines.append('%-24s %.4f' % (key, value))
    lines += ['', 'loop_', ' _refln_index_h', ' _refln_index_k', ' _refln_index_l', ' _refln_F_meas',
              ' _refln_F_sigma', ' _refln_A_calc', ' _refln_B_calc']
    for h, k, l, fo, sig, a, b in rows:
        lines.append('%4d%4d%4d%10.2f%10.2f%10.2f%10.2f' % (h, k, l, fo / scale, sig / scale, a, b))
    return '\n'.join(lines) + '\n'


# ---- the fragment file of %fourier

def fragment(name, with_hydrogens, long_labels):
    _, _, _, atoms = res_model(name)
    out = []
    for label, element, xyz, occupancy, _ in atoms:
        if element == 'H' and not with_hydrogens:
            continue
        if long_labels:
            # A label of three or more characters is carbon.
            if element != 'C' or len(label) < 3:
                continue
            word = label.lower()
        else:
            word = element.lower()
        fields = '%-4s%10.5f%10.5f%10.5f' % (word, *xyz)
        if occupancy != 1.0:
            fields += '%10.5f' % occupancy
        out.append(fields)
    return '\n'.join(out) + '\n'


def single_items(name):
    """The published CIF's lines outside its loops and text fields."""
    out, loop, in_text = [], None, False  # loop: None, 'tags' or 'values'
    with open(published(name, 'cif')) as f:
        for line in f.read().split('\n'):
            if line.startswith(';'):
                # The field goes with its data name.
                if not in_text and loop is None and out and out[-1].startswith('_') and len(out[-1].split()) == 1:
                    out.pop()
                in_text = not in_text
                continue
            stripped = line.strip()
            if in_text:
                continue
            if stripped.startswith('loop_'):
                loop = 'tags'
                continue
            if loop == 'tags' and not stripped.startswith('_') and stripped:
                loop = 'values'
            elif loop == 'values' and (stripped.startswith('_') or stripped.startswith('data_')):
                loop = None
            if loop is None:
                out.append(line)
    return '\n'.join(out) + '\n'


def old_editor_listing(name):
    with open(published(name, 'res')) as f:
        text = f.read().replace('\n', '\r\n')
    first = text[:3000]
    # The end-of-file mark, then the rest of its 4096-byte block padded; the next block is printed again.
    return first + '\x1a' + '\x1a' * (4096 - len(first) - 1) + text[3000:5000]


def wide_listing(name):
    with open(published(name, 'res')) as f:
        lines = f.read().split('\n')[:120]
    return '\n'.join((a + '\t' + b).rstrip() + '   ' for a, b in zip(lines[0::2], lines[1::2])) + '\n'


# ---- the published files as other programs' inputs

def read_text(path):
    with open(path) as f:
        return f.read()


def hkl_lines(name, count):
    """The first reflections of the .hkl as SHELX writes them, with the end record."""
    lines = []
    for line in read_text(published(name, 'hkl')).split('\n'):
        if len(line) < 28 or (int(line[0:4]), int(line[4:8]), int(line[8:12])) == (0, 0, 0):
            break
        lines.append(line.rstrip())
        if len(lines) == count:
            break
    return '\n'.join(lines + ['   0   0   0    0.00    0.00   0']) + '\n'


def instructions(name, atoms):
    """The .res as an instruction file: its cards and first atoms (no card cut in two), HKLF 4 and END."""
    lines = read_text(published(name, 'res')).split('\n')
    out, seen = [], 0
    for i, line in enumerate(lines):
        words = line.split()
        key = words[0].upper() if words else ''
        if key in ('HKLF', 'END'):
            break
        is_atom = (len(words) >= 6 and re.match(r'^[A-Za-z][A-Za-z0-9_]*$', words[0]) and words[1].isdigit()
                   and not (i > 0 and lines[i - 1].rstrip().endswith('=')))
        if is_atom:
            seen += 1
            if seen > atoms and not (out and out[-1].rstrip().endswith('=')):
                break
        out.append(line.rstrip())
    while out and out[-1].rstrip().endswith('='):
        out.pop()
    return '\n'.join(out + ['HKLF 4', 'END']) + '\n'


def cif_tokens(lines):
    """The tokens of CIF lines: quoted values, text fields (';' at the start of a line) and words."""
    tokens, i = [], 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(';'):
            field = [line]
            i += 1
            while i < len(lines) and not lines[i].startswith(';'):
                field.append(lines[i])
                i += 1
            field.append(';')
            tokens.append('\n'.join(field))
            i += 1
            continue
        if not line.lstrip().startswith('#'):
            tokens += re.findall(r"'[^']*'(?=\s|$)|\"[^\"]*\"(?=\s|$)|\S+", line)
        i += 1
    return tokens


def cif_loop(name, first_tag):
    """The rows of the published CIF's loop that holds first_tag, as lists of values."""
    lines = read_text(published(name, 'cif')).split('\n')
    for i, line in enumerate(lines):
        if line.strip() != first_tag:
            continue
        start = i
        while not lines[start - 1].strip().startswith('loop_'):
            start -= 1
        tags, j = [], start
        while lines[j].strip().startswith('_'):
            tags.append(lines[j].strip())
            j += 1
        end = j
        while end < len(lines) and not re.match(r'\s*(_|loop_|data_)', lines[end]) and lines[end].strip() != '':
            end += 1
        values = cif_tokens(lines[j:end])
        return tags, [values[k:k + len(tags)] for k in range(0, len(values) - len(tags) + 1, len(tags))]
    return [], []


def refinement_cif(name, rows):
    """The published CIF as the refinement left it, without the embedded .res and .hkl files and with each
    loop cut to its first rows."""
    lines = read_text(published(name, 'cif')).split('\n')
    out, i = [], 0
    while i < len(lines):
        line = lines[i]
        if re.match(r'_shelx_(res|hkl|fab)_(file|checksum)', line.strip()):
            i += 1
            if i < len(lines) and lines[i].startswith(';'):
                i += 1
                while i < len(lines) and not lines[i].startswith(';'):
                    i += 1
                i += 1
            continue
        if line.strip() == 'loop_':
            out.append(line)
            i += 1
            tags = []
            while i < len(lines) and lines[i].strip().startswith('_'):
                tags.append(lines[i])
                i += 1
            end = i
            while end < len(lines) and not re.match(r'\s*(_|loop_|data_)', lines[end]) and lines[end].strip() != '':
                end += 1
            values = cif_tokens(lines[i:end])[:rows * len(tags)]
            out += tags
            for k in range(0, len(values), len(tags)):
                out.append(' '.join(values[k:k + len(tags)]))
            i = end
            continue
        out.append(line)
        i += 1
    return '\n'.join(out) + '\n'


def reduction_cif(name):
    """The data reduction's CIF of the structure: its block with the measurement's single items."""
    keep = ('_cell_measurement', '_diffrn_', '_exptl_', '_computing_data', '_reflns_number', '_cell_length',
            '_cell_angle', '_cell_volume')
    out = ['data_' + name]
    for line in single_items(name).split('\n'):
        if line.strip().lower().startswith(keep) and len(line.split(None, 1)) == 2:
            out.append(line.rstrip())
    return '\n'.join(out) + '\n'


def cssr(name):
    """The model as a CSSR coordinate file (.xr): the cell and group, then one line per atom."""
    symbol, cell, _, _, _ = facts(name)
    items = cif_items(published(name, 'cif'))
    number = int(items.get('_space_group_it_number') or items.get('_symmetry_int_tables_number') or 1)
    _, _, _, atoms = res_model(name)
    lines = [' ' * 38 + ''.join('%8.3f' % v for v, _ in cell[:3]),
             ' ' * 21 + ''.join('%8.3f' % v for v, _ in cell[3:]) + ' ' * 10 + '%3d %-8s' % (number, symbol.replace(' ', '')),
             '%4d   0 %s model from the published structure' % (len(atoms), name),
             '     0 0     %s in %s' % (name, symbol)]
    for n, (label, _, xyz, _, _) in enumerate(atoms, 1):
        lines.append('%4d %-4s  %9.5f %9.5f %9.5f' % (n, label[:4], *xyz) + '   0' * 8 + '       0.000')
    return '\n'.join(lines) + '\n'


def list4_fcf(name, count):
    """SHELXL's LIST 4 .fcf: Fc-squared of the published model, Fo-squared and its sigma from the .hkl."""
    text = list3_fcf(name, count)
    rows = []
    for line in text.split('\n'):
        m = re.match(r'^\s*(-?\d+)\s+(-?\d+)\s+(-?\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$', line)
        if m:
            h, k, l = (int(m.group(j)) for j in (1, 2, 3))
            fo, sig, a, b = (float(m.group(j)) for j in (4, 5, 6, 7))
            rows.append((h, k, l, a * a + b * b, fo * fo, 2 * fo * sig))
    lines = ['#', '# h,k,l, Fc-squared, Fo-squared, sigma(Fo-squared) and status flag', '#', 'data_' + name,
             "_shelx_title ' %s'" % name, '_shelx_refln_list_code          4',
             '_shelx_F_calc_maximum      %.2f' % max(math.sqrt(r[3]) for r in rows), '', 'loop_',
             ' _refln_index_h', ' _refln_index_k', ' _refln_index_l', ' _refln_F_squared_calc',
             ' _refln_F_squared_meas', ' _refln_F_squared_sigma', ' _refln_observed_status']
    for h, k, l, fc2, fo2, sig in rows:
        lines.append('%4d%4d%4d %11.2f %11.2f %10.2f %s' % (h, k, l, fc2, fo2, sig, 'o' if fo2 > 2 * sig else '<'))
    return '\n'.join(lines) + '\n'


def list_directed(name):
    """Numbers of the structure as list-directed records: the cell and its s.u., equal values as a repeat
    count, coordinates with commas, reflections, and a record that a slash ends early."""
    cell_card = next(l for l in read_text(published(name, 'res')).split('\n') if l.upper().startswith('CELL'))
    zerr_card = next(l for l in read_text(published(name, 'res')).split('\n') if l.upper().startswith('ZERR'))
    numbers = cell_card.split()[1:]
    grouped, k = [], 0
    while k < len(numbers):
        run = 1
        while k + run < len(numbers) and float(numbers[k + run]) == float(numbers[k]):
            run += 1
        grouped.append(numbers[k] if run == 1 else '%d*%s' % (run, numbers[k]))
        k += run
    _, _, _, atoms = res_model(name)
    lines = [' '.join(grouped), ', '.join(zerr_card.split()[1:])]
    for label, _, xyz, occupancy, u in atoms[:12]:
        lines.append("'%s', %.5f, %.5f, %.5f, %g, %.4f" % (label, xyz[0], xyz[1], xyz[2], occupancy, u))
    lines += [' '.join(l.split()) for l in hkl_lines(name, 12).split('\n')[:12]]
    lines.append('%s %s / %s' % (numbers[1], numbers[2], numbers[3]))
    return '\n'.join(lines) + '\n'


def mogul_out(name, limit):
    """Mogul's results for the published bonds, angles and torsions: each with the statistics of a search
    whose mean lies near the published value (one in five found nothing)."""
    out = ['MOGUL results for %s' % name, '']
    n = 0
    for kind, tag, labels, spread in (('BOND', '_geom_bond_atom_site_label_1', 2, 0.01),
                                      ('ANGLE', '_geom_angle_atom_site_label_1', 3, 1.2),
                                      ('TORSION', '_geom_torsion_atom_site_label_1', 4, 8.0)):
        _, rows = cif_loop(name, tag)
        for row in rows[:limit]:
            n += 1
            value = row[labels].split('(')[0]
            refs = ','.join('r%d' % (n * 10 + j) for j in range(labels))
            out.append('%s %s,%s x %s' % (kind, refs, value, ' '.join(row[:labels])))
            if n % 5 == 0:
                out.append('NOHITS')
                continue
            v = float(value)
            mean, sd = v + ((n % 7) - 3) * spread * 0.6, spread * (1 + n % 3)
            if kind == 'TORSION':
                out.append('STATS %d' % (12 + n % 40))
                counts = ' '.join(str((n * (j + 3)) % 17) for j in range(18))
                out.append('DISTRIBUTION %.1f %.1f %.1f %.1f x %s' % (mean, sd, v - 180, v + 180, counts))
            else:
                out.append('STATS %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f'
                           % (12 + n % 40, mean, mean - 3 * sd, mean + 3 * sd, mean, sd, mean + sd, mean - sd))
    return '\n'.join(out) + '\n'


def orvex_ini(name, line_end):
    """The settings file of a user whose projects are the published structures, current one `name`, as the
    program writes it."""
    home = '/home/crystal/structures'
    lines = ['# Orvex initialisation file, written 12-Mar-2024 10:15:02', '[Directories]',
             'StructureDirectory=%s/%s' % (home, name), 'ForeignProgDirectory=/opt/crystal/bin',
             'SystemFilesDirectory=/opt/orvex/share/', 'HelpFilesDirectory=/opt/orvex/share/help/', ' ', '[Files]',
             'StructureName=%s' % name, 'Ellview3DefaultFile=res', 'PlatonDefaultFile=cif', ' ', '[Executables]',
             'SysExec(04)=/usr/bin/rasmol', 'SysExec(12)=/usr/bin/firefox', 'SysExec(21)=featherpad %s', ' ',
             '[Websites]', 'CheckCIF_URL=https://checkcif.iucr.org/', ' ', '[CIF Dictionary]',
             'CifDictionary=cif_core.dic', 'CifDictionaryVersion=2.4.5', 'CifDictionaryLocation=/opt/orvex/share/',
             'CifTimeOffset=+01:00', ' ', '[Preferences]', 'MenuWindowHeight=640', 'MenuWindowDepth=480',
             'CloseDelay=3', 'LastLoadTime=1710234902', 'BeepOnWarnings=no', 'UseHugeShelxlVersion=yes',
             'UseNewCIFSymmetryNames=yes', 'DefaultMercuryInputFile=res', 'DefaultenCIFerInputCIF=arc',
             'UseDynamicMenus=yes', 'CleanupPlatonFiles=no', ' ', '[UserMenus]',
             'UserMenuItem=MENU=Tools    TAG=Edit res     EXE=/usr/bin/featherpad ARGS=%s.res' % name, ' ',
             '[SystemColours]', 'ContourTable=16776960,255,12829635,16777215,16711680,255',
             'GraphTable=43690,255,12829635,16776960,65535,65535', ' ', '[History]']
    lines += ['HistoryFile=NAME=%s DIR=%s/%s' % (other, home, other) for other in STRUCTURES]
    lines += [' ', '[Hardware data]', 'KappaSupportAngle=50.00000']
    return line_end.join(lines) + line_end


def saint_raw(name, count):
    """SAINT's integrated reflections (.raw, 213 columns) for the first reflections of the .hkl: the batch as
    the scan, the frames counted on, 10 s a frame, direction cosines of a crystal turning about one axis."""
    lines = []
    for n, line in enumerate(hkl_lines(name, count).split('\n')[:-2]):
        h, k, l = int(line[0:4]), int(line[4:8]), int(line[8:12])
        intensity, sigma = float(line[12:20]), float(line[20:28])
        batch = int(line[28:32]) if len(line) >= 32 and line[28:32].strip() else 1
        norm = math.sqrt(h * h + k * k + l * l) or 1.0
        phi = math.radians(n * 0.3)
        cosines = [-math.cos(phi) * 0.6, h / norm, math.sin(phi) * 0.6, k / norm, 0.5291, l / norm]
        frame = 1 + n * 3
        hours = frame * 10 / 3600
        lines.append('%4d%4d%4d%8.1f%8.2f%4d' % (h, k, l, intensity, sigma, batch)
                     + ''.join('%8.5f' % c for c in cosines)
                     + ' %2s%7.2f%7.2f%8.2f%7.2f%7.2f%8.2f%6.3f%5.2f%7.2f%7.2f%7.2f%2d%5d%9d%7d%7.2f%4d%6.3f%11d%3d'
                     % ('  ', 256.5 + n % 50, 240.25 + n % 30, frame, 1.5, 2.5, -20.0, 0.123, 1.5, hours, 3.25, 4.5, 1,
                        12345, 123456789, 1234567, 0.5, 12, 0.987, 1234567890, 7))
    return '\n'.join(lines) + '\n'


def command_lines(name):
    """The command lines the suite starts on the structure's files: a program on the path, a program and
    a file in folders with blanks, quotes inside a word, and an empty argument."""
    folder = '/home/crystal/My Structures/%s' % name
    return '\n'.join(['shelxl %s' % name,
                      '"/opt/PLATON 2024/platon" -u "%s/%s.res"' % (folder, name),
                      "xdg-open '%s/%s.cif'" % (folder, name),
                      'rasmol -xyz %s.xyz -script "%s"_rasmol.scr ""' % (name, name),
                      '\tfeatherpad    "%s/%s.hkl"   ' % (folder, name)]) + '\n'


def wkob92_data_job(name, count):
    """wkob92's command file of a structure's %data and %normal, as its published crystal data give them
    (a title with a date, the group as written, p 21/c among them), with the first reflections of the .hkl
    as fuzz.hkl."""
    symbol, cell, z, _, formula = facts(name)
    content = ' '.join('%s %d' % (element.lower(), round(n * z)) for element, n in formula)
    return ('%%job %s in %s, published 2019/08/08\n%%structure fuzz\n%%data\n' % (name, symbol)
            + 'cell %s\n' % ' '.join('%g' % v for v, _ in cell)
            + 'spacegroup %s\ncontent %s\n' % (symbol.lower(), content)
            + 'reflections fuzz.hkl\nformat (3i4,2f8.2)\nfosq\n%normal\n%end\n%%hkl\n' + hkl_lines(name, count))


def shelx_pair(name, atoms):
    """The project's .ins with the cell of the published CIF and its s.u., and the solver's .res with the
    cell it was given: the pair whose CELL and ZERR the end of a wkob92 run merges."""
    _, cell, z, wavelength, _ = facts(name)
    res = instructions(name, atoms)

    def decimals(v, su):
        places = max(0, -int(math.floor(math.log10(su)))) if su > 0 else 4
        return '%.*f' % (places, v)

    cell_card = 'CELL %s %s' % (wavelength, ' '.join(decimals(v, su) for v, su in cell))
    zerr_card = 'ZERR %d %s' % (z, ' '.join('%g' % su for _, su in cell))
    ins = '\n'.join(cell_card if l.upper().startswith('CELL') else zerr_card if l.upper().startswith('ZERR') else l
                    for l in res.split('\n'))
    return ins + '%%res\n' + res


def cartesian(cell, xyz):
    """Fractional to Cartesian coordinates (a along x, b in the xy plane)."""
    a, b, c = cell[:3]
    al, be, ga = (math.radians(v) for v in cell[3:])
    cy = (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)
    cz = math.sqrt(1 - math.cos(be) ** 2 - cy ** 2)
    x, y, z = xyz
    return (a * x + b * math.cos(ga) * y + c * math.cos(be) * z, b * math.sin(ga) * y + c * cy * z, c * cz * z)


def raster3d_scene(name):
    """A Raster3D scene of the structure's atoms as balls (hydrogens smaller), the molecule in front."""
    cell, _, _, atoms = res_model(name)
    colours = {'C': '0.5 0.5 0.5', 'H': '1.0 1.0 1.0', 'O': '1.0 0.0 0.0', 'N': '0.0 0.0 1.0', 'F': '0.0 1.0 0.0',
               'Al': '0.8 0.6 0.6', 'Ga': '0.6 0.6 0.8'}
    points = [cartesian(cell, xyz) for _, _, xyz, _, _ in atoms]
    centre = [sum(p[k] for p in points) / len(points) for k in range(3)]
    lines = [name, '32 32', '8 8', '4', '0 0 0', 'T', '25', '0.25', '0.05', '0.25', '4', '1 1 1', '1 0 0 0',
             '0 1 0 0', '0 0 1 0', '%.3f %.3f %.3f 20' % tuple(-v for v in centre), '3', '*', '*', '*']
    for (_, element, _, _, _), p in zip(atoms, points):
        lines += ['2', '%.3f %.3f %.3f %.2f %s' % (*p, 0.25 if element == 'H' else 0.4, colours.get(element, '0 1 1'))]
    return '\n'.join(lines) + '\n'


def render_listing(name):
    """What Raster3D's render writes while it draws the structure's scene (its listing, render.lst), or None
    where render is not installed."""
    try:
        done = subprocess.run(['render', '-png'], input=raster3d_scene(name).encode(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120, check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stderr.decode()


def reciprocal_vectors(cell):
    """The Cartesian reciprocal axes a*, b*, c* of the cell (a along x, b in the xy plane)."""
    axes = [cartesian(cell, e) for e in ((1, 0, 0), (0, 1, 0), (0, 0, 1))]

    def cross(u, v):
        return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])

    volume = sum(x * y for x, y in zip(axes[0], cross(axes[1], axes[2])))
    return [tuple(x / volume for x in cross(axes[(i + 1) % 3], axes[(i + 2) % 3])) for i in range(3)]


def direction_cosines(cell, wavelength, hkl, turn):
    """The cosines of the reversed incident beam and of the diffracted beam against a*, b* and c* for the
    reflection in diffracting position, the beams turned by `turn` radians about its scattering vector;
    None beyond the limiting sphere."""
    recip = reciprocal_vectors(cell)
    d = [sum(hkl[i] * recip[i][k] for i in range(3)) for k in range(3)]
    length = math.sqrt(sum(x * x for x in d))
    sin_theta = wavelength * length / 2
    if length == 0 or sin_theta >= 1:
        return None
    n = [x / length for x in d]
    helper = (0.0, 0.0, 1.0) if abs(n[2]) < 0.9 else (1.0, 0.0, 0.0)
    t = (n[1] * helper[2] - n[2] * helper[1], n[2] * helper[0] - n[0] * helper[2], n[0] * helper[1] - n[1] * helper[0])
    t = [x / math.sqrt(sum(y * y for y in t)) for x in t]
    w = (n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0])
    u = [math.cos(turn) * t[k] + math.sin(turn) * w[k] for k in range(3)]
    cos_theta = math.sqrt(1 - sin_theta ** 2)
    reversed_incident = [sin_theta * n[k] - cos_theta * u[k] for k in range(3)]
    diffracted = [sin_theta * n[k] + cos_theta * u[k] for k in range(3)]
    lengths = [math.sqrt(sum(x * x for x in r)) for r in recip]
    return ([sum(reversed_incident[k] * recip[i][k] for k in range(3)) / lengths[i] for i in range(3)],
            [sum(diffracted[k] * recip[i][k] for k in range(3)) / lengths[i] for i in range(3)])


def reflections_with_cosines(name, count):
    """The first reflections of the .hkl in diffracting position: their number, indices, F squared and sigma and
    the cosines of the reversed incident and of the diffracted beam (those beyond the limiting sphere left out)."""
    _, cell, _, wavelength, _ = facts(name)
    values = [v for v, _ in cell]
    for n, line in enumerate(hkl_lines(name, count).split('\n')[:-2]):
        hkl = (int(line[0:4]), int(line[4:8]), int(line[8:12]))
        cosines = direction_cosines(values, float(wavelength), hkl, n * 0.7)
        if cosines is not None:
            yield n, hkl, float(line[12:20]), float(line[20:28]), cosines[0], cosines[1]


def gaussian_job(name, shelx, count):
    """gaussian's faces.def for the crystal of the published CIF (a block of its three sizes, its absorption
    coefficient), then after "%hkl" its first reflections with their direction cosines, as a SHELX file
    (3I4,2F8.2,I4,6F8.5, the cosines pairwise) or as UNIMERGE records (3I5,2F10.0,I5,6F9.5)."""
    items = cif_items(published(name, 'cif'))
    _, cell, _, wavelength, _ = facts(name)
    values = [v for v, _ in cell]
    sizes = []
    for key, nominal in (('_exptl_crystal_size_max', 0.30), ('_exptl_crystal_size_mid', 0.20),
                         ('_exptl_crystal_size_min', 0.10)):
        try:
            sizes.append(float(items.get(key, '?')))
        except ValueError:
            sizes.append(nominal)
    lines = ['TITL %s, a block of %.2f x %.2f x %.2f mm' % (name, *sizes),
             'CELL %s %s' % (wavelength, ' '.join('%g' % v for v in values))]
    for axis, size in enumerate(sizes):
        for sign in (1, -1):
            index = [0, 0, 0]
            index[axis] = sign
            lines.append('FACE %d %d %d %.3f' % (*index, size / 2))
    lines += ['MUAB %s' % items.get('_exptl_absorpt_coefficient_mu', '0.1'), 'GRID 8 8 8', '%hkl']
    for _, hkl, f2, sigma, incident, diffracted in reflections_with_cosines(name, count):
        if shelx:
            paired = [c for pair in zip(incident, diffracted) for c in pair]
            lines.append('%4d%4d%4d%8.2f%8.2f%4d' % (*hkl, f2, sigma, 1) + ''.join('%8.5f' % c for c in paired))
        else:
            lines.append('%5d%5d%5d%10.2f%10.2f%5d' % (*hkl, f2, sigma, 1)
                         + ''.join('%9.5f' % c for c in incident + diffracted))
    return '\n'.join(lines) + '\n'


def parst_ins(name, count):
    """PARST's instruction file as Orvex writes it from the model: title, lattice, the control record, the
    formula, the cell with its s.u., the first atoms (three records each) and the symmetry."""
    _, latt, symm, atoms = res_model(name)
    atoms = atoms[:count]
    symbol, cif_cell, z, wavelength, formula = facts(name)
    lines = [('%s in %s' % (name, symbol)).ljust(80), 'PIRFABC'[abs(latt) - 1] if 1 <= abs(latt) <= 7 else 'P',
             '%4d%5.1f%5.1f' % (len(atoms), 2.5, 4.0) + ''.join('%3d' % v for v in
                                                               (0, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1, 1, 1, 0, 0, 2, 0)),
             '%2d%3d%8.5f' % (len(formula), z, float(wavelength)),
             ''.join('%-2s%3d ' % (element.upper(), round(count)) for element, count in formula).rstrip(),
             ''.join('%9.4f' % v for v, _ in cif_cell[:3]) + ''.join('%7.4f' % su for _, su in cif_cell[:3])
             + ''.join('%8.3f' % v for v, _ in cif_cell[3:]) + ''.join('%6.3f' % su for _, su in cif_cell[3:]),
             ' (1X,6A1,6F8.5/1X,6F8.5/1X,6F8.5)']
    for label, _, xyz, _, u in atoms:
        lines += [' %-6s%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f' % (label[:6], *xyz, u, u, u),
                  ' ' + '%8.5f' % 0 * 6, ' ' + '%8.5f' % 0 * 6]
    lines.append('%4d%4d%4d' % (1 if latt < 0 else -1, len(symm), 2))
    lines += ['  ' + op.replace(' ', '').upper() for op in symm]
    return '\n'.join(lines) + '\n'


# ---- reflection files of another layout

def notes_lines():
    """Twenty lines of text saved under the name of a reflection file: no record of any layout."""
    return ''.join('Line %d of the notes saved under the name of the reflection file.\n' % n for n in range(1, 21))


def unimerge_file(name, count):
    """The first reflections of the .hkl as UNIMERGE records (3I5,2F10.2,I5,6F9.5) with direction cosines."""
    lines = []
    for n, hkl, f2, sigma, incident, diffracted in reflections_with_cosines(name, count):
        lines.append('%5d%5d%5d%10.2f%10.2f%5d' % (*hkl, f2, sigma, 1 + n % 3)
                     + ''.join('%9.5f' % c for c in incident + diffracted))
    return '\n'.join(lines) + '\n'


def seed_head(target, seed, mark):
    """An existing seed of the target up to and with its line `mark`: what comes before its reflection file."""
    text = read_text(os.path.join(SEEDS, target, seed))
    return text[:text.index(mark + '\n') + len(mark) + 1]


def cad4_head():
    """The CAD4 data file of sucrose (after the byte of the panel's options) and the line "%hkl" before the
    reflection file that XCAD4 adds its records to."""
    text = read_text(os.path.join(SEEDS, 'cad4_reduction', 'sucrose.dat'))
    return text + ('' if text.endswith('\n') else '\n') + '%hkl\n'


def other_layouts():
    """For every target that reads a reflection file, that file of another layout: twenty lines of text and,
    where SHELX records are expected, a UNIMERGE file (a SHELX file where UNIMERGE records are). Each is
    wrapped as the target takes its input (its first byte, the files before the reflection file)."""
    text, unimerge, shelx = notes_lines(), unimerge_file('sucrose', 40), hkl_lines('sucrose', 40)
    ins = instructions('alert', 40) + '%hkl\n'
    wrapped = {
        # The whole input is the reflection file.
        'hkl_stats': '', 'sort_merge': '', 'reflection_list': '', 'direction_cosines': '', 'solve_reflections': '',
        'patterson_solve': '',
        # A first byte that chooses the reader of SHELX files.
        'hkl_records': '0', 'transform': '0', 'structure_factor_readers': '0', 'maps': '3', 'symmetry_tools': '1',
        # The files that come before it.
        'estats': ins, 'xtalinfo': ins,
        'hkl_program': seed_head('hkl_program', 'small.ins', '%hkl'),
        'twinwriter': seed_head('twinwriter', 'start.ins', '%hkl'),
        'crystal_faces': seed_head('crystal_faces', 'gaussian-sucrose.def', '%hkl'),
        'psi_scan': seed_head('psi_scan', 'psi.psi', '%hkl'),
        # The first byte and the cell line of filter.ins.
        'hkl_filters': read_text(os.path.join(SEEDS, 'hkl_filters', 'resolution.hkl')).split('\n')[0] + '\n',
        # A reflection file where the LIST 4 records of an .fcf are expected.
        'fcf': '',
        # The CAD4 data file whose reduction adds its records to the reflection file.
        'cad4_reduction': cad4_head(),
    }
    shelx_reflection_seeds(wrapped, (('other-layout-text', text), ('other-layout-unimerge', unimerge)))
    # The UNIMERGE import and ccdpanel's readers of UNIMERGE records get a SHELX file.
    write_seed('reflection_imports', 'other-layout-text-unimerge-import.hkl', '1' + text)
    write_seed('reflection_imports', 'other-layout-shelx-unimerge-import.hkl', '1' + shelx)
    # ccdpanel's first byte chooses its reader by its remainder of 9: M (77) the records, O (79) the joining.
    for choice, reader in (('M', 'records'), ('O', 'concatenation')):
        write_seed('ccdpanel', 'other-layout-text-%s.unimerge' % reader, choice + text)
        write_seed('ccdpanel', 'other-layout-shelx-%s.unimerge' % reader, choice + shelx)
    job = read_text(os.path.join(SEEDS, 'wkob92_commands', 'data-alert.kob'))
    head = job[:job.index('%%hkl\n') + len('%%hkl\n')]
    write_seed('wkob92_commands', 'other-layout-text.kob', head + text)
    write_seed('wkob92_commands', 'other-layout-unimerge.kob', head + unimerge)
    return wrapped


def shelx_reflection_seeds(wrapped, named):
    """Each (name, text) of `named` as the SHELX reflection file of every target that reads one: name.hkl for
    the targets of `wrapped` (after their head), and name-<reader>.hkl for the readers of targets with a choice
    of several, after the first byte that chooses it: the needle's and the shape correction's reflection files
    (absorption_files, by its remainder of 5), the UNIMERGE export and the XD export (reflection_imports, by
    its remainder of 6)."""
    choices = (('absorption_files', (('2', 'needle'), ('3', 'shape'))),
               ('reflection_imports', (('2', 'unimerge-export'), ('4', 'xd'))))
    for name, text in named:
        for target, head in wrapped.items():
            write_seed(target, name + '.hkl', head + text)
        for target, readers in choices:
            for choice, reader in readers:
                write_seed(target, '%s-%s.hkl' % (name, reader), choice + text)


# ---- twin groups (HKLF 5)

def twin_groups_file(name, count, cosines=False, open_end=False):
    """The first reflections of the .hkl as an HKLF 5 file: twin groups of one, two and three records, each
    component (batch -2, -3: the reflection of the second and third domain that overlaps it, a share of its
    intensity) before the record that ends the group (batch 1), and the end record. With cosines, each record
    carries the six direction cosines of its group's reflection. With open_end the file stops inside its last
    group, after a component: a file whose groups cannot be told, which every reader refuses."""
    if cosines:
        rows = [(hkl, f2, sigma, incident + diffracted)
                for _, hkl, f2, sigma, incident, diffracted in reflections_with_cosines(name, count)]
    else:
        rows = []
        for line in hkl_lines(name, count).split('\n')[:-2]:
            rows.append(((int(line[0:4]), int(line[4:8]), int(line[8:12])), float(line[12:20]),
                         float(line[20:28]), None))

    def record(hkl, f2, sigma, batch, c):
        text = '%4d%4d%4d%8.2f%8.2f%4d' % (*hkl, f2, sigma, batch)
        return text + (''.join('%8.5f' % x for x in c) if c is not None else '')

    lines = []
    for n, (hkl, f2, sigma, c) in enumerate(rows):
        h, k, l = hkl
        components = [((-h, k, l), -2), ((h, k, -l), -3)][:n % 3]
        for (other, batch) in components:
            lines.append(record(other, 0.3 * f2, sigma, batch, c))
        lines.append(record(hkl, 0.7 * f2, sigma, 1, c))
    if open_end:
        h, k, l = rows[0][0]
        lines.append(record((-h, k, l), 10.0, 1.0, -2, rows[0][3]))
    else:
        lines.append(record((0, 0, 0), 0.0, 0.0, 0, [0.0] * 6 if cosines else None))
    return '\n'.join(lines) + '\n'


def twin_seeds(wrapped):
    """For every target that reads a reflection file, an HKLF 5 file of twin groups, whole and open at its end
    (with direction cosines too for the readers that take them), wrapped as the target takes its input."""
    whole, open_end = twin_groups_file('sucrose', 30), twin_groups_file('sucrose', 30, open_end=True)
    with_cosines = twin_groups_file('sucrose', 30, cosines=True)
    shelx_reflection_seeds(wrapped, (('hklf5', whole), ('hklf5-open-group', open_end)))
    for target, head in (('direction_cosines', ''), ('hkl_filters', wrapped['hkl_filters']), ('hkl_records', '\x03')):
        write_seed(target, 'hklf5-cosines.hkl', head + with_cosines)
    write_seed('ccdpanel', 'hklf5-records.unimerge', 'M' + whole)
    write_seed('ccdpanel', 'hklf5-open-group-records.unimerge', 'M' + open_end)
    job = read_text(os.path.join(SEEDS, 'wkob92_commands', 'data-alert.kob'))
    head = job[:job.index('%%hkl\n') + len('%%hkl\n')]
    write_seed('wkob92_commands', 'hklf5.kob', head + whole)
    write_seed('wkob92_commands', 'hklf5-open-group.kob', head + open_end)
    for text, seed in ((whole, 'hklf5-file.cif'), (open_end, 'hklf5-open-group-file.cif')):
        write_seed('cif_reflection_imports', seed, '\x01data_sucrose\n_shelx_hkl_file\n;\n' + text + ';\n')


# ---- a heavy-atom crystal for the Patterson run

def heavy_atom_reflections(name, label, element, d_min, wavelength=0.71073):
    """The model of `name` with atom `label` made `element`: the instruction file of a Patterson run (PATT)
    and the intensities of the unique reflections of its centrosymmetric group to d_min, as a SHELX reflection
    file, the strongest 50000, sigma 2 % of I and 1 more."""
    cell, latt, symm, atoms = res_model(name)
    atoms = [(l, element if l == label else e, xyz, occ, u) for l, e, xyz, occ, u in atoms]
    ops = operators(latt, symm)
    ff = form_factors()
    astar, bstar, cstar = reciprocal_metric(cell)[:3]
    limit = [int(1 / (d_min * x)) + 1 for x in (astar, bstar, cstar)]
    rows = []
    for h in range(0, limit[0] + 1):
        for k in range(-limit[1], limit[1] + 1):
            for l in range(-limit[2], limit[2] + 1):
                # One of each Friedel pair: the half with h > 0, or h = 0 and k > 0, or h = k = 0 and l > 0.
                if (h, k, l) <= (0, 0, 0):
                    continue
                s2 = sin2_over_lambda2(cell, (h, k, l))
                if 4 * s2 > 1 / d_min ** 2:
                    continue
                a, b = structure_factor((h, k, l), atoms, ops, ff, s2)
                rows.append((h, k, l, a * a + b * b))
    scale = 50000 / max(r[3] for r in rows)
    lines = ['%4d%4d%4d%8.2f%8.2f%4d' % (h, k, l, i * scale, 0.02 * i * scale + 1, 1) for h, k, l, i in rows]
    counts = {}
    for _, e, _, occupancy, _ in atoms:
        counts[e] = counts.get(e, 0) + occupancy * len(ops)
    elements = sorted(counts, key=lambda e: (e != 'C', e != 'H', e))
    ins = ['TITL %s with %s made %s in P-1' % (name, label, element),
           'CELL %.5f %s' % (wavelength, ' '.join('%.4f' % x for x in cell)), 'LATT %d' % latt]
    ins += ['SYMM ' + t for t in symm]
    ins += ['SFAC ' + ' '.join(elements), 'UNIT ' + ' '.join('%d' % round(counts[e]) for e in elements), 'PATT']
    return '\n'.join(ins) + '\nEND\n', '\n'.join(lines + ['   0   0   0    0.00    0.00   0']) + '\n'


def patterson_seeds():
    instructions, reflections = heavy_atom_reflections('alert', 'N1', 'I', 1.5)
    write_seed('patterson_solve', 'alert-iodine.hkl', reflections)
    write_seed('patterson_solve', 'alert-iodine-own-instructions.ins', instructions + reflections)


def unimerge_dat_seeds():
    """ccdpanel's unimerge.dat (first byte I: its reader) with a cell that reads, and with cells whose numbers
    no double is (NaN, infinity, beyond the doubles): each is refused with its file, line and field."""
    text = read_text(os.path.join(SEEDS, 'ccdpanel', 'unimerge.dat'))
    lines = text.split('\n')
    cell = next(i for i, line in enumerate(lines) if line.startswith('       x.5'))
    for seed, first in (('unimerge-cell.dat', '   10.0000'), ('unimerge-cell-nan.dat', '       nan'),
                        ('unimerge-cell-inf.dat', '  Infinity'), ('unimerge-cell-beyond.dat', '   1e30899')):
        changed = list(lines)
        changed[cell] = first + lines[cell][10:]
        write_seed('ccdpanel', seed, '\n'.join(changed))


# ---- binary and special records

def write_binary_seed(target, name, data):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def decay_file():
    """PROFIT's profit4.tmp as the profile pass writes it: two records of the standards' directions and the
    count of segments, then each time with the relative intensity of the three standards and the spline
    coefficients, in 512-byte records of floats."""
    import struct
    times = [0.0, 12.5, 25.0, 37.5]
    relative = [[1.0, 0.985, 0.97, 0.962], [1.0, 0.99, 0.975, 0.96], [1.0, 0.98, 0.968, 0.955]]
    records = [struct.pack('<5f', 0.6, 0.8, 0.0, -0.8, 0.6), struct.pack('<5f', 0.0, 0.0, 0.0, 1.0, len(times) - 1)]
    for i, t in enumerate(times):
        for s_ in range(3):
            records.append(struct.pack('<5f', t, relative[s_][i], -0.0012, 0.00001, 0.0))
    return b''.join(r.ljust(512, b'\0') for r in records)


def merak_records(payloads):
    """Fortran unformatted sequential records: each payload between two words of its length."""
    import struct
    return b''.join(struct.pack('<i', len(p)) + p + struct.pack('<i', len(p)) for p in payloads)


def merak_seeds():
    """MERAK's raw records (112 items: number, h, k, l, four angles, eight reals, 96 counts) and reduced records
    (number, h, k, l, four angles, I, sigma) of the first reflections of sucrose, and records cut short or with
    unmatched length words."""
    import struct
    raw, reduced = [], []
    for n, line in enumerate(hkl_lines('sucrose', 6).split('\n')[:6], 1):
        h, k, l = int(line[0:4]), int(line[4:8]), int(line[8:12])
        intensity, sigma = float(line[12:20]), float(line[20:28])
        angles = (10.0 + n, 5.0 + n, 20.0 + 2 * n, 30.0 - n)
        counts = [int(40 + intensity / 100 * math.exp(-((c - 48) / 12.0) ** 2)) for c in range(96)]
        raw.append(struct.pack('<4i4f8f96i', n, h, k, l, *angles, 1.2, 5.0, 40.0, intensity, 38.0, intensity,
                               sigma, 60.0, *counts))
        reduced.append(struct.pack('<4i4f2f', n, h, k, l, *angles, intensity, sigma))
    write_binary_seed('merak', 'raw-sucrose.merak', b'1' + merak_records(raw))
    write_binary_seed('merak', 'reduced-sucrose.merak', b'0' + merak_records(reduced))
    whole = merak_records(raw[:2])
    write_binary_seed('merak', 'raw-cut-short.merak', b'1' + whole[:-200])
    write_binary_seed('merak', 'raw-unmatched.merak', b'1' + whole[:-4] + struct.pack('<i', 12))
    write_binary_seed('merak', 'raw-reduced-records.merak', b'1' + merak_records(reduced[:2]))
    write_binary_seed('merak', 'reduced-short.merak', b'0' + merak_records([reduced[0][:24]]) + b'\0\0')


def psi_scans(count):
    """psi_hkl.psi as the reduction extracts it: the orientation matrix (row by row), then for each of `count`
    strong low-angle reflections of sucrose its points every 10 degrees of psi (3I4, I as F8.2, psi, phi and
    kappa as 3F8.3) with the transmission of a plate, then after "%hkl" the first reflections to correct."""
    ub = '0.07098142 0.08765475 0.07047938 -0.09703268 0.05556512 0.02861787 0.00289815 -0.03939031 0.08630768'
    lines = [ub]
    for n, hkl in enumerate([(1, 0, 0), (0, 2, 0), (0, 0, 2)][:count]):
        for step in range(37):
            psi = 10.0 * step
            transmission = 0.8 + 0.15 * math.cos(math.radians(2 * psi + 30 * n))
            lines.append('%4d%4d%4d%8.2f%8.3f%8.3f%8.3f' % (*hkl, 2000.0 * transmission, psi, 12.5 + psi % 90,
                                                            -35.0 + n))
    return '\n'.join(lines) + '\n%hkl\n' + hkl_lines('sucrose', 40)


def main():
    for name in STRUCTURES:
        write_seed('refine_readers', 'crysin-' + name, '9' + crysin(name))
        write_seed('refine_readers', 'struct-cif-' + name, '9%struct\n' + struct_cif(name))
        write_seed('maps', 'list3-%s.fcf' % name, '1' + list3_fcf(name, 160))
    write_seed('wkob92_commands', 'fragment-sucrose-heavy.xyz', '2' + fragment('sucrose', False, False))
    write_seed('wkob92_commands', 'fragment-sucrose-all.xyz', '2' + fragment('sucrose', True, False))
    write_seed('wkob92_commands', 'fragment-sucrose-labels.xyz', '2' + fragment('sucrose', False, True))
    for name in STRUCTURES:
        write_seed('model_summary', 'refinement-%s.cif' % name, single_items(name))
    write_seed('text_printing', 'old-editor.res', old_editor_listing('sucrose'))
    write_seed('text_printing', 'wide.lst', wide_listing('p21c'))
    for name in STRUCTURES:
        write_seed('cif_builder', 'refinement-%s.cif' % name,
                   refinement_cif(name, 10) + '%second\n' + reduction_cif(name))
        write_seed('command_line', 'commands-%s.txt' % name, command_lines(name))
        write_seed('fcf', 'list4-%s.fcf' % name, list4_fcf(name, 120))
        write_seed('fortio_list', 'numbers-%s.txt' % name, list_directed(name))
        write_seed('geomcheck', 'mogul-%s.out' % name, mogul_out(name, 40))
        write_seed('orvex_ini', 'orvex-%s.ini' % name, orvex_ini(name, '\n'))
        write_seed('saint_raw', 'scan-%s.raw' % name, saint_raw(name, 40))
    write_seed('orvex_ini', 'orvex-crlf.ini', orvex_ini('alert', '\r\n'))
    dictionary = read_text(os.path.join(SEEDS, 'cif_dictionary', 'good.dic')).split('\n%cif\n')[0]
    for name in STRUCTURES:
        write_seed('cif_dictionary', 'checked-%s.dic' % name, dictionary + '\n%cif\n' + single_items(name))
    for name in ('sucrose', 'p21c'):
        write_seed('cssr', '%s.xr' % name, cssr(name))
    for name in STRUCTURES:
        # The first byte chooses gaussian's run, with (I) or without (1) a SHELX reflection file.
        write_seed('crystal_faces', 'gaussian-%s.def' % name, 'I' + gaussian_job(name, True, 60))
        write_seed('crystal_faces', 'gaussian-unimerge-%s.def' % name, '1' + gaussian_job(name, False, 60))
        # The control record (4) and the structure (7) of the same parst.ins.
        write_seed('refine_readers', 'parst-control-%s.ins' % name, '4' + parst_ins(name, 50))
        write_seed('refine_readers', 'parst-structure-%s.ins' % name, '7' + parst_ins(name, 50))
    # Control records that do not read: cut short after the distances, and with a switch that is no number.
    lines = parst_ins('sucrose', 5).split('\n')
    short, bad = list(lines), list(lines)
    short[2] = ' '.join(lines[2].split()[:3])
    bad[2] = lines[2][:20] + '  x' + lines[2][23:]
    write_seed('refine_readers', 'parst-control-short.ins', '4' + '\n'.join(short))
    write_seed('refine_readers', 'parst-control-unreadable.ins', '4' + '\n'.join(bad))
    for name in STRUCTURES:
        listing = render_listing(name)
        if listing is not None:
            write_seed('renderpanel', 'render-%s.lst' % name, listing)
    for name in ('alert', 'p21c'):
        write_seed('wkob92_commands', 'data-%s.kob' % name, '0' + wkob92_data_job(name, 120))
    for name in STRUCTURES:
        write_seed('wkob92_commands', 'shelx-%s.ins' % name, '3' + shelx_pair(name, 30))
    for name in ('alert', 'p21c'):
        with_hkl = instructions(name, 40) + '%hkl\n' + hkl_lines(name, 150)
        write_seed('estats', '%s.ins' % name, with_hkl)
        write_seed('xtalinfo', '%s.ins' % name, with_hkl)
    twin_seeds(other_layouts())
    unimerge_dat_seeds()
    patterson_seeds()
    # The reflection reader's look for an end record before any reflection, with a program's notes after it.
    write_seed('hkl_records', 'leading-end-record.hkl',
               '0   0   0   0    0.00    0.00   0\nnotes of the program that wrote it\n' + hkl_lines('sucrose', 5))
    # XCAD4's records added to the reflection file of an earlier reduction.
    write_seed('cad4_reduction', 'add-to-sucrose.hkl', cad4_head() + hkl_lines('sucrose', 40))
    # A LIST 3 .fcf where DIFABS asks for LIST 4: refused.
    write_seed('fcf', 'list3-sucrose.fcf', list3_fcf('sucrose', 40))
    write_binary_seed('profit', 'decay.tmp', b'0' + decay_file())
    merak_seeds()
    write_seed('psi_scan', 'psi-sucrose.psi', psi_scans(3))
    # A matrix line short of its nine numbers, one with a number that is none, and no psi file at all.
    scans = psi_scans(1).split('\n', 1)[1]
    write_seed('psi_scan', 'psi-short-matrix.psi', '1 0 0 0 1 0\n' + scans)
    write_seed('psi_scan', 'psi-matrix-not-finite.psi', '1 0 0 0 1 0 0 0 1e999\n' + scans)
    write_seed('psi_scan', 'psi-empty.psi', '%hkl\n' + hkl_lines('sucrose', 5))
    # A published CIF's reflection file as the text of _shelx_hkl_file, and a loop of amplitudes (F and its
    # sigma) in a second block after one without reflections, for the import of a CIF's reflections.
    write_seed('cif_reflection_imports', 'shelx-hkl-file.cif',
               '\x01data_sucrose\n_shelx_hkl_file\n;\n' + hkl_lines('sucrose', 40) + ';\n')
    rows = []
    for line in hkl_lines('p21c', 40).split('\n')[:-2]:
        f2, sigma = float(line[12:20]), float(line[20:28])
        f = math.sqrt(max(f2, 0.0))
        rows.append('%s %s %s %.2f %.2f' % (line[0:4].strip(), line[4:8].strip(), line[8:12].strip(), f,
                                            sigma / (2 * max(f, 0.5))))
    write_seed('cif_reflection_imports', 'amplitudes.cif',
               '!data_p21c_cell\n_cell_length_a 10.0\ndata_p21c\nloop_\n_refln_index_h\n_refln_index_k\n'
               '_refln_index_l\n_refln_F_meas\n_refln_F_sigma\n' + '\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
