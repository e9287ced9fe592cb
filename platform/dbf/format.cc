// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/format.cc
//
// Header, field descriptors and field values of dBase tables: see format.h.
#include "platform/dbf/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/texts.h"

namespace tto::dbf {

namespace {

// HeaderBytes writes this into byte 29 of every header it builds.
constexpr std::uint8_t kLanguageAnsi = 0x57;
constexpr int kMaxFields = 1024;  // dBase level 7's limit, the largest of all
constexpr int kMaxNameLength = 10;
constexpr int kMaxTextWidth = 254;
// NewLayout stores kInteger as N(11,0) and kFloat as N(20,4). StoreNumber right-aligns values in
// these widths and reports any text longer than the width.
constexpr int kIntegerWidth = 11;
constexpr int kFloatWidth = 20;
constexpr int kFloatDecimals = 4;

// Little-endian: the byte at the highest address is shifted in first, so bytes 01 00 00 00 00 00
// 00 00 read 1.
std::uint64_t ReadLe64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}
// Big-endian over `n` bytes, of which at most 8 fit. Bytes 80 00 00 05 with n = 4 read 0x80000005.
std::uint64_t ReadBe(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

// Binary field types use all-zero bytes as their blank value. An empty view counts as all zero.
bool AllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}


// The canonical text of a numeric field's trimmed content: digits as they
// are stored, without leading zeros, a plus sign or trailing decimal zeros,
// so "  2.5000" reads "2.5" and "0012" reads "12". Text in another form
// (an exponent) goes through a double. False when it is not a number.
bool CanonicalNumber(std::string_view text, std::string& out) {
  // Commas become points first, so "2,5" and "2.5" give the same text. The copy is made only when
  // a comma is present.
  std::string with_points;
  std::string_view v = text;
  if (text.find(',') != std::string_view::npos) {
    with_points.assign(text);
    std::replace(with_points.begin(), with_points.end(), ',', '.');
    v = with_points;
  }
  // The sign is removed before the digit test and put back only for a nonzero result, so "-0.00"
  // reads "0" and "+7" reads "7".
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  // Without a point, the whole text is the integer part and the fraction is empty. ".5" has an
  // empty integer part and reads "0.5".
  std::size_t dot = v.find('.');
  std::string_view int_part = v.substr(0, dot);
  std::string_view frac_part = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
  auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // This path needs only digits on both sides of the point and at least one digit in all. "-", "."
  // and "" fall through to ParseDecimal and fail there.
  if (digits(int_part) && digits(frac_part) && !(int_part.empty() && frac_part.empty())) {
    while (!int_part.empty() && int_part.front() == '0') int_part.remove_prefix(1);
    while (!frac_part.empty() && frac_part.back() == '0') frac_part.remove_suffix(1);
    out.clear();
    if (int_part.empty() && frac_part.empty()) {
      out = "0";
      return true;
    }
    if (negative) out += '-';
    out += int_part.empty() ? std::string_view("0") : int_part;
    if (!frac_part.empty()) {
      out += '.';
      out += frac_part;
    }
    return true;
  }
  // Other forms such as "1e3" or "1.5E-2" are parsed from the original text, since ParseDecimal
  // replaces commas itself. FormatDouble then writes them back as "1000" and "0.015".
  double value = 0;
  if (!ParseDecimal(text, value)) return false;
  out = FormatDouble(value);
  return true;
}

// Level 7 stores I and + as big-endian two's complement with the sign bit
// flipped, so that byte order equals numeric order.
std::int32_t DecodeLevel7Long(const char* p) {
  // Flipping the sign bit undoes the bias: 80 00 00 05 reads 5, 7F FF FF FF reads -1 and 80 00 00
  // 00 reads 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadBe(p, 4)) ^ 0x80000000u);
}

// Level 7 stores O (and @) as a big-endian IEEE double whose sign bit is set
// for values >= 0 and whose bits are all inverted for negative values.
double DecodeLevel7Double(const char* p) {
  // 1.0 is stored as BF F0 00 .. 00, and clearing the sign bit gives 3F F0 .., which is 1.0. -1.0
  // is stored as 40 0F FF .. FF, and inverting every bit gives BF F0 00 .., which is -1.0.
  std::uint64_t bits = ReadBe(p, 8);
  if (bits & 0x8000000000000000ull) {
    bits ^= 0x8000000000000000ull;
  } else {
    bits = ~bits;
  }
  return std::bit_cast<double>(bits);
}

// Civil date of a Julian day number (proleptic Gregorian).
std::string DateFromJulianDay(std::int64_t jdn) {
  // All divisions truncate. The year is counted from March, with m running 0 to 11, so m of 10 or
  // 11 becomes January or February of the next year through m / 10.
  std::int64_t a = jdn + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  std::int64_t day = e - (153 * m + 2) / 5 + 1;
  std::int64_t month = m + 3 - 12 * (m / 10);
  std::int64_t year = 100 * b + d - 4800 + m / 10;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

std::string DateTimeText(std::int64_t jdn, std::int64_t millis) {
  // A time of day outside 0 to 86399999 ms prints as midnight. For example, 45296000 ms is 45296
  // s, which prints " 12:34:56".
  if (millis < 0 || millis >= 86400000) millis = 0;
  std::int64_t seconds = millis / 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, " %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return DateFromJulianDay(jdn) + buf;
}

// A number decoded from binary: its canonical text goes into `scratch`.
Value NumberOf(double number, std::string& scratch) {
  // The caller's scratch string holds the text, so a later call that reuses the same scratch
  // replaces it.
  scratch = FormatDouble(number);
  return Value{Value::kNumber, scratch, number};
}

}  // namespace

// Field names are kept as CP1252 bytes; messages show them converted to UTF-8.
std::string Shown(const FieldLayout& f) { return Cp1252ToUtf8(f.name); }

// Only a to z change. Bytes above 0x7F, such as CP1252 accented letters, are compared as they are.
char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
  }
  return true;
}

// Same byte order as ReadLe64, over four bytes: 0D 00 00 00 reads 13.
std::uint32_t ReadLe32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}
std::uint16_t ReadLe16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                    (static_cast<std::uint8_t>(p[1]) << 8));
}
// Writes the low `n` bytes of `v`, lowest first. Higher bits are dropped, so 0x12345 with n = 2
// writes 45 23.
void PutLe(char* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Header bytes 1 to 3 hold the local year as years since 1900 (tm_year) clamped to one byte, then
// the month 1 to 12, then the day of the month.
void PutToday(char* p) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  p[0] = static_cast<char>(std::clamp(local.tm_year, 0, 255));
  p[1] = static_cast<char>(local.tm_mon + 1);
  p[2] = static_cast<char>(local.tm_mday);
}

// Padding in numeric, date and logical fields may be spaces or NULs, so both are trimmed at both
// ends. Inner characters are kept.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Both zeros give "0". Otherwise to_chars in fixed form writes the shortest digits that read back
// as the same double, never an exponent: 1e20 gives "100000000000000000000" and 0.1 gives "0.1".
// 400 chars hold the longest fixed form of any double.
std::string FormatDouble(double value) {
  if (value == 0) return "0";
  std::array<char, 400> buf;
  auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                              std::chars_format::fixed);
  return std::string(buf.data(), result.ptr);
}

bool ParseDecimal(std::string_view text, double& out) {
  // Accepts a point or a comma as the decimal mark. A leading "+" is skipped by hand because
  // from_chars does not accept it.
  std::string with_points;
  if (text.find(',') != std::string_view::npos) {
    with_points.assign(text);
    std::replace(with_points.begin(), with_points.end(), ',', '.');
    text = with_points;
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  // The whole text must be consumed and the value must be finite. "2.5x" fails the end check,
  // "inf" and "nan" parse but fail isfinite, and "1e400" fails on ec.
  auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

Layout ParseHeader(const char* head, std::size_t file_size, const FaultSink& sink) {
  Layout layout;
  // The low three bits of the version byte pick the dialect, except for 0x30 to 0x32. For example,
  // 0x03 and 0x83 give 3 (kDbase), and 0x04 and 0x8C give 4 (kLevel7). Any other byte is reported
  // to the sink.
  layout.version = static_cast<std::uint8_t>(head[0]);
  const int level = layout.version & 0x07;
  if (layout.version == 0x30 || layout.version == 0x31 || layout.version == 0x32) {
    layout.dialect = Dialect::kFoxPro;
  } else if (level == 4) {
    layout.dialect = Dialect::kLevel7;
  } else if (level == 3 || level == 5) {
    layout.dialect = Dialect::kDbase;
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", layout.version);
    sink.Fail(Fill(Tx("no es una tabla dBase (byte de versión desconocido %s)"), {hex}));
  }
  const bool level7 = layout.dialect == Dialect::kLevel7;
  layout.count = ReadLe32(head + 4);
  layout.header_length = ReadLe16(head + 8);
  layout.record_length = ReadLe16(head + 10);
  // Level 7 headers have a 68-byte prefix and 48-byte descriptors; the other dialects use 32 and
  // 32. The header must at least hold the prefix plus the terminator byte.
  const std::size_t prefix = level7 ? 68 : 32;
  const std::size_t descriptor = level7 ? 48 : 32;
  const std::uint32_t header_length = layout.header_length;
  if (header_length < prefix + 1) {
    sink.Fail(Fill(Tx("la longitud de cabecera %s es demasiado corta para una cabecera dBase"),
                   {std::to_string(header_length)}));
  }
  if (header_length > file_size) {
    sink.Fail(Fill(Tx("la longitud de cabecera %s pasa del final del archivo (%s bytes)"),
                   {std::to_string(header_length), std::to_string(file_size)}));
  }
  std::vector<FieldLayout>& fields = layout.fields;
  std::size_t offset = prefix;
  // sum starts at 1 for the deletion flag byte that begins each record. Offsets are counted after
  // that byte, so widths 10 and 8 give offsets 0 and 10 and a record length of 19.
  int sum = 1;
  bool terminated = false;
  // The scan stops at the terminator or when a whole descriptor no longer fits before
  // header_length. In the second case, terminated stays false and is reported below.
  while (offset < header_length) {
    if (head[offset] == kTerminator) {
      terminated = true;
      break;
    }
    if (offset + descriptor > header_length) break;
    if (fields.size() >= static_cast<std::size_t>(kMaxFields)) {
      sink.Fail(Fill(Tx("más de %s campos"), {std::to_string(kMaxFields)}));
    }
    const char* d = head + offset;
    FieldLayout f;
    // Names take 32 bytes in level 7 and 11 elsewhere. They end at the first NUL and lose their
    // padding. The type letter is upper-cased, so 'c' reads as 'C'.
    std::string_view raw_name(d, level7 ? 32 : 11);
    raw_name = raw_name.substr(0, std::min(raw_name.find('\0'), raw_name.size()));
    f.name = std::string(TrimSpaces(raw_name));
    const std::size_t type_at = level7 ? 32 : 11;
    const std::size_t length_at = level7 ? 33 : 16;
    f.type = AsciiUpperChar(d[type_at]);
    f.width = static_cast<std::uint8_t>(d[length_at]);
    f.decimals = static_cast<std::uint8_t>(d[length_at + 1]);
    // Example: a width byte of 44 with a decimals byte of 1 gives 44 + 256 = 300, and decimals
    // becomes 0.
    if (f.type == 'C' && !level7) {
      // Clipper and FoxPro keep the high byte of a long text width here.
      f.width += f.decimals * 256;
      f.decimals = 0;
    }
    const std::string number = std::to_string(fields.size() + 1);
    const std::string shown = Shown(f);
    if (f.name.empty()) sink.Fail(Fill(Tx("el campo %s (%s) no tiene nombre"), {number, shown}));
    if (f.width == 0) sink.Fail(Fill(Tx("el campo %s (%s) tiene ancho 0"), {number, shown}));
    // Types with a fixed storage size must have exactly that width. The other listed types pass at
    // any width, and letters not listed are reported.
    int fixed = 0;
    switch (f.type) {
      case 'L': fixed = 1; break;
      case 'D': fixed = 8; break;
      case 'I': case '+': fixed = 4; break;
      case 'O': case '@': case 'T': case 'Y': fixed = 8; break;
      case 'C': case 'N': case 'F': case 'M': case 'B': case 'G': case 'P':
      case 'V': case 'Q': case 'W': case '0':
        break;
      default:
        sink.Fail(Fill(Tx("el campo %s (%s) tiene el tipo desconocido '%s'"),
                       {number, shown, Cp1252ToUtf8(std::string(1, f.type))}));
    }
    if (fixed != 0 && f.width != fixed) {
      sink.Fail(Fill(Tx("el campo %s (%s) de tipo %s tiene ancho %s, no %s"),
                     {number, shown, std::string(1, f.type), std::to_string(f.width),
                      std::to_string(fixed)}));
    }
    // In FoxPro, B holds an 8-byte double that ReadValue decodes. In the other dialects, any width
    // passes.
    if (f.type == 'B' && layout.dialect == Dialect::kFoxPro && f.width != 8) {
      sink.Fail(Fill(Tx("el campo %s (%s) de tipo %s tiene ancho %s, no %s"),
                     {number, shown, "B", std::to_string(f.width), "8"}));
    }
    f.offset = sum - 1;
    sum += f.width;
    fields.push_back(std::move(f));
    offset += descriptor;
  }
  if (!terminated) sink.Fail(Tx("la lista de campos no tiene marca de fin (0x0D) en la cabecera"));
  if (fields.empty()) sink.Fail(Tx("la tabla no tiene campos"));
  // Field widths plus the flag byte must equal the stored record length; otherwise every record
  // offset would be misplaced.
  if (static_cast<std::uint32_t>(sum) != layout.record_length) {
    sink.Fail(Fill(Tx("la longitud de registro %s no cuadra con los campos, que necesitan %s"),
                   {std::to_string(layout.record_length), std::to_string(sum)}));
  }
  // The product is taken in 64 bits so that a large count cannot wrap. Records follow the header,
  // so only file_size minus header_length bytes can hold them.
  const std::uint64_t needed = static_cast<std::uint64_t>(layout.count) * layout.record_length;
  if (needed > file_size - header_length) {
    sink.Fail(Fill(Tx("la cabecera cuenta %s registros (%s bytes), pero el archivo solo tiene %s "
                      "bytes de registros"),
                   {std::to_string(layout.count), std::to_string(needed),
                    std::to_string(file_size - header_length)}));
  }
  // writable is set only for kVersionDbase3 tables whose fields are all C, N, F, L or D; any other
  // version or type leaves it false.
  layout.writable = layout.version == kVersionDbase3 &&
                    std::all_of(fields.begin(), fields.end(), [](const FieldLayout& f) {
                      return std::strchr("CNFLD", f.type) != nullptr;
                    });
  return layout;
}

Layout NewLayout(std::span<const FieldDef> defs, const FaultSink& sink) {
  if (defs.empty()) sink.Fail(Tx("una tabla necesita al menos un campo"));
  if (defs.size() > 255) sink.Fail(Tx("una tabla dBase III+/IV tiene como mucho 255 campos"));
  Layout layout;
  int record_length = 1;
  for (const FieldDef& def : defs) {
    FieldLayout f;
    // Names are upper-cased before the length and duplicate checks, so "id" and "ID" count as the
    // same field.
    f.name = tto::AsciiUpper(def.name);
    if (f.name.empty() || f.name.size() > static_cast<std::size_t>(kMaxNameLength)) {
      sink.Fail(Fill(Tx("el nombre de campo '%s' debe tener de 1 a 10 caracteres"),
                     {Cp1252ToUtf8(def.name)}));
    }
    for (const FieldLayout& other : layout.fields) {
      if (other.name == f.name) sink.Fail(Fill(Tx("el campo %s está dos veces"), {Shown(f)}));
    }
    // Each FieldType maps to one dBase form: strings to C of width 1 to 254, integers to N(11,0),
    // booleans to L(1) and floats to N(20,4).
    switch (def.type) {
      case FieldType::kString:
        if (def.width < 1 || def.width > kMaxTextWidth) {
          sink.Fail(Fill(Tx("el campo de texto %s tiene ancho %s; debe ser de 1 a 254"),
                         {Shown(f), std::to_string(def.width)}));
        }
        f.type = 'C';
        f.width = def.width;
        break;
      case FieldType::kInteger:
        f.type = 'N';
        f.width = kIntegerWidth;
        break;
      case FieldType::kBoolean:
        f.type = 'L';
        f.width = 1;
        break;
      case FieldType::kFloat:
        f.type = 'N';
        f.width = kFloatWidth;
        f.decimals = kFloatDecimals;
        break;
    }
    // Same offset rule as ParseHeader: the first field starts right after the deletion flag byte.
    f.offset = record_length - 1;
    record_length += f.width;
    layout.fields.push_back(std::move(f));
  }
  if (record_length > 65535) sink.Fail(Tx("los registros pasarían de 65535 bytes"));
  layout.version = kVersionDbase3;
  layout.dialect = Dialect::kDbase;
  // The header is a 32-byte prefix, 32 bytes per field and the terminator byte, so three fields
  // give 129. This matches the bytes that HeaderBytes writes.
  layout.header_length = static_cast<std::uint32_t>(32 + 32 * layout.fields.size() + 1);
  layout.record_length = static_cast<std::uint32_t>(record_length);
  layout.writable = true;
  return layout;
}

// Builds a 32-byte prefix holding the version, today's date, the count, the header length and the
// record length. A 32-byte descriptor follows for each field, with type at 11, width at 16 and
// decimals at 17, and then the terminator.
std::string HeaderBytes(const Layout& layout) {
  std::string head(32, '\0');
  head[0] = static_cast<char>(layout.version);
  PutToday(head.data() + 1);
  PutLe(head.data() + 4, layout.count, 4);
  PutLe(head.data() + 8, layout.header_length, 2);
  PutLe(head.data() + 10, layout.record_length, 2);
  head[29] = static_cast<char>(kLanguageAnsi);
  for (const FieldLayout& f : layout.fields) {
    char d[32] = {};
    // Descriptor bytes that are not set stay zero, so a name shorter than 11 bytes ends with a NUL
    // inside its slot.
    std::memcpy(d, f.name.data(), f.name.size());
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    head.append(d, sizeof d);
  }
  head += kTerminator;
  return head;
}

Value ReadValue(const char* record, const FieldLayout& f, Dialect dialect, const FaultSink& sink,
                std::string& scratch) {
  Value v;
  // A null record gives the default Value, the same as a blank field.
  if (record == nullptr) return v;
  // Each record starts with its deletion flag, hence the + 1. Decoded numbers, dates and times put
  // their text in `scratch`.
  std::string_view raw(record + 1 + f.offset, static_cast<std::size_t>(f.width));
  switch (f.type) {
    case 'C':
    case 'V': {
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
      // Only trailing spaces and NULs are removed from text. Leading spaces are part of the value,
      // and an all-blank field stays blank.
      if (!raw.empty()) {
        v.kind = Value::kText;
        v.text = raw;
      }
      return v;
    }
    case 'N':
    case 'F': {
      std::string_view s = TrimSpaces(raw);
      // A field of only spaces or only '*' reads as blank. Other content is normalized by
      // CanonicalNumber, so "  2.5000" gives text "2.5" and number 2.5.
      if (s.empty() || std::all_of(s.begin(), s.end(), [](char c) { return c == '*'; })) return v;
      if (!CanonicalNumber(s, scratch) || !ParseDecimal(scratch, v.number)) {
        sink.Fail(
            Fill(Tx("el campo %s tiene '%s', que no es un número"), {Shown(f), Cp1252ToUtf8(s)}));
      }
      v.kind = Value::kNumber;
      v.text = scratch;
      return v;
    }
    case 'L': {
      // strchr also matches the terminating NUL of its set, so '\0' is excluded first. A NUL byte
      // therefore reads as blank, like '?' or a space.
      const char c = raw.empty() ? ' ' : raw[0];
      if (c != '\0' && std::strchr("TtYy", c) != nullptr) {
        v.kind = Value::kBool;
        v.text = "True";
      } else if (c != '\0' && std::strchr("FfNn", c) != nullptr) {
        v.kind = Value::kBool;
        v.text = "False";
      }
      return v;  // '?', a space and anything else: blank
    }
    case 'D': {
      std::string_view s = TrimSpaces(raw);
      // GDAL writes a null date as "00000000".
      if (s.size() == 8 && s != "00000000" &&
          std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Eight digits YYYYMMDD become YYYY-MM-DD. Anything else reads as blank: a wrong length,
        // non-digits or "00000000".
        scratch = std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" +
                  std::string(s.substr(6, 2));
        v.kind = Value::kText;
        v.text = scratch;
      }
      return v;
    }
    case 'I':
    case '+': {
      // In level 7, all-zero bytes mean blank, because zero itself is stored as 80 00 00 00. Other
      // dialects read plain little-endian two's complement, where all zeros is 0.
      if (dialect == Dialect::kLevel7) {
        if (AllZero(raw)) return v;
        return NumberOf(DecodeLevel7Long(raw.data()), scratch);
      }
      return NumberOf(static_cast<std::int32_t>(ReadLe32(raw.data())), scratch);
    }
    case 'O': {
      // All-zero bytes read as blank, and so do decoded infinities and NaNs.
      if (AllZero(raw)) return v;
      const double number = DecodeLevel7Double(raw.data());
      if (!std::isfinite(number)) return v;
      return NumberOf(number, scratch);
    }
    case 'B': {
      if (dialect != Dialect::kFoxPro) break;  // a binary memo elsewhere
      // FoxPro's B is a plain little-endian IEEE double, unlike level 7's biased big-endian form.
      const double number = std::bit_cast<double>(ReadLe64(raw.data()));
      if (!std::isfinite(number)) return v;
      return NumberOf(number, scratch);
    }
    case 'Y': {
      const auto units = static_cast<std::int64_t>(ReadLe64(raw.data()));
      // Exact text from the integer count of ten-thousandths.
      const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units)
                                                : static_cast<std::uint64_t>(units);
      // Negating in unsigned arithmetic gives the magnitude even for the most negative count. For
      // -12345, the whole part is 1 and (10000 + 2345) without its leading 1 gives "2345", so the
      // text is "-1.2345". For 50000 the text is "5.0000", which CanonicalNumber shortens to "5".
      const std::string digits = std::to_string(magnitude / 10000) + "." +
                                 std::to_string(10000 + magnitude % 10000).substr(1);
      CanonicalNumber((units < 0 ? "-" : "") + digits, scratch);
      // The number comes from the integer count itself, not from the text.
      return Value{Value::kNumber, scratch, static_cast<double>(units) / 10000.0};
    }
    case 'T': {
      if (AllZero(raw)) return v;
      // The first four bytes are a Julian day number and the next four are milliseconds since
      // midnight. DateTimeText prints them as "YYYY-MM-DD HH:MM:SS".
      scratch = DateTimeText(ReadLe32(raw.data()), ReadLe32(raw.data() + 4));
      return Value{Value::kText, scratch, 0};
    }
    case '@': {
      if (AllZero(raw)) return v;
      // Milliseconds as a level-7 double, counted from the start of the day
      // before 1 January 0001, as the engine's other timestamps are.
      const double millis = DecodeLevel7Double(raw.data());
      // Negative, non-finite and larger-than-1e15 values read as blank. Any fraction of a
      // millisecond is dropped.
      if (!std::isfinite(millis) || millis < 0 || millis > 1e15) return v;
      const auto whole = static_cast<std::int64_t>(millis);
      constexpr std::int64_t kJulianDayOfDayZero = 1721425;
      // Example: whole = 86400000 * N + 45296000 gives day N counted from day zero and the time
      // 12:34:56.
      scratch = DateTimeText(whole / 86400000 + kJulianDayOfDayZero, whole % 86400000);
      return Value{Value::kText, scratch, 0};
    }
    default:
      break;
  }
  // Types with no branch, and B outside FoxPro, come back as kNotDecoded rather than blank.
  v.kind = Value::kNotDecoded;
  return v;
}

void StoreText(const FieldLayout& f, char* dest, std::string_view value, const FaultSink& sink) {
  switch (f.type) {
    case 'C': {
      // Writes exactly f.width bytes. Longer text is cut to the width, and shorter text is padded
      // with spaces.
      const std::size_t n = std::min(value.size(), static_cast<std::size_t>(f.width));
      std::memcpy(dest, value.data(), n);
      std::memset(dest + n, ' ', static_cast<std::size_t>(f.width) - n);
      return;
    }
    case 'N':
    case 'F': {
      const std::string_view s = TrimSpaces(value);
      double number = 0;
      // Blank text stores spaces, which ReadValue reads back as blank. Text that does not parse
      // throws EngineError directly instead of going through the sink.
      if (s.empty()) {
        std::memset(dest, ' ', static_cast<std::size_t>(f.width));
      } else if (ParseDecimal(s, number)) {
        StoreNumber(f, dest, number, sink);
      } else {
        throw EngineError(InvalidFloatMessage(value));
      }
      return;
    }
    case 'L': {
      const std::string_view s = TrimSpaces(value);
      // Only true/T and false/F are accepted, in any letter case. Blank text stores a space.
      if (s.empty()) {
        *dest = ' ';
      } else if (EqualsIgnoringAsciiCase(s, "true") || EqualsIgnoringAsciiCase(s, "T")) {
        *dest = 'T';
      } else if (EqualsIgnoringAsciiCase(s, "false") || EqualsIgnoringAsciiCase(s, "F")) {
        *dest = 'F';
      } else {
        sink.Fail(Fill(Tx("'%s' no es un valor lógico válido para el campo %s"),
                       {Cp1252ToUtf8(value), Shown(f)}));
      }
      return;
    }
    default:
      sink.Fail(Fill(Tx("el campo %s de tipo %s no se puede escribir como texto"),
                     {Shown(f), std::string(1, f.type)}));
  }
}

// Writes f.width bytes: the number in fixed form with f.decimals digits, right-aligned behind
// leading spaces.
void StoreNumber(const FieldLayout& f, char* dest, double value, const FaultSink& sink) {
  if (!std::isfinite(value)) {
    sink.Fail(Fill(Tx("el campo %s no puede tener un valor que no es finito"), {Shown(f)}));
  }
  if (value == 0) value = 0;  // no "-0.0000"
  // to_chars, not printf: the decimal point must not follow the locale
  // (a Spanish one would write "2,5000").
  char buf[400];
  // to_chars rounds to f.decimals digits. N(20,4) with 2.5 gives "2.5000", so 14 spaces come
  // first.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, f.decimals);
  const auto size = static_cast<std::size_t>(result.ptr - buf);
  // N(11,0) with 1e12 gives 13 digits, more than the width, which is reported to the sink.
  if (result.ec != std::errc() || size > static_cast<std::size_t>(f.width)) {
    sink.Fail(Fill(Tx("el valor %s no cabe en el campo %s (N(%s,%s))"),
                   {FormatDouble(value), Shown(f), std::to_string(f.width),
                    std::to_string(f.decimals)}));
  }
  std::memset(dest, ' ', static_cast<std::size_t>(f.width) - size);
  std::memcpy(dest + (static_cast<std::size_t>(f.width) - size), buf, size);
}

}  // namespace tto::dbf
