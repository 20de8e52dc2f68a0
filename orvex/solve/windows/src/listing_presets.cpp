// Presets of the SHELXS-97 control panel from the parameter summary of the previous listing, so that
// a new run starts from what the last one used.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "fortio/lines.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/solve/shelxs_panel.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// A panel field that a summary name sets: a real, or an integer taken truncated toward zero.
struct Target {
  std::string_view name;
  double ShelxsPanelState::*real = nullptr;
  int ShelxsPanelState::*integer = nullptr;
};

Target real(std::string_view name, double ShelxsPanelState::*field) { return {name, field, nullptr}; }
Target whole(std::string_view name, int ShelxsPanelState::*field) { return {name, nullptr, field}; }

struct Keyword {
  std::string_view keyword;
  std::array<Target, 6> targets;
  int count;
};

using S = ShelxsPanelState;

// Tested in this order; the first keyword found in a line decides how the line is read.
const std::array<Keyword, 9>& keywords() {
  static const std::array<Keyword, 9> table{{
      {"ESEL",
       {real("Emin", &S::esel_emin), real("Emax", &S::esel_emax), real("DelU", &S::esel_delu),
        real("renorm", &S::esel_renorm), whole("axis", &S::esel_axis)},
       5},
      {"OMIT", {real("s", &S::omit_s), real("2theta(lim)", &S::omit_2theta)}, 2},
      {"INIT",
       {whole("nn", &S::init_nn), whole("nf", &S::init_nf), real("s+", &S::init_splus), real("s-", &S::init_sminus),
        real("wr", &S::init_wr)},
       5},
      {"PHAN",
       {whole("steps", &S::phan_steps), real("cool", &S::phan_cool), real("Boltz", &S::phan_boltz),
        whole("ns", &S::phan_ns), whole("mtpr", &S::phan_mtpr), whole("mnqr", &S::phan_mnqr)},
       6},
      {"TREF",
       {whole("np", &S::tref_np), whole("nE", &S::tref_ne), real("kapscal", &S::tref_kapscal),
        whole("ntan", &S::tref_ntan), real("wn", &S::tref_wn)},
       5},
      {"FMAP", {}, 0},
      {"PLAN", {}, 0},
      {"PATT",
       {whole("nv", &S::patt_nv), real("dmin", &S::patt_dmin), real("resl", &S::patt_resl),
        whole("Nsup", &S::patt_nsup), real("Zmin", &S::patt_zmin), whole("maxat", &S::patt_maxat)},
       6},
      {"TEXP", {whole("na", &S::texp_na), whole("nh", &S::texp_nh), real("Ek", &S::texp_ek)}, 3},
  }};
  return table;
}

void read_summary_line(std::string_view line, ShelxsPanelState& p) {
  for (const Keyword& k : keywords()) {
    if (line.find(k.keyword) == std::string_view::npos) continue;
    for (int t = 0; t < k.count; ++t) {
      const Target& target = k.targets[static_cast<std::size_t>(t)];
      const auto at = line.find(target.name);
      if (at == std::string_view::npos) continue;
      double value = 0;
      int ierr = 0;
      xtalmath::READRBUF(line.substr(at + target.name.size()), value, ierr);
      if (ierr != 0) return;
      if (target.real)
        p.*target.real = value;
      else if (std::abs(value) < 2147483648.0)
        p.*target.integer = static_cast<int>(std::trunc(value));
      else
        return;  // no integer field holds it: the line is left like an unreadable one
    }
    return;
  }
}

}  // namespace

void READSHELXSLSTFILE() {
  std::unique_ptr<fortio::LineReader> reader;
  try {
    reader = std::make_unique<fortio::LineReader>(FULLPATH("shelxs.lst"));
  } catch (const std::exception&) {
    return;
  }
  auto& p = SHELXS_PANEL_STATE;
  try {
    std::string_view line;
    bool summary = false;
    while (!summary) {
      if (!reader->next(line)) return;
      summary = line.substr(0, 80).find("SUMMARY OF PARAMETERS") != std::string_view::npos;
    }
    if (!reader->next(line)) return;
    while (reader->next(line)) read_summary_line(line.substr(0, std::min<std::size_t>(line.size(), 80)), p);
  } catch (const std::exception&) {}
}

}  // namespace orvex
