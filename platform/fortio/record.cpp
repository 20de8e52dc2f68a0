// Record: positioning of fields, with the common case (writing at the end) going straight to the buffer.
#include "fortio/record.hpp"

namespace fortio {

// Blanks for skipped columns are written only here, once a field follows them. The field then
// overwrites what is there and appends the rest: "xyz" at position 1 of "ab" gives "axyz".
void Record::place(std::string_view field) {
  std::string& out = *out_;
  if (pos_ > out.size()) out.append(pos_ - out.size(), ' ');
  const std::size_t overlap = std::min(field.size(), out.size() - pos_);
  out.replace(pos_, overlap, field.substr(0, overlap));
  out.append(field.substr(overlap));
  pos_ += field.size();
}

void Record::put_int(const Edit& ed, bool negative, unsigned long long magnitude) {
  // At the end of the buffer the field is formatted in place; elsewhere it needs a temporary
  // string so that place() can overwrite.
  if (pos_ == out_->size()) {
    detail::put_int(*out_, ed, negative, magnitude);
    pos_ = out_->size();
    return;
  }
  std::string field;
  detail::put_int(field, ed, negative, magnitude);
  place(field);
}

void Record::put_real(const Edit& ed, double v) {
  if (pos_ == out_->size()) {
    detail::put_real(*out_, ed, v);
    pos_ = out_->size();
    return;
  }
  std::string field;
  detail::put_real(field, ed, v);
  place(field);
}

void Record::put_text(const Edit& ed, std::string_view text) {
  if (pos_ == out_->size()) {
    detail::put_text(*out_, ed, text);
    pos_ = out_->size();
    return;
  }
  std::string field;
  detail::put_text(field, ed, text);
  place(field);
}

void Record::literal(std::string_view text) {
  if (pos_ == out_->size()) {
    out_->append(text);
    pos_ = out_->size();
    return;
  }
  place(text);
}

// The '\n' goes to the end of the written text, not to pos_, so columns skipped but not written
// are lost. Tabs count from the new start_.
void Record::new_record() {
  out_->push_back('\n');
  start_ = pos_ = out_->size();
}

}  // namespace fortio
