// DDL1 dictionaries read with gemmi's CIF parser, and the checks of values against their definitions.
#include "ciftbx/dictionary.hpp"

#include "cif_text.hpp"
#include "syskit/text_file.hpp"
#include "ciftbx/numb.hpp"

#include <gemmi/cif.hpp>
#include <syskit/resolve.hpp>

#include <stdexcept>

namespace ciftbx {

namespace cif = gemmi::cif;

namespace {

// Every value of a data name in a definition block, pair or loop; empty when absent.
std::vector<std::string> values_of(const cif::Block& block, const std::string& tag) {
  std::vector<std::string> out;
  for (const cif::Item& item : block.items) {
    if (item.type == cif::ItemType::Pair && detail::iequals(item.pair[0], tag)) {
      out.push_back(item.pair[1]);
    } else if (item.type == cif::ItemType::Loop) {
      const auto& tags = item.loop.tags;
      for (std::size_t c = 0; c < tags.size(); ++c) {
        if (!detail::iequals(tags[c], tag)) continue;
        // Walks down one column of the flat value list: with 2 tags and the match at c = 1, it
        // takes values 1, 3, 5 and so on.
        for (std::size_t i = c; i < item.loop.values.size(); i += tags.size()) out.push_back(item.loop.values[i]);
      }
    }
  }
  return out;
}

// Absent and null (? or .) both come back as an empty string, so callers need only one test for
// "not given". Further values of a loop are ignored.
std::string first_value(const cif::Block& block, const std::string& tag) {
  std::vector<std::string> v = values_of(block, tag);
  if (v.empty() || detail::is_null(v.front())) return {};
  return std::string(detail::unquote(v.front()));
}

std::optional<double> range_end(std::string_view text) {
  text = detail::trim(text);
  // An empty side of a range means no limit there, and text that is not a number is treated the
  // same way.
  if (text.empty()) return std::nullopt;
  if (auto n = parse_numb(text)) return n->value;
  return std::nullopt;
}

cif::Document parse_document(std::string_view text, const std::string& source) {
  cif::Document doc;
  try {
    tao::pegtl::memory_input<> in(text.data(), text.size(), source);
    cif::parse_input(doc, in);
  } catch (const tao::pegtl::parse_error& e) {
    // Changes the parser's exception into std::runtime_error, so callers of Dictionary::parse need
    // not know the parser's own types.
    throw std::runtime_error(e.what());
  }
  return doc;
}

// For messages only: quotes go, and anything past 40 characters is cut and marked with dots.
std::string display(std::string_view raw) {
  std::string_view v = detail::unquote(raw);
  if (v.size() > 40) return std::string(v.substr(0, 40)) + "...";
  return std::string(v);
}

}  // namespace

// Builds the dictionary in one pass over the blocks. One block supplies name and version; every
// other block with a _name yields one definition per name listed, and blocks without one are
// skipped. Throws on a syntax error or when no definition results.
Dictionary Dictionary::parse(std::string_view text, const std::string& source) {
  Dictionary dict;
  cif::Document doc = parse_document(text, source);
  for (const cif::Block& block : doc.blocks) {
    if (detail::iequals(block.name, "on_this_dictionary")) {
      dict.name_ = first_value(block, "_dictionary_name");
      dict.version_ = first_value(block, "_dictionary_version");
      continue;
    }
    std::vector<std::string> names = values_of(block, "_name");
    if (names.empty()) continue;
    // Type, list, limits and allowed values are read once per block and then copied to every name
    // the block defines.
    Definition base;
    base.type = detail::lower(first_value(block, "_type"));
    base.list = detail::lower(first_value(block, "_list"));
    for (const std::string& c : values_of(block, "_type_conditions")) {
      std::string cond = detail::lower(detail::unquote(c));
      if (cond == "esd" || cond == "su") base.su_allowed = true;
    }
    // Stored in lower case, because check_value lowers the value before comparing.
    for (const std::string& e : values_of(block, "_enumeration"))
      if (!detail::is_null(e)) base.enumeration.push_back(detail::lower(detail::unquote(e)));
    std::string range = first_value(block, "_enumeration_range");
    // "0:10" sets both limits, "0:" only the minimum; without a colon neither is set and no range
    // is checked.
    if (std::size_t colon = range.find(':'); colon != std::string::npos) {
      base.minimum = range_end(std::string_view(range).substr(0, colon));
      base.maximum = range_end(std::string_view(range).substr(colon + 1));
    }
    for (const std::string& raw_name : names) {
      Definition def = base;
      def.name = std::string(detail::unquote(raw_name));
      std::string key = detail::lower(def.name);
      // The first definition of a name is kept; later ones, even when they differ only in case,
      // are ignored.
      if (dict.index_.count(key)) continue;
      // The size before push_back is the position the new definition is about to take, so these
      // two steps must keep this order.
      dict.index_.emplace(std::move(key), dict.definitions_.size());
      dict.definitions_.push_back(std::move(def));
    }
  }
  if (dict.definitions_.empty()) throw std::runtime_error(source + ": no DDL1 definitions (_name) found");
  return dict;
}

Dictionary Dictionary::load(const std::filesystem::path& file) {
  std::optional<std::filesystem::path> found = syskit::resolve_case(file);
  if (!found) throw std::runtime_error(file.string() + ": no such file");
  std::string text = syskit::read_text_file(*found);
  return parse(text, found->string());
}

// Ignores case by looking up the lowered name, as parse stored it. The pointer refers into the
// dictionary's own list, so it must not be used after the dictionary is gone; null means the name
// is not defined.
const Definition* Dictionary::find(std::string_view data_name) const {
  auto it = index_.find(detail::lower(data_name));
  return it == index_.end() ? nullptr : &definitions_[it->second];
}

// Collects problems as messages and does not throw for a bad value; an empty list means nothing
// was found against it. Null values pass whatever the definition says.
std::vector<std::string> Dictionary::check_value(const Definition& def, std::string_view raw) {
  std::vector<std::string> problems;
  if (detail::is_null(raw)) return problems;
  const bool text_field = detail::is_text_field(raw);
  std::string_view value = detail::unquote(raw);
  if (def.type == "numb") {
    std::optional<Numb> n;
    // Only a bare value can count as a number: '5' in quotes or 5 in a text field is reported even
    // though its text is numeric.
    if (!text_field && !detail::is_quoted(raw)) n = parse_numb(value);
    if (!n) {
      problems.push_back("value " + display(raw) + " of " + def.name + " is not a number");
      // Without a number there is nothing to compare with the limits, so one message is enough.
      return problems;
    }
    if (n->su > 0.0 && !def.su_allowed)
      problems.push_back("value " + display(raw) + " of " + def.name + " has an s.u., which it may not have");
    // Both limits belong to the range: for "0:10" the value 10 passes and 10.5 is reported. The
    // s.u. plays no part in this.
    if ((def.minimum && n->value < *def.minimum) || (def.maximum && n->value > *def.maximum))
      problems.push_back("value " + display(raw) + " of " + def.name + " is out of the range the dictionary gives");
  }
  if (!def.enumeration.empty() && !text_field) {
    // Compared as text, without case or outer blanks, for numeric types too.
    std::string v = detail::lower(detail::trim(value));
    bool listed = false;
    for (const std::string& e : def.enumeration) listed = listed || e == v;
    if (!listed)
      problems.push_back("value " + display(raw) + " of " + def.name +
                         " is not one of the values the dictionary allows");
  }
  return problems;
}

}  // namespace ciftbx
