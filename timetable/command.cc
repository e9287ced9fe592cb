// SPDX-License-Identifier: GPL-3.0-or-later
#include "timetable/command.h"

#include <iostream>
#include <optional>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/json_writer.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "timetable/site.h"
#include "timetable/timetable.h"

namespace tto::timetable {
namespace {

namespace fs = std::filesystem;

// What the pages lack without each table of the export run.
const char* Lack(std::string_view table) {
  // Lack gives the Spanish text of what the pages lose when the named table of the export run is
  // missing, passed through Tx. Json also uses it for the "falta_en_las_paginas" entry of each
  // missing table.
  if (table == "GRUPOST") return Tx("los grupos salen sin su descripción");
  if (table == "PROFT") return Tx("los profesores salen con su código, sin su nombre");
  if (table == "AULAT") return Tx("las aulas salen con su código, sin su nombre");
  if (table == "ASIGNOMT") return Tx("las asignaturas salen con su código, sin su nombre");
  if (table == "DIASHORAST") {
    return Tx("las horas salen sin su hora de comienzo y de fin, y los días y horas sin clases "
              "no salen");
  }
  if (table == "ASIGT") {
    return Tx("no se reconocen las asignaturas desdobladas: las clases a la vez de un grupo "
              "salen como choques");
  }
  // A table name not listed above gives an empty text. The message then ends in ": ." and the JSON
  // entry for it is null.
  return "";
}

// "Falta la tabla PROFT en /zwork: los profesores salen ...".
std::string MissingTableText(const std::string& table, const std::string& folder) {
  // The three values fill the three %s in order: the table, the folder, then what the pages lack.
  return Fill(Tx("Falta la tabla %s en %s: %s."), {table, folder, Lack(table)});
}

// A text, or null when it is empty.
void StringOrNull(JsonWriter& json, const std::string& text) {
  // An empty text becomes JSON null, so an output that was not asked for reads as null rather than
  // "".
  if (text.empty()) {
    json.Null();
  } else {
    json.String(text);
  }
}

// The folder as an absolute path, for the account.
std::string Absolute(const fs::path& path) {
  // With the error_code overload a failure of fs::absolute throws nothing, and the path is kept as
  // given. The account can then be written even for a folder that cannot be resolved.
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  // lexically_normal drops "." and ".." parts, then trailing slashes go: "/zwork/" becomes
  // "/zwork", while "/" stays as it is because its size is 1.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Account gathers everything the JSON account reports. TimetableCommand fills it step by step, and
// Json reads it once at the end.
struct Account {
  std::string orve_folder, work_folder, html, csv;
  // week points into the optional in TimetableCommand and is set only after ReadWeek returns, so
  // it stays null when reading the week threw.
  const Week* week = nullptr;
  std::vector<std::string> messages;
  std::optional<std::string> error;
  std::optional<ErrorPlace> error_place;
  Advice advice = Advice::kNone;
  std::size_t pages = 0;
  // 0 when the pages are complete, 1 when a table of the export run was missing, 2 when an error
  // stopped the run.
  int status = 0;
};

std::string Json(const Account& a) {
  JsonWriter json;
  json.BeginObject().Key("formato").Int(1).Key("ejecucion").String("horario").Key("centro");
  // With no week, or an empty school code, "centro" is null; otherwise the school text goes
  // through the writer's Cp1252 method.
  if (a.week == nullptr || a.week->school.empty()) {
    json.Null();
  } else {
    json.Cp1252(a.week->school);
  }
  json.Key("carpeta_orve");
  // The ORVE folder is optional and may be null, but the work folder is always set (given or the
  // default), so it is always a string.
  StringOrNull(json, a.orve_folder.empty() ? "" : Absolute(a.orve_folder));
  json.Key("carpeta_trabajo").String(Absolute(a.work_folder));
  json.Key("paginas");
  if (a.html.empty()) {
    json.Null();
  } else {
    json.BeginObject().Key("carpeta").String(Absolute(a.html)).Key("escritas");
    // After an error "escritas" is null even if WriteSite had already returned, for instance when
    // only the CSV failed afterwards.
    if (a.error) {
      json.Null();
    } else {
      json.Int(static_cast<std::int64_t>(a.pages));
    }
    json.EndObject();
  }
  json.Key("csv");
  StringOrNull(json, a.csv.empty() ? "" : Absolute(a.csv));
  // "completas" is true only for status 0, so missing tables (1) and errors (2) both read false.
  json.Key("estado_salida").Int(a.status).Key("completas").Bool(a.status == 0);
  json.Key("mensajes").BeginArray();
  for (const std::string& m : a.messages) json.BeginObject().Key("texto").String(m).EndObject();
  json.EndArray();
  json.Key("error");
  if (a.error) {
    WriteJsonError(json, *a.error, a.error_place, a.advice);
  } else {
    json.Null();
  }
  json.Key("tablas").BeginArray();
  if (a.week != nullptr) {
    // Each table read gives one entry. A missing one has a null count and the text of what the
    // pages lack.
    for (const Week::TableRead& t : a.week->tables) {
      json.BeginObject().Key("tabla").String(t.name).Key("estado").String(t.found ? "leida" : "falta");
      json.Key("leidos");
      if (t.found) {
        json.Int(t.records);
      } else {
        json.Null();
      }
      json.Key("falta_en_las_paginas");
      StringOrNull(json, t.found ? "" : Lack(t.name));
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("clases");
  // The lesson counts need the week, so they are null when ReadWeek threw.
  if (a.week != nullptr) {
    json.BeginObject()
        .Key("colocadas").Int(static_cast<std::int64_t>(a.week->lessons.size()))
        .Key("sin_colocar").Int(a.week->unplaced)
        .Key("choques").Int(static_cast<std::int64_t>(a.week->clashes.size()))
        .EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.text();
}

}  // namespace

int TimetableCommand(const std::vector<std::string>& args, std::string_view usage) {
  // bad prints the problem and the usage text to standard error and gives 64, the exit status for
  // bad usage.
  const auto bad = [&](std::string_view problem) {
    std::cerr << "transtempexorve-cli: " << problem << '\n' << usage;
    return 64;
  };
  std::string orve_folder, work_folder, html, csv;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The options that take a value point to their string. The next argument is taken as the value
    // even when it starts with "-".
    std::string* value = arg == "--work-folder" ? &work_folder
                         : arg == "--html"      ? &html
                         : arg == "--csv"       ? &csv
                                                : nullptr;
    if (value != nullptr) {
      // An option that needs a value cannot be the last argument.
      if (i + 1 == args.size()) return bad(Fill(Tx("%s necesita un valor"), {arg}));
      *value = args[++i];
    } else if (arg == "--json") {
      json = true;
    } else if (arg.starts_with("-")) {
      return bad(Fill(Tx("opción desconocida %s"), {arg}));
    } else if (orve_folder.empty()) {
      orve_folder = arg;
    } else {
      return bad(Tx("sobran argumentos"));
    }
  }
  // At least one output is needed: without --html or --csv nothing would be written.
  if (html.empty() && csv.empty()) {
    return bad(Tx("timetable necesita --html SITIO o --csv ARCHIVO"));
  }
  // With --json the account alone goes to standard output.
  std::ostream& out = json ? std::cerr : std::cout;
  Account account;
  account.orve_folder = orve_folder;
  // The default work folder from the dbf layer is used when --work-folder is not given.
  account.work_folder = work_folder.empty() ? dbf::DefaultWorkFolder().string() : work_folder;
  account.html = html;
  account.csv = csv;
  std::optional<Week> week;
  try {
    // ReadWeek may throw. The week lives in the optional until the function returns, so
    // account.week stays valid while Json reads it.
    week.emplace(ReadWeek(account.work_folder, orve_folder));
    account.week = &*week;
    // A table of the export run that is missing leaves the pages short of
    // names or times: said, and the run is not complete.
    for (const Week::TableRead& t : week->tables) {
      // Each missing table gives one message, naming the work folder as an absolute path with
      // invalid UTF-8 escaped.
      if (t.found) continue;
      account.messages.push_back(
          MissingTableText(t.name, EscapeInvalidUtf8(Absolute(account.work_folder))));
      out << account.messages.back() << '\n';
    }
    // The closing advice is added once, after all the missing tables. It sets status 1 while the
    // pages are still written.
    if (!account.messages.empty()) {
      account.messages.push_back(
          Tx("Para completar las páginas, haga la exportación desde ORVE en esa carpeta de "
             "trabajo y vuelva a generar el horario."));
      out << account.messages.back() << '\n';
      account.status = 1;
    }
    // The count from WriteSite includes the index page.
    if (!html.empty()) account.pages = WriteSite(*week, html);
    if (!csv.empty()) WriteLessonsCsv(*week, csv);
    const std::size_t lessons = week->lessons.size(), clashes = week->clashes.size();
    // TxN picks the form by the count: 1 gives "1 clase", 3 gives "3 clases".
    out << Fill(TxN("%s clase", "%s clases", lessons), {std::to_string(lessons)}) << ", "
        << Fill(TxN("%s choque", "%s choques", clashes), {std::to_string(clashes)}) << '\n';
  } catch (const Error& error) {
    // As the runs show an error: its text, then where and what to do.
    account.error = EscapeInvalidUtf8(error.what());
    // Errors of this program carry an optional place and advice. They go to the account and to
    // standard error in this order: text, place, advice.
    account.error_place = error.place();
    account.advice = error.advice();
    std::cerr << *account.error << '\n';
    if (error.place()) {
      std::cerr << "  " << Fill(Tx("en %s"), {EscapeInvalidUtf8(PlaceText(*error.place()))})
                << '\n';
    }
    std::cerr << "  " << AdviceText(error.advice()) << '\n';
    // A status set to 1 earlier is replaced by 2.
    account.status = 2;
  } catch (const std::exception& error) {
    // Any other exception has only its text: the account keeps no place, and the advice stays
    // kNone.
    account.error = EscapeInvalidUtf8(error.what());
    std::cerr << *account.error << '\n';
    account.status = 2;
  }
  // Flushing here puts all the run's text out before the JSON line. With --json that text went to
  // standard error, so standard output holds the account alone.
  out << std::flush;
  if (json) std::cout << Json(account) << '\n' << std::flush;
  return account.status;
}

}  // namespace tto::timetable
