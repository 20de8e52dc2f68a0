#include "syskit/text_file.hpp"

#include <istream>
#include <streambuf>

#include "syskit/resolve.hpp"

namespace syskit {

void skip_byte_order_mark(std::istream& in) {
  std::streambuf* b = in.rdbuf();
  if (b == nullptr) return;
  // Taken a byte at a time, and given back when the three are not the mark: a stream that cannot seek
  // (a pipe) holds what it has just read.
  using traits = std::char_traits<char>;
  std::size_t taken = 0;
  try {
    while (taken < byte_order_mark.size() && b->sgetc() == traits::to_int_type(byte_order_mark[taken])) {
      b->sbumpc();
      ++taken;
    }
    if (taken == byte_order_mark.size()) return;
    while (taken-- > 0) b->sungetc();
  } catch (...) {
    // A file that cannot be read (a folder opened as one) throws from its buffer; the stream goes bad, as
    // any read of it through the stream would leave it, and its reader says so.
    in.setstate(std::ios::badbit);
  }
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string text = read_whole_file(path);
  if (text.starts_with(byte_order_mark)) text.erase(0, byte_order_mark.size());
  return text;
}

}  // namespace syskit
