#!/usr/bin/env python3
"""The fuzz seeds of formats that no fixture of the project holds, made from the published structures of
tests/data (each structure's .res, .hkl and .cif) and the scattering factors of data/form.dat:

  refine_readers  DIRDIF's start file crysin, and the STRUCT.CIF it is made from as the crystal-data sheet
                  writes it (cell with s.u., group, Z, wavelength, the cell's contents)
  wkob92_commands the fragment file of %fourier: a species label and the fractional x, y, z of each atom
  maps            SHELXL's LIST 3 .fcf: Fo and sigma(Fo) of the first reflections of the .hkl, with the A and B
                  of the published model computed here (IT92 form factors, isotropic displacements)
  model_summary   the refinement CIF's single items (the published CIF without its loops and text fields)
  text_printing   a .res file as an old editor leaves it (CR LF, a Ctrl-Z and its block padded out, more
                  text after it) and a listing wider than the printer's 131 positions

The seed of structure_file, sucrose-data-normal.bin, is not made here: it is the structure file that wkob92's
%data and %normal leave for the sucrose job of seeds/wkob92_commands/data.kob (run it through the
wkob92_commands target and keep the fuzz.bin of its scratch folder).

The seeds of a target that chooses its reader by the input's first byte start with that byte. Run from
anywhere:
  python3 fuzz/make_seeds.py
"""
import math
import os
import re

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


def list3_fcf(name, count):
    cell, latt, symm, atoms = res_model(name)
    ops = operators(latt, symm)
    ff = form_factors()
    astar, bstar, cstar, cal, cbe, cga = reciprocal_metric(cell)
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
            s2 = (h * h * astar ** 2 + k * k * bstar ** 2 + l * l * cstar ** 2 + 2 * k * l * bstar * cstar * cal
                  + 2 * h * l * astar * cstar * cbe + 2 * h * k * astar * bstar * cga) / 4
            a = b = 0.0
            for _, element, xyz, occupancy, u in atoms:
                c = ff[element]
                f0 = sum(c[2 * j] * math.exp(-c[2 * j + 1] * s2) for j in range(4)) + c[8]
                weight = occupancy * f0 * math.exp(-8 * math.pi ** 2 * u * s2)
                for rot, tran in ops:
                    phase = 2 * math.pi * sum((h, k, l)[r] * (sum(rot[r][j] * xyz[j] for j in range(3)) + tran[r])
                                              for r in range(3))
                    a += weight * math.cos(phase)
                    b += weight * math.sin(phase)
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


if __name__ == '__main__':
    main()
