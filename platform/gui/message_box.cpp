/*
 * Turns coded message texts into folded, plain or rich text and shows them in a modal box. One
 * parser reads the codes into lines of styled runs, from which both the plain and the HTML form
 * are written. Folding works earlier, on the coded text itself: names too long to fold are
 * shortened first, then lines are broken by inserting "%nl", so the result is still coded text for
 * the parser. The box function chains these steps and either prints the words and returns at once,
 * or builds the dialog and waits for a button.
 */
#include "gui/message_box.hpp"

#include "engine.hpp"
#include "gui/app.hpp"
#include "xtalmath/text.hpp"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace gui {

namespace {

enum class Align { left, centre, right };

// The look in force at one point of a text. Values compare member by member, which lets the parser
// join neighbouring pieces of equal style into one run.
struct Style {
  std::string colour;  // "#rrggbb", empty for the label's own colour
  std::string family;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  // True when a run needs no span in the HTML, so the label's own font and colour apply.
  bool plain() const { return colour.empty() && family.empty() && !bold && !italic && !underline; }
  bool operator==(const Style&) const = default;
};

struct Run {
  std::string text;
  Style style;
};

// Alignment belongs to the line and starts at left on each new one, whereas the style carries on
// across line ends until a code changes it.
struct Line {
  Align align = Align::left;
  std::vector<Run> runs;

  // Looks at text alone: a line that has only been given an alignment still counts as empty, so
  // "%cn%ff" starts no new line.
  bool empty() const {
    return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.text.empty(); });
  }
};

// The cast matters in these three helpers: the C functions are undefined for negative values,
// which bytes above 127 give where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string hex(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

QColor palette_colour(QPalette::ColorGroup group, QPalette::ColorRole role, Qt::GlobalColor fallback) {
  // Without an application object there is no palette to ask, so texts can still be converted
  // before one exists.
  if (!QGuiApplication::instance()) return QColor(fallback);
  return QGuiApplication::palette().color(group, role);
}

// A colour name of "%tc[...]" as "#rrggbb"; empty when the name is unknown.
std::string resolve_colour(std::string_view name) {
  std::string key;
  // Case, blanks, underscores and hyphens do not count: "Dark_Red" and "dark red" both become
  // "darkred", a name that QColor knows.
  for (const char c : name)
    if (c != ' ' && c != '_' && c != '-') key += lower(c);
  if (key.empty()) return {};
  // The system colours are looked up in the current palette at each call, so the result follows
  // the desktop's theme at that moment. They come before QColor, which handles the ordinary names
  // and "#rrggbb".
  if (key == "btntext") return hex(palette_colour(QPalette::Active, QPalette::ButtonText, Qt::black));
  if (key == "windowtext") return hex(palette_colour(QPalette::Active, QPalette::WindowText, Qt::black));
  if (key == "btnface") return hex(palette_colour(QPalette::Active, QPalette::Button, Qt::lightGray));
  if (key == "window") return hex(palette_colour(QPalette::Active, QPalette::Window, Qt::white));
  if (key == "graytext" || key == "greytext") return hex(palette_colour(QPalette::Disabled, QPalette::Text, Qt::gray));
  const QColor c(QString::fromStdString(key));
  return c.isValid() ? hex(c) : std::string();
}

// Codes that never take a "[...]" option; after them a '[' is ordinary text.
bool takes_no_option(std::string_view code) {
  static constexpr std::string_view codes[] = {"nl", "cn", "rj", "ff", "bf", "it", "ul", "sf", "ta"};
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Reads the text once from left to right and gives at least one line, even for an empty text. Text
// goes into the last line's runs under the current style; codes change that style, the line's
// alignment or the number of lines.
std::vector<Line> parse(std::string_view s) {
  std::vector<Line> lines(1);
  Style style;
  auto put = [&](std::string_view text) {
    auto& runs = lines.back().runs;
    // A new run starts only where the style differs from the last run's, so "a%%b" stays one run
    // although it arrives in three pieces.
    if (runs.empty() || !(runs.back().style == style)) runs.push_back({std::string(), style});
    runs.back().text.append(text);
  };
  auto new_line = [&] { lines.emplace_back(); };

  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      new_line();
      ++i;
      continue;
    }
    // Dropping the carriage return makes a "\r\n" line end count as one new line.
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c != '%') {
      const std::size_t next = s.find_first_of("%\n\r", i);
      const std::size_t end = next == std::string_view::npos ? s.size() : next;
      put(s.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '%') {
      put("%");
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    // Three modifier characters are skipped before a code, but only the grave accent is
    // remembered, since it alone changes a meaning here (it turns bold, italic or underline off).
    bool grave = false;
    while (j < s.size() && (s[j] == '`' || s[j] == '~' || s[j] == '^')) grave |= s[j++] == '`';
    // -1 means that no count was written, which differs from a written 0: "%nl" gives one new
    // line, "%0nl" none.
    int count = -1;
    while (j < s.size() && is_digit(s[j])) {
      // The cap keeps a long row of digits from overflowing the int and limits one code to 10000
      // new lines.
      count = std::min((count < 0 ? 0 : count) * 10 + (s[j] - '0'), 10000);
      ++j;
    }
    // A code needs two letters. Otherwise only the "%" is put out and reading resumes right behind
    // it, so the skipped modifiers and digits come out as text: "5%3 x" stays as it is. A "%"
    // directly before two letters is taken as a code, so a literal one there must be written "%%".
    if (j + 1 >= s.size() || !is_letter(s[j]) || !is_letter(s[j + 1])) {
      put("%");  // not a code: a plain percent sign
      ++i;
      continue;
    }
    const std::string code{lower(s[j]), lower(s[j + 1])};
    j += 2;
    std::string_view option;
    if (!takes_no_option(code) && j < s.size() && s[j] == '[') {
      // The option ends at the first "]"; without one it takes the rest of the text.
      const std::size_t close = s.find(']', j + 1);
      const std::size_t end = close == std::string_view::npos ? s.size() : close;
      option = s.substr(j + 1, end - j - 1);
      j = close == std::string_view::npos ? s.size() : close + 1;
    }
    i = j;

    if (code == "nl") {
      for (int k = 0; k < (count < 0 ? 1 : count); ++k) new_line();
    } else if (code == "ff") {
      if (!lines.back().empty()) new_line();
    } else if (code == "cn") {
      lines.back().align = Align::centre;
    } else if (code == "rj") {
      lines.back().align = Align::right;
    } else if (code == "bf") {
      style.bold = !grave;
    } else if (code == "it") {
      style.italic = !grave;
    } else if (code == "ul") {
      style.underline = !grave;
    } else if (code == "sf") {
      // The colour is left alone: "%sf" resets the font, not "%tc".
      style.family.clear();
      style.bold = style.italic = style.underline = false;
    } else if (code == "fn") {
      std::string family;
      // The family name is later written unescaped between single quotes inside a style attribute,
      // so characters that could end the quote, the property or the tag are left out here. An
      // empty option leaves the family empty, which is the label's own font.
      for (const char ch : option)
        if (ch != '\'' && ch != '"' && ch != '<' && ch != '>' && ch != ';' && ch != '&') family += ch;
      style.family = family;
    } else if (code == "tc") {
      if (!option.empty()) {
        std::string colour = resolve_colour(option);
        // An unknown colour name keeps the colour in force instead of going back to the default.
        if (!colour.empty()) style.colour = std::move(colour);
      }
    } else if (code == "ta") {
      put("\t");
    }
    // Any other code has no meaning in a text and is dropped.
  }
  return lines;
}

void escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
}

// Reads the bytes as UTF-8, and the whole text as Latin-1 as soon as one sequence is invalid; the
// two are not mixed. The stateless flag makes a sequence cut off at the end count as an error too.
QString decode(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStyle::StandardPixmap icon_pixmap(Icon icon) {
  switch (icon) {
  case Icon::warning: return QStyle::SP_MessageBoxWarning;
  case Icon::error: return QStyle::SP_MessageBoxCritical;
  case Icon::question: return QStyle::SP_MessageBoxQuestion;
  default: return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

namespace {

// The most lines a name (a path, a file's name) folds to; a longer one is shortened in the middle to a line.
constexpr std::size_t most_lines_of_a_name = 6;

// True for the second and later bytes of a UTF-8 character (bit pattern 10xxxxxx), before which a
// text must not be cut.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The pieces of `text`, each ending after one of `after` (the last may not).
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view after) {
  // The pieces are views into the text and give it back when joined: "a/b/c" parts into "a/", "b/"
  // and "c".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t cut = text.find_first_of(after);
    cut = cut == std::string_view::npos ? text.size() : cut + 1;
    out.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  return out;
}

// A word (no blank; with the few short words before it) longer than the width, folded: after its slashes, and a
// part between two slashes that no line holds after its hyphens and underscores. Empty when it does not fold so
// into lines of the width (a part without such a place), or would take more than most_lines_of_a_name lines.
std::vector<std::string> fold_long_word(std::string_view word, std::size_t width) {
  // With width 10, "/home/long_name-x/" parts into "/", "home/", "long_", "name-" and "x/", since
  // only "long_name-x/" is too long for a line. Filling lines greedily then gives "/home/",
  // "long_name-" and "x/". Lengths are counted in bytes.
  std::vector<std::string_view> parts;
  for (std::string_view folder : pieces_after(word, "/")) {
    const std::vector<std::string_view> bits =
        folder.size() <= width ? std::vector<std::string_view>{folder} : pieces_after(folder, "_-");
    if (std::any_of(bits.begin(), bits.end(), [width](std::string_view b) { return b.size() > width; })) return {};
    parts.insert(parts.end(), bits.begin(), bits.end());
  }
  std::vector<std::string> lines(1);
  for (const std::string_view part : parts) {
    if (!lines.back().empty() && lines.back().size() + part.size() > width) {
      // Reached when a seventh line would be needed; the empty result tells the caller that the
      // word does not fold.
      if (lines.size() == most_lines_of_a_name) return {};
      lines.emplace_back();
    }
    lines.back() += part;
  }
  return lines;
}

// The words of a line with each name longer than a line that does not fold into a few lines shortened in the
// middle to one line.
std::string with_names_shortened(std::string_view line, std::size_t width) {
  // Splits at single blanks and writes each one back, so runs of blanks and a blank at the end
  // survive unchanged.
  std::string out;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    if (word.size() > width && fold_long_word(word, width).empty())
      out += shortened_in_the_middle(word, width);
    else
      out += word;
    if (blank == std::string_view::npos) break;
    out += ' ';
    line.remove_prefix(blank + 1);
  }
  return out;
}

}  // namespace

std::string shortened_in_the_middle(std::string_view name, std::size_t width) {
  constexpr std::string_view ellipsis = "...";
  // A width of 4 or less leaves no room for a character on both sides of the dots, so the name
  // comes back whole, longer than asked.
  if (name.size() <= width || width <= ellipsis.size() + 1) return std::string(name);
  // For width 90 the head takes (90 - 3) / 2 = 43 bytes and the tail the last 44, which with the
  // dots makes 90. The adjustments below only move the cuts outwards, so the result may get
  // shorter but not longer.
  std::size_t head = (width - ellipsis.size()) / 2, tail = name.size() - (width - ellipsis.size() - head);
  // Whole characters, and no "%%" (a literal "%" of a coded text) parted from its pair.
  while (head > 0 && continuation_byte(name[head])) --head;
  while (tail < name.size() && continuation_byte(name[tail])) ++tail;
  std::size_t percents = 0;
  while (percents < head && name[head - 1 - percents] == '%') ++percents;
  // An odd run of "%" before the cut means that the last one is half of a pair: three signs are
  // one pair and a half, so the cut moves back by one.
  if (percents % 2 == 1) --head;
  percents = 0;
  while (tail > percents && name[tail - 1 - percents] == '%') ++percents;
  // The same parity test for the tail, counted from the start of the run: an odd number before the
  // cut means that the tail would begin with the second half of a pair, which is skipped.
  if (percents % 2 == 1) ++tail;
  return std::string(name.substr(0, head)) + std::string(ellipsis) + std::string(name.substr(tail));
}

namespace {

// Where the next line code of `text` from `start` begins ("%nl", or "%2nl" for two), and its length; npos when
// there is none.
std::pair<std::size_t, std::size_t> next_line_code(std::string_view text, std::size_t start) {
  // Digits between "%" and "nl" belong to the code: for "a%2nlb" the result is position 1 and
  // length 4. A "%" that starts something else is passed over.
  for (std::size_t at = text.find('%', start); at != std::string_view::npos; at = text.find('%', at + 1)) {
    std::size_t k = at + 1;
    while (k < text.size() && is_digit(text[k])) ++k;
    if (text.substr(k, 2) == "nl") return {at, k + 2 - at};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

std::string names_shortened(std::string_view text, std::size_t width) {
  std::string out;
  for (std::size_t start = 0;;) {
    const auto [code, code_length] = next_line_code(text, start);
    const std::size_t newline = text.find('\n', start);
    // npos is the largest value of its type, so the minimum is the nearer line end, or npos when
    // neither is left.
    const std::size_t end = std::min(code, newline);
    out += with_names_shortened(text.substr(start, end == std::string_view::npos ? end : end - start), width);
    if (end == std::string_view::npos) return out;
    // The line end is copied as written, a code with its count or a single '\n', so the number of
    // lines does not change.
    const std::size_t after = end == code ? code_length : 1;
    out += text.substr(end, after);
    start = end + after;
  }
}

std::string folded_text(std::string_view text, std::size_t width) {
  // Shortening comes first so that a name that cannot be folded already fits a line when the
  // folding starts. The string must stay alive through the loop, which works on views into it.
  const std::string shortened = names_shortened(text, width);
  std::string out;
  for (std::size_t start = 0;;) {
    // A line code of several lines ("%2nl") parts lines as "%nl" does: the word after it starts a line.
    const auto [code, code_length] = next_line_code(shortened, start);
    const std::size_t newline = shortened.find('\n', start);
    const std::size_t end = std::min(code, newline);
    const std::string_view line =
        std::string_view(shortened).substr(start, end == std::string::npos ? end : end - start);
    bool first = true;
    for (std::string_view words : xtalmath::fold_at_blanks(line, width)) {
      std::vector<std::string> pieces;
      if (words.size() > width) pieces = fold_long_word(words, width);
      // Words that fit, and words that cannot be folded, go out as they are; nothing is dropped.
      if (pieces.empty()) pieces.emplace_back(words);
      for (const std::string& piece : pieces) {
        // The first piece gets no "%nl", because the line end copied from the text already stands
        // before it.
        if (!first) out += "%nl";
        out += piece;
        first = false;
      }
    }
    if (end == std::string::npos) return out;
    const std::size_t after = end == code ? code_length : 1;
    out += shortened.substr(end, after);
    start = end + after;
  }
}

std::string coded_text_to_plain(std::string_view text) {
  std::string out;
  const std::vector<Line> lines = parse(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // The separator goes before each line but the first: "a%2nlb" gives "a", an empty line and
    // "b".
    if (k > 0) out += '\n';
    for (const Run& r : lines[k].runs) out += r.text;
  }
  return out;
}

std::string coded_text_to_html(std::string_view text) {
  std::string out;
  for (const Line& line : parse(text)) {
    out += "<p";
    if (line.align == Align::centre) out += " align=\"center\"";
    if (line.align == Align::right) out += " align=\"right\"";
    out += " style=\"margin:0;white-space:pre\">";
    // The blank gives an empty paragraph something to show, so that it keeps its place as a line.
    if (line.empty()) out += "&nbsp;";
    for (const Run& r : line.runs) {
      if (r.text.empty()) continue;
      if (r.style.plain()) {
        escape_into(out, r.text);
        continue;
      }
      std::vector<std::string> props;
      if (!r.style.family.empty()) props.push_back("font-family:'" + r.style.family + "'");
      if (!r.style.colour.empty()) props.push_back("color:" + r.style.colour);
      if (r.style.bold) props.push_back("font-weight:bold");
      if (r.style.italic) props.push_back("font-style:italic");
      if (r.style.underline) props.push_back("text-decoration:underline");
      // The attribute is in double quotes, which is why the family name above is put in single
      // ones.
      out += "<span style=\"";
      for (std::size_t k = 0; k < props.size(); ++k) {
        if (k > 0) out += ';';
        out += props[k];
      }
      out += "\">";
      escape_into(out, r.text);
      out += "</span>";
    }
    out += "</p>";
  }
  return out;
}

// The order here fixes the ordinals that message_box() returns: Cancel is 2 beside OK but 3 after
// Yes and No.
std::vector<std::string> button_texts(Buttons buttons) {
  switch (buttons) {
  case Buttons::ok: return {"&OK"};
  case Buttons::ok_cancel: return {"&OK", "&Cancel"};
  case Buttons::yes_no: return {"&Yes", "&No"};
  case Buttons::yes_no_cancel: return {"&Yes", "&No", "&Cancel"};
  }
  return {"&OK"};
}

int message_box(std::string_view caption, std::string_view text, Icon icon, Buttons buttons,
                const MessageBoxOptions& options) {
  return message_box(caption, text, icon, button_texts(buttons), options);
}

int message_box(std::string_view caption, std::string_view words, Icon icon, const std::vector<std::string>& buttons,
                const MessageBoxOptions& options) {
  ensure_application();
  // A box's words begin with a capital, also a refusal whose words were made to follow a file's name.
  const std::string unfolded = xtalmath::sentence_start(words);
  const std::string text = folded_text(unfolded);
  const int count = static_cast<int>(buttons.size());
  // An ordinal out of range is brought to the nearest button: 0 becomes 1, and 7 becomes 2 with
  // two buttons. Without buttons it is 0, since std::clamp needs its lower bound not above the
  // upper.
  const int default_button = count == 0 ? 0 : std::clamp(options.default_button, 1, count);

  if (detail::boxes_print()) {
    // Whole lines: a terminal or a log folds them itself, and a search of it finds the words.
    std::cout << caption << '\n' << coded_text_to_plain(names_shortened(unfolded)) << std::endl;
    return default_button;
  }

  auto* dialog = new QDialog(QApplication::activeWindow());
  // The active window becomes the dialog's parent and deletes it when it is itself destroyed,
  // which can happen while the box waits. The guard then turns null and prevents a second delete
  // at the end.
  const QPointer<QDialog> guard(dialog);
  dialog->setWindowTitle(decode(caption));
  dialog->setModal(true);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* body = new QHBoxLayout;
  if (icon != Icon::none) {
    auto* icon_label = new QLabel(dialog);
    icon_label->setObjectName("message_icon");
    const int extent = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
    icon_label->setPixmap(dialog->style()->standardIcon(icon_pixmap(icon), nullptr, dialog).pixmap(extent, extent));
    icon_label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(icon_label);
    body->addSpacing(12);
  }
  auto* label = new QLabel(dialog);
  label->setObjectName("message_text");
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  // The HTML is decoded as a whole, after escaping: the escaped characters are ASCII, which does
  // not occur inside a multi-byte UTF-8 character.
  label->setText(decode(coded_text_to_html(text)));
  if (!options.text_colour.empty()) {
    const std::string colour = resolve_colour(options.text_colour);
    if (!colour.empty()) {
      QPalette pal = label->palette();
      // The starting colour goes into the label's palette, not into the text, so a "%tc" in the
      // text still overrides it from there on.
      pal.setColor(QPalette::WindowText, QColor(QString::fromStdString(colour)));
      label->setPalette(pal);
    }
  }
  body->addWidget(label, 1);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  const int width = dialog->fontMetrics().averageCharWidth() * 10 + 16;
  for (int k = 0; k < count; ++k) {
    auto* button = new QPushButton(decode(buttons[static_cast<std::size_t>(k)]), dialog);
    button->setMinimumWidth(width);
    // Qt would otherwise make the focused button the default one, and Enter would press that
    // instead of the button chosen here.
    button->setAutoDefault(false);
    if (k + 1 == default_button) {
      button->setDefault(true);
      button->setFocus();
    }
    const int ordinal = k + 1;
    // The ordinal becomes the result of exec(). Ordinals start at 1, so they cannot be mistaken
    // for the 0 of a rejected dialog.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, ordinal] { dialog->done(ordinal); });
    row->addWidget(button);
  }
  // With a stretch on both sides a single button is centred; with the left one alone, several are
  // pushed to the right.
  if (count == 1) row->addStretch(1);

  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(body);
  layout->addSpacing(12);
  layout->addLayout(row);
  // Keeps the box at the size its contents ask for, also after the label has moved into the scroll
  // area below.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // A text wider or taller than the screen (a path longer than the screen is wide) scrolls inside the box,
  // which keeps its buttons on the screen.
  const QSize room = detail::window_room(QGuiApplication::primaryScreen());
  if (const QSize need = dialog->sizeHint(); need.width() > room.width() || need.height() > room.height()) {
    body->removeWidget(label);
    auto* area = new QScrollArea(dialog);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(label);
    const int bar = dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    // What the box needs besides the text: icon, buttons and margins. With a room of 1000 x 700, a
    // need of 1280 x 400, a label of 1200 x 300 and a bar of 18, the spare is 80 x 100 and the
    // area becomes 902 x 318. The bar's width is added to the label's size so that a scroll bar in
    // one direction does not cover text and call up the other.
    const QSize spare = need - label->sizeHint();
    area->setFixedSize((label->sizeHint() + QSize(bar, bar)).boundedTo(room - spare - QSize(bar, bar)));
    body->addWidget(area, 1);
  }

  before_waiting_on(dialog, caption);
  if (options.beep) QApplication::beep();
  // The close box and Esc reject the dialog, which gives 0; a button gives its ordinal.
  int result = 0;
  {
    // The inner block ends this activity as soon as the wait is over, before the dialog it refers
    // to is deleted.
    const ScopedActivity waiting(Activity::user_wait, dialog);
    result = dialog->exec();
  }
  if (guard) delete dialog;
  return result;
}

}  // namespace gui
