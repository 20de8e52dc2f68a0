// Message boxes whose texts carry the window library's layout codes, and the conversion of such
// coded texts to plain text (for logs and echo) and to rich text (for labels).
//
// Codes acted on in a coded text:
//   "%nl"  new line; "%2nl" (any count n) n new lines; a '\n' in the text also starts a new line
//   "%ff"  starts a new line unless the current line is still empty
//   "%cn"  centres the current line, "%rj" right-justifies it
//   "%tc[colour]"  text colour from here on: a colour name (red, blue, black, dark_red ...), "#rrggbb",
//                  or a system colour (btntext, windowtext, btnface, window, graytext)
//   "%bf" / "%`bf" bold on / off; "%it" / "%`it" italic; "%ul" / "%`ul" underline
//   "%fn[family]"  font family from here on; "%sf" back to the standard font (no bold, italic, underline)
//   "%ta"  a tab
//   "%%"   a literal "%"
// Every other code ("%ts[1.5]", "%ob[invisible]", "%2si!" ...) is dropped with its "[...]" option and
// its modifiers. A "%" not followed by a code is kept as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

enum class Icon { none, information, warning, error, question };
enum class Buttons { ok, ok_cancel, yes_no, yes_no_cancel };

struct MessageBoxOptions {
  int default_button = 1;   // 1-based ordinal of the default button (Enter presses it)
  std::string text_colour;  // the text's starting colour as in "%tc[...]"; empty: the usual text colour
  bool beep = false;        // sound the warning bell when the box opens
};

// The button texts of a button set: "&OK", "&Cancel", "&Yes", "&No" (the '&' marks the mnemonic).
std::vector<std::string> button_texts(Buttons buttons);

// Shows a modal box with the icon, the coded text (folded_text) and the buttons, and returns the 1-based
// ordinal of the button pressed, or 0 when the box is closed otherwise (close box, Esc). A single button is
// centred; several are right-justified in the order given. A box larger than its screen scrolls its text.
//
// Without a display and with the environment variable ORVEX_HEADLESS_MESSAGES set to "stdout", no box
// is built: the caption and the text (as plain text, its lines whole) are printed to standard output and
// the default button's ordinal is returned at once. Without a display and without that setting the box
// still runs modally (offscreen), so a test driver can press its buttons.
int message_box(std::string_view caption, std::string_view text, Icon icon, Buttons buttons,
                const MessageBoxOptions& options = {});
int message_box(std::string_view caption, std::string_view text, Icon icon, const std::vector<std::string>& buttons,
                const MessageBoxOptions& options = {});

// The width of a message box's lines, in characters: longer lines are folded at their blanks.
inline constexpr std::size_t box_line_width = 90;

// The coded text with each line (parted by "%nl" or a line end) folded at its blanks into lines of at most
// `width` characters, a "%nl" at each fold: a message that names a file, its line and what is wrong there
// could otherwise run off the screen, and the buttons with it. A word longer than that (a path) folds after
// its slashes, and a name between two slashes that no line holds after its hyphens and underscores, so that it
// reads whole down the lines and no box scrolls sideways; a name that does not fold so is shortened in the
// middle ("...") to what a line holds, and so is a word that would take more than six lines (names_shortened).
// message_box() folds its text so; the boxes that other layers build from the same codes fold theirs.
std::string folded_text(std::string_view text, std::size_t width = box_line_width);

// The coded text with each word that folded_text would shorten shortened so, its lines whole: what a box
// prints where it prints its words (a terminal folds them itself, but a name of a million characters is no
// line to read).
std::string names_shortened(std::string_view text, std::size_t width = box_line_width);

// The name (or any text) shortened to `width` characters by putting "..." for its middle; whole when it fits.
std::string shortened_in_the_middle(std::string_view name, std::size_t width = box_line_width);

// The coded text as plain text: codes removed, lines joined by '\n' (no final '\n').
std::string coded_text_to_plain(std::string_view text);

// The coded text as Qt rich text: one paragraph per line,
//   <p style="margin:0;white-space:pre">...</p>, with align="center" or align="right" before the
// style for centred or right-justified lines, an empty line holding "&nbsp;"; runs with a colour,
// font, bold, italic or underline are wrapped in
//   <span style="font-family:'F';color:#rrggbb;font-weight:bold;font-style:italic;text-decoration:underline">
// listing only the properties that apply. The user's text is HTML-escaped (& < > ").
std::string coded_text_to_html(std::string_view text);

}  // namespace gui
