// The working state of one interpretation: the peak tables, the species and their groups, the contact,
// accepted-bond and angle lists, the status codes of the fragment growing and the fragment store. It lives
// for one call and is rebuilt from the atom table and the crystal lists every time.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "wkob92/interp.hpp"

namespace wkob92::interp {

using xtalmath::Vec3;

inline constexpr int neglected_label = -99999;
inline constexpr int list_species_words = 18;
inline constexpr std::size_t max_contacts_per_pair = 100;
inline constexpr int max_groups = 9;

struct Peak {
  int species = 0;  // working position, heaviest first
  Vec3 x{};
  double occupancy = 1.0;
  double height = 0.0;
};

struct SpeciesRecord {
  std::string label;
  int in_cell = 0;
  int z = 0;
  double radius = 0.0;
  bool user = false;  // radius or condition given by the user
  int position = 0;
  // Filled for the species taking part.
  double expected = 0.0;  // atoms in the asymmetric unit
  double z_ratio = 0.0;
  double lower = 0.0, upper = 0.0;
  int coordination = 2;
  int mask = 0;  // bit g-1 set when the species belongs to group g
};

struct Group {
  int first_species = 0, last_species = 0;
  int first_peak = 0, last_peak = 0;
  int type = 2;
  double rmin = 0.0, rmax = 0.0;
  int condition = 0;  // species position of the condition applied, 0 when none
};

struct Condition {
  float minimum = 0.0f, maximum = 0.0f;
  int type = 0;
  int position = 0;  // working position of its species; 0 when the label is not a species
};

struct Image {
  int code = 0;
  double d2 = 0.0;
  Vec3 dv{};
  Vec3 position{};
  std::array<int, 3> shift{};
};

// One symmetry image of a position (operator s, sign of the inversion, lattice translation t).
struct SiteImage {
  Vec3 y{};
  int op = 1, sign = 1, translation = 1;
};

struct DecodedCode {
  int sign = 1, shift_code = 0, peak = 0, op = 1, translation = 1;
};

struct Contact {
  int code = 0;
  int partner = 0;
  double distance = 0.0;
  Vec3 dv{};
};

struct Bond {
  int contact = 0;  // index into the peak's contact list
  int code = 0;
  std::vector<std::array<int, 2>> angles;  // (code of the other bond, whole degrees)
};

struct ConnectionRecord {
  int peak = 0;
  std::vector<int> entries;  // 10 j + r
};

struct Fragment {
  std::vector<int> index;  // per peak (from 1): position in records + 1, 0 when none
  std::vector<ConnectionRecord> records;
  const ConnectionRecord* record(int peak) const {
    const int at = index[static_cast<std::size_t>(peak)];
    return at > 0 ? &records[static_cast<std::size_t>(at - 1)] : nullptr;
  }
};

struct State {
  explicit State(std::ostream& out) : listing(out) {}

  std::ostream& listing;
  int print = 0;
  int mode = 2;
  int saved_mode = -1;
  bool too_few = false;
  xtalmath::Mat3 g{};  // the metric tensor
  std::vector<SymOp> ops;
  bool centric = false;
  std::vector<Vec3> lattice;
  int nlat = 1;
  double fraction = 1.0;
  double user_dmax = 0.0;
  double tl = 0.35, tu = 0.41;
  double dmin2 = 0.0, dmax2 = 0.0;
  std::vector<SpeciesRecord> species;  // working order
  std::vector<int> working_of_list;    // list position (from 1) -> working position
  std::vector<Condition> conditions;

  int n = 0;
  std::vector<Peak> peaks;    // table A, from 1
  std::vector<Peak> table_b;  // moved positions, from 1
  std::vector<double> rel_height;

  // Species groups.
  int nsp = 0;    // species taking part
  int heavy = 0;  // of them with atomic number 11 or more
  int last_type1_peak = 0;
  std::vector<Group> groups;    // from 0 = group 1
  std::vector<int> peak_group;  // from 1; 0 for none
  double lower[max_groups + 1][max_groups + 1]{};
  double upper[max_groups + 1][max_groups + 1]{};
  std::array<int, max_groups> group_condition{};

  // Contacts.
  std::vector<std::vector<Contact>> contacts;  // from 1
  std::vector<std::vector<int>> too_close;     // from 1
  std::vector<std::vector<Bond>> accepted;     // from 1
  std::vector<char> has_accepted;              // from 1; 0 for a neglected peak
  std::vector<int> neglected;
  std::vector<char> is_neglected;
  int bonded_peaks = 0;

  // Fragments.
  std::vector<int> status;  // from 1
  int nf = 0;
  std::vector<int> counts;          // from 1
  std::vector<Fragment> fragments;  // from 0 = fragment 1
  std::vector<char> flag;           // from 1, coordinate moves
  std::vector<Vec3> centroid;       // from 1
  std::vector<std::array<int, 2>> bond_list;
  std::vector<Vec3> bond_points;
  std::vector<int> bond_point_fragments;
  int plot_fragment = 0;  // the projection plots' fragment argument; -1 stops the partial plots

  double norm2(const Vec3& v) const;
  double dot(const Vec3& u, const Vec3& v) const;
  Vec3 apply(int op, int sign, int t, const Vec3& x) const;
  static int contact_code(int sign, const std::array<int, 3>& shift, int j, int s, int t);
  static DecodedCode decode(int code);
  void IDST(const Vec3& xi, bool same_peak, const Vec3& xj, int j, std::vector<Image>& out) const;
  // IDST against the distinct images of xj made once (distinct_images), for a position met many times.
  void IDST(const Vec3& xi, bool same_peak, const std::vector<SiteImage>& images_of_j, int j,
            std::vector<Image>& out) const;
  void distinct_images(const Vec3& x, std::vector<SiteImage>& out) const;
  void XLAT(int lattice_code);

  int group_of(int peak) const { return peak_group[static_cast<std::size_t>(peak)]; }
  double lower_of(int i, int j) const { return lower[group_of(i)][group_of(j)]; }
  double upper_of(int i, int j) const { return upper[group_of(i)][group_of(j)]; }
  int coordination_of(int peak) const {
    const int gr = group_of(peak);
    return gr > 0 ? groups[static_cast<std::size_t>(gr - 1)].type : 0;
  }
  int& code(int peak) { return status[static_cast<std::size_t>(peak)]; }

  void CLUPAR(AtomSet& table, std::vector<int>& labels, int& mode, int level, const InterpretationCrystal& in,
              const InterpretationSettings& settings);
  void CLUST(Interpretation& result);
  void CLUEND(AtomSet& table, Interpretation& result);

  // Species groups and limits.
  void NAMEPK(std::vector<int>& labels);
  void rank_species(std::vector<int>& labels);
  void check_coordination(std::vector<int>& labels);
  void READPK();
  void group_limits();
  int PIC15(double count) const;
  void print_parameters();
  void print_groups();

  // Contacts, limits and angles.
  void neighbour_lists();
  bool examined(int peak, int g) const;
  void ANINC(int g);
  void ANDIS(int g);
  void CALANG();
  void STTAB(bool accepted_lists);

  // Fragments.
  bool CNTANG(int i, int angle) const;
  void INTCLU();
  void STORCL();
  void CHGXYZ(Interpretation& result);
  bool JUPXYZ(int i, int j, Vec3& position, double& distance) const;
  void BONDER();
  void STCLU(Interpretation& result);

  // Rings.
  struct Rings {
    std::vector<int> d;  // from 1
    std::vector<int> ring, fusion;
    std::vector<std::vector<int>> systems;  // ring systems, each in increasing peak numbers
  };
  Rings CHANEL(int k, bool quiet);
  void SORDA(int k, Rings& rings, Interpretation& result);
  int MNDST(const Fragment& fr, int c, int s0, const std::vector<int>& w, const std::vector<int>& path,
            std::vector<std::array<int, 2>>& pairs) const;
};

}  // namespace wkob92::interp
