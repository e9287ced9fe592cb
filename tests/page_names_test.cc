// SPDX-License-Identifier: GPL-3.0-or-later
// The timetable pages' file names: made from the codes, readable, safe and
// unique, also on a file system that ignores letter case.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"
#include "timetable/page_names.h"

namespace tto::timetable {
namespace {

TEST(PageNames, PlainCodesAsTheyAreOthersReadableAndMarked) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1ESOA", "grupo-1ESOA.html"},
      {"2BACH_B-1", "grupo-2BACH_B-1.html"},
      {"CON", "grupo-CON.html"},                  // a device name of Windows, behind the prefix
      {"1\xba" " A", "grupo-1o_A.31ba2041.html"},  // 1º A
      {"\xd1" "u\xe9", "grupo-Nue.d175e9.html"},   // Ñué
      {"a/b", "grupo-a_b.612f62.html"},
      {"a b", "grupo-a_b.612062.html"},            // the same readable text: the marks differ
      {"a_b", "grupo-a_b.html"},
      {"..", "grupo-__.2e2e.html"},
      {"x.html", "grupo-x_html.782e68746d6c.html"},
      {"C:\\x", "grupo-C__x.433a5c78.html"},
      {"", "grupo-_.vacio.html"},
      // Letter case alone: both marked, since one would replace the other.
      {"3esoa", "grupo-3esoa.3365736f61.html"},
      {"3ESOA", "grupo-3ESOA.3345534f41.html"},
      {std::string(45, 'x'), ""},  // checked below
  };
  std::vector<std::string_view> codes;
  for (const auto& [code, name] : cases) codes.push_back(code);
  const std::vector<std::string> names = PageNames(codes, "grupo-");
  ASSERT_EQ(names.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].first.size() == 45) {
      // A long code: its readable part, then a hash.
      EXPECT_TRUE(std::regex_match(names[i], std::regex("grupo-x{40}\\.[0-9a-f]{16}\\.html")))
          << names[i];
    } else {
      EXPECT_EQ(names[i], cases[i].second) << i;
    }
  }
}

// Every code of one or two bytes: each name is safe, and no two names are
// equal ignoring letter case.
TEST(PageNames, EveryShortCodeGetsASafeUniqueName) {
  std::vector<std::string> storage;
  for (int a = 0; a < 256; ++a) {
    storage.push_back(std::string(1, static_cast<char>(a)));
    for (const char b : {'a', 'A', '.', '/', '\xe9', '\xc9', ' '}) {
      storage.push_back(std::string(1, static_cast<char>(a)) + b);
    }
  }
  std::vector<std::string_view> codes(storage.begin(), storage.end());
  const std::vector<std::string> names = PageNames(codes, "aula-");
  const std::regex safe("aula-[A-Za-z0-9_-]+(\\.([0-9a-f]+|vacio))?\\.html");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(names[i], safe)) << names[i];
    EXPECT_TRUE(seen.insert(AsciiUpper(names[i])).second) << names[i];
  }
}

}  // namespace
}  // namespace tto::timetable
