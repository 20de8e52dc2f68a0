/*
 * Moves reflections in and out of list 6 of a structure file. write_list6 stores refined
 * reflections there; KOBREFM goes the other way, reading directives, checking that lists 1 to 3
 * exist, then turning each class 0 record of list 6 into its standard equivalent and handing the
 * set through PREPL7 to write_reflections. Both sides rely on the same record order and end mark.
 * Where KOBREFM sets status to -1, it returns before writing reflections.
 */
#include "wkob92/kobref.hpp"

#include <cmath>
#include <ostream>

#include "fields.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"

namespace wkob92 {

namespace {

constexpr int list6_header = 13;
constexpr int list6_width = 5;
constexpr Word end_record = 11111;

}  // namespace

// Builds the whole list in memory: a 13-word header, five words per reflection, then an end
// record. Two reflections give 13 + 10 + 5 = 28 words. An empty input still yields a header with
// zero maxima and the end record.
void write_list6(StructureFile& file, const std::vector<RefinedReflection>& records) {
  std::vector<Word> words = StructureFile::XCLN(6);
  words.resize(list6_header, 0);
  words[5] = word_of_int(7);
  words[6] = word_of_int(list6_width);
  words[7] = word_of_int(static_cast<int>(records.size()));
  std::array<int, 3> largest{};
  for (const RefinedReflection& r : records) {
    largest[0] = std::max(largest[0], std::abs(r.hkl.h));
    largest[1] = std::max(largest[1], std::abs(r.hkl.k));
    largest[2] = std::max(largest[2], std::abs(r.hkl.l));
    words.push_back(static_cast<Word>(pack_index7(r.hkl, r.reflection_class)));
    words.push_back(word_of(r.f));
    words.push_back(word_of(r.sigma));
    // This zero filler keeps the phase at offset 4 of the record, where KOBREFM picks it up.
    words.push_back(0);
    words.push_back(word_of(r.phase));
  }
  for (std::size_t i = 0; i < 3; ++i) words[10 + i] = word_of_int(largest[i]);
  words.push_back(end_record);
  // Pads the end mark to a full record, so a reader stepping by the record width still finds it
  // inside the list.
  words.resize(words.size() + list6_width - 1, 0);
  // The length must be final before this call, and the serial it returns has to enter the header
  // before XUP stores the words.
  const IndexEntry e = file.SOWL(6, static_cast<int>(words.size()), list6_header);
  words[2] = word_of_int(e.serial);
  file.XUP(e.start, words);
  file.XDUMP();
}

// Status is only ever set to -1 here, so the caller must initialise it. An unknown directive is
// reported and skipped, while a bad number or a number after "know" ends the run.
void KOBREFM(Run& run, int& status) {
  std::ostream& out = run.listing();
  out << routine_banner("Kobref-Kob link routine", run.title()) << std::string(73, ' ') << "\n\n\n";
  bool known = false;
  while (auto line = run.next_directive()) {
    std::string rest = *line, word;
    if (SHIFT(rest) < 0) continue;
    CUTST(rest, word);
    LCASE(word);
    const Numbers n = GETNUM(rest);
    if (n.status == -1) {
      out << " error in directive : " << *line << '\n';
      status = -1;
      return;
    }
    if (word.substr(0, 4) == "know") {
      if (n.count != 0) {
        out << " error in directive : " << *line << '\n';
        status = -1;
        return;
      }
      known = true;
    } else {
      out << " wrong directive on following line:\n" << *line << '\n';
    }
  }
  StructureFile& file = run.structure();
  // The three checks run to the end before returning, so one run reports every absent list.
  bool missing = false;
  if (!file.SRLIN(1)) {
    out << "\n *** error *** no cell parameters supplied\n";
    missing = true;
  }
  if (!file.SRLIN(2)) {
    out << "\n *** error *** no space group symbol supplied\n";
    missing = true;
  }
  if (!file.SRLIN(3)) {
    out << "\n *** error *** no cell content supplied\n";
    missing = true;
  }
  if (missing) {
    status = -1;
    return;
  }
  const CrystalData crystal = YFL01(file.SLDL(1));
  const SymmetryData symmetry = YFL02(file.SLDL(2));
  const std::vector<Species> species = YFL03(file.SLDL(3));
  double sigma2 = 0.0, sigma3 = 0.0, non_hydrogen = 0.0;
  for (const Species& s : species) {
    const double z = s.atomic_number;
    sigma2 += s.in_cell * z * z;
    sigma3 += s.in_cell * z * z * z;
    if (s.atomic_number > 1) non_hydrogen += s.in_cell;
  }
  // For N equal atoms this ratio reduces to 1/sqrt(N), whatever their atomic number; 80 equal
  // atoms give about 0.112.
  const double q = sigma2 > 0.0 ? sigma3 / std::pow(sigma2, 1.5) : 0.0;

  std::vector<Reflection> records;
  std::array<int, 3> largest = {-100, -100, -100};
  float largest_s2 = 0.0f;
  const auto entry6 = file.SRLIN(6);
  if (!entry6) {
    out << " *** error ***  list number" << iw(6, 5) << " not existent\n                reflections expected\n";
  } else {
    const std::vector<Word> head6 = file.SLDL(6);
    const int count = int_of(head6.at(7));
    const int width = int_of(head6.at(6));
    for (std::size_t i = 0; i < 3; ++i) largest[i] = int_of(head6.at(10 + i));
    largest_s2 = -99.9f;
    const int offset = entry6->auxiliary > 0 ? entry6->auxiliary : int_of(head6.at(5));
    // The clamp stops a length shorter than the offset from turning into a huge unsigned size.
    std::vector<Word> body(static_cast<std::size_t>(std::max(0, entry6->length - offset)));
    file.XDWN(entry6->start + offset, body);
    std::size_t at = 0;
    // The header count must be met by class 0 records alone. Other classes are stepped over
    // without using up a turn, and reaching the end mark or the end of the body too early fails
    // the run.
    for (int r = 0; r < count; ++r) {
      // The next record of class 0.
      std::optional<std::size_t> found;
      while (at + static_cast<std::size_t>(width) <= body.size()) {
        const Word first = body[at];
        if (first == end_record) break;
        int cls = 0;
        unpack_index7(static_cast<std::int32_t>(first), &cls);
        const std::size_t here = at;
        at += static_cast<std::size_t>(width);
        if (cls == 0) {
          found = here;
          break;
        }
      }
      if (!found) {
        out << " *** error ***  problems in list number" << iw(6, 5) << '\n';
        status = -1;
        return;
      }
      const Hkl hkl = unpack_index7(static_cast<std::int32_t>(body[*found]));
      float phi = real_of(body[*found + 4]);
      if (phi < 0.0f) phi += 360.0f;
      // Adding 0.05 before truncation keeps a phase stored slightly low, such as 119.97, at 120
      // instead of 119.
      const int iph = static_cast<int>(phi + 0.05f);
      const float s2 = s_squared(crystal, hkl.h, hkl.k, hkl.l);
      const Equivalent e = GENEQ(crystal, symmetry, hkl, 1.0f, &largest, &largest_s2);
      largest_s2 = std::max(largest_s2, s2);
      Reflection rec;
      rec.hkl = e.hkl;
      rec.f = real_of(body[*found + 1]);
      rec.sigma = real_of(body[*found + 2]);
      // The phase belongs to the index as list 6 gives it; at the standard index it takes the operator's
      // shift once and, for a Friedel mate, the opposite sign.
      const int standard_phase = (((iph + e.shift) * e.sign) % 360 + 360) % 360;
      // Multiplying by 32 leaves the low five bits for the code: phase 60 with code 5 gives 1925.
      rec.phase_word = standard_phase * 32 + e.code;
      records.push_back(rec);
    }
  }
  out << std::string(10, ' ') << iw(static_cast<long long>(records.size()), 5) << "  independent input reflections\n"
      << "   " << iw(largest[0], 4) << iw(largest[1], 4) << iw(largest[2], 4) << "  maximum  h,k,l  values\n"
      << "        " << fw(largest_s2, 7, 4) << "  maximum s**2 = (sin(theta)/lambda)**2\n";

  const double m = symmetry.multiplicity;
  const double asymmetric = non_hydrogen / ((symmetry.centre + 1.0) * symmetry.stored * m);
  // Scaling by the lattice multiplicity moves the ratio from the full to the primitive cell: 80
  // equal atoms with multiplicity 2 print as 40.
  const double qp = std::sqrt(q * q * m);
  const long long equal = qp > 0.0 ? static_cast<long long>(1.0 / (qp * qp) + 0.5) : 0;
  out << '\n'
      << std::string(39, ' ') << "number of atoms in asymmetric unit =" << fw(asymmetric, 6, 2) << '\n'
      << std::string(31, ' ') << "equivalent number of equal atoms in primitive cell =" << iw(equal, 6) << '\n';
  // For 20 atoms this starts at 180; both additions of 50 make 280, and the last step adds half
  // the room left below 499, at most 50, giving 330. The result never exceeds 499.
  int largest_e = static_cast<int>(4.0 * asymmetric + 100.5);
  if (symmetry.centre == 1) largest_e += 50;
  if (symmetry.stored == 1) largest_e += 50;
  largest_e = std::min(largest_e, 499);
  largest_e += std::min(499 - largest_e, 100) / 2;
  // An absent or empty list 6 ends here, after the summary is printed and with no reflections
  // written.
  if (records.empty()) return;

  ReflectionList list;
  list.header.largest = largest;
  list.header.known_phases = known ? 1 : 0;
  list.header.largest_e_count = largest_e;
  list.header.nzro = 100;
  list.header.sigma_ratio = static_cast<float>(qp);
  list.header.sigma_ratio_copy = static_cast<float>(qp);
  PreparedReflections prepared = PREPL7(records, true, out);
  list.records = std::move(prepared.records);
  list.header.sigma_usable = prepared.sigma_usable ? 1 : 0;
  write_reflections(file, list);
}

}  // namespace wkob92
