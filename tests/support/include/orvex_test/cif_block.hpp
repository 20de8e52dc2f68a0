// A CIF read with gemmi, the independent reader against which the tests check the CIF files the suite
// writes and the published ones it reads. gemmi's CIF document stays inside this support library, which
// is compiled apart as C++17: clang 14 refuses gemmi's CIF headers as C++20 (it instantiates the
// constexpr destructor of a vector of a type not yet complete there), and a test that included them
// could be compiled by GCC alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gemmi::cif {
struct Document;
}

namespace orvex_test {

// One data block of a document; the document stays while any of its blocks does.
class CifBlock {
 public:
  const std::string& name() const;
  // A tag's value as the file gives it (quotes kept); nullopt where the block has no such tag.
  std::optional<std::string> value(std::string_view tag) const;
  // The rows of the loop that holds all of these tags, each row their values in this order as the file
  // gives them; nullopt where the block has no such loop (tags given as single values are none).
  std::optional<std::vector<std::vector<std::string>>> loop(const std::vector<std::string>& tags) const;

 private:
  friend std::vector<CifBlock> blocks_of(std::shared_ptr<gemmi::cif::Document> doc);
  std::shared_ptr<const gemmi::cif::Document> doc_;
  std::size_t index_ = 0;
};

// The blocks of a CIF file or text, in their order; gemmi's exception where it cannot read it.
std::vector<CifBlock> read_cif_file(const std::filesystem::path& path);
std::vector<CifBlock> read_cif_text(const std::string& text);

// A value as text without its quotes, and as a number (its standard uncertainty dropped), as gemmi
// takes them.
std::string cif_text(const std::string& value);
double cif_number(const std::string& value);

}  // namespace orvex_test
