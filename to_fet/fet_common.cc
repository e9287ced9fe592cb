// SPDX-License-Identifier: GPL-3.0-or-later
#include "to_fet/fet_common.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/records.h"
#include "core/text_file.h"
#include "platform/dbf/table.h"

namespace tto::fet {

std::string MarkedComment(
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // Example: {{"asignatura", "RE"}, {"grupo", "3ESOA"}} gives "transTempexOrve: asignatura=RE |
  // grupo=3ESOA". A space comes before the first pair and kSeparator before each later one.
  std::string comment = std::string(kMark) + ":";
  const char* separator = " ";
  for (const auto& [key, value] : values) {
    comment.append(separator).append(key).append("=").append(value);
    separator = kSeparator;
  }
  return comment;
}

std::optional<std::string> MarkedValue(std::string_view comment, std::string_view key) {
  comment = AllTrim(comment);
  const std::string mark = std::string(kMark) + ":";
  // A comment without the mark yields nothing, even after its outer spaces are trimmed off.
  if (!comment.starts_with(mark)) return std::nullopt;
  comment.remove_prefix(mark.size());
  const std::string_view separator = kSeparator;
  while (!comment.empty()) {
    const std::size_t end = comment.find(separator);
    const std::string_view part = AllTrim(comment.substr(0, end));
    // The key must be followed by '=', so the key "aula" does not match "aulas=1", and "aula="
    // yields an empty value. Each part is trimmed first, so spaces around a value are lost.
    if (part.size() > key.size() && part.starts_with(key) && part[key.size()] == '=') {
      return std::string(part.substr(key.size() + 1));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + separator.size());
  }
  return std::nullopt;
}

namespace {

std::string DayName(const std::string& day) {
  static constexpr const char* kNames[] = {"Lunes",   "Martes", "Miércoles", "Jueves",
                                           "Viernes", "Sábado", "Domingo"};
  if (day.size() == 1 && day[0] >= '1' && day[0] <= '7') {
    // The names are UTF-8 in the source. Converting them gives the Windows-1252 that values carry
    // in memory.
    return Utf8ToCp1252(kNames[day[0] - '1']);
  }
  return "Día " + day;
}

}  // namespace

Week ReadWeek(const std::filesystem::path& folder) {
  dbf::Table table = dbf::Table::Open(folder, "DIASHORAST", {.mode = dbf::OpenMode::kReadOnly});
  const dbf::FieldHandle day_field = table.Field("DIA"), hour_field = table.Field("HORA"),
                         start_field = table.Field("HORADESDE");
  std::vector<std::string> others;
  std::map<std::string, int> numbered;  // "1" to "7"
  std::vector<std::pair<std::string, int>> slots;
  std::map<int, std::string> starts;
  int hours = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string day = table.GetText(day_field);
    const int hour = table.GetInteger(hour_field);
    // Rows with a period of 0 or less are dropped before they add a day, a slot or a start time.
    if (hour <= 0) continue;
    if (day.size() == 1 && day[0] >= '1' && day[0] <= '7') {
      // A map keyed by a single digit orders "1" to "7" numerically. Other day texts keep the
      // order in which they first appear.
      numbered.emplace(day, 0);
    } else if (std::find(others.begin(), others.end(), day) == others.end()) {
      others.push_back(day);
    }
    slots.emplace_back(day, hour);
    // emplace keeps the first start time read for each period.
    starts.emplace(hour, table.GetText(start_field));
    hours = std::max(hours, hour);
  }
  table.Close();
  Week week;
  for (const auto& [day, unused] : numbered) week.days.push_back(day);
  week.days.insert(week.days.end(), others.begin(), others.end());
  for (const std::string& day : week.days) week.day_names.push_back(DayName(day));
  // Every hour from 1 to the highest period gets a name, even one that DIASHORAST has no row for.
  // Such an hour stays closed in `open`.
  for (int hour = 1; hour <= hours; ++hour) {
    const auto it = starts.find(hour);
    std::string name = it == starts.end() || it->second.empty() ? "" : it->second;
    // FET's hours need names of their own.
    if (name.empty() || std::find(week.hour_names.begin(), week.hour_names.end(), name) !=
                            week.hour_names.end()) {
      name = std::to_string(hour) + "\xAA";  // "1ª"
    }
    week.hour_names.push_back(name);
  }
  week.open.assign(week.days.size(), std::vector<bool>(static_cast<std::size_t>(hours), false));
  for (const auto& [day, hour] : slots) {
    // Each stored slot's day was added to `week.days` above, so the index found is always in
    // range.
    const auto d = static_cast<std::size_t>(
        std::find(week.days.begin(), week.days.end(), day) - week.days.begin());
    week.open[d][static_cast<std::size_t>(hour - 1)] = true;
  }
  for (const std::vector<bool>& day : week.open) {
    // Example: one day open at hours 1 to 6 and another at hours 1 to 5 give `slots` 11 and
    // `longest_day` 6.
    const int open = static_cast<int>(std::count(day.begin(), day.end(), true));
    week.slots += open;
    week.longest_day = std::max(week.longest_day, open);
  }
  return week;
}

std::string XmlText(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes other than newline and tab, carriage return included, become spaces before the
    // conversion, since XML cannot hold them.
    if (byte < 0x20 && c != '\n' && c != '\t') c = ' ';
  }
  std::string out;
  for (const char c : Cp1252ToUtf8(clean)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "transtempexorve-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so `pattern` ends up as the created folder's
  // path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw Error("Cannot create folder \"" + pattern + "\". " + SystemErrorText(errno));
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails; the folder is
  // then left behind.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tto::fet
