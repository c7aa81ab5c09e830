// Reads a report template: a tree of objects, each with its properties, written as
//
//   object Name: TClass
//     Property = value
//     Group.Property = value
//     object Child: TClass
//       ...
//     end
//   end
//
// A value is a number, an identifier, a string ('text', '' for a quote, #nnn for the
// character with that Windows-1252 code, pieces side by side joined), a set [a, b] or a
// list ( item item ... ). Strings are Windows-1252 and come out as UTF-8, blanks kept.
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/report.h"
#include "platform/strings.h"
#include "printer/report_error.h"
#include "printer/report_printer_strings.h"

namespace {

// Code points of 0x80 .. 0x9F in Windows-1252 (0 where the code page has no character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, which is enough because the only caller passes Windows-1252
// characters or U+FFFD. The euro sign 0x20AC takes the last branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendCp1252(std::string& out, unsigned char b) {
  char32_t c = b;
  // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point. Inside that range the table
  // decides, and its five zero entries become the replacement character U+FFFD.
  if (b >= 0x80 && b <= 0x9F) c = kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : 0xFFFD;
  AppendUtf8(out, c);
}

// Number, Ident and String fill `text`; Set and List fill `items` and leave `text` empty. Numbers
// stay as text until Num or Color converts them.
struct TValue {
  enum Kind { Number, Ident, String, Set, List } kind = Ident;
  std::string text;  // UTF-8 for strings, as written otherwise
  std::vector<TValue> items;
};

// Properties keep the order of the text and are not checked for duplicates or unknown names here.
// That happens when the tree is turned into report objects.
struct TObject {
  std::string name, className;
  std::vector<std::pair<std::string, TValue>> props;
  std::vector<TObject> children;
};

// `line` 0: an error of the objects read, not of one line.
[[noreturn]] void Fail(int line, const std::string& what) {
  if (line <= 0) throw EReportError(strings::Format(reportstrings::STemplateError, what));
  // The inner call puts the line number in, and its result is in turn the format that receives
  // `what`.
  throw EReportError(
      strings::Format(strings::Format(reportstrings::STemplateLineError, std::to_string(line)).c_str(), what));
}

// A recursive-descent parser that goes through the text once. All methods share `pos_` and
// `line_`, and each leaves `pos_` just behind what it has read. Object and Value call themselves
// for nested objects and lists.
class TParser {
 public:
  explicit TParser(const std::string& s) : s_(s) {}

  TObject Root() {
    TObject o = Object();
    Skip();
    // Skip has already passed the blanks, so a line break after the outermost `end` is accepted
    // and anything else is an error.
    if (pos_ < s_.size()) Fail(line_, "text after the last end");
    return o;
  }

 private:
  // The one place that counts lines. This holds because no other method steps over a line break:
  // words and numbers stop at it, and Str fails on it.
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  // Skips blanks but leaves `pos_` on the character it found, so the caller has to step over it.
  // At the end of the text it answers false for every character.
  bool At(char c) {
    Skip();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  void Expect(char c) {
    if (!At(c)) Fail(line_, std::string("'") + c + "' expected");
    ++pos_;
  }
  // The dot belongs to a word, so `Font.Name` comes back as one name. An empty word is an error
  // and is never returned, which also ends the loops in Object and Value when the text stops too
  // early.
  std::string Word() {
    Skip();
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '.'))
      ++pos_;
    if (start == pos_) Fail(line_, "name expected");
    return s_.substr(start, pos_ - start);
  }

  // Reads the head and then the body up to the matching `end`. A nested object consumes its own
  // `end` in the recursive call, so the first `end` seen in this loop closes this object.
  TObject Object() {
    TObject o;
    if (Word() != "object") Fail(line_, "'object' expected");
    o.name = Word();
    Expect(':');
    o.className = Word();
    for (;;) {
      Skip();
      // Saved after the blanks are skipped, so it marks the word itself. If that word is `object`,
      // the parser goes back to it, because the recursive call expects to read the keyword.
      size_t save = pos_;
      int saveLine = line_;
      std::string w = Word();
      if (w == "end") return o;
      if (w == "object") {
        pos_ = save;
        line_ = saveLine;
        o.children.push_back(Object());
        continue;
      }
      Expect('=');
      o.props.emplace_back(w, Value());
    }
  }

  // The first character alone decides the kind of value. Whatever is not a string, set, list or
  // number is read as a word, and Word reports an error if there is none.
  TValue Value() {
    Skip();
    if (pos_ >= s_.size()) Fail(line_, "value expected");
    char c = s_[pos_];
    TValue v;
    if (c == '\'' || c == '#') {
      v.kind = TValue::String;
      v.text = Str();
    } else if (c == '[') {
      v.kind = TValue::Set;
      ++pos_;
      // Commas are skipped where they occur but not demanded, so `[a b]` gives the same two items
      // as `[a, b]`, and `[]` gives none.
      while (!At(']')) {
        v.items.push_back(TValue{TValue::Ident, Word(), {}});
        if (At(',')) ++pos_;
      }
      ++pos_;
    } else if (c == '(') {
      v.kind = TValue::List;
      // Items are complete values with only blanks between them, so a list may hold further lists.
      // If the closing parenthesis is missing, the nested Value call fails at the end of the text.
      ++pos_;
      while (!At(')')) v.items.push_back(Value());
      ++pos_;
    } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      v.kind = TValue::Number;
      size_t start = pos_++;
      // A sign is accepted only straight after the exponent letter: `1e-5` is one number, while
      // `1-5` stops after the `1`. Looking at `pos_ - 1` is valid because the first character has
      // already been taken.
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                  s_[pos_] == 'e' || s_[pos_] == 'E' ||
                                  ((s_[pos_] == '-' || s_[pos_] == '+') && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E'))))
        ++pos_;
      v.text = s_.substr(start, pos_ - start);
    } else {
      v.kind = TValue::Ident;
      v.text = Word();
    }
    return v;
  }

  // Quoted pieces and #codes side by side, taken byte for byte as Windows-1252.
  std::string Str() {
    std::string out;
    // No blanks are skipped between pieces, so a blank ends the string. In a list, `'a'#233'b'` is
    // one item and `'a' 'b'` are two.
    for (;;) {
      if (pos_ < s_.size() && s_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= s_.size() || s_[pos_] == '\n') Fail(line_, "string not closed");
          if (s_[pos_] == '\'') {
            // A doubled quote is tested before the closing one. For `''''` the first quote opens,
            // the middle two add one quote to the text, and the last closes; for `''` the second
            // quote closes at once and the string is empty.
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          AppendCp1252(out, static_cast<unsigned char>(s_[pos_++]));
        }
      } else if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        size_t start = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        if (start == pos_) Fail(line_, "character code expected");
        int code = std::atoi(s_.substr(start, pos_ - start).c_str());
        // A code stands for one byte and takes the same way as a quoted byte: #233 becomes C3 A9,
        // and #128 becomes the euro sign through the table.
        if (code > 255) Fail(line_, "character code out of range");
        AppendCp1252(out, static_cast<unsigned char>(code));
      } else {
        return out;
      }
    }
  }

  // Only a reference, so the text has to outlive the parser.
  const std::string& s_;
  size_t pos_ = 0;
  int line_ = 1;
};

Extended Num(const TValue& v) {
  if (v.kind != TValue::Number) Fail(0, "number expected, found " + v.text);
  return std::strtold(v.text.c_str(), nullptr);
}
// The fraction is cut off, not rounded: 12.7 gives 12 and -12.7 gives -12.
int32_t Int(const TValue& v) { return static_cast<int32_t>(Num(v)); }
// Only the exact spelling `True` counts. Any other text gives false without an error.
bool Bool(const TValue& v) { return v.text == "True"; }
// A value that is not a list has no items and gives an empty result, which the callers' checks of
// the count then reject.
std::vector<Extended> Nums(const TValue& v) {
  std::vector<Extended> out;
  for (const TValue& i : v.items) out.push_back(Num(i));
  return out;
}

// The position in the table becomes the enum value, so a table has to list the names in the order
// of the enum's values, from 0 and without gaps. The comparison is case-sensitive.
template <class E, size_t N>
E Enum(const TValue& v, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (v.text == names[i]) return static_cast<E>(i);
  Fail(0, "unknown value " + v.text);
}

// `Default` gives 0, `Letter` 1 and `A4` 9. A name inserted in the middle would shift the value of
// every name after it.
constexpr const char* kPaperNames[] = {
    "Default", "Letter", "LetterSmall", "Tabloid", "Ledger", "Legal", "Statement", "Executive", "A3", "A4",
    "A4Small", "A5", "B4", "B5", "Folio", "Quarto", "Size10X14", "Size11X17", "Note", "Env9", "Env10",
    "Env11", "Env12", "Env14", "CSheet", "DSheet", "ESheet", "Custom"};
constexpr const char* kBinNames[] = {"First", "Upper", "Lower", "Middle", "Manual", "Envelope", "EnvManual",
                                     "Auto", "Tractor", "SmallFormat", "LargeFormat", "LargeCapacity",
                                     "Cassette", "Last"};
constexpr const char* kOrientationNames[] = {"poPortrait", "poLandscape"};
constexpr const char* kUnitNames[] = {"MM", "Inches", "Pixels", "Native"};
constexpr const char* kBandNames[] = {"rbTitle", "rbPageHeader", "rbDetail", "rbPageFooter", "rbSummary"};
constexpr const char* kAlignNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};

// A number is taken as the decimal value of the colour; anything else has to be one of the names
// in the map, which is built on the first call.
TColor Color(const TValue& v) {
  static const std::map<std::string, TColor> named{{"clBlack", clBlack},   {"clWhite", clWhite},
                                                   {"clNavy", clNavy},     {"clWindow", clWindow},
                                                   {"clWindowText", clWindowText}};
  if (v.kind == TValue::Number) return static_cast<TColor>(std::strtoll(v.text.c_str(), nullptr, 10));
  auto it = named.find(v.text);
  if (it == named.end()) Fail(0, "unknown colour " + v.text);
  return it->second;
}

// Properties every object may carry: frame, font and design-time placement.
bool Common(const std::string& name, const TValue& v, TReportFrame& frame, TFont* font) {
  // The result is true when the name was dealt with here, and callers try their own names only
  // after false. With a null `font` the Font names fall through to false, so a band reports them
  // as unknown.
  if (name == "Frame.Color") frame.Color = Color(v);
  else if (name == "Frame.DrawTop") frame.DrawTop = Bool(v);
  else if (name == "Frame.DrawBottom") frame.DrawBottom = Bool(v);
  else if (name == "Frame.DrawLeft") frame.DrawLeft = Bool(v);
  else if (name == "Frame.DrawRight") frame.DrawRight = Bool(v);
  else if (font && name == "Font.Name") font->Name = v.text;
  else if (font && name == "Font.Height") font->Height = Int(v);
  else if (font && name == "Font.Color") font->Color = Color(v);
  else if (font && name == "Font.Charset") font->Charset = v.text == "DEFAULT_CHARSET" ? 1 : static_cast<uint8_t>(Int(v));
  else if (font && name == "Font.Style") {
    // Cleared first, so the set replaces the former style and `[]` leaves a plain font.
    font->Style = 0;
    for (const TValue& s : v.items) {
      if (s.text == "fsBold") font->Style |= fsBold;
      else if (s.text == "fsItalic") font->Style |= fsItalic;
      else if (s.text == "fsUnderline") font->Style |= fsUnderline;
      else if (s.text == "fsStrikeOut") font->Style |= fsStrikeOut;
    }
  }
  // The pixel placement is the design surface's; the tenths of a millimetre rule.
  else if (name == "Left" || name == "Top" || name == "Width" || name == "Height" || name == "Zoom" ||
           name == "SnapToGrid" || name == "ParentFont" || name == "Transparent")
    return true;
  else
    return false;
  return true;
}

// Does not return, since Fail throws. It is the last branch of each chain of property names.
void Unknown(const TObject& o, const std::string& name) {
  Fail(0, o.className + " has no property " + name);
}

std::unique_ptr<TReportPrintable> Control(const TObject& o) {
  if (o.className != "TReportRichText") Fail(0, "unknown control " + o.className);
  auto rt = std::make_unique<TReportRichText>();
  rt->Name = o.name;
  for (const auto& [name, v] : o.props) {
    if (Common(name, v, rt->Frame, &rt->Font)) continue;
    if (name == "Size.Values") {
      std::vector<Extended> n = Nums(v);
      if (n.size() != 4) Fail(0, "Size.Values of a control has four numbers");
      // The four numbers are in alphabetical order of their names: (50 100 20 800) means height
      // 50, left 100, top 20 and width 800.
      rt->SizeHeight = n[0];
      rt->SizeLeft = n[1];
      rt->SizeTop = n[2];
      rt->SizeWidth = n[3];
    } else if (name == "Alignment") rt->Alignment = Enum<TAlignment>(v, kAlignNames);
    else if (name == "AutoStretch") rt->AutoStretch = Bool(v);
    else if (name == "Color") rt->Color = Color(v);
    else if (name == "Lines.Strings") {
      for (const TValue& line : v.items) rt->Lines.push_back(line.text);
    } else Unknown(o, name);
  }
  return rt;
}

// Builds a band and, through Control, what it contains. It passes no font to Common, as only
// controls and the report itself take font properties.
std::unique_ptr<TReportBand> Band(const TObject& o) {
  if (o.className != "TReportBand") Fail(0, "unknown band " + o.className);
  auto band = std::make_unique<TReportBand>();
  band->Name = o.name;
  for (const auto& [name, v] : o.props) {
    if (Common(name, v, band->Frame, nullptr)) continue;
    if (name == "Size.Values") {
      std::vector<Extended> n = Nums(v);
      if (n.size() != 2) Fail(0, "Size.Values of a band has two numbers");
      band->SizeLength = n[0];
      band->SizeWidth = n[1];
    } else if (name == "BandType") band->BandType = Enum<TReportBandType>(v, kBandNames);
    else if (name == "Color") band->Color = Color(v);
    else if (name == "AlignToBottom") band->AlignToBottom = Bool(v);
    else if (name == "ForceNewColumn") band->ForceNewColumn = Bool(v);
    else if (name == "ForceNewPage") band->ForceNewPage = Bool(v);
    else Unknown(o, name);
  }
  // Controls keep the order of the text. Control accepts a single class, so a band inside a band
  // is an error.
  for (const TObject& c : o.children) band->Controls.push_back(Control(c));
  return band;
}

}  // namespace

// The whole text is parsed before the report is touched, so a syntax error leaves the report as it
// was. Errors in names or values come up while the properties are being applied, after earlier
// ones have been set.
void LoadReportTemplate(TCustomReport& report, const std::string& templateBytes) {
  TObject root = TParser(templateBytes).Root();
  report.Name = root.name;
  // Names and values arrive as two separate properties in either order, so they are collected here
  // and paired after the loop.
  std::vector<std::string> functionNames, functionValues;
  for (const auto& [name, v] : root.props) {
    if (Common(name, v, report.Frame, &report.Font)) continue;
    if (name == "Functions.Strings") {
      for (const TValue& i : v.items) functionNames.push_back(i.text);
    } else if (name == "Functions.DATA") {
      for (const TValue& i : v.items) functionValues.push_back(i.text);
    } else if (name == "Options") {
      // The set replaces the options the report had, so an option that is not listed ends up off.
      report.Options = 0;
      for (const TValue& i : v.items) {
        if (i.text == "FirstPageHeader") report.Options |= FirstPageHeader;
        else if (i.text == "LastPageFooter") report.Options |= LastPageFooter;
        else if (i.text == "Compression") report.Options |= Compression;
        else Fail(0, "unknown option " + i.text);
      }
    } else if (name == "Page.Columns") report.Page.Columns = Int(v);
    else if (name == "Page.Orientation") report.Page.Orientation = Enum<TPrinterOrientation>(v, kOrientationNames);
    else if (name == "Page.PaperSize") report.Page.PaperSize = Enum<TReportPaperSize>(v, kPaperNames);
    else if (name == "Page.Values") {
      std::vector<Extended> n = Nums(v);
      if (n.size() != 7) Fail(0, "Page.Values has seven numbers");
      for (size_t i = 0; i < 7; ++i) report.Page.Values[i] = n[i];
    } else if (name == "PrinterSettings.Copies") report.PrinterSettings.Copies = Int(v);
    else if (name == "PrinterSettings.Duplex") report.PrinterSettings.Duplex = Bool(v);
    else if (name == "PrinterSettings.FirstPage") report.PrinterSettings.FirstPage = Int(v);
    else if (name == "PrinterSettings.LastPage") report.PrinterSettings.LastPage = Int(v);
    else if (name == "PrinterSettings.OutputBin") report.PrinterSettings.OutputBin = Enum<TReportBin>(v, kBinNames);
    else if (name == "PrintIfEmpty") report.PrintIfEmpty = Bool(v);
    else if (name == "ReportTitle") report.ReportTitle = v.text;
    else if (name == "ShowProgress") report.ShowProgress = Bool(v);
    else if (name == "Units") report.SetUnits(Enum<TReportUnits>(v, kUnitNames));
    else Unknown(root, name);
  }
  // Without names the report keeps the functions it had. The counts are compared before the old
  // list is cleared, and then the first name gets the first value, and so on.
  if (!functionNames.empty()) {
    if (functionNames.size() != functionValues.size())
      Fail(0, "Functions has a value for every name");
    report.Functions.clear();
    for (size_t i = 0; i < functionNames.size(); ++i) report.Functions.emplace_back(functionNames[i], functionValues[i]);
  }
  // The bands of the template replace the existing ones, in the order of the text.
  report.Bands.clear();
  for (const TObject& c : root.children) report.Bands.push_back(Band(c));
}
