/*
 * Wraps one number, text, variable, list or callback in a tagged value, and turns doubles into the
 * text a field shows. Each factory sets the kind together with the matching variant member, and
 * the accessors test the kind before they take the member out. Accessors of one group throw
 * std::logic_error on a wrong kind, while int_ref, real_ref and string_ref answer null, so a
 * caller can probe with them. References and lists point at the caller's storage, which has to
 * outlive the value.
 */
#include "gui/value.hpp"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace gui {

namespace {
[[noreturn]] void wrong_kind(const char* wanted) {
  throw std::logic_error(std::string("window value is not ") + wanted);
}
}  // namespace

Value Value::integer(int v) {
  Value x;
  x.kind_ = Kind::Int;
  x.v_ = v;
  return x;
}
// Only the address is kept, so as_int reads whatever the variable holds at the time of that call.
Value Value::ref(int& v) {
  Value x;
  x.kind_ = Kind::IntRef;
  x.v_ = &v;
  return x;
}
Value Value::real(double v) {
  Value x;
  x.kind_ = Kind::Real;
  x.v_ = v;
  return x;
}
Value Value::ref(double& v) {
  Value x;
  x.kind_ = Kind::RealRef;
  x.v_ = &v;
  return x;
}
// The characters are copied, so the view handed in may end straight after the call.
Value Value::text(std::string_view v) {
  Value x;
  x.kind_ = Kind::Text;
  x.v_ = std::string(v);
  return x;
}
Value Value::ref(TextRef v) {
  Value x;
  x.kind_ = Kind::TextRef;
  x.v_ = v;
  return x;
}
Value Value::ref(std::string& v) {
  Value x;
  x.kind_ = Kind::StringRef;
  x.v_ = &v;
  return x;
}
// A span is a view: the strings stay the caller's, and a vector that reallocates would leave it
// dangling.
Value Value::list(std::span<std::string> items) {
  Value x;
  x.kind_ = Kind::TextList;
  x.v_ = items;
  return x;
}
Value Value::list(std::span<int> values) {
  Value x;
  x.kind_ = Kind::IntList;
  x.v_ = values;
  return x;
}
Value Value::callback(Callback cb) {
  Value x;
  x.kind_ = Kind::Callback;
  x.v_ = std::move(cb);
  return x;
}

std::string real_field_text(double v) {
  // Negative zero compares equal to 0 as well, so no "-0" comes out.
  if (v == 0) return "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const float f = static_cast<float>(v);
  // A double that came from a float is written with the float's shortest digits: 0.1f widened
  // gives "0.1", not "0.10000000149011612".
  const bool single = std::isfinite(f) && static_cast<double>(f) == v;
  const auto r = single ? std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific)
                        : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);
  // "-d.ddde+XX": the significant digits and the decimal exponent of the first one.
  const std::size_t e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (std::size_t k = negative ? 1 : 0; k < e; ++k)
    if (sci[k] != '.') digits += sci[k];
  const int exponent = std::stoi(sci.substr(e + 1));
  // Plain notation serves exponents -5 to 14: 1e-5 becomes "0.00001", while 1e15 stays "1e+15".
  if (exponent < -5 || exponent > 14) return sci;
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent < 0) {
    // For 0.0012 the digits are "12" and the exponent -3, so two zeros go between the point and
    // the digits.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (exponent + 1 >= n) {
    // For 1500 the digits are "15" and the exponent 3: 3 + 1 - 2 = 2 zeros are appended and no
    // point is written.
    out += digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
  } else {
    // For 12.5 the digits "125" with exponent 1 are cut after two, giving "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

int Value::as_int() const {
  if (kind_ == Kind::Int) return std::get<int>(v_);
  if (kind_ == Kind::IntRef) return *std::get<int*>(v_);
  wrong_kind("an integer");
}
int* Value::int_ref() const { return kind_ == Kind::IntRef ? std::get<int*>(v_) : nullptr; }
double Value::as_real() const {
  if (kind_ == Kind::Real) return std::get<double>(v_);
  if (kind_ == Kind::RealRef) return *std::get<double*>(v_);
  // Integers widen to a real here; as_int has no such step the other way and throws on a real.
  if (kind_ == Kind::Int || kind_ == Kind::IntRef) return as_int();
  wrong_kind("a real");
}
double* Value::real_ref() const { return kind_ == Kind::RealRef ? std::get<double*>(v_) : nullptr; }
const std::string& Value::as_text() const {
  if (kind_ != Kind::Text) wrong_kind("a text");
  return std::get<std::string>(v_);
}
TextRef Value::text_ref() const {
  if (kind_ != Kind::TextRef) wrong_kind("a text variable");
  return std::get<TextRef>(v_);
}
std::string* Value::string_ref() const { return kind_ == Kind::StringRef ? std::get<std::string*>(v_) : nullptr; }
std::span<std::string> Value::text_list() const {
  if (kind_ != Kind::TextList) wrong_kind("a text list");
  return std::get<std::span<std::string>>(v_);
}
std::span<int> Value::int_list() const {
  if (kind_ != Kind::IntList) wrong_kind("an integer list");
  return std::get<std::span<int>>(v_);
}
const Callback& Value::as_callback() const {
  if (kind_ != Kind::Callback) wrong_kind("a callback");
  return std::get<Callback>(v_);
}

// Integer and real references are shown by address and lists by length, so the variables behind
// them are not read.
std::string Value::describe() const {
  std::ostringstream s;
  switch (kind_) {
  case Kind::Int: s << "int " << std::get<int>(v_); break;
  case Kind::IntRef: s << "int& " << static_cast<const void*>(std::get<int*>(v_)); break;
  case Kind::Real: s << "real " << std::get<double>(v_); break;
  case Kind::RealRef: s << "real& " << static_cast<const void*>(std::get<double*>(v_)); break;
  case Kind::Text: s << "text '" << std::get<std::string>(v_) << "'"; break;
  case Kind::TextRef: s << "text& [" << std::get<TextRef>(v_).size() << "]"; break;
  case Kind::StringRef: s << "string&"; break;
  case Kind::TextList: s << "texts [" << std::get<std::span<std::string>>(v_).size() << "]"; break;
  case Kind::IntList: s << "ints [" << std::get<std::span<int>>(v_).size() << "]"; break;
  case Kind::Callback: s << "callback"; break;
  }
  return s.str();
}

}  // namespace gui
