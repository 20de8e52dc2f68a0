// The values that follow a window format: bound variables, plain numbers, texts, lists and callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace gui {

// A callback of a window element: 0 closes the window it belongs to, 1 redraws every bound
// control, 2 (or any other positive value) keeps the window as it is.
using Callback = std::function<int()>;

// A fixed-length, blank-padded text owned by the caller (a Fortran CHARACTER*n variable).
using TextRef = std::span<char>;

// One value handed to winio after a format. Bound variables are pointers into the caller's
// storage, which must outlive the window; plain values are copies taken at the call.
class Value {
 public:
  enum class Kind {
    Int,        // an integer passed by value (width, count, colour value)
    IntRef,     // a bound integer variable
    Real,       // a real passed by value
    RealRef,    // a bound real variable
    Text,       // a text passed by value (trimmed caption, standard callback name)
    TextRef,    // a bound fixed-length text variable
    StringRef,  // a bound std::string shown as it stands (static text fields)
    TextList,   // a bound list of fixed-length texts (list items)
    IntList,    // a bound list of integers (multiple selection)
    Callback,   // a callback function
  };

  static Value integer(int v);
  static Value ref(int& v);
  static Value real(double v);
  static Value ref(double& v);
  static Value text(std::string_view v);
  static Value ref(TextRef v);
  static Value ref(std::string& v);
  static Value list(std::span<std::string> items);
  static Value list(std::span<int> values);
  static Value callback(Callback cb);

  Kind kind() const { return kind_; }
  int as_int() const;                  // Int, or the current value of IntRef
  int* int_ref() const;                // IntRef, else nullptr
  double as_real() const;              // Real/Int, or the current value of RealRef
  double* real_ref() const;            // RealRef, else nullptr
  const std::string& as_text() const;  // Text
  TextRef text_ref() const;            // TextRef
  std::string* string_ref() const;     // StringRef, else nullptr
  std::span<std::string> text_list() const;
  std::span<int> int_list() const;
  const Callback& as_callback() const;

  // Short description used by recorded-format tests: "int 5", "int& @0x..", "real 0.85",
  // "text 'EXIT'", "text& [80]", "string&", "texts [12]", "ints [4]", "callback".
  std::string describe() const;

 private:
  Kind kind_ = Kind::Int;
  std::variant<int, int*, double, double*, std::string, TextRef, std::string*, std::span<std::string>, std::span<int>,
               Callback>
      v_;
};

// The text a real field shows for its value: the shortest that reads back as that value, in fixed point
// ("0.00001", "123456.7") from 1e-5 up to 1e15 and in exponent form beyond ("1.5e-09", "2e+15").
// Most callers keep single-precision values and bind a widened copy, which drags binary noise along
// ("7.71600008"): a value that is exactly a float shows the shortest text of that float ("7.716").
std::string real_field_text(double v);

// The colour value of the run time's RGB function: r + 256 g + 65536 b.
constexpr int rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

}  // namespace gui
