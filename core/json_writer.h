// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/json_writer.h
//
// A small JSON writer for the command-line tool's account of a run: one
// compact object, keys in the order written. Strings are UTF-8 by then;
// `String` escapes quotes, backslashes and every control character
// (C0, DEL and C1) and the two line separators that JavaScript treats as
// line ends; bytes that are not valid UTF-8 become the text "\xNN", as the
// tool's other output shows them. `Cp1252` converts ORVE and table values
// first.
//
//   JsonWriter json;
//   json.BeginObject().Key("tabla").String("PROFT").Key("leidos").Int(4).EndObject();
//   json.text()   // {"tabla":"PROFT","leidos":4}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace tto {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view utf8);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& Cp1252(std::string_view cp1252);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A string, or null when there is none.
  JsonWriter& OptionalString(const std::optional<std::string>& utf8);

  const std::string& text() const { return text_; }

 private:
  // Puts the comma between the members of an object or an array.
  void Separate();
  std::string text_;
  // For each open object or array: whether it has a member yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// `utf8` as a JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);

// An error as the accounts give it: {"texto", "archivo", "linea",
// "registro", "consejo": {"clave", "texto"}}, null where not known.
void WriteJsonError(JsonWriter& json, std::string_view text,
                    const std::optional<ErrorPlace>& place, Advice advice);

}  // namespace tto
