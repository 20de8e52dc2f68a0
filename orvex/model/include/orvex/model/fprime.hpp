// Anomalous dispersion: f', f'' and the photo-absorption cross-section of an element at any X-ray
// wavelength by the Cromer-Liberman method, from the orbital cross-sections of XSECT_N.DAT.
//
// Each orbital's photo-absorption cross-section is interpolated (log-log) at the photon energy,
// which gives f'' and the absorption; f' is the dispersion integral over the orbital's
// absorption spectrum, evaluated by 5-point Gauss-Legendre quadrature (D. T. Cromer &
// D. Liberman, J. Chem. Phys. 53, 1891 (1970); Acta Cryst. A37, 267 (1981)), plus the
// energy-independent Kissel-Pratt correction less the relativistic term.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace orvex {

// f' and f'' (electrons) and MU, the photo-absorption cross-section (barns per atom), of the
// element SYMBOL (one or two letters, any case) from XSECT_N.DAT in the system-files folder.
// ORDER, the interpolation order of the cross-sections (0 a parabola through the three points
// about the nearest, 1-3 Aitken interpolation of that order), is clamped to 0-3 and written
// back. WAVELENGTH is in angstroms, or a photon energy in eV when 100 or more; a value below
// 0.01 is replaced by 0.71073 and written back. FP, FPP and MU are 0 for H and He (no orbital
// data) and whenever no value can be computed: a missing or unreadable XSECT_N.DAT, or an element
// it does not hold, is reported once with OVXINFOMESSAGE (each distinct problem once per run).
void FPRIME(std::string_view SYMBOL, int& ORDER, double& WAVELENGTH, double& FP, double& FPP, double& MU);

// The same with the table file named by the caller.
void fprime_from_file(const std::filesystem::path& table, std::string_view symbol, int& order, double& wavelength,
                      double& fp, double& fpp, double& mu);

// The dispersion service of the model readers (ModelServices::fprime): f' and f'' of FPRIME with
// order 2, and for mu the total attenuation (total_attenuation), FPRIME's photo-absorption where that
// has no value.
void fprime_dispersion(std::string_view symbol, double wavelength, double& fp, double& fpp, double& mu);

// The total X-ray attenuation cross-section (photo-absorption, coherent and incoherent scattering) of the
// element SYMBOL (any case) in barns per atom at WAVELENGTH (angstroms, or a photon energy in eV when 100
// or more), interpolated log-log in attenuation.dat of the system-files folder (2 to 120 keV, Z 1-98;
// tools/attenuation_data). nullopt outside the table, for an element it does not hold, without a
// system-files folder, or when the file cannot be read (reported once).
std::optional<double> total_attenuation(std::string_view symbol, double wavelength);

// The same from the table file named by the caller.
std::optional<double> attenuation_from_file(const std::filesystem::path& table, std::string_view symbol,
                                            double wavelength);

// Forgets which problems have been reported, so that each is reported again.
void forget_fprime_reports();

// Per-element terms by atomic number; 0 outside the tables.
int orbital_count(int z);         // orbital blocks of the element in XSECT_N.DAT (Z 1-98)
double relativistic_term(int z);  // subtracted from f' (Z 1-92)
double FKP(int z);                // Kissel-Pratt correction, added to f' (Z 1-92)

// Numerical helpers.

// Sorts the first n keys in ascending order, carrying values along (an exchange sort).
void FPSORT(int n, double* keys, double* values);

// Aitken's iterated interpolation at x in the table xa, ya of |n| points, of order
// min(order, |n| - 1), over the points about the first abscissa at or beyond x. For n > 2 the
// abscissas must be strictly monotonic, else ya[0] is returned (a negative n skips the check);
// fewer than two points give ya[0]. work holds at least min(order, |n| - 1) + 1 values.
double AKNINT(double x, int n, int order, const double* xa, const double* ya, double* work);

// Order-0 interpolation: the parabola through three consecutive points, starting one before the
// abscissa nearest to x (one later when that point's ordinate is 0), evaluated at x.
void XSECT(double x, const double* xa, const double* ya, double& result, int n);

// The j-th point (1..n, ascending abscissa) of the n-point Gauss-Legendre rule on (0, 1),
// n = 4..16: the weights sum to 1 and the abscissas lie symmetric about 0.5.
// Throws std::out_of_range for other n or j.
void DLGNDR(int n, int j, double& weight, double& abscissa);

// Product Gauss-Legendre quadrature over the unit cube of the given dimension, with points[d]
// (4..16) points along dimension d; the integrand receives one coordinate per dimension. The
// points of each dimension are visited in ascending order, the last dimension fastest; at most
// eight dimensions (std::out_of_range otherwise).
double DGAUSS(int dimension, const std::function<double(std::span<const double>)>& integrand,
              std::span<const int> points);

// Working state of one orbital's dispersion integral, in atomic units (hartree, bohr^2).
struct DispersionIntegrand {
  double BB = 0;               // binding energy
  std::array<double, 5> XG{};  // cross-sections at the quadrature energies, ascending energy
  double XS = 0;               // cross-section at the photon energy (0 below the edge)
  double XE = 0;               // cross-section at the edge (edge-term orbitals only)
  double CX = 0;               // photon energy
  int calls = 0;               // the k-th call (from 1) of an integrand uses XG(6 - k)
};

// The integrands of the dispersion integral at the quadrature abscissa x: SIGMA0 for an
// edge-term orbital above its edge, SIGMA3 below it, SIGMA1 and SIGMA2 for the other two kinds
// of orbital. Each call takes the next cross-section of XG.
double SIGMA0(DispersionIntegrand& s, double x);
double SIGMA1(DispersionIntegrand& s, double x);
double SIGMA2(DispersionIntegrand& s, double x);
double SIGMA3(DispersionIntegrand& s, double x);

}  // namespace orvex
