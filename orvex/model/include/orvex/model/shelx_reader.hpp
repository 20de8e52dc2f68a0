// The SHELX instruction-file reader that fills STRUCTURE_MODEL from the project's .ins, .res or
// SHELXL listing, and the free-variable decoding it shares with other modules.
#pragma once

#include <array>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// Resets STRUCTURE_MODEL to its defaults (status words and file flags 0); the quiet flag stays.
void SXMDLINIT();

// Every load refuses a number that cannot be (a coordinate, occupancy or U that is no number, an atom more
// than LARGEST_COORDINATE cells from the origin once its code is taken off, a wavelength or cell edge no
// crystal has): the load fails with reader_status::IMPOSSIBLE_NUMBER, and a box (shown whatever the quiet
// flag, once in a job) and reader_message name the file, the line and the atom. A .ins or .res that ends
// without END (or HKLF), or inside a card continued with "=", is said to be cut short in the same ways.

// Loads the model from the project's .ins (mode 1) or .res (mode 2), named by FILE_NAME_TABLE.
// A mode above 2 becomes 1 in the caller's variable; any other mode finds no file (status 1).
// Afterwards the reader is quiet again.
void SXMDLIN(int& mode);

// Which of the project's two SHELX files holds its newest model, as the mode of SXMDLIN: 2 for the .res when
// it is there and not older than the .ins (a solution or a refinement wrote it after the instruction file),
// else 1 for the .ins.
int newest_model_mode();
// Loads that model quietly (no boxes): the .res of newest_model_mode, or the .ins when the .res cannot be
// read or holds no atoms. The mode of the file loaded, 0 when neither could be read (the reader's error
// flag then says why).
int load_newest_model();

// Loads the model from the best source of the project: the SHELXL listing ("shelxl.lst" in the
// structure folder, else the project's .lst), else the .res, else the .ins. The unit is the
// caller's channel number; the reader opens the file on a stream of its own and leaves the unit
// closed, so the caller's close afterwards is harmless.
void SXMDLIN1(int unit = 20);

// The same two loads on files named by the caller, for tools and tests. An empty path counts as
// a file that does not exist.
struct ShelxFiles {
  std::filesystem::path ins;
  std::filesystem::path res;
  std::filesystem::path listing;  // a SHELXL listing; used by load_best_shelx_model only
};
void load_shelx_model(int& mode, const ShelxFiles& files);
void load_best_shelx_model(const ShelxFiles& files);

// Free-variable decoding of a coded value v: m = |v|/10 rounded (halves away from zero); m = 0
// gives v, m = 1 gives v - 10; otherwise v > 0 gives (v - 10m) * FVAR(m) and v <= 0 gives
// (|v| - 10m) * (1 - FVAR(m)). Free variables beyond the list count as 1.0.
double INTERPRET_FVAR(double value, std::span<const double> free_variables);
inline void INTERPRET_FVAR(double value, std::span<const double> free_variables, double& result) {
  result = INTERPRET_FVAR(value, free_variables);
}

// The reader says each thing once in a job (a file cut short), whichever module loads the model and however
// often, and a number it refuses or a field it cannot decode once while the program runs (each job that needs
// the model says in its own words that it stops short of it). The job layer forgets the first as each job
// starts; this forgets both, as a program that starts anew would.
void reset_model_file_notices();
// Whether a box of the reader has shown the model's reader_message in this job: a job that then stops says
// what it cannot do, and leaves the fault to the reader's words.
bool reader_message_shown_in_job(const StructureModel& m);

// The text the reader shows for a status code after a failed load ("SXMDLIN1 fails" for codes
// without a text of their own).
std::string_view reader_status_text(int code);

// A reflection that no angle reaches at the wavelength of a CELL card (sin(theta) = lambda / 2d above 1): the
// record and the card that gives the wavelength, each as "file, line N".
struct ReflectionBeyondReach {
  std::array<int, 3> hkl{};  // as the record gives them
  double d = 0;              // A, of the indices the reflection is taken with (through an HKLF matrix)
  std::string record;
  double wavelength = 0;
  std::string cell_card;
};
// Where the matrix of an HKLF card takes a record's indices elsewhere: the indices it gives (d is theirs), and
// the card as "file, line N".
struct ThroughHklfCard {
  std::array<double, 3> hkl{};
  std::string card;
};
// "Check wavelength !! -  impossible theta for d" with the indices (3I4), then where the record stands (and
// the HKLF card that takes its indices to the ones that give d) and which card gives the wavelength, in the
// one message of every program that meets such a reflection.
std::string impossible_theta_text(const ReflectionBeyondReach& reflection,
                                  const std::optional<ThroughHklfCard>& through = std::nullopt);

// Why a DISP card cannot be taken, from its element field and the count of numbers after it: a name that is no
// element, or fewer numbers than f' and f''; empty for a card that gives them. Said after "file, line N: ",
// without a full stop.
std::string disp_card_fault(std::string_view name_field, int numbers);

// The skip test of the card reader: true when the keyword (upper case) names an instruction that
// the model does not need.
bool is_skipped_instruction(std::string_view keyword);

}  // namespace orvex
