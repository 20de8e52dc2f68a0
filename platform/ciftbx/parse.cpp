/*
 * Parses a CIF with gemmi's grammar and actions, but reports a loop with an incomplete last row at
 * its latest value.
 */
#include "parse.hpp"

namespace ciftbx::detail {

namespace {

namespace cif = gemmi::cif;
namespace pegtl = tao::pegtl;

// gemmi's document with the place of the latest loop value, which the actions below keep.
struct TrackedDocument : cif::Document {
  pegtl::position last_value{0, 1, 1, std::string()};
};

template <typename Rule>
struct Action : cif::Action<Rule> {};

template <>
struct Action<cif::rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, TrackedDocument& out) {
    cif::Action<cif::rules::loop_value>::apply(in, out);
    // Each value overwrites this, so a finished loop finds its own last value here.
    out.last_value = in.position();
  }
};

template <>
struct Action<cif::rules::loop> {
  template <typename Input>
  static void apply(const Input&, TrackedDocument& out) {
    const cif::Loop& loop = out.items_->back().loop;
    // Five values under two tags leave a remainder of 1 and throw; the emptiness test prevents a
    // modulo by zero.
    if (!loop.tags.empty() && loop.values.size() % loop.tags.size() != 0)
      throw pegtl::parse_error("Wrong number of values in the loop", out.last_value);
  }
};

}  // namespace

void parse_document(cif::Document& doc, pegtl::memory_input<>& in) {
  TrackedDocument tracked;
  try {
    pegtl::parse<cif::rules::file, Action, cif::Errors>(in, tracked);
  } catch (...) {
    // Even on failure the caller's document is replaced, by what was parsed before the error.
    doc = std::move(static_cast<cif::Document&>(tracked));
    throw;
  }
  doc = std::move(static_cast<cif::Document&>(tracked));
}

}  // namespace ciftbx::detail
