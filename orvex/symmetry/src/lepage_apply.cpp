// A LePage cell applied to the project in place.
#include "orvex/symmetry/lepage_apply.hpp"

#include "project_text_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex/symmetry/transform.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/transform.hpp"

namespace orvex {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;
using fortio::Record;

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// F10.2 while the value fits, else as wide as it needs, so that no value turns into asterisks.
void unimerge_value(Record& r, double v) {
  int width = 10;
  while (width < 30 && std::abs(v) >= std::pow(10.0, width - 4) - 0.005) ++width;
  if (width > 10) r << fortio::X(1);
  r << F(width, 2) << v;
}

bool whole(const std::array<double, 3>& v) {
  return is_whole_index(v[0]) && is_whole_index(v[1]) && is_whole_index(v[2]);
}

}  // namespace

void regularise_lepage_cell(std::array<double, 7>& c, char system) {
  switch (system) {
  case 'c': {
    const double a = (c[0] + c[1] + c[2]) / 3.0;
    c[0] = c[1] = c[2] = a;
    c[3] = c[4] = c[5] = 90;
    break;
  }
  case 't':
  case 'h': {
    const double a = (c[0] + c[1]) / 2.0;
    c[0] = c[1] = a;
    c[3] = c[4] = 90;
    c[5] = system == 't' ? 90 : 120;
    break;
  }
  case 'o': c[3] = c[4] = c[5] = 90; break;
  case 'm': c[3] = c[5] = 90; break;
  default: break;
  }
}

std::string lepage_cell_message(char system, char centring) {
  std::string centring_text;
  switch (centring) {
  case 'P': centring_text = "PRIMITIVE"; break;
  default: centring_text = std::string(1, centring) + "-CENTERED"; break;
  }
  std::string system_text;
  switch (system) {
  case 'c': system_text = "Cubic"; break;
  case 't': system_text = "Tetragonal"; break;
  case 'h': system_text = "Hexagonal"; break;
  case 'o': system_text = "Orthorhombic"; break;
  case 'm': system_text = "Monoclinic"; break;
  default: system_text = "Triclinic"; break;
  }
  return std::string(xtalmath::trim_right("New cell is " + xtalmath::padded(centring_text, 12) + " " +
                                          xtalmath::padded(system_text, 12)));
}

namespace {

// The reflection file and its UNIMERGE companion in the new axes.
struct LepageReflections {
  std::string hkl, unimerge;
  long records = 0;                // reflections read, the end record not counted
  long dropped = 0;                // without whole indices in the new cell (with the rest of a twin group)
  long unwritable = 0;             // a reflection of the new cell whose file indices through the card are not whole
  bool twinned = false;            // twin groups (HKLF 5), told of in `notes`
  std::vector<std::string> notes;  // the records left out and the blank lines passed over
  std::string error;               // a file of another layout: nothing is carried over
};

// How the file's indices go to the new cell: `file` takes the file's indices to the file's indices of the
// new cell, `d` carries their direction cosines; with an HKLF card's matrix C (file to model) and the cell's
// matrix M (model to model), `file` is C^-1 M C, and `model` (M C) gives the model's indices of the new cell,
// which must be whole where the file's are.
struct FileIndexing {
  xtalmath::Mat3 file, d, model;
};

// The records of `text` (the file `name`) carried over to the new axes up to the end record, which is
// carried over too; what follows it (a program's notes) stays byte for byte. A record that cannot be used
// is left out and named.
LepageReflections transform_lepage_reflections(std::string_view text, const std::string& name,
                                               const FileIndexing& indexing) {
  const xtalmath::Mat3& m = indexing.file;
  const xtalmath::Mat3& d = indexing.d;
  LepageReflections out;
  HklReadOptions options;
  options.fields = HklFields::cosines;
  options.keeps_twin_groups = true;
  // The record in the new axes, appended to `hkl` and `unimerge`; false (nothing appended) when its indices
  // there are not whole.
  const auto carry_over = [&](const HklRecord& rec, std::string_view line, std::string& hkl, std::string& unimerge) {
    double h = rec.h, k = rec.k, l = rec.l;
    std::array<double, 6> dc = rec.cosines;
    int flag = 0;
    xtalmath::HKLTR(m, d, h, k, l, dc, flag);
    if (!whole({h, k, l})) {
      // A reflection of the new cell that the file cannot hold with the card as it stands.
      const std::array<double, 3> model =
          indexing.model * std::array<double, 3>{double(rec.h), double(rec.k), double(rec.l)};
      if (whole(model) && !(rec.h == 0 && rec.k == 0 && rec.l == 0)) ++out.unwritable;
      return false;
    }
    const bool cosines = std::abs(dc[0]) + std::abs(dc[1]) + std::abs(dc[2]) > 0;
    const std::string field = xtalmath::padded(line.size() > 12 ? line.substr(12) : "", 20);
    Record r(hkl);
    r << I(4) << std::lround(h) << std::lround(k) << std::lround(l) << fortio::A(20) << field.substr(0, 20);
    if (cosines) r << F(8, 5) << dc[0] << dc[1] << dc[2] << dc[3] << dc[4] << dc[5];
    r.new_record();
    Record u(unimerge);
    u << I(5) << std::lround(h) << std::lround(k) << std::lround(l);
    unimerge_value(u, rec.intensity);
    unimerge_value(u, rec.sigma);
    u << I(5) << rec.batch;
    if (cosines) u << F(9, 5) << dc[0] << dc[2] << dc[4] << dc[1] << dc[3] << dc[5];
    u.new_record();
    return true;
  };
  std::istringstream in{std::string(text)};
  HklRecordReader reader(in, name, text.size(), options);
  HklRecord rec;
  HklLine kind;
  // A twin group (HKLF 5) is carried over whole, or left out whole when a record of it has no whole indices
  // in the new cell.
  TwinGroups groups;
  std::string held_unimerge;
  bool group_whole = true;
  try {
    while ((kind = reader.next(rec)) == HklLine::record) {
      const bool ends = groups.add(reader);
      group_whole = carry_over(rec, reader.line(), groups.held(), held_unimerge) && group_whole;
      ++out.records;
      if (!ends) continue;
      out.hkl.append(groups.close(group_whole));
      if (group_whole) out.unimerge += held_unimerge;
      held_unimerge.clear();
      group_whole = true;
    }
    groups.finish(reader);
  } catch (const fortio::Error& e) {
    LepageReflections none;
    none.error = e.what();
    return none;
  }
  out.dropped = groups.counts().records_left_out;
  out.twinned = groups.twinned();
  out.notes = notes_without_twin_note(reader);
  const std::string told =
      groups.summary(reader.reading().file(), "in the new cell, as all its records have whole indices there or not");
  if (!told.empty()) out.notes.push_back(told);
  if (kind == HklLine::end_record) carry_over(rec, reader.line(), out.hkl, out.unimerge);
  out.hkl = with_line_ends(out.hkl, reader.line_end());
  if (kind == HklLine::end_record) {
    std::ostringstream rest;
    reader.copy_rest(rest);
    out.hkl += rest.str();
  }
  return out;
}

// A cell of another volume holds as many more (or fewer) formula units: Z and the atoms of the UNIT card
// follow, so that the crystal data of the new cell (density, F(000), mu) count its own contents.
void scale_cell_contents(StructureModel& model, double ratio, std::vector<std::string>& notes) {
  if (std::abs(ratio - 1.0) < 1e-6) return;
  const auto scaled = [ratio](int count) { return fortio::whole_number(count * ratio); };
  const auto close = [ratio](int count, int whole) { return std::abs(count * ratio - whole) < 1e-3; };
  std::array<int, MAX_SFAC_TYPES> units = model.unit_counts;
  bool whole = true;
  for (int t = 0; t < model.sfac_count && whole; ++t) {
    const auto k = static_cast<std::size_t>(t);
    const auto n = scaled(model.unit_counts[k]);
    whole = n && close(model.unit_counts[k], *n);
    if (whole) units[k] = *n;
  }
  const auto z = scaled(model.z);
  if (!whole || (model.z > 0 && !(z && close(model.z, *z) && *z > 0))) {
    notes.push_back("Z " + std::to_string(model.z) +
                    " and the UNIT card hold no whole number of formula units in the new cell: check them on the "
                    "crystal-data sheet.");
    return;
  }
  if (model.z > 0)
    notes.push_back("Z goes from " + std::to_string(model.z) + " to " + std::to_string(*z) +
                    " with the volume of the new cell.");
  if (model.z > 0) model.z = *z;
  model.unit_counts = units;
}

}  // namespace

bool apply_lepage_cell(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system,
                       const LepageProjectFiles& files, StructureModel& model, std::vector<std::string>& notes,
                       const std::filesystem::path& journal, const InstructionHklf& hklf) {
  std::string error;
  std::optional<TransformMatrices> t = transform_matrices(m, model.cell, model.cell_su, error);
  if (!t) {
    notes.push_back(error);
    return false;
  }
  // The uncertainties follow the symmetry of the new cell.
  std::array<double, 6> su = t->new_su;
  auto largest = [&su](std::size_t n) {
    const double v = *std::max_element(su.begin(), su.begin() + static_cast<long>(n));
    std::fill(su.begin(), su.begin() + static_cast<long>(n), v);
  };
  switch (system) {
  case 'c':
    largest(3);
    su[3] = su[4] = su[5] = 0;
    break;
  case 't':
  case 'h':
    largest(2);
    su[3] = su[4] = su[5] = 0;
    break;
  case 'o': su[3] = su[4] = su[5] = 0; break;
  case 'm': su[3] = su[5] = 0; break;
  default: break;
  }
  const xtalmath::UnitCell new_cell = cell;
  FileIndexing indexing{m, direction_cosine_matrix(t->coordinates, t->old_cell, new_cell), m};
  if (hklf.transforms()) {
    // The file's indices are the model's through the card: they go to the new cell so that the card, as it
    // stands, gives the new cell's indices; their direction cosines refer to the file's own axes.
    const xtalmath::Mat3& c = hklf.settings.matrix;
    const std::optional<xtalmath::Mat3> c_inverse = c.inverse();
    std::string why;
    const auto file_cell = [&](const xtalmath::UnitCell& of) -> std::optional<xtalmath::UnitCell> {
      if (!c_inverse) return std::nullopt;
      const std::optional<TransformMatrices> to_file = transform_matrices(*c_inverse, of, {}, why);
      if (!to_file) return std::nullopt;
      return to_file->new_cell;
    };
    const std::optional<xtalmath::UnitCell> old_file = file_cell(model.cell), new_file = file_cell(new_cell);
    if (!old_file || !new_file) {
      notes.push_back("The index matrix of " + hklf.place() + " gives the reflection file no cell of its own" +
                      (why.empty() ? "" : " (" + why + ")") + ": the cell is not changed.");
      return false;
    }
    indexing.file = *c_inverse * m * c;
    indexing.model = m * c;
    const xtalmath::Mat3 coordinates = indexing.file.inverse().value_or(xtalmath::Mat3{}).transposed();
    indexing.d = direction_cosine_matrix(coordinates, *old_file, *new_file);
  }

  // Reflections, and their UNIMERGE companion, in one pass over the project file, before anything changes: a
  // file that cannot be carried over to the new cell keeps the project in the cell it has.
  std::error_code ec;
  std::optional<std::string> hkl_text;
  LepageReflections r;
  if (!files.hkl.empty() && std::filesystem::is_regular_file(files.hkl, ec)) {
    try {
      hkl_text = syskit::read_text_file(files.hkl);
    } catch (const std::exception& e) {
      notes.push_back(files.hkl.filename().string() + " cannot be read (" + e.what() +
                      "); the reflection files are left as they were.");
    }
    if (hkl_text) r = transform_lepage_reflections(*hkl_text, files.hkl.filename().string(), indexing);
    if (r.unwritable > 0) {
      notes.push_back(std::to_string(r.unwritable) + " reflections of the new cell would have no whole indices in " +
                      files.hkl.filename().string() + " read through the index matrix of " + hklf.place() +
                      ": the file cannot be written for the new cell with that card, and the cell is not changed.");
      return false;
    }
  }
  model.cell = new_cell;
  model.cell_su = su;
  scale_cell_contents(model, std::abs(m.determinant()), notes);

  if (hkl_text) {
    for (const std::string& line : r.notes) notes.push_back(line);
    if (!r.error.empty()) {
      notes.push_back(r.error + "; the reflection files are left as they were.");
    } else if (r.records == 0) {
      notes.push_back(files.hkl.filename().string() + " holds no reflection that could be used; the reflection " +
                      "files are left as they were.");
    } else {
      rewrite_lepage_file(files.hkl, r.hkl, notes, journal);
      if (is_file(files.unimerge)) rewrite_lepage_file(files.unimerge, r.unimerge, notes, journal);
      if (r.dropped > 0 && !r.twinned)
        notes.push_back(
            std::to_string(r.dropped) +
            " reflections have no whole indices in the new cell and were left out (they stay in the backup).");
    }
  }

  // Crystal faces: the cell card and the face indices; a face without whole indices goes.
  bool ok = false;
  const std::vector<std::string> faces = read_text_lines(files.faces, ok);
  if (ok) {
    std::string text;
    long number = 0;
    for (const std::string& line : faces) {
      ++number;
      const std::string key = line.substr(0, std::min<std::size_t>(4, line.size()));
      Record r(text);
      if (key == "CELL") {
        r << lit("CELL") << fortio::X(2) << F(9, 5) << model.wavelength << F(9, 4) << new_cell.a() << new_cell.b()
          << new_cell.c() << F(8, 3) << new_cell.alpha() << new_cell.beta() << new_cell.gamma();
        r.new_record();
      } else if (key == "FACE") {
        std::istringstream in(line.substr(4));
        double h = 0, k = 0, l = 0, distance = 0;
        if (!(in >> h >> k >> l >> distance)) {
          notes.push_back("faces.def: the card \"" + line + "\" cannot be read and is left out.");
          continue;
        }
        const double indices[3] = {h, k, l};
        const double* beyond =
            std::find_if(std::begin(indices), std::end(indices), [](double v) { return !fortio::whole_number(v); });
        if (beyond != std::end(indices)) {
          notes.push_back(
              std::string(fortio::whole_number_refusal("the FACE index", *beyond, "faces.def", number).what()) +
              ": the card is left out.");
          continue;
        }
        xtalmath::Vec3 v{h, k, l}, w{};
        xtalmath::LIB1_MV(m, v, w);
        if (!whole(w)) continue;
        r << lit("FACE") << fortio::X(2) << I(5) << std::lround(w[0]) << std::lround(w[1]) << std::lround(w[2])
          << F(8, 3) << distance;
        r.new_record();
      } else {
        text += line + '\n';
      }
    }
    rewrite_lepage_file(files.faces, text, notes, journal);
  }

  // The CCD start file: its first line holds the cell; every other line stays.
  const std::vector<std::string> ccd = read_text_lines(files.ccdpanel, ok);
  if (ok && ccd.size() >= 3) {
    std::string text;
    Record r(text);
    r << F(9, 4) << new_cell.a() << new_cell.b() << new_cell.c() << F(8, 3) << new_cell.alpha() << new_cell.beta()
      << new_cell.gamma();
    r.new_record();
    for (std::size_t n = 1; n < ccd.size(); ++n) text += ccd[n] + '\n';
    rewrite_lepage_file(files.ccdpanel, text, notes, journal);
  }
  return true;
}

void LEPAGE_TRHKL(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell, char system) {
  LepageProjectFiles files;
  files.hkl = FILE_NAME_TABLE[file_slot::hkl];
  // The automatic run checks the metric before any module has read the reflections into the list: the
  // project's file is what is transformed, so only a project without one has nothing to transform.
  std::error_code missing;
  if (REFLECTION_LIST.count <= 0 && !std::filesystem::is_regular_file(files.hkl, missing)) {
    write_to_job_window(" No reflection file " + files.hkl.string() + ": the cell is not transformed");
    return;
  }
  files.unimerge = FULLPATH("import_hkl.unimerge");
  files.faces = FULLPATH("faces.def");
  files.ccdpanel = FULLPATH("ccdpanel.ins");
  const InstructionHklfReading card = project_hklf_card();
  if (!card.ok()) {
    write_to_job_window(" " + card.fault + ": the cell is not transformed");
    return;
  }
  std::vector<std::string> notes;
  const bool taken = apply_lepage_cell(m, cell, system, files, STRUCTURE_MODEL, notes,
                                       FULLPATH(std::string(LEPAGE_UNDO_FILE)), card.card);
  for (const std::string& note : notes) write_to_job_window(" " + note);
  if (taken) READREFLECTIONFILE();
}

}  // namespace orvex
