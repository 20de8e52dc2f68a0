/*
 * Parses CIF input with gemmi and hands it out either as light block handles or as a structure for
 * structure-factor sums. Each handle holds a shared pointer to one parsed document and a position
 * in it, so every lookup goes back to that document. The model reader parses a document of its
 * own, copies the cell and sites out and lets it go.
 */
#include "orvex_test/cif_block.hpp"
#include "orvex_test/cif_model.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

namespace orvex_test {

std::vector<CifBlock> blocks_of(std::shared_ptr<gemmi::cif::Document> doc) {
  std::vector<CifBlock> blocks(doc->blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].doc_ = doc;
    blocks[i].index_ = i;
  }
  return blocks;
}

// The reference points into the shared document, so it lasts only while a block of that document
// does.
const std::string& CifBlock::name() const { return doc_->blocks[index_].name; }

std::optional<std::string> CifBlock::value(std::string_view tag) const {
  const std::string* v = doc_->blocks[index_].find_value(std::string(tag));
  if (!v) return std::nullopt;
  return *v;
}

std::optional<std::vector<std::vector<std::string>>> CifBlock::loop(const std::vector<std::string>& tags) const {
  // gemmi's search leaves the block as it was; only its signature asks for a block it may change.
  gemmi::cif::Table table = const_cast<gemmi::cif::Block&>(doc_->blocks[index_]).find(tags);
  if (!table.ok() || !table.get_loop()) return std::nullopt;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < table.length(); ++i) {
    std::vector<std::string> row;
    // Columns follow the order of the tags asked for, not their order in the file.
    for (std::size_t j = 0; j < tags.size(); ++j) row.push_back(table[i][static_cast<int>(j)]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<CifBlock> read_cif_file(const std::filesystem::path& path) {
  return blocks_of(std::make_shared<gemmi::cif::Document>(gemmi::cif::read_file(path.string())));
}

std::vector<CifBlock> read_cif_text(const std::string& text) {
  return blocks_of(std::make_shared<gemmi::cif::Document>(gemmi::cif::read_string(text)));
}

// The CIF nulls ? and . come back as an empty string.
std::string cif_text(const std::string& value) { return gemmi::cif::as_string(value); }

// A value that is no number, ? included, gives NaN.
double cif_number(const std::string& value) { return gemmi::cif::as_number(value); }

gemmi::SmallStructure read_cif_model(const std::filesystem::path& cif, const gemmi::SpaceGroup* group) {
  gemmi::cif::Document doc = gemmi::cif::read_file(cif.string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  const auto number = [&](const char* tag) { return gemmi::cif::as_number(*b.find_value(tag)); };
  gemmi::SmallStructure small;
  small.cell.set(number("_cell_length_a"), number("_cell_length_b"), number("_cell_length_c"),
                 number("_cell_angle_alpha"), number("_cell_angle_beta"), number("_cell_angle_gamma"));
  small.cell.set_cell_images_from_spacegroup(group);
  if (group != nullptr) small.spacegroup_hm = group->hm;
  // A leading ? marks a column that may be absent; without any one of the other six the search
  // yields no rows, and the structure no sites.
  for (auto row : b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv",
                                         "?occupancy", "?site_symmetry_order"})) {
    gemmi::SmallStructure::Site site;
    site.label = row.str(0);
    site.element = gemmi::Element(row.str(1));
    site.fract =
        gemmi::Fractional(gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]), gemmi::cif::as_number(row[4]));
    site.u_iso = gemmi::cif::as_number(row[5]);
    // An absent column and an unreadable value both count as 1.
    const double occupancy = row.has(6) ? gemmi::cif::as_number(row[6], 1.0) : 1.0;
    const double order = row.has(7) ? gemmi::cif::as_number(row[7], 1.0) : 1.0;
    // A full site of order 4 under 8 operations has 2 distinct positions, each met 4 times: 8 ×
    // 0.25 = 2 atoms.
    site.occ = occupancy / order;
    small.sites.push_back(site);
  }
  return small;
}

}  // namespace orvex_test
