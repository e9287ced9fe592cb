// SPDX-License-Identifier: GPL-3.0-or-later
// File: to_fet/fet_common.h
//
// What the FET export and import share: the week of DIASHORAST as FET's days
// and hours, the codes that travel in the comments of FET's items, and a
// scratch folder for tables that must not go to the work folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/texts.h"

namespace tto::fet {

// The file's version: the FET of Debian 12 reads it as its own.
inline constexpr char kFetVersion[] = "6.8.5";

// The comments that carry codes read "transTempexOrve: key=value | key=value"
// on one line, as FET's lists show them (values are Windows-1252 in memory,
// UTF-8 in the file). A code that holds " | " cannot travel; ORVE's codes
// do not.
inline constexpr char kMark[] = "transTempexOrve";
inline constexpr char kSeparator[] = " | ";
inline constexpr char kSchoolKey[] = "centro";
inline constexpr char kSubjectKey[] = "asignatura";
inline constexpr char kTeacherKey[] = "profesor";
inline constexpr char kRoomKey[] = "aula";
inline constexpr char kGroupKey[] = "grupo";
inline constexpr char kTaskKey[] = "tarea";

// "transTempexOrve: key=value | ..." of `values`, in their order.
std::string MarkedComment(std::initializer_list<std::pair<std::string_view, std::string_view>> values);
// The value of `key` in a marked comment; nullopt when the comment is not
// marked or lacks the key.
std::optional<std::string> MarkedValue(std::string_view comment, std::string_view key);

// The days and periods of DIASHORAST: FET's day i is `days[i]` (DIA's text),
// FET's hour j the period number j + 1.
struct Week {
  std::vector<std::string> days;          // DIA texts: 1 to 7 in order, then others
  std::vector<std::string> day_names;     // "Lunes" ...
  std::vector<std::string> hour_names;    // the period's start time, "08:00"
  std::vector<std::vector<bool>> open;    // [day][hour]: DIASHORAST has the slot
  int slots = 0;                          // open slots
  int longest_day = 0;                    // open slots of the fullest day
  std::string Period(std::size_t hour) const { return std::to_string(hour + 1); }
};
// Reads DIASHORAST of `folder`; throws the engine's error when it is missing.
Week ReadWeek(const std::filesystem::path& folder);

// Windows-1252 `text` as XML character data (UTF-8, escaped); characters
// that XML cannot hold become spaces.
std::string XmlText(std::string_view text);

// `text` (from Tx) with its "%s" filled by Fill (core/texts.h) with the
// values, numbers written in decimal.
inline std::string AsText(std::string_view value) { return std::string(value); }
inline std::string AsText(int value) { return std::to_string(value); }
template <typename... Values>
std::string Format(std::string_view text, const Values&... values) {
  return Fill(text, {std::string_view(AsText(values))...});
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tto::fet
