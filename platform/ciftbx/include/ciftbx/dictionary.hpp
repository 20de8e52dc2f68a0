// ciftbx dictionary: the DDL1 definitions of a CIF dictionary (cif_core.dic and its kin) and the checks of
// data items against them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ciftbx {

struct Definition {
  std::string name;                      // the data name as the dictionary writes it
  std::string type;                      // "numb", "char" or "null"; empty when not given
  std::string list;                      // "yes", "no", "both" or empty
  bool su_allowed = false;               // _type_conditions esd or su
  std::vector<std::string> enumeration;  // the values allowed, lower case; empty: any value
  std::optional<double> minimum;         // _enumeration_range min:max, either side may be open
  std::optional<double> maximum;
};

class Dictionary {
 public:
  // Reads a DDL1 dictionary: one data block per definition, its data names in _name (alone or looped).
  // Throws std::runtime_error naming the file and the reason: missing, a syntax error with its line, or
  // no definition in it.
  static Dictionary load(const std::filesystem::path& file);
  static Dictionary parse(std::string_view text, const std::string& source);

  // The definition of a data name, without regard to case; nullptr when the dictionary has none.
  const Definition* find(std::string_view data_name) const;
  std::size_t size() const { return definitions_.size(); }
  const std::string& name() const { return name_; }        // _dictionary_name
  const std::string& version() const { return version_; }  // _dictionary_version

  // What the definition finds wrong with one value as written in a CIF (quotes and all): a wrong type,
  // a value outside the enumeration or the range, an s.u. where none is allowed. Empty when it passes;
  // nulls always pass.
  static std::vector<std::string> check_value(const Definition& definition, std::string_view raw);

 private:
  std::vector<Definition> definitions_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name -> definition
  std::string name_;
  std::string version_;
};

}  // namespace ciftbx
