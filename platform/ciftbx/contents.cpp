// The CIF's blocks, items and loops in file order, read with gemmi's parser.
#include "ciftbx/contents.hpp"

#include "cif_text.hpp"
#include "syskit/text_file.hpp"

#include "parse.hpp"

#include <gemmi/cif.hpp>
#include <syskit/resolve.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace ciftbx {

namespace cif = gemmi::cif;

namespace {

// Turns CIF text into plain Contents, with pairs and loops kept apart inside each block and every
// value still as written, quotes and semicolons included. A file is first resolved and read to a
// string, then parsed into a gemmi document, then copied block by block. Missing files, read
// errors and syntax errors are not thrown but reported in the error field, so callers test that
// before using the blocks. Values become plain text only through value_text.
Contents from_document(const cif::Document& doc) {
  Contents out;
  for (const cif::Block& block : doc.blocks) {
    ContentBlock b;
    b.name = block.name;
    for (const cif::Item& item : block.items) {
      if (item.type == cif::ItemType::Pair) {
        // The grammar lets a data name end the file without a value; CIF does not.
        if (item.pair[1].empty()) {
          Contents bad;
          bad.error = "data name " + item.pair[0] + " has no value (line " + std::to_string(item.line_number) +
                      ", data_" + block.name + ")";
          // Blocks already copied are dropped with the rest: one name without a value fails the
          // whole read.
          return bad;
        }
        b.pairs.push_back(ContentPair{item.pair[0], item.pair[1], static_cast<long>(item.line_number)});
      } else if (item.type == cif::ItemType::Loop) {
        // The values form one flat list, row after row, so a row is as long as the list of tags.
        // Other kinds of item, such as save frames, are passed over.
        b.loops.push_back(ContentLoop{item.loop.tags, item.loop.values, static_cast<long>(item.line_number)});
      }
    }
    out.blocks.push_back(std::move(b));
  }
  return out;
}

}  // namespace

Contents read_contents_text(std::string_view text, const std::string& source) {
  cif::Document doc;
  try {
    tao::pegtl::memory_input<> in(text.data(), text.size(), source);
    detail::parse_document(doc, in);
  } catch (const tao::pegtl::parse_error& e) {
    Contents bad;
    const auto& where = e.positions().front();
    bad.error = "syntax error in " + source + " line " + std::to_string(where.line) + ": " + std::string(e.message());
    return bad;
  }
  return from_document(doc);
}

Contents read_contents(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> found = syskit::resolve_case(file.string());
  if (!found) {
    Contents missing;
    // In the system's words, as any other failure to open it is told.
    missing.error = "cannot open " + file.string() + ": " + std::strerror(ENOENT);
    return missing;
  }
  std::string content;
  try {
    content = syskit::read_text_file(*found);
  } catch (const std::exception& e) {
    Contents bad;
    bad.error = std::string("cannot open ") + file.string() + ": " + e.what();
    return bad;
  }
  // Syntax errors name the path that was found, while the errors above name the path as the caller
  // gave it.
  return read_contents_text(content, found->string());
}

// Bare ? and quoted '?' give the same text, so a caller who must tell them apart asks
// value_is_null on the raw value first.
std::string value_text(std::string_view raw) {
  if (detail::is_text_field(raw)) return std::string(detail::text_field_content(raw));
  return std::string(detail::unquote(raw));
}

bool value_is_text_field(std::string_view raw) { return detail::is_text_field(raw); }

bool value_is_null(std::string_view raw) { return detail::is_null(raw); }

long item_line(const std::filesystem::path& file, std::string_view block, std::string_view name) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be.
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  const Contents contents = read_contents(file);
  for (const ContentBlock& b : contents.blocks) {
    // An empty block name searches all blocks, and the first match in file order wins.
    if (!block.empty() && !same(b.name, block)) continue;
    for (const ContentPair& p : b.pairs)
      if (same(p.name, name)) return p.line;
    // A name in a loop gives the line kept for the loop as a whole, not the line of the name
    // itself.
    for (const ContentLoop& l : b.loops)
      for (const std::string& n : l.names)
        if (same(n, name)) return l.line;
  }
  // Zero stands for not found and also for a file that could not be read or parsed, as the error
  // text is not passed on.
  return 0;
}

}  // namespace ciftbx
