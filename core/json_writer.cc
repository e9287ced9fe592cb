// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json_writer.h"

#include "core/encoding.h"

namespace tto {

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Invalid bytes become the text \xNN first, so the loop below sees only valid UTF-8. The
  // backslash of that escape is then escaped itself, so a lone 0xFF appears as "\\xFF" in the JSON
  // literal and as \xFF once parsed.
  const std::string valid = EscapeInvalidUtf8(utf8);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  const auto unicode_escape = [&](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      unicode_escape(c);
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls (valid UTF-8 makes the next byte
      // a continuation byte, 0x80 to 0xBF).
      unicode_escape(static_cast<unsigned char>(valid[++i]));
    } else if (c == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80' &&
               (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
      // The bytes 0xE2 0x80 0xA8 and 0xE2 0x80 0xA9 are U+2028 and U+2029. The index skips their
      // last two bytes here, just as it skips the continuation byte of a C1 control in the
      // previous branch.
      unicode_escape(valid[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Writes a comma before each member of an open container except the first, then sets that
// container's flag. A value right after Key writes nothing and clears after_key_, because the key
// already counted as the member. At the top level, with no container open, nothing is written.
void JsonWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) text_ += ',';
    has_member_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  Separate();
  text_ += '{';
  has_member_.push_back(false);
  return *this;
}

// Precondition: each End call matches an earlier Begin, because it pops the innermost open
// container's flag without checking. No separator is written before a closing bracket.
JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  has_member_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Separate();
  text_ += '[';
  has_member_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  has_member_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view utf8) {
  Separate();
  text_ += JsonString(utf8);
  text_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  Separate();
  text_ += JsonString(utf8);
  return *this;
}

JsonWriter& JsonWriter::Cp1252(std::string_view cp1252) { return String(Cp1252ToUtf8(cp1252)); }

JsonWriter& JsonWriter::Int(std::int64_t value) {
  Separate();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  Separate();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Separate();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::OptionalString(const std::optional<std::string>& utf8) {
  return utf8 ? String(*utf8) : Null();
}

void WriteJsonError(JsonWriter& json, std::string_view text,
                    const std::optional<ErrorPlace>& place, Advice advice) {
  // Writes the place's number only under the key of its own unit, so at most one of linea and
  // registro is a number. Both are null when there is no place or its unit is kNone.
  const auto number = [&](ErrorPlace::Unit unit) {
    if (place && place->unit == unit) {
      json.Int(static_cast<std::int64_t>(place->number));
    } else {
      json.Null();
    }
  };
  json.BeginObject().Key("texto").String(text);
  json.Key("archivo").OptionalString(place ? std::optional(place->file) : std::nullopt);
  json.Key("linea");
  number(ErrorPlace::Unit::kLine);
  json.Key("registro");
  number(ErrorPlace::Unit::kRecord);
  json.Key("consejo");
  if (advice == Advice::kNone) {
    json.Null();
  } else {
    json.BeginObject()
        .Key("clave").String(AdviceKey(advice))
        .Key("texto").String(AdviceText(advice))
        .EndObject();
  }
  json.EndObject();
}

}  // namespace tto
