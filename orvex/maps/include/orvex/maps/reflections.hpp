// The reflections a map is made from: observed amplitudes with the calculated structure factor of the
// model, read from a SHELXL LIST 3 .fcf or made from an HKLF 4 .hkl and the model.
#pragma once

#include <complex>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/maps/space_group.hpp"
#include "orvex/reflections/hklf_card.hpp"
#include "orvex/model/structure_model.hpp"
#include "xtalmath/form_factor.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::maps {

struct Reflection {
  Miller hkl{};
  double fo = 0;  // observed amplitude on the scale of fc
  double sigma_fo = 0;
  std::complex<double> fc;  // calculated structure factor A + iB (electrons)
};

// The atoms of a model as the structure-factor sum takes them: each with its form-factor
// coefficients and its displacement, riding hydrogen Uiso already resolved.
struct ScatteringAtom {
  Fractional xyz{};
  double occupancy = 1;
  xtalmath::FormFactorCoefficients form_factor{};
  std::complex<double> dispersion;  // f' + i f''
  bool anisotropic = false;
  double u_iso = 0;              // Å^2
  std::array<double, 6> beta{};  // exp(-(b11 h^2 + b22 k^2 + b33 l^2 + 2 b12 hk + 2 b13 hl + 2 b23 kl))
  double electrons = 0;          // f at sin(theta)/lambda = 0, without dispersion
};

// The atoms of the model. A negative Uiso (SHELX riding form -1.2, -1.5) is that multiple of the
// Ueq of the last atom before it with a positive displacement. Atoms of type 0 (no SFAC entry) and
// Q peaks are left out.
std::vector<ScatteringAtom> scattering_atoms(const StructureModel& model);

// F(h) = sum over atoms and every operation of the group of occupancy f(s) T exp(2 pi i h.(R x + t)).
std::complex<double> structure_factor(const Miller& h, std::span<const ScatteringAtom> atoms,
                                      const SpaceGroupOps& group, const xtalmath::UnitCell& cell);
// The Fc of a Friedel-merged reflection: the phase of (F(h) + F(-h)*)/2 and the amplitude
// sqrt((|F(h)|^2 + |F(-h)|^2)/2), so that f'' counts in the amplitude and the phases still obey Friedel's law.
std::complex<double> friedel_mean_structure_factor(const Miller& h, std::span<const ScatteringAtom> atoms,
                                                   const SpaceGroupOps& group, const xtalmath::UnitCell& cell);
// Each reflection's fc by friedel_mean_structure_factor.
void calculate_structure_factors(std::span<Reflection> reflections, std::span<const ScatteringAtom> atoms,
                                 const SpaceGroupOps& group, const xtalmath::UnitCell& cell);

// F(000): the electrons of the cell, sum of occupancy (f(0) + f') over every atom image (f'' turns the
// phase of F(000) by well under a degree and is left out of this real term).
double f000(std::span<const ScatteringAtom> atoms, const SpaceGroupOps& group);

// The lines of a reflection file's data that did not read as records: how many, and the first one's
// number (from 1). A map made from a file with such lines is made from less than the file holds.
struct UnreadLines {
  long count = 0;
  long first = 0;
  void note(long line) {
    if (count++ == 0) first = line;
  }
};

// The LIST 3 records of a SHELXL .fcf: h, k, l, Fo, sigma(Fo), A, B. An empty result with `error` set
// when the file cannot be read or holds no such records; data lines of the loop that do not read are
// skipped and counted in `unread`.
std::vector<Reflection> read_fcf_list3(const std::filesystem::path& fcf, std::string& error,
                                       UnreadLines* unread = nullptr);

// The reflections of an HKLF 4 file merged over the Laue group (Friedel pairs together): the mean
// intensity of each unique reflection, Fo = sqrt(max(I, 0)), sigma(Fo) from sigma(I). The file is read as
// every reader of the suite reads it (HklRecordReader): blank lines passed over, the data closed by 0 0 0;
// records that do not read are left out and counted in `unread`. Each record is taken as the model's HKLF
// card says: its indices through the card's matrix (a record whose indices do not come out whole within
// 0.01 is left out and counted in `not_whole`), its numbers as F and sigma(F) for HKLF 3. Systematic
// absences are left out. Empty with `error` set when nothing reads, or when the file is of another layout
// (nothing of it is taken).
//
// With `sphere`, a record whose indices (through the matrix) lie beyond the limiting sphere of its
// wavelength, d below half the wavelength, which no diffraction gives, refuses the file: `error` names the
// record, the HKLF card that took it there and the CELL card, as hkl says it, and nothing is taken (a card
// that multiplies the indices would otherwise send the map's grid beyond any memory).
struct LimitingSphere {
  xtalmath::UnitCell cell;
  double wavelength = 0;
  std::string cell_card;  // "file, line N" of the CELL card
  std::string hklf_card;  // "file, line N" of the HKLF card
};
std::vector<Reflection> read_hkl_merged(const std::filesystem::path& hkl, const SpaceGroupOps& group,
                                        std::string& error, UnreadLines* unread = nullptr,
                                        const HklfSettings& hklf = {}, long* not_whole = nullptr,
                                        const LimitingSphere* sphere = nullptr);

// The factor k that puts Fo on the scale of Fc by least squares (sum Fo |Fc| / sum Fo^2); the
// reflections are rescaled in place (Fo and sigma multiplied by k). Returns k, 0 when there is
// nothing to scale.
double scale_to_calculated(std::span<Reflection> reflections);

// Everything a map of the model needs: its symmetry and cell, the reflections with Fo on the scale of Fc,
// and F(000).
struct MapInput {
  SpaceGroupOps group;
  xtalmath::UnitCell cell;
  std::vector<Reflection> reflections;
  double f000 = 0;
  double scale = 1;        // the factor that took Fo to the scale of Fc (1 for an .fcf)
  UnreadLines unread;      // lines of the reflection file that did not read
  long beyond_limits = 0;  // merged reflections left out by the model's resolution limits
  long omitted = 0;        // merged reflections left out by the model's OMIT h k l cards
  long not_whole = 0;      // records whose indices the HKLF matrix takes to no whole numbers
};

// The data a model was refined on, as its instruction file states them: the resolution limits of
// OMIT s 2theta(lim), where a negative limit leaves out the reflections below its absolute value instead
// of those above it, and of SHEL lowres highres (d in Angstrom); the reflections that OMIT h k l cards
// leave out; and the HKLF card, whose matrix takes the indices of the reflection file to the model's axes.
struct DataLimits {
  double two_theta_limit = 180;  // degrees, signed as on the card
  double d_max = std::numeric_limits<double>::infinity();
  double d_min = 0;
  // OMIT h k l: in the model's axes (after the HKLF matrix), each with its equivalents, as the refinement
  // leaves them out of its merged data.
  std::vector<Miller> omitted;
  HklfSettings hklf;
  // Where the cards stand, for the words of a refusal: the file as named to data_limits_of, the lines of
  // its HKLF and first CELL card (0 when none).
  std::string file_name;
  long hklf_line = 0, cell_line = 0;
  // Whether OMIT 2theta(lim) or SHEL limits the resolution.
  bool limits_resolution() const;
  // Whether the reflection is within the resolution limits at the wavelength (Angstrom).
  bool keeps(const xtalmath::UnitCell& cell, double wavelength, const Miller& h) const;
  // The cards that limit the resolution, as a sentence's object: "OMIT 2theta(lim) 50.0 and SHEL 10.00 0.80".
  std::string cards() const;
};

// The OMIT, SHEL and HKLF cards of an instruction file's text, up to its HKLF or END card (the last OMIT
// 2theta(lim) and SHEL card counts, as for the refinement; every OMIT h k l). False with `error` naming the
// file and the line when such a card holds a field that is not a number or more numbers than it takes,
// an OMIT h k l whose indices are not whole, or an HKLF card the solver too would refuse (3 to 10 numbers,
// a singular matrix).
bool data_limits_of(std::string_view text, const std::string& file_name, DataLimits& limits, std::string& error);

// From an HKLF 4 (or 3) file: taken through the HKLF card of `limits`, merged, the reflections beyond its
// resolution limits and those its OMIT h k l cards name left out, Fc of the model's atoms, Fo scaled to Fc.
// A record beyond the limiting sphere of the model's wavelength refuses the file (read_hkl_merged).
std::optional<MapInput> map_input_from_hkl(const StructureModel& model, const std::filesystem::path& hkl,
                                           std::string& error, const DataLimits& limits = {});
// From a LIST 3 .fcf, whose Fo and Fc are on one scale already; the model gives symmetry, cell and F(000).
std::optional<MapInput> map_input_from_fcf(const StructureModel& model, const std::filesystem::path& fcf,
                                           std::string& error);

// sin(theta)/lambda of h.
double sin_theta_over_lambda(const xtalmath::UnitCell& cell, const Miller& h);

}  // namespace orvex::maps
