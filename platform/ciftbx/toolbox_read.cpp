// The toolbox's reading half: the input CIF through gemmi's parser, blocks, items, loops and text fields.
#include "cif_text.hpp"
#include "syskit/text_file.hpp"
#include "ciftbx/numb.hpp"
#include "toolbox_impl.hpp"

#include "parse.hpp"

#include <gemmi/cif.hpp>
#include <syskit/resolve.hpp>

#include <unordered_set>

namespace ciftbx {

namespace cif = gemmi::cif;
using detail::lower;
using detail::trim;

// Reads a CIF into a gemmi document, indexes the data names of each block in lower case, and then
// hands out values by name. Both ways of opening begin with open_input; OCIF_text parses, indexes
// and, when a dictionary is loaded, checks the names and values. DATA_ must then select a block
// before values can be read. CHAR_ and NUMD_ fetch through read_value, which moves a cursor for
// each loop and leaves behind the state that TYPE_, LIST_, LOOP_ and TEXT_ report. Values read are
// also kept in a small ring, from which the writing half can repeat the input's own spelling.
void Toolbox::Impl::open_input() {
  clear_input();
  stop = false;
  errmess.clear();
  errbloc.clear();
  errrec = 0;
}

// Leaves the error state, the messages and the recent values alone. PURGE_ calls this too, and a
// value read before it can still be recalled when writing, because the ring holds its own copies.
void Toolbox::Impl::clear_input() {
  doc.clear();
  index.clear();
  input_path.clear();
  current = -1;
  next_block = 0;
  cursors.clear();
  // text.rest is a view into strings owned by doc, so it has to be dropped together with the
  // document.
  text = TextRead{};
  loop_more = false;
  list = 0;
}

// Indexes every block's data names; false (with the fatal error set) when the CIF breaks a rule that the
// grammar alone does not: a data name without value, a data name or block name given twice.
bool Toolbox::Impl::index_input() {
  std::unordered_set<std::string> block_names;
  index.resize(doc.blocks.size());
  for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
    const cif::Block& block = doc.blocks[b];
    // Names are compared in lower case, so data_A and data_a clash. A block with an empty name is
    // exempt and may occur more than once.
    if (!block.name.empty() && !block_names.insert(lower(block.name)).second) {
      fatal("data block name " + block.name + " appears twice", 0, block.name);
      return false;
    }
    BlockIndex& bi = index[b];
    for (std::size_t i = 0; i < block.items.size(); ++i) {
      const cif::Item& item = block.items[i];
      if (item.type == cif::ItemType::Pair) {
        // A quoted empty value still has its quotes here, so an empty string means that the value
        // is missing.
        if (item.pair[1].empty()) {
          fatal("data name " + item.pair[0] + " has no value", item.line_number, block.name);
          return false;
        }
        // emplace does not replace an existing entry; it reports false instead. Pairs and loop
        // columns share one map, so a name used once as a pair and once in a loop is a duplicate
        // too.
        if (!bi.names.emplace(lower(item.pair[0]), Entry{i, -1, 0}).second) {
          fatal("data name " + item.pair[0] + " appears twice", item.line_number, block.name);
          return false;
        }
      } else if (item.type == cif::ItemType::Loop) {
        // Pushed before the number is taken, so the first loop gets 1 and an Entry with loop 0 is
        // left to mean a plain pair.
        bi.loops.push_back(i);
        const int loop = static_cast<int>(bi.loops.size());
        for (std::size_t c = 0; c < item.loop.tags.size(); ++c) {
          if (!bi.names.emplace(lower(item.loop.tags[c]), Entry{i, static_cast<int>(c), loop}).second) {
            fatal("data name " + item.loop.tags[c] + " appears twice", item.line_number, block.name);
            return false;
          }
        }
      }
    }
  }
  return true;
}

// Findings become messages only; none of them stops the reading. The caller must make sure that a
// dictionary is loaded, since it is dereferenced at once.
void Toolbox::Impl::check_input_against_dictionary() {
  const Dictionary& dict = *dictionary;
  for (const cif::Block& block : doc.blocks) {
    for (const cif::Item& item : block.items) {
      auto report = [&](const std::string& text) {
        message("CIF dictionary check, data_" + block.name + " line " + std::to_string(item.line_number) + ": " + text);
      };
      if (item.type == cif::ItemType::Pair) {
        const Definition* def = dict.find(item.pair[0]);
        if (!def) {
          report("data name " + item.pair[0] + " is not in the dictionary");
          continue;
        }
        for (const std::string& p : Dictionary::check_value(*def, item.pair[1])) report(p);
      } else if (item.type == cif::ItemType::Loop) {
        // Loop values lie row by row: with ncol = 3, column 1 is at 1, 4, 7 and so on, which is
        // why the value loop starts at c and steps by ncol.
        const std::size_t ncol = item.loop.tags.size();
        for (std::size_t c = 0; c < ncol; ++c) {
          const Definition* def = dict.find(item.loop.tags[c]);
          if (!def) {
            report("data name " + item.loop.tags[c] + " is not in the dictionary");
            continue;
          }
          if (def->list == "no")
            report("data name " + item.loop.tags[c] + " is looped; the dictionary allows a single value only");
          // One finding per data name is enough to point at a column.
          for (std::size_t v = c; v < item.loop.values.size(); v += ncol) {
            std::vector<std::string> problems = Dictionary::check_value(*def, item.loop.values[v]);
            if (!problems.empty()) {
              report(problems.front());
              break;
            }
          }
        }
      }
    }
  }
}

// False means that the file could not be found or read. A file that was read but has bad syntax
// gives true, with the fatal error set. The old input is dropped first, so a failed open leaves no
// earlier document to read from.
bool Toolbox::OCIF_(std::string_view file) {
  Impl& d = *d_;
  d.open_input();
  const std::string name(trim(file));
  std::optional<std::filesystem::path> found = syskit::resolve_case(name);
  if (name.empty() || !found) {
    d.error("cannot open input CIF " + name + ": no such file");
    return false;
  }
  std::string content;
  try {
    content = syskit::read_text_file(*found);
  } catch (const std::exception& e) {
    d.error(std::string("cannot open input CIF: ") + e.what());
    return false;
  }
  return OCIF_text(found->string(), content);
}

// Returns true even when parsing or indexing fails; the caller learns of that from the fatal
// error. The document is then empty, so DATA_ finds no block.
bool Toolbox::OCIF_text(std::string_view file, std::string_view content) {
  Impl& d = *d_;
  d.open_input();
  d.input_path = std::string(file);
  try {
    tao::pegtl::memory_input<> in(content.data(), content.size(), d.input_path);
    detail::parse_document(d.doc, in);
  } catch (const tao::pegtl::parse_error& e) {
    const auto& where = e.positions().front();
    // The parser fills the document as it goes, so the last block is the one that holds the error.
    // The name must be copied before the document is cleared.
    std::string block = d.doc.blocks.empty() ? std::string() : d.doc.blocks.back().name;
    d.fatal("syntax error in " + d.input_path + ": " + std::string(e.message()), static_cast<long>(where.line), block);
    d.doc.clear();  // what was read before the error is not trusted
    return true;
  }
  if (!d.index_input()) {
    d.doc.clear();
    // The index was already sized to the document and perhaps partly filled; the two must stay the
    // same length, so both are emptied.
    d.index.clear();
    return true;
  }
  if (d.dictionary) d.check_input_against_dictionary();
  return true;
}

// Block -1 selects nothing: lookup then finds no name and reads return false. Selecting a block
// again gives it fresh cursors, so its loops start over.
void Toolbox::Impl::select(int block) {
  current = block;
  cursors.assign(block >= 0 ? index[static_cast<std::size_t>(block)].loops.size() : 0, Cursor{});
  text = TextRead{};
  loop_more = false;
  list = 0;
}

// A blank name takes the next block; any other name is searched for from the first block, ignoring
// case. With blocks a, b, c, asking for b and then for a blank name gives c. A failed search
// deselects the current block but keeps the place for the next blank request.
bool Toolbox::DATA_(std::string_view name) {
  Impl& d = *d_;
  const std::string_view wanted = trim(name);
  if (wanted.empty()) {
    if (d.next_block < d.doc.blocks.size()) {
      d.select(static_cast<int>(d.next_block++));
      return true;
    }
    d.select(-1);
    return false;
  }
  for (std::size_t b = 0; b < d.doc.blocks.size(); ++b) {
    if (detail::iequals(d.doc.blocks[b].name, wanted)) {
      d.select(static_cast<int>(b));
      d.next_block = b + 1;
      return true;
    }
  }
  d.select(-1);
  return false;
}

std::string Toolbox::BLOC_() const {
  if (d_->current < 0) return {};
  return d_->doc.blocks[static_cast<std::size_t>(d_->current)].name;
}

// The key must already be in lower case, as the index is. The pointer is good only until the index
// is cleared or rebuilt.
const Toolbox::Impl::Entry* Toolbox::Impl::lookup(std::string_view key) const {
  if (current < 0) return nullptr;
  const auto& names = index[static_cast<std::size_t>(current)].names;
  auto it = names.find(std::string(key));
  return it == names.end() ? nullptr : &it->second;
}

// The value of the item for this read: for a looped item, the packet moves on when the item was read
// already in the current one, and starts again at the first after the last.
const std::string* Toolbox::Impl::read_value(const std::string& key) {
  // Any fresh read abandons a text field that was partly given; CHAR_ continues a field without
  // coming here.
  text = TextRead{};
  const Entry* e = lookup(key);
  if (!e) return nullptr;
  const cif::Item& item = doc.blocks[static_cast<std::size_t>(current)].items[e->item];
  const std::string* raw = nullptr;
  if (e->loop == 0) {
    // loop_more is not touched, so reading a plain item between packets does not disturb what
    // LOOP_ says of the loop.
    list = 0;
    raw = &item.pair[1];
  } else {
    list = e->loop;
    const std::size_t ncol = item.loop.tags.size();
    const std::size_t packets = item.loop.values.size() / ncol;
    // Also keeps the modulo below from dividing by zero.
    if (packets == 0) return nullptr;
    Cursor& c = cursors[static_cast<std::size_t>(e->loop - 1)];
    const auto col = static_cast<std::size_t>(e->column);
    // For two packets with columns a and b, reading a, b, a, a gives packets 0, 0, 1, 0. The
    // second a finds its column already read and moves on, clearing the marks of all columns; the
    // third wraps round. loop_more is true in packet 0 and false in packet 1.
    if (c.packet < 0) {
      c.packet = 0;
      c.read.assign(ncol, 0);
    } else if (c.read[col]) {
      c.packet = (c.packet + 1) % static_cast<long>(packets);
      std::fill(c.read.begin(), c.read.end(), 0);
    }
    c.read[col] = 1;
    loop_more = c.packet + 1 < static_cast<long>(packets);
    raw = &item.loop.values[static_cast<std::size_t>(c.packet) * ncol + col];
  }
  type = detail::value_type(*raw, options.blank_is_null);
  return raw;
}

// Needs an active field. For a rest of "a\nb" the first call gives a and leaves the field active;
// the second finds no newline, gives b and ends it.
std::string Toolbox::Impl::next_text_line() {
  std::string_view line;
  const std::size_t end = text.rest.find('\n');
  if (end == std::string_view::npos) {
    line = text.rest;
    text.rest = {};
    text.active = false;
  } else {
    line = text.rest.substr(0, end);
    text.rest.remove_prefix(end + 1);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

void Toolbox::Impl::remember_text(std::string value, std::string raw) {
  // recent_next only counts up and the modulo picks the slot, so the ninth value overwrites the
  // first of the eight.
  Recent& r = recent[recent_next++ % recent.size()];
  r = Recent{false, std::move(value), 0.0, 0.0, std::move(raw)};
}

void Toolbox::Impl::remember_number(double value, double su, std::string raw) {
  Recent& r = recent[recent_next++ % recent.size()];
  r = Recent{true, {}, value, su, std::move(raw)};
}

// While TEXT_ is true, repeating the call with the same name gives the next line of the field.
// After the last line a further call is a new read, which for a looped item moves to the next
// packet.
bool Toolbox::CHAR_(std::string_view name, std::string& value) {
  Impl& d = *d_;
  const std::string key = lower(trim(name));
  if (d.text.active && d.text.key == key) {
    value = d.next_text_line();
    return true;
  }
  const std::string* raw = d.read_value(key);
  if (!raw) return false;
  if (!detail::is_text_field(*raw)) {
    value = std::string(detail::unquote(*raw));
    d.remember_text(value, *raw);
    return true;
  }
  // Text fields are not put among the recent values. The field is marked active before its first
  // line is taken, because next_text_line clears the mark if that line is also the last.
  d.text.key = key;
  d.text.rest = detail::text_field_content(*raw);
  d.text.active = true;
  // A field opened by a semicolon alone on its line starts on the next line.
  const std::size_t end = d.text.rest.find('\n');
  if (end != std::string_view::npos && trim(d.text.rest.substr(0, end)).empty()) d.text.rest.remove_prefix(end + 1);
  value = d.next_text_line();
  return true;
}

// On failure value and su keep what they had, but read_value has already run: the type is set and,
// in a loop, the column counts as read.
bool Toolbox::NUMD_(std::string_view name, double& value, double& su) {
  Impl& d = *d_;
  const std::string* raw = d.read_value(lower(trim(name)));
  if (!raw || detail::is_text_field(*raw) || detail::is_null(*raw)) return false;
  const std::string_view text = detail::unquote(*raw);
  std::optional<Numb> n = parse_numb(text);
  if (!n) return false;
  value = n->value;
  su = n->su;
  // The text is remembered without its quotes, so a quoted number is written back bare.
  d.remember_number(n->value, n->su, std::string(text));
  return true;
}

bool Toolbox::NUMB_(std::string_view name, float& value, float& su) {
  double v = 0.0, s = 0.0;
  if (!NUMD_(name, v, s)) return false;
  value = static_cast<float>(v);
  su = static_cast<float>(s);
  return true;
}

// Judges the whole column, not one value. Nulls are passed over, so numb, null, numb gives numb; a
// single char among numbers gives char, one text field gives text at once, and a column without
// other values gives null.
std::string Toolbox::Impl::column_type(const Entry& e) const {
  const cif::Item& item = doc.blocks[static_cast<std::size_t>(current)].items[e.item];
  if (e.loop == 0) return detail::value_type(item.pair[1], options.blank_is_null);
  const std::size_t ncol = item.loop.tags.size();
  bool any = false, all_numbers = true;
  for (std::size_t v = static_cast<std::size_t>(e.column); v < item.loop.values.size(); v += ncol) {
    const std::string t = detail::value_type(item.loop.values[v], options.blank_is_null);
    if (t == "text") return t;
    if (t == "null") continue;
    any = true;
    all_numbers = all_numbers && t == "numb";
  }
  if (!any) return "null";
  return all_numbers ? "numb" : "char";
}

bool Toolbox::TEST_(std::string_view name) {
  Impl& d = *d_;
  const Impl::Entry* e = d.lookup(lower(trim(name)));
  if (!e) return false;
  d.type = d.column_type(*e);
  d.list = e->loop;
  return true;
}

std::string Toolbox::TYPE_() const { return d_->type; }
bool Toolbox::LOOP_() const { return d_->loop_more; }
bool Toolbox::TEXT_() const { return d_->text.active; }
int Toolbox::LIST_() const { return d_->list; }

// Looks without reading: neither the loop cursor nor a text field in progress moves.
bool Toolbox::FIND_(std::string_view name, std::string_view kind, std::string& text) {
  Impl& d = *d_;
  const Impl::Entry* e = d.lookup(lower(trim(name)));
  if (!e) return false;
  const cif::Block& block = d.doc.blocks[static_cast<std::size_t>(d.current)];
  const cif::Item& item = block.items[e->item];
  d.type = d.column_type(*e);
  d.list = e->loop;
  const std::string k = lower(trim(kind));
  if (k == "name") {
    text = e->loop == 0 ? item.pair[0] : item.loop.tags[static_cast<std::size_t>(e->column)];
    return true;
  }
  if (k == "head") {
    text = block.name;
    return true;
  }
  if (k == "loop") {
    if (e->loop == 0) return false;
    text = "loop_";
    return true;
  }
  if (!k.empty() && k != "valu") return false;
  const std::string* raw = &item.pair[1];
  if (e->loop != 0) {
    const std::size_t ncol = item.loop.tags.size();
    if (item.loop.values.empty()) return false;
    const Impl::Cursor& c = d.cursors[static_cast<std::size_t>(e->loop - 1)];
    // Before the first read of the loop, the first packet stands in for the current one.
    const std::size_t packet = c.packet < 0 ? 0 : static_cast<std::size_t>(c.packet);
    raw = &item.loop.values[packet * ncol + static_cast<std::size_t>(e->column)];
  }
  if (detail::is_text_field(*raw)) {
    std::string_view content = detail::text_field_content(*raw);
    std::size_t end = content.find('\n');
    if (end != std::string_view::npos && trim(content.substr(0, end)).empty()) {
      content.remove_prefix(end + 1);
      end = content.find('\n');
    }
    // Only the first line of a text field is given, after the same skip of a blank opening line as
    // in CHAR_. Without a newline end is the largest size_t, and min brings it down to the whole
    // content.
    std::string_view first = content.substr(0, std::min(end, content.size()));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    text = std::string(first);
  } else {
    // The token keeps its quotes here, unlike the value from CHAR_.
    text = *raw;
  }
  return true;
}

void Toolbox::PURGE_() {
  d_->writer.discard();
  d_->clear_input();
}

}  // namespace ciftbx
