// The suite's standard small dialogs: file choosers, the output-file and matrix prompts, file lists and
// the deletion of files, the information panel, and the value helpers of the job headings and the status text.
#pragma once

#include "xtalmath/api.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The input-file chooser. file holds the kind of file on entry ("" a reflection file, "MA", "FCF",
// "IMPORT CIF", "CIF", "CSD-FDAT", "XR", "CAD4", "P4", "SCA", "UNIMERGE", "input"; compared exactly),
// and on return the chosen path: a browsed file as chosen, a typed name (typed_input_path) when it
// exists (missing_input_text and the chooser again when not), or "" for Cancel or a blank name.
void GET_INPUTFILE(std::string& file);
// The file a name typed into the chooser means: an absolute path (or "~/..." in the home folder) as it
// stands, any other name in the structure folder.
std::string typed_input_path(std::string_view typed);
// What the chooser says of a typed name that names no file, the path it was looked for as: "File does not
// exist: there is no import.cif in /data/x".
std::string missing_input_text(std::string_view path);
// The chooser's Browse callback: the browsed file's name into the typed-name field. Returns 2.
int F_INPUTBROWSE();
// The file-type filters of a kind, the default first ("All Files" "*.*" follows them in the dialog).
struct FileFilter {
  std::string_view name;
  std::string_view pattern;
};
std::vector<FileFilter> input_file_filters(std::string_view kind);

// The output-file prompt: file as edited after OK, "" after Cancel.
void GET_OUTPUTFILE(std::string& file);

// The 3x3 matrix prompt (R11 ... R33), starting from the unit matrix. OK: r holds the typed matrix,
// column by column, and answer is 0. Cancel or the window closed: answer is 1, the caller's code to
// abandon its step, and r is the unit matrix.
void GET_TRANSFORMATION_MATRIX(xtalmath::Mat3& r, int& answer, std::string_view caption);

// The heading line of a job listing: title + "  run for  " + structure name + "   at  " + time +
// "  on  " + date.
std::string GET_JOB_TITLE(std::string_view program_title);

// The structure name and its length.
void GET_NAME(std::string& name, int& length);

// The size factor of the status texts for the screen width: 0.8 up to 800 pixels, 1.0 up to 1280,
// 1.1 above. status_text_size takes the width; GETSTATUSTEXTSIZE asks the screen.
double status_text_size(int screen_width);
void GETSTATUSTEXTSIZE(double& size);

// One file of those matching the pattern given in file, chosen by its short name from the sorted list: status 0 chosen,
// 1 Cancel (file the selected name), 2 no file matches (file "").
void OVXSELECTFILE(std::string& file, std::string_view title, int& status);
// Several files: files[0] holds the pattern on entry; on return files holds the chosen names and n
// their count; status 1 when nothing matches, else the dialog's answer (1 OK, 2 Cancel or closed).
void OVXSELECTFILE1(std::vector<std::string>& files, std::string_view title, int& n, int& status);

// Closes the window it belongs to (Exit items of graph and display windows).
int CB_EXIT();

// File > "&DELETE FILES": chooses files of the structure folder and deletes them until Cancel.
void DELETE_FILE();

// A panel without caption showing the text (its format codes act) with a "&Close" button.
void PROGRAMINFOMESSAGE(std::string_view text);

}  // namespace orvex
