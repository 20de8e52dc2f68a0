// cctbx as an independent judge of space groups, cells and changes of basis: the tests put their questions
// in one batch to /usr/bin/python3 with cctbx's sgtbx (Debian's python3-cctbx), so that the module is loaded
// once per test. cctbx shares no code with the suite or with gemmi.
//
//   group      the space-group type of a set of operations (the LATT and SYMM cards of a file, expanded), its
//              Hall symbol, whether the operations keep the metric of the cell, and the lattice: the Niggli
//              cell of the primitive cell of the cell and centring, and the Laue point group of that
//              lattice's own symmetry (cctbx's lattice_symmetry, within half a degree)
//   hall       the group of a Hall symbol (with its change of basis): its type, and whether it is the group of
//              the operations given
//   transform  whether the new axes (rows, in the old axes) are translations of the old group's lattice, and
//              the old group in the new axes (cctbx's change of basis): its type, whether it is the group of
//              the operations given for the new cell, and whether a LATT card can state its lattice points
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace orvex_test::cctbx {

inline constexpr const char* script = R"py(import sys
from fractions import Fraction
from cctbx import sgtbx, crystal, uctbx
from cctbx.sgtbx import lattice_symmetry

def group_of(ops):
    g = sgtbx.space_group()
    for o in ops:
        g.expand_smx(sgtbx.rt_mx(o))
    return g

def ops_text(g):
    return sorted(str(op) for op in g.all_ops(mod=1))

def fraction(x):
    return Fraction(x).limit_denominator(12)

def abc_of(rows):
    parts = []
    for i in range(3):
        terms = ["%s*%s" % (fraction(rows[3 * i + j]), axis) for j, axis in enumerate("abc")
                 if fraction(rows[3 * i + j]) != 0]
        parts.append("+".join(terms).replace("+-", "-"))
    return ",".join(parts)

# The lattice points of SHELX's LATT 1 to 7 besides the origin, in sixths: P, I, R (obverse), F, A, B, C.
latt_centrings = [[], [(3, 3, 3)], [(4, 2, 2), (2, 4, 4)], [(0, 3, 3), (3, 0, 3), (3, 3, 0)], [(0, 3, 3)], [(3, 0, 3)],
                  [(3, 3, 0)]]

out = []
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("|")
    if f[0] == "group":
        cell = uctbx.unit_cell([float(x) for x in f[2].split()])
        g = group_of(f[3].split(";"))
        t = g.type()
        fits = g.is_compatible_unit_cell(cell, 0.01, 0.1)
        niggli = "0 0 0 0 0 0"
        laue = "-"
        if fits:
            p = crystal.symmetry(unit_cell=cell, space_group=g).primitive_setting().niggli_cell()
            niggli = " ".join("%.5f" % v for v in p.unit_cell().parameters())
            laue = str(lattice_symmetry.group(p.unit_cell(), max_delta=0.5).build_derived_laue_group().point_group_type())
        out.append("|".join([f[1], str(t.number()), t.hall_symbol().strip(), str(int(fits)), niggli, laue]))
    elif f[0] == "hall":
        g = sgtbx.space_group(f[2])
        out.append("|".join([f[1], str(g.type().number()), str(int(ops_text(g) == ops_text(group_of(f[3].split(";")))))]))
    elif f[0] == "transform":
        rows = [float(x) for x in f[2].split()]
        old = group_of(f[3].split(";"))
        centring = [tuple(fraction(v) for v in old(i, 0, 0).t().as_double()) for i in range(old.n_ltr())]
        def translation(t):
            return any(all((fraction(t[k]) - c[k]).denominator == 1 for k in range(3)) for c in centring)
        lattice = all(translation(rows[3 * i:3 * i + 3]) for i in range(3))
        number, same, shelx = 0, 0, 0
        try:
            # A group whose rotations are not whole in the new axes has no operations there.
            new = old.change_basis(sgtbx.change_of_basis_op(abc_of(rows))) if lattice else None
        except RuntimeError:
            new = None
        if new is not None:
            number = new.type().number()
            points = sorted(tuple(fraction(v) for v in new(i, 0, 0).t().as_double()) for i in range(new.n_ltr()))
            shelx = int(points in [sorted([(0, 0, 0)] + [tuple(Fraction(v, 6) for v in t) for t in c]) for c in latt_centrings])
            if f[4] != "-":
                same = int(ops_text(new) == ops_text(group_of(f[4].split(";"))))
        out.append("|".join([f[1], str(int(lattice)), str(number), str(same), str(shelx)]))
print("\n".join(out))
)py";

struct Group {
  int number = 0;
  std::string hall;
  bool fits_cell = false;
  std::array<double, 6> niggli{};  // the lattice's reduced primitive cell
  std::string lattice_laue;        // the Laue group of the lattice's metric symmetry ("-3m", "6/mmm")
};

struct Hall {
  int number = 0;           // of the group cctbx reads from the symbol
  bool same_group = false;  // that group is the one of the operations given
};

struct Transform {
  bool on_lattice = false;  // every new axis a translation of the old lattice
  int number = 0;  // of the old group in the new axes; 0 when they are no lattice vectors or its rotations not whole
  bool same_group = false;      // that group is the one of the operations given for the new cell
  bool shelx_centring = false;  // its lattice points are those of a LATT card (P, I, R obverse, F, A, B, C)
};

// Questions put to cctbx in one run, answered in the order asked.
class Batch {
 public:
  // `ops`: every operation of the group as x,y,z triplets (centring and inversion included or not: cctbx
  // closes the set).
  std::size_t group(std::span<const double, 6> cell, const std::vector<std::string>& ops) {
    std::ostringstream q;
    q.precision(8);
    q << "group|" << questions_.size() << '|';
    for (double v : cell) q << v << ' ';
    q << '|' << joined(ops);
    questions_.push_back(q.str());
    return questions_.size() - 1;
  }
  // `rows`: the new axes in the old ones, row by row; `new_ops` empty when no new cell was written.
  std::size_t transform(const std::array<double, 9>& rows, const std::vector<std::string>& old_ops,
                        const std::vector<std::string>& new_ops) {
    std::ostringstream q;
    q.precision(12);
    q << "transform|" << questions_.size() << '|';
    for (double v : rows) q << v << ' ';
    q << '|' << joined(old_ops) << '|' << (new_ops.empty() ? "-" : joined(new_ops));
    questions_.push_back(q.str());
    return questions_.size() - 1;
  }

  // A Hall symbol, with a change of basis in parentheses where it has one, and the operations it should give.
  std::size_t hall(const std::string& symbol, const std::vector<std::string>& ops) {
    questions_.push_back("hall|" + std::to_string(questions_.size()) + '|' + symbol + '|' + joined(ops));
    return questions_.size() - 1;
  }

  // Runs cctbx on every question; false (with a test failure that says why) when it cannot be run.
  bool run() {
    TempFolder scratch("cctbx");
    const std::filesystem::path program = scratch.write("check.py", script);
    std::string text;
    for (const std::string& q : questions_) text += q + '\n';
    const std::filesystem::path input = scratch.write("questions.txt", text);
    const ShellRun r = run_command(syskit::Command("/usr/bin/python3", {program.string(), input.string()}), 300);
    if (r.status != 0 || r.hung) {
      ADD_FAILURE() << "cctbx could not be run (Debian's python3-cctbx, scripts/bootstrap installs it):\n" << r.output;
      return false;
    }
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
      answers_.push_back(f);
    }
    if (answers_.size() != questions_.size()) {
      ADD_FAILURE() << "cctbx answered " << answers_.size() << " of " << questions_.size() << " questions:\n"
                    << r.output;
      return false;
    }
    return true;
  }

  Group group_answer(std::size_t id) const {
    const std::vector<std::string>& f = answers_.at(id);
    Group g;
    if (f.size() < 6) return g;
    g.number = std::stoi(f[1]);
    g.hall = f[2];
    g.fits_cell = f[3] == "1";
    std::istringstream n(f[4]);
    for (double& v : g.niggli) n >> v;
    g.lattice_laue = f[5];
    return g;
  }
  Hall hall_answer(std::size_t id) const {
    const std::vector<std::string>& f = answers_.at(id);
    Hall h;
    if (f.size() < 3) return h;
    h.number = std::stoi(f[1]);
    h.same_group = f[2] == "1";
    return h;
  }
  Transform transform_answer(std::size_t id) const {
    const std::vector<std::string>& f = answers_.at(id);
    Transform t;
    if (f.size() < 5) return t;
    t.on_lattice = f[1] == "1";
    t.number = std::stoi(f[2]);
    t.same_group = f[3] == "1";
    t.shelx_centring = f[4] == "1";
    return t;
  }

 private:
  static std::string joined(const std::vector<std::string>& ops) {
    std::string s;
    for (const std::string& op : ops) s += (s.empty() ? "" : ";") + op;
    return s;
  }
  std::vector<std::string> questions_;
  std::vector<std::vector<std::string>> answers_;
};

}  // namespace orvex_test::cctbx
