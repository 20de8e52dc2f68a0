// Arranging a window: list boxes and list views, framed boxes, layout moves, literal and sized
// text, embedded text regions, message icons, fonts and colours.
#pragma once

#include "dlgkit/api.hpp"
#include "gui/value.hpp"

#include <span>
#include <string>
#include <string_view>

namespace dlgkit {

// Lists of the first n items, width and height in characters. The selection is one bound integer
// (the number of the chosen item) or, for multiple selection and list views, one entry per item.
// Nothing is placed when n is negative or larger than `items` (or `sel` for the array forms).
DLGKIT_API void OVXLISTBOXW(int width, int height, std::span<std::string> items, int& n, int& sel);
DLGKIT_API void OVXLISTBOXEXW(int width, int height, std::span<std::string> items, int& n, int& sel, gui::Callback cb);
// A drop-down list without border; OVXCOMBOBOXW is the same element.
DLGKIT_API void OVXDROPLISTBOXW(int width, int height, std::span<std::string> items, int& n, int& sel);
DLGKIT_API void OVXCOMBOBOXW(int width, int height, std::span<std::string> items, int& n, int& sel);
DLGKIT_API void OVXDROPLISTBOXEXW(int width, int height, std::span<std::string> items, int& n, int& sel,
                                  gui::Callback cb);
DLGKIT_API void OVXMULTIBOXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel);
DLGKIT_API void OVXMULTIBOXEXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel,
                               gui::Callback cb);
DLGKIT_API void OVXLISTVIEWW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel,
                             int& view);
DLGKIT_API void OVXLISTVIEWEXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel,
                               int& view, gui::Callback cb);

// Boxes group the elements placed up to the matching OVXCLOSEBOXW. The name is the box's title
// only when the style holds "named" or "NAMED". Grid counts: 0 to 99 for OVXOPENBOXARRAYW.
DLGKIT_API void OVXOPENBOXW(std::string_view style, std::string_view name);
DLGKIT_API void OVXOPENBOXARRAYW(int cols, int rows, std::string_view style, std::string_view name);
DLGKIT_API void OVXOPENMULTBOXW(std::string_view style, int cols, int rows);
DLGKIT_API void OVXCLOSEBOXW();

// Layout moves.
DLGKIT_API void OVXNEWLINEW();
// n new lines, at most 9; nothing for n below 1.
DLGKIT_API void OVXNEWLINESW(int n);
DLGKIT_API void OVXFORMFEEDW();
DLGKIT_API void OVXTABW();
DLGKIT_API void OVXCENTERW();
DLGKIT_API void OVXRIGHTJUSTIFYW();
DLGKIT_API void OVXSPACEW();
DLGKIT_API void OVXSETPOSITIONW(int x, int y);
// x and y receive the current position.
DLGKIT_API void OVXGETPOSITIONW(int& x, int& y);
// Both shift the next element by dy lines (programs use both spellings of the code).
DLGKIT_API void OVXMOVECONTROLW(double dy);
DLGKIT_API void OVXMOVEVERTICALW(double dy);
DLGKIT_API void OVXADDPIVOTW();
DLGKIT_API void OVXINITIALFOCUSW();

// Literal text, trimmed and cut at 999 characters; format codes inside it act as codes.
DLGKIT_API void OVXTEXTW(std::string_view text);
// A static text sized by its letters: 1.2 per capital A-Z, 0.7 per other character of the trimmed
// text, rounded half away from zero.
DLGKIT_API void OVXTEXT1W(std::string_view text);
DLGKIT_API void OVXEQUATIONFORMATW(std::string_view text, int i1, int i2);
DLGKIT_API void OVXHELPTEXTW(int n);

// Embedded text regions, width and height 1 to 999. Each first left-justifies the caller's topic
// or name in place (only when the element is placed).
DLGKIT_API void OVXHYPERTEXTWINDOWW(int width, int height, gui::TextRef topic);
DLGKIT_API void OVXINSERTCLEARWINW(int width, int height, int a, int b, gui::TextRef name);
DLGKIT_API void OVXINSERTIOWINDOWW(int width, int height, int a, int b, gui::TextRef name);

// Message icons: 1 exclamation, 2 question, 3 information, 4 stop.
DLGKIT_API void OVXSTANDARDICONW(int kind);

// Fonts of the elements that follow.
DLGKIT_API void OVXDEFAULTFONTW();
DLGKIT_API void OVXDEFAULTFACEW();
DLGKIT_API void OVXFONTNAMEW(std::string_view name);
DLGKIT_API void OVXSTANDARDFONTW();
DLGKIT_API void OVXTEXTSIZEW(double size);
DLGKIT_API void OVXBOLDFONTW(int on);
DLGKIT_API void OVXITALICFONTW(int on);

// Colours; r, g and b are first clamped into 0 to 255 in the caller's variables.
DLGKIT_API void OVXBACKGROUNDCOLORW(int& r, int& g, int& b);
DLGKIT_API void OVXBACKGROUNDCONTROLCOLORW(int& r, int& g, int& b);
DLGKIT_API void OVXTEXTCOLORW(int& r, int& g, int& b);
DLGKIT_API void OVXTEXTCOLORDEFAULTW();

}  // namespace dlgkit
