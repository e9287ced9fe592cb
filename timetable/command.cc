// SPDX-License-Identifier: GPL-3.0-or-later
#include "timetable/command.h"

#include <iostream>

#include "core/errors.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "timetable/site.h"
#include "timetable/timetable.h"

namespace tto::timetable {

int TimetableCommand(const std::vector<std::string>& args, std::string_view usage) {
  const auto bad = [&](std::string_view problem) {
    std::cerr << "transtempexorve-cli: " << problem << '\n' << usage;
    return 64;
  };
  std::string orve_folder, work_folder, html, csv;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* value = arg == "--work-folder" ? &work_folder
                         : arg == "--html"      ? &html
                         : arg == "--csv"       ? &csv
                                                : nullptr;
    if (value != nullptr) {
      if (i + 1 == args.size()) return bad(Fill(Tx("%s necesita un valor"), {arg}));
      *value = args[++i];
    } else if (arg.starts_with("-")) {
      return bad(Fill(Tx("opción desconocida %s"), {arg}));
    } else if (orve_folder.empty()) {
      orve_folder = arg;
    } else {
      return bad(Tx("sobran argumentos"));
    }
  }
  if (html.empty() && csv.empty()) {
    return bad(Tx("timetable necesita --html SITIO o --csv ARCHIVO"));
  }
  try {
    const Week week =
        ReadWeek(work_folder.empty() ? dbf::DefaultWorkFolder() : std::filesystem::path(work_folder),
                 orve_folder);
    if (!html.empty()) WriteSite(week, html);
    if (!csv.empty()) WriteLessonsCsv(week, csv);
    std::cout << Fill(Tx("%s clases, %s choques"),
                      {std::to_string(week.lessons.size()), std::to_string(week.clashes.size())})
              << '\n';
    return 0;
  } catch (const Error& error) {
    // As the runs' errors: the text, then where and what to do.
    std::cerr << error.what() << '\n';
    if (error.place()) std::cerr << "  " << Fill(Tx("en %s"), {PlaceText(*error.place())}) << '\n';
    std::cerr << "  " << AdviceText(error.advice()) << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}

}  // namespace tto::timetable
