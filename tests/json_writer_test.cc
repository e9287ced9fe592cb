// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON writer of the accounts for scripts: escaping of unusual text and
// the commas of nested objects and arrays.
#include <gtest/gtest.h>

#include "core/json_writer.h"

namespace tto {
namespace {

TEST(JsonWriter, EscapesEveryUnusualCharacter) {
  const struct {
    std::string utf8, json;
  } cases[] = {
      {"1ESOA", R"("1ESOA")"},
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {std::string("\x00\x01\b\f\n\r\t\x1f\x7f", 9), R"("\u0000\u0001\b\f\n\r\t\u001f\u007f")"},
      // C1 controls (undefined Windows-1252 bytes end up there) and the line
      // separators; other characters pass as UTF-8.
      {"\xc2\x81\xc2\x9f\xc2\xa0", "\"\\u0081\\u009f\xc2\xa0\""},
      {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa", "\"\\u2028\\u2029\xe2\x80\xaa\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8 (a file name): shown as \xNN text.
      {"a\xff" "b\xc3", R"("a\\xFFb\\xC3")"},
      {"\xed\xa0\x80", R"("\\xED\\xA0\\x80")"},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.utf8), c.json) << c.utf8;
  }
  JsonWriter json;
  json.Cp1252("\xd1" "\x80\x81\"");
  EXPECT_EQ(json.text(), "\"\xc3\x91\xe2\x82\xac\\u0081\\\"\"");
}

TEST(JsonWriter, NestsObjectsAndArrays) {
  JsonWriter json;
  json.BeginObject()
      .Key("a").BeginArray().Int(-1).Bool(true).Null().BeginObject().Key("b").String("c")
      .EndObject().BeginArray().EndArray().EndArray()
      .Key("d").BeginObject().EndObject()
      .Key("e").OptionalString(std::nullopt)
      .Key("f").OptionalString("g")
      .EndObject();
  EXPECT_EQ(json.text(), R"({"a":[-1,true,null,{"b":"c"},[]],"d":{},"e":null,"f":"g"})");
}

}  // namespace
}  // namespace tto
