// The toolbox: lifecycle, options, errors and the dictionary.
#include "cif_text.hpp"
#include "toolbox_impl.hpp"

#include <utility>

namespace ciftbx {

using detail::lower;
using detail::trim;

namespace {
// Holds the parts of the toolbox that neither read nor write CIF items: reset, file units,
// dictionary, error record and options. The methods work on one Impl object, which CIFTBX_INIT
// replaces as a whole, so options, units and errors go back to their defaults together. Failures
// reported with error() or fatal() are recorded for ERRMESS_, ERRREC_ and ERRBLOC_ and also go to
// the message list.
constexpr const char* kVersion = "Orvex ciftbx 1.0 (CIF 1.1)";
}

void Toolbox::Impl::message(std::string text) {
  // The sink sees the text before it is moved into the list. With message unit 0 the text is only
  // kept in the list.
  if (sink && units[3] != 0) sink(text);
  messages.push_back(std::move(text));
}

void Toolbox::Impl::error(std::string text, long line, std::string block) {
  // Once a fatal error stands, later errors no longer overwrite its text, line and block, but they
  // still reach the messages.
  if (!stop) {
    errmess = text;
    errrec = static_cast<int>(line);
    errbloc = std::move(block);
  }
  message(std::move(text));
}

void Toolbox::Impl::fatal(std::string text, long line, std::string block) {
  stop = false;  // the fatal error replaces whatever was noted before it
  error(std::move(text), line, std::move(block));
  // Set only after error() has run, since error() stores nothing while the flag is on.
  stop = true;
}

Toolbox::Toolbox() : d_(std::make_unique<Impl>()) {}
Toolbox::~Toolbox() = default;

void Toolbox::CIFTBX_INIT() {
  // Taken out first because the sink is owned by the state about to be destroyed; it is the one
  // thing that outlives a reset.
  MessageSink sink = std::move(d_->sink);
  d_ = std::make_unique<Impl>();  // an unclosed output is dropped with the old state
  d_->sink = std::move(sink);
}

bool Toolbox::INIT_(int input_unit, int output_unit, int scratch_unit, int message_unit) {
  // Stored before the check, so that an error about the units already follows the new message
  // unit. The units stay stored even when false is returned.
  d_->units = {input_unit, output_unit, scratch_unit, message_unit};
  if (input_unit <= 0 || output_unit <= 0 || scratch_unit <= 0 || input_unit == output_unit ||
      input_unit == scratch_unit || output_unit == scratch_unit) {
    d_->error("INIT_ needs three different positive file units");
    return false;
  }
  return true;
}

bool Toolbox::DICT_(std::string_view file, std::string_view options) {
  const std::string opts = lower(options);
  const std::string_view name = trim(file);
  // "reset" with a file name drops the old dictionary and goes on to load the new one; without a
  // name it is the whole job.
  if (opts.find("reset") != std::string::npos) {
    d_->dictionary.reset();
    if (name.empty()) return true;
  }
  if (name.empty()) {
    d_->error("DICT_ without a dictionary file");
    return false;
  }
  try {
    d_->dictionary = Dictionary::load(std::string(name));
  } catch (const std::exception& e) {
    // A failed load leaves no dictionary at all, not the one loaded before, and is not fatal.
    d_->dictionary.reset();
    d_->error(std::string("CIF dictionary not loaded: ") + e.what());
    return false;
  }
  d_->message("CIF dictionary " + std::string(name) + " loaded: " + std::to_string(d_->dictionary->size()) +
              " data names");
  return true;
}

bool Toolbox::LSTOP_() const { return d_->stop; }
std::string Toolbox::ERRMESS_() const { return d_->errmess; }
std::string Toolbox::ERRBLOC_() const { return d_->errbloc; }
int Toolbox::ERRREC_() const { return d_->errrec; }
std::string Toolbox::TBXVER_() const { return kVersion; }

// A length of zero or less falls back to 80.
void Toolbox::SET_LINE_(int length) { d_->options.line_length = length > 0 ? length : 80; }
void Toolbox::SET_PPOSVAL_(int column) { d_->options.value_column = column > 0 ? column : 0; }
void Toolbox::SET_PPOSDEC_(int column) { d_->options.decimal_column = column > 0 ? column : 0; }
void Toolbox::SET_LIST_(int loop) { d_->list = loop; }
void Toolbox::SET_PLZERO_(bool on) { d_->options.leading_zero = on; }
void Toolbox::SET_TABL_(bool on) { d_->options.tabs = on; }
void Toolbox::SET_NBLANK_(bool on) { d_->options.blank_is_null = on; }
void Toolbox::SET_NBLANKO_(bool on) { d_->options.blank_as_null_out = on; }
void Toolbox::SET_TYPE_(std::string_view type) { d_->type = lower(trim(type)); }

void Toolbox::SET_LOOP_(bool on) {
  d_->loop_more = on;
  if (!on) {
    // Switching off forgets the position in each loop and leaves a half-read text field, so the
    // next read starts at the first packet. Switching on changes only the flag.
    for (Impl::Cursor& c : d_->cursors) c = Impl::Cursor{};
    d_->text.active = false;
  }
}

const Options& Toolbox::options() const { return d_->options; }
void Toolbox::set_message_sink(MessageSink sink) { d_->sink = std::move(sink); }
const std::vector<std::string>& Toolbox::messages() const { return d_->messages; }
bool Toolbox::dictionary_loaded() const { return d_->dictionary.has_value(); }

}  // namespace ciftbx
