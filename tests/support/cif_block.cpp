#include "orvex_test/cif_block.hpp"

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

std::string cif_text(const std::string& value) { return gemmi::cif::as_string(value); }

double cif_number(const std::string& value) { return gemmi::cif::as_number(value); }

}  // namespace orvex_test
