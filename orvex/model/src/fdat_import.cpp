// CSD FDAT entries to SHELX instruction files.
#include "orvex/model/fdat_import.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "text_files.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Turns entries of a CSD FDAT file into SHELX instruction files. The import job loads the file's
// lines into the shared CSD_IMPORT_STATE, lists the refcodes that have atoms, fills in comment and
// journal text for the first of them, and lets a chooser select what to convert. XTRCT then
// converts one entry: the header's counts tell how many lines each later block takes, so the
// blocks must be read in file order (cell, text, symmetry, elements, coordinates). The block
// readers fill the global STRUCTURE_MODEL, from which the instruction text is written. They report
// trouble by throwing EntryError, which XTRCT turns into a negative return code.
CsdImportState CSD_IMPORT_STATE;

namespace {

// A fixed value for the CELL card; nothing read from the entry replaces it.
constexpr double wavelength = 0.71073;
constexpr int comment_width = 80;
constexpr std::size_t journal_width = 120;

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

struct FdatHeader {
  std::string refcode;
  int year = 0, month = 0, day = 0;
  std::array<int, 11> k{};  // k[0] is k1
  std::array<int, 19> f{};  // f[0] is f1
  // Number of characters in the text block, the sum of k2 to k5; read_text_block turns it into a
  // number of lines.
  int text_length() const { return k[1] + k[2] + k[3] + k[4]; }
  int operator_count() const { return k[5]; }
  int element_count() const { return k[6]; }
  int atom_count() const { return k[7] + k[8]; }
};

// Targets are matched to the format by position, so their order must follow the edit descriptors.
// A header that does not read gives false, and its fields should not be used then.
bool decode_header(std::string_view line, FdatHeader& h) {
  static const fortio::Format format("(A1,A8,2I1,3I2,6X,11I3,19I1,3X,I2)");
  std::string hash;
  // Read to keep the target list in step with the format; their values are not used.
  int flag1 = 0, flag2 = 0, last = 0;
  std::vector<fortio::Target> t{hash, h.refcode, flag1, flag2, h.year, h.month, h.day};
  for (int& v : h.k) t.emplace_back(v);
  for (int& v : h.f) t.emplace_back(v);
  t.emplace_back(last);
  try {
    fortio::read(line, format, t);
  } catch (const fortio::Error&) {
    return false;
  }
  return true;
}

// Both sides are brought to 8 characters, so a short refcode matches its blank-padded form in the
// header.
bool header_of(std::string_view line, std::string_view refcode) {
  return !line.empty() && line[0] == '#' && xtalmath::padded(line.substr(1), 8) == xtalmath::padded(refcode, 8);
}

// Reads the entry's lines one after another; the end of the file inside an entry is an error.
class EntryLines {
 public:
  // Keeps a reference to the lines, which must outlive this object. XTRCT passes the index after
  // the header, and the shared position is what lets one block reader start where the previous one
  // stopped.
  EntryLines(const std::vector<std::string>& lines, std::size_t next) : lines_(lines), next_(next) {}
  bool next(std::string& line) {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_;
};

// Carries a block reader's failure up to XTRCT, which returns the code unchanged.
struct EntryError {
  int code;
};

void window(const std::string& line) { write_to_job_window(line); }

// The journal lies beside the FDAT file, its name cut at the first dot: "a.b.dat" gives "a.jnl",
// and "data" without a dot gives "data.jnl".
std::string journal_path(const std::string& fdat) {
  const std::filesystem::path p(fdat);
  std::string name = p.filename().string();
  const auto dot = name.find('.');
  name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "jnl";
  return (p.parent_path() / name).string();
}

}  // namespace

// ------------------------------------------------------------------------------------ listing

int REFCOD(const std::vector<std::string>& lines, std::vector<std::string>& refcodes) {
  refcodes.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] != '#') continue;
    FdatHeader h;
    // The result is minus the line's number counted from 1, so a bad header at index 41 returns
    // -42. Refcodes found before it stay in the list.
    if (!decode_header(line, h)) return -static_cast<int>(i + 1);
    // Entries without atoms are not offered, since XTRCT would refuse them with -2 for want of
    // coordinates.
    if (h.atom_count() < 1) continue;
    // Entries past the limit are left out without an error; the result is still 0.
    if (static_cast<int>(refcodes.size()) >= FDAT_MAX_REFCODES) break;
    refcodes.push_back(xtalmath::padded(h.refcode, 8));
  }
  return 0;
}

// Joins the six lines into one text of 480 characters and breaks it anew at blanks. The first 8
// characters stand alone on the first line; the other five lines take the rest, and what does not
// fit into them is dropped.
void TIDYCOMMENTS(std::array<std::string, 6>& lines) {
  std::string text;
  for (const std::string& l : lines) text += xtalmath::padded(l, comment_width);
  lines[0] = xtalmath::padded(text.substr(0, 8), comment_width);
  std::string rest(xtalmath::trim_left(text.substr(8)));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Padding to at least 80 characters keeps r[c] in range below when little or no text is left.
    const std::string r = xtalmath::padded(rest, std::max<std::size_t>(rest.size(), comment_width));
    std::size_t cut = std::string::npos;
    // The first blank from index 69 to 79 ends the line, so a line takes 69 to 79 characters
    // there. A word that covers that whole stretch is cut at 80.
    for (std::size_t c = 69; c < 80; ++c)
      if (r[c] == ' ') {
        cut = c;
        break;
      }
    if (cut == std::string::npos) cut = 80;
    lines[i] = xtalmath::padded(r.substr(0, cut), comment_width);
    rest = std::string(xtalmath::trim_left(r.substr(cut)));
  }
}

// Gives the lines between the cell line and the symmetry block, rewrapped by TIDYCOMMENTS. A
// refcode that is not in the file gives six blank lines.
std::array<std::string, 6> fdat_comment_lines(const std::vector<std::string>& lines, std::string_view refcode) {
  std::array<std::string, 6> out;
  out.fill(std::string(comment_width, ' '));
  std::size_t i = 0;
  while (i < lines.size() && xtalmath::padded(lines[i], 9) != "#" + xtalmath::padded(refcode, 8)) ++i;
  if (i >= lines.size()) return out;
  i += 2;  // the header and the line after it (the cell line)
  for (int n = 0; n < 6 && i < lines.size(); ++n, ++i) {
    // In the codes of read_symmetry_block, 2 1 1 is the row +1 0 0, the first row of the identity
    // operator, so this line is taken as the start of the symmetry block and the text ends before
    // it.
    if (lines[i].starts_with("211")) break;
    out[static_cast<std::size_t>(n)] = xtalmath::padded(lines[i], comment_width);
  }
  TIDYCOMMENTS(out);
  return out;
}

// Collects up to six references of one refcode. A line that begins with six blanks continues the
// reference before it, and a line that begins with "--" ends the entry. When the refcode is not
// found, the result is false with blank lines and a count of 0.
bool fdat_journal_lines(const std::vector<std::string>& lines, std::string_view refcode,
                        std::array<std::string, 6>& journal, int& count) {
  journal.fill(std::string(journal_width, ' '));
  count = 0;
  std::size_t i = 0;
  const std::string key = xtalmath::padded(refcode, 8);
  while (i < lines.size() && xtalmath::padded(lines[i], 8) != key) ++i;
  if (i >= lines.size()) return false;
  // The entry's lines begin with the refcode's own line, which carries the start of the reference.
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.starts_with("--")) break;
    if (l.starts_with("      ")) {
      if (count == 0) continue;
      std::string last = journal[static_cast<std::size_t>(count - 1)];
      const int length = xtalmath::LENG(last);
      // At 119 characters the joining blank would fill the last of the 120 columns and leave no
      // room for text, so the continuation is skipped.
      if (length >= 119) continue;
      // The six blanks of the indent are replaced by one blank between the joined pieces.
      last = last.substr(0, static_cast<std::size_t>(length)) + " " + l.substr(6);
      journal[static_cast<std::size_t>(count - 1)] = xtalmath::padded(last, journal_width);
      continue;
    }
    if (count >= 6) break;
    journal[static_cast<std::size_t>(count++)] = xtalmath::padded(l, journal_width);
  }
  return true;
}

void show_fdat_entry(CsdImportState& s, int index) {
  // The index counts from 1, as in the list shown to the user; one outside the list changes
  // nothing.
  if (index < 1 || index > s.refcode_count) return;
  const std::string& refcode = s.refcodes[static_cast<std::size_t>(index - 1)];
  s.comments = fdat_comment_lines(s.fdat_lines, refcode);
  if (s.journal_open) {
    // A refcode missing from the journal leaves the list blank.
    int count = 0;
    std::array<std::string, 6> lines;
    if (fdat_journal_lines(s.journal_lines, refcode, lines, count)) s.journal_count = count;
    s.journal = lines;
  }
}

// ----------------------------------------------------------------------------------- symmetry

int SXLATTICETYPE() {
  const StructureModel& m = STRUCTURE_MODEL;
  // The results are SHELX LATT numbers without sign. Three lattice points mean rhombohedral (3)
  // and four mean face-centred (4); two need a look at the translation itself.
  switch (m.lattice_point_count) {
  case 3: return 3;
  case 4: return 4;
  case 2: break;
  default: return 1;
  }
  constexpr double zero = 1e-6;
  // Entry 0 is the lattice point at the origin, so the centring vector is entry 1.
  const auto& t = m.lattice_translations[1];
  const bool x = std::abs(t[0]) > zero, y = std::abs(t[1]) > zero, z = std::abs(t[2]) > zero;
  // (1/2,1/2,1/2) gives 2 (I), (1/2,1/2,0) gives 7 (C), (1/2,0,1/2) gives 6 (B) and (0,1/2,1/2)
  // gives 5 (A). The order matters: the later tests look at fewer components and would also accept
  // the earlier cases.
  if (x && y && z) return 2;
  if (x && y) return 7;
  if (x) return 6;
  return 5;
}

namespace {

// Which operators XSYMOUT keeps.
std::vector<char> kept_operators(const std::vector<xtalmath::RealSymOp>& ops, int latt) {
  // Everything starts as kept, and an operator is compared with the ones before it, so the first
  // of two equivalent operators survives. XSYMOUT and XTRCT both use this result, which keeps the
  // SYMM cards and the model's operators in agreement.
  const std::size_t n = ops.size();
  std::vector<char> kept(n, 1);
  const xtalmath::Mat3 identity = xtalmath::RealSymOp{}.rot;
  // The sign of LATT tells whether the structure is centrosymmetric; the magnitude is the lattice
  // type.
  const int lattice = std::abs(latt);
  for (std::size_t j = 0; j < n; ++j) {
    const xtalmath::Mat3& rj = ops[j].rot;
    const xtalmath::Vec3& tj = ops[j].tran;
    for (std::size_t k = j + 1; k < n; ++k) {
      const xtalmath::Mat3& rk = ops[k].rot;
      const xtalmath::Vec3& tk = ops[k].tran;
      // SHELX implies the identity, and the centring translations come from LATT, so operators
      // with the identity rotation need no card.
      if (MEQ(rk, identity) == 1 || MEQ1(rk, identity) == 1)
        kept[k] = 0;
      else if (MEQ1(rk, rj) == 1 && MODT1(tj, tk) == 1)
        kept[k] = 0;
      else if (lattice != 1 && MEQ(rk, rj) == 1 && VEQ(tk, tj, lattice) == 1)
        kept[k] = 0;
    }
  }
  return kept;
}

}  // namespace

std::vector<std::string> XSYMOUT(const std::vector<xtalmath::RealSymOp>& ops, int latt) {
  const std::size_t n = ops.size();
  const std::vector<char> kept = kept_operators(ops, latt);
  std::vector<std::string> cards;
  // Starts at 1 because the first operator is taken to be the identity, which SHELX does not want
  // on a SYMM card.
  for (std::size_t k = 1; k < n; ++k) {
    if (!kept[k]) continue;
    // SCOUT raises a negative translation in a copy here: the operators keep theirs.
    const auto row = [](std::string& text, int& pos, double c1, double c2, double c3, double t) {
      SCOUT(text, pos, c1, c2, c3, t);
    };
    cards.push_back("SYMM  " + operator_text(ops[k], row));
  }
  return cards;
}

// ---------------------------------------------------------------------------------- conversion

std::string fdat_output_name(std::string_view refcode) {
  std::string name;
  for (char c : xtalmath::trim(refcode)) {
    // std::isalnum is undefined for negative values, which a plain char can have.
    const auto u = static_cast<unsigned char>(c);
    // Characters other than letters, digits, '-' and '_' become '_', so a path separator cannot
    // get into the file name. "ABCDEF01" gives "abcdef01.ins".
    name += std::isalnum(u) || c == '-' || c == '_' ? xtalmath::to_lower(c) : '_';
  }
  if (name.empty()) name = "entry";
  return name + ".ins";
}

namespace {

// The entry's next line; an entry that ends early is error -3.
std::string need_line(EntryLines& in) {
  std::string line;
  if (!in.next(line)) throw EntryError{-3};
  return line;
}

// The cell line: the six parameters and their su scaled by their decimals, the space-group symbol
// (blank-padded to 8) and Z. An entry without the line has all of them 0.
struct FdatCell {
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};
  std::array<double, 6> su{};
  std::string symbol;
  int z = 0;
};

FdatCell read_cell_line(const FdatHeader& h, EntryLines& in) {
  std::array<int, 6> value{}, decimals{}, su{};
  std::array<int, 3> unused{};
  FdatCell cell;
  int tail = 0;
  // With f1 at 0 the entry has no cell line. No line may be taken then, or the text block would
  // start one line late.
  if (h.f[0] != 0) {
    const std::string line = need_line(in);
    static const fortio::Format format("(6I6,6I1,6I2,3I3,A8,I3,I2)");
    std::vector<fortio::Target> t;
    for (int& v : value) t.emplace_back(v);
    for (int& v : decimals) t.emplace_back(v);
    for (int& v : su) t.emplace_back(v);
    for (int& v : unused) t.emplace_back(v);
    t.emplace_back(cell.symbol);
    t.emplace_back(cell.z);
    t.emplace_back(tail);
    try {
      fortio::read(line, format, t);
    } catch (const fortio::Error&) {
      throw EntryError{-5};
    }
  }
  std::array<double, 6> parameters{};
  for (std::size_t k = 0; k < 6; ++k) {
    // The parameter and its su share one scale: a value of 12345 with 3 decimals is 12.345, and an
    // su of 4 becomes 0.004.
    const double scale = std::pow(10.0, decimals[k]);
    parameters[k] = value[k] / scale;
    cell.su[k] = su[k] / scale;
  }
  cell.cell = xtalmath::UnitCell(parameters);
  cell.symbol = xtalmath::padded(cell.symbol, 8);
  return cell;
}

// Text block: whole lines of 80 columns, the length rounded up to a multiple of 4.
std::string read_text_block(const FdatHeader& h, EntryLines& in) {
  // A negative sum is treated as an empty block.
  const int text_length = std::max(0, h.text_length());
  // For example, 161 characters round up to 164, and (164 + 79) / 80 gives 3 lines.
  const int text_lines = ((text_length + 3) / 4 * 4 + 79) / 80;
  std::string text;
  // A line stored without its trailing blanks must be padded, or the text after it would move to
  // the left.
  for (int i = 0; i < text_lines; ++i) text += xtalmath::padded(need_line(in), 80);
  // Cuts the padding of the last line so that the text has the length given in the header.
  text.resize(static_cast<std::size_t>(text_length), ' ');
  return text;
}

// Symmetry block: five operators to a line, rotation codes 0, 1, 2 for -1, 0, +1 and the
// translation in twelfths.
std::vector<xtalmath::RealSymOp> read_symmetry_block(const FdatHeader& h, EntryLines& in) {
  std::vector<xtalmath::RealSymOp> ops;
  static const fortio::Format symm_format("(5(3F1.0,F2.0,3F1.0,F2.0,3F1.0,F2.0))");
  const int op_count = std::max(0, h.operator_count());
  for (int first = 0; first < op_count; first += 5) {
    const std::string line = need_line(in);
    // Five operators of 12 numbers, each made of three rows with three rotation codes and one
    // translation.
    std::array<double, 60> v{};
    std::vector<fortio::Target> t(v.begin(), v.end());
    try {
      fortio::read(line, symm_format, t);
    } catch (const fortio::Error&) {
      throw EntryError{-7};
    }
    // The last line may be partly filled: 8 operators take two lines, with 5 and then 3. Unused
    // places must not be decoded, because a 0 there would become a rotation element of -1.
    for (int o = 0; o < std::min(5, op_count - first); ++o) {
      xtalmath::RealSymOp op;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          const double code = v[static_cast<std::size_t>(o * 12 + r * 4 + c)];
          // The limits stand between the whole codes, so reading them as floating-point numbers
          // does no harm.
          op.r(r, c) = code < 0.01 ? -1.0 : code <= 1.99 ? 0.0 : 1.0;
        }
        // A code of 6 gives 1/2 and a code of 4 gives 1/3.
        op.tran[static_cast<std::size_t>(r)] = v[static_cast<std::size_t>(o * 12 + r * 4 + 3)] / 12.0;
      }
      ops.push_back(op);
    }
  }
  return ops;
}

// The lattice translations of the model from the operators with the identity rotation; the SHELX
// LATT number, negative unless the entry says the structure is centrosymmetric.
int set_lattice(StructureModel& m, const std::vector<xtalmath::RealSymOp>& ops, const FdatHeader& h) {
  // Counts up from the model's present lattice_point_count, so XTRCT must set it to 0 beforehand.
  // The identity operator itself supplies the point at the origin.
  for (const xtalmath::RealSymOp& op : ops) {
    bool identity = true;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) identity = identity && std::abs(op.r(r, c) - (r == c ? 1.0 : 0.0)) <= 1e-6;
    if (identity && m.lattice_point_count < MAX_LATTICE_POINTS)
      m.lattice_translations[static_cast<std::size_t>(m.lattice_point_count++)] = op.tran;
  }
  // Without an identity operator, as when the symmetry block is empty, the lattice is primitive;
  // its one translation is the zero that XTRCT stored.
  if (m.lattice_point_count == 0) m.lattice_point_count = 1;
  // SHELX marks a non-centrosymmetric structure by a negative LATT. An f4 of 1 keeps the number
  // positive.
  const int latt = SXLAT(m.lattice_translations, m.lattice_point_count) * (h.f[3] == 1 ? 1 : -1);
  m.acentric = latt > 0 ? 0 : 1;
  return latt;
}

// Element block: twelve symbols to a line, each padded to 2; no more than the model's SFAC types.
std::vector<std::string> read_element_block(const FdatHeader& h, EntryLines& in) {
  const int element_count = std::max(0, h.element_count());
  std::vector<std::string> elements;
  // The number after each symbol is read to step over its columns and is not used; the UNIT counts
  // come from the atoms in set_atoms.
  static const fortio::Format element_format("(12(A2,2P,F3.0))");
  for (int first = 0; first < element_count; first += 12) {
    const std::string line = need_line(in);
    std::array<std::string, 12> sym;
    std::array<double, 12> count{};
    std::vector<fortio::Target> t;
    for (int i = 0; i < 12; ++i) {
      t.emplace_back(sym[static_cast<std::size_t>(i)]);
      t.emplace_back(count[static_cast<std::size_t>(i)]);
    }
    try {
      fortio::read(line, element_format, t);
    } catch (const fortio::Error&) {
      throw EntryError{-8};
    }
    for (int i = 0; i < std::min(12, element_count - first); ++i)
      elements.push_back(xtalmath::padded(sym[static_cast<std::size_t>(i)], 2));
  }
  // Shortened after the whole block has been read, so that the coordinate block still starts at
  // the right line.
  if (elements.size() > static_cast<std::size_t>(MAX_SFAC_TYPES)) elements.resize(MAX_SFAC_TYPES);
  return elements;
}

// One atom of the coordinate block as read.
struct RawAtom {
  std::string label;
  std::array<double, 3> xyz{};
};

// Coordinate block: four atoms to a line (layout 1) or three (layout 2); another layout has none.
std::vector<RawAtom> read_coordinate_block(const FdatHeader& h, EntryLines& in) {
  std::vector<RawAtom> raw;
  const int atoms = std::min(std::max(0, h.atom_count()), FDAT_MAX_COORDINATES);
  const int layout = h.f[2];
  // The empty result makes XTRCT return -2.
  if (layout != 1 && layout != 2) return raw;
  const int per_line = layout == 1 ? 4 : 3;
  // The scale factor 4P divides a field without an exponent by 10000 on input, so 1234 reads as
  // 0.1234. The wider fields of the other layout are divided by 100000.
  static const fortio::Format four("(4(A5,4P,3F5.0))");
  static const fortio::Format three("(A5,5P,3F7.0,1X,A5,3F7.0,1X,A5,3F7.0)");
  for (int first = 0; first < atoms; first += per_line) {
    const std::string line = need_line(in);
    std::array<RawAtom, 4> r;
    std::vector<fortio::Target> t;
    for (int i = 0; i < per_line; ++i) {
      t.emplace_back(r[static_cast<std::size_t>(i)].label);
      for (double& v : r[static_cast<std::size_t>(i)].xyz) t.emplace_back(v);
    }
    try {
      fortio::read(line, layout == 1 ? four : three, t);
    } catch (const fortio::Error&) {
      throw EntryError{-9};
    }
    // The last line may hold fewer atoms than it has places; the unused ones are left out.
    for (int i = 0; i < std::min(per_line, atoms - first); ++i) raw.push_back(r[static_cast<std::size_t>(i)]);
  }
  return raw;
}

// The atoms of the first set into the model, typed by their element, and the UNIT counts: the
// atoms of each element times Z.
void set_atoms(StructureModel& m, const std::vector<RawAtom>& raw, const std::vector<std::string>& elements, int z) {
  std::vector<int> element_atoms(elements.size(), 0);
  for (const RawAtom& r : raw) {
    const std::string label(xtalmath::trim(r.label));
    // Labels such as C1A and O2* name atoms of a second (disordered or symmetry-generated) set.
    if (label.size() >= 3 && (is_capital(label.back()) || label.back() == '*')) continue;
    if (m.atom_count >= MAX_ATOMS) break;
    // Padding makes l[1] exist for a label of one letter.
    const std::string l = xtalmath::padded(label, 2);
    std::string element(1, l[0]);
    // A digit after the first letter ends the symbol: "C12" gives "C " and "CL1" gives "CL". The
    // blank matters, because the element symbols are also padded to 2.
    element += is_capital(l[1]) || l[1] == '*' ? l[1] : ' ';
    const auto a = static_cast<std::size_t>(m.atom_count++);
    m.labels[a] = label;
    m.xyz[a] = r.xyz;
    m.occupancy[a] = 1.0;
    // Stays 0 when no element symbol matches the label; otherwise it is the position in the SFAC
    // list, counted from 1.
    m.atom_type[a] = 0;
    for (std::size_t e = 0; e < elements.size(); ++e)
      if (xtalmath::iequals(elements[e], element)) {
        m.atom_type[a] = static_cast<int>(e) + 1;
        ++element_atoms[e];
      }
  }
  for (std::size_t e = 0; e < elements.size(); ++e) m.unit_counts[e] = element_atoms[e] * z;
}

// What the instruction file says besides the model: the entry's text block, its element symbols,
// its SYMM cards and LATT number.
struct FdatText {
  // The members are references to strings and vectors owned by XTRCT, so this object must not
  // outlive that call.
  const std::string& text;
  const std::vector<std::string>& elements;
  const std::vector<std::string>& symm;
  int latt = 0;
};

// The instruction file of the model, its head also shown in the job window.
std::string instruction_text(const StructureModel& m, const FdatHeader& h, const FdatText& entry) {
  std::ostringstream out;
  const std::string titl = "TITL " + xtalmath::padded(m.title, 80);
  out << titl << '\n';
  window(titl);
  std::string date;
  // The header has a two-digit year: below 50 it gets the century 20, otherwise 19, so 87 prints
  // as 1987 and 5 as 2005.
  fortio::write(date, fortio::Format("('Database entry date ',I2.2,'-',I2.2,'-',I2,I2.2)"),
                {h.day, h.month, h.year < 50 ? 20 : 19, h.year});
  const std::string rem_date = "REM  " + xtalmath::padded(date, 70);
  out << rem_date << '\n';
  window(rem_date);
  // Pieces of 70 characters after "REM  " make lines of 75, within the 80 columns of a SHELX line.
  // An empty text block writes no REM line here.
  for (std::size_t p = 0; p < entry.text.size(); p += 70) {
    const std::string rem = "REM  " + xtalmath::padded(std::string_view(entry.text).substr(p, 70), 70);
    out << rem << '\n';
    window(rem);
  }
  std::string cell;
  fortio::write(cell, fortio::Format("('CELL ',F8.5,3F8.3,3F8.2)"),
                {wavelength, m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(), m.cell.beta(), m.cell.gamma()});
  out << cell << '\n';
  window(cell);
  std::string zerr;
  fortio::write(zerr, fortio::Format("('ZERR ',I8,3F8.3,3F8.2)"),
                {m.z, m.cell_su[0], m.cell_su[1], m.cell_su[2], m.cell_su[3], m.cell_su[4], m.cell_su[5]});
  out << zerr << '\n';
  std::string latt_line;
  fortio::write(latt_line, fortio::Format("('LATT',I4)"), {entry.latt});
  out << latt_line << '\n';
  for (const std::string& s : entry.symm) out << s << '\n';
  // Fifteen types to a line: further SFAC cards carry their keyword, further UNIT counts
  // continue the one UNIT card.
  const std::vector<std::string>& elements = entry.elements;
  for (std::size_t first = 0; first < elements.size(); first += 15) {
    out << "SFAC ";
    for (std::size_t e = first; e < std::min(elements.size(), first + 15); ++e) out << "   " << elements[e];
    out << '\n';
  }
  for (std::size_t first = 0; first < elements.size(); first += 15) {
    // The blanks at the start mark a continuation line for SHELX. With 20 elements the first line
    // ends in " =" and the second holds the last five counts.
    std::string u = first == 0 ? "UNIT " : "     ";
    for (std::size_t e = first; e < std::min(elements.size(), first + 15); ++e)
      fortio::append(u, fortio::I(5), m.unit_counts[e]);
    out << u << (first + 15 < elements.size() ? " =\n" : "\n");
  }
  out << "FVAR   1.0\n";
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    std::string l = xtalmath::padded(m.labels[a], 6);
    fortio::append(l, fortio::I(2), m.atom_type[a]);
    for (double v : m.xyz[a]) fortio::append(l, fortio::F(10, 5), v);
    // SHELX holds a parameter fixed when 10 is added to it, so 11.0 is an occupancy of 1 that is
    // not refined.
    fortio::append(l, fortio::F(10, 5), 11.0);
    // A starting value for the isotropic displacement parameter.
    fortio::append(l, fortio::F(10, 5), 0.05);
    out << l << '\n';
  }
  out << "HKLF   4\nEND\n";
  return out.str();
}

}  // namespace

// Converts one entry and writes its file, returning 0 on success. The codes are -1 refcode not
// found, -2 no coordinates, -3 entry ends early, -4 header, -5 cell, -7 symmetry, -8 elements, -9
// coordinates and -100 file not written. The global model is reset before the search, so after a
// failure it no longer holds the previous structure and may be partly filled.
int XTRCT(std::string_view refcode, const std::vector<std::string>& lines) {
  StructureModel& m = STRUCTURE_MODEL;
  SXMDLINIT();
  // set_lattice appends from 0 and relies on the zeroed translations below.
  m.lattice_point_count = 0;
  m.operator_count = 0;
  for (auto& t : m.lattice_translations) t = {0, 0, 0};
  std::size_t at = 0;
  while (at < lines.size() && !header_of(lines[at], refcode)) ++at;
  if (at >= lines.size()) return -1;
  FdatHeader h;
  if (!decode_header(lines[at], h)) return -4;
  EntryLines in(lines, at + 1);
  try {
    const FdatCell cell = read_cell_line(h, in);
    m.cell_su = cell.su;
    m.cell = cell.cell;
    // A cell line whose angles close no lattice cannot place the entry's fractional coordinates.
    if (h.f[0] != 0 && !m.cell.is_valid()) throw EntryError{-5};
    m.z = cell.z;
    const std::string text = read_text_block(h, in);
    const std::vector<xtalmath::RealSymOp> ops = read_symmetry_block(h, in);
    const int latt = set_lattice(m, ops, h);
    const std::vector<std::string> elements = read_element_block(h, in);
    m.sfac_count = static_cast<int>(elements.size());
    // The model gets trimmed symbols, while the padded ones go on to set_atoms, which compares
    // them with two-character symbols.
    for (std::size_t e = 0; e < elements.size(); ++e) {
      m.sfac_names[e] = std::string(xtalmath::trim(elements[e]));
      m.unit_counts[e] = 0;
    }
    const std::vector<RawAtom> raw = read_coordinate_block(h, in);
    if (raw.empty()) return -2;
    set_atoms(m, raw, elements, cell.z);

    const std::vector<std::string> symm = XSYMOUT(ops, latt);
    // The model keeps the identity and the operators written.
    m.operator_count = 1;
    m.operators[0] = xtalmath::RealSymOp{};
    const std::vector<char> kept = kept_operators(ops, latt);
    // MAX_OPERATORS limits the operators in the model, not the SYMM cards made above.
    for (std::size_t k = 1; k < ops.size() && m.operator_count < MAX_OPERATORS; ++k)
      if (kept[k]) m.operators[static_cast<std::size_t>(m.operator_count++)] = ops[k];

    const std::string name = fdat_output_name(h.refcode);
    m.title = "refcode " + xtalmath::padded(h.refcode, 8) + " in space group " + cell.symbol;
    window("");
    window("OUTPUT FILE " + name);
    const std::string instructions = instruction_text(m, h, FdatText{text, elements, symm, latt});
    try {
      // An exception from building the path or from writing becomes -100; the model stays filled
      // in that case.
      syskit::write_file_atomic(FULLPATH(name), instructions);
    } catch (const std::exception&) {
      return -100;
    }
  } catch (const EntryError& e) {
    return e.code;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------- import

void import_fdat_file(const std::string& file, const FdatEntryChooser& choose) {
  OVXSTARTJOB("IMPORT", 0);
  CsdImportState& s = CSD_IMPORT_STATE;
  // The file-dependent state is cleared before the file is read, so lines of an earlier import
  // cannot remain when this one fails.
  s.file = file;
  s.fdat_lines.clear();
  s.journal_lines.clear();
  s.journal_open = false;
  s.journal_count = 0;
  s.journal.fill(std::string(journal_width, ' '));
  if (!read_file_lines(file, s.fdat_lines)) {
    OVXINFOMESSAGE("Cannot open " + file);
    OVXENDJOB(0);
    return;
  }
  std::vector<std::string> refcodes;
  REFCOD(s.fdat_lines, refcodes);
  s.refcode_count = static_cast<int>(refcodes.size());
  // Slots past the last refcode are emptied, or names from an earlier file would stay in them.
  for (std::size_t i = 0; i < s.refcodes.size(); ++i) s.refcodes[i] = i < refcodes.size() ? refcodes[i] : std::string();
  if (s.refcode_count == 0) {
    OVXINFOMESSAGE("No coordinates in CSD-FDAT file");
    OVXENDJOB(0);
    return;
  }
  // The defaults select the first entry alone; the chooser may change them.
  s.convert_all = 0;
  s.convert_selected = 1;
  s.selected = 1;
  s.comment_count = 6;
  s.comments = fdat_comment_lines(s.fdat_lines, s.refcodes[0]);
  // The journal is optional: the import goes on without one.
  if (const auto jnl = syskit::resolve_case(journal_path(file)); jnl && read_file_lines(*jnl, s.journal_lines)) {
    s.journal_open = fdat_journal_lines(s.journal_lines, s.refcodes[0], s.journal, s.journal_count);
    // A journal that lacks the first refcode is treated as if there were none.
    if (!s.journal_open) s.journal_lines.clear();
  }
  // Without a chooser the defaults above apply and the first entry is converted. A chooser that
  // returns false ends the job before a file is written.
  if (choose && !choose(s)) {
    OVXENDJOB(0);
    return;
  }
  OVXCREATEIOWINDOW("CSD-FDAT to SHELX - Output Window");
  int written = 0;
  for (int i = 1; i <= s.refcode_count; ++i) {
    if (s.convert_all != 1 && i != s.selected) continue;
    // The first entry that fails ends the job; files written for earlier entries stay on disk.
    if (XTRCT(s.refcodes[static_cast<std::size_t>(i - 1)], s.fdat_lines) < 0) {
      write_to_job_window("Error reading CSD-FDAT file");
      OVXENDJOB(0);
      return;
    }
    ++written;
  }
  write_to_job_window("");
  std::string count;
  fortio::write(count, fortio::Format("('Number of SHELX files written = ',I4)"), {written});
  write_to_job_window(count);
  OVXENDJOB(0);
}

}  // namespace orvex
