// SPDX-License-Identifier: GPL-3.0-or-later
#include "timetable/page_names.h"

#include <cstdint>
#include <unordered_map>

#include "core/records.h"

namespace tto::timetable {
namespace {

constexpr std::size_t kLongest = 40;

bool PlainCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The ASCII letter that a Windows-1252 letter is written with, or '_'.
char Readable(unsigned char c) {
  if (PlainCharacter(c)) return static_cast<char>(c);
  // 0xC0 to 0xFF: the Latin-1 letters, in the order of this table ('_' for
  // the two signs among them, × and ÷).
  static constexpr char kLatin[] =
      "AAAAAAACEEEEIIII" "DNOOOOO_OUUUUYTs"
      "aaaaaaaceeeeiiii" "dnooooo_ouuuuyty";
  if (c >= 0xC0) return kLatin[c - 0xC0];
  switch (c) {
    case 0x8A: return 'S';  // Š
    case 0x8E: return 'Z';  // Ž
    case 0x9A: return 's';  // š
    case 0x9E: return 'z';  // ž
    case 0x9F: return 'Y';  // Ÿ
    case 0xAA: return 'a';  // ª
    case 0xBA: return 'o';  // º
    default: return '_';
  }
}

std::string Mark(std::string_view code) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (code.empty()) return "vacio";  // not hexadecimal: no code's mark
  std::string mark;
  if (code.size() <= kLongest) {
    for (const char c : code) {
      mark += kHex[static_cast<unsigned char>(c) >> 4];
      mark += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    return mark;
  }
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : code) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  for (int shift = 60; shift >= 0; shift -= 4) mark += kHex[(hash >> shift) & 0xF];
  return mark;
}

}  // namespace

std::vector<std::string> PageNames(const std::vector<std::string_view>& codes,
                                   std::string_view prefix) {
  std::vector<std::string> readable(codes.size());
  std::vector<bool> plain(codes.size());
  std::unordered_map<std::string, int> plain_twins;  // by upper-case name
  for (std::size_t i = 0; i < codes.size(); ++i) {
    for (const char c : codes[i].substr(0, kLongest)) {
      readable[i] += Readable(static_cast<unsigned char>(c));
    }
    plain[i] = !codes[i].empty() && codes[i].size() <= kLongest && readable[i] == codes[i];
    if (readable[i].empty()) readable[i] = "_";
    if (plain[i]) ++plain_twins[AsciiUpper(readable[i])];
  }
  std::vector<std::string> names(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    names[i] = std::string(prefix) + readable[i];
    if (!plain[i] || plain_twins[AsciiUpper(readable[i])] > 1) names[i] += "." + Mark(codes[i]);
    names[i] += ".html";
  }
  return names;
}

}  // namespace tto::timetable
