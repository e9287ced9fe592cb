// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/run_report.h"

#include <iostream>

#include "core/csv.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/text_file.h"
#include "core/texts.h"

namespace tto {

// These keys fill the CSV column "clave" and name the reasons in Summary. A value outside the
// enumeration gets "".
std::string_view ReasonKey(RecordReason reason) {
  switch (reason) {
    case RecordReason::kEmptyCode: return "codigo-vacio";
    case RecordReason::kCodeNotPlaceable: return "codigo-no-ubicable";
    case RecordReason::kCodeRepeated: return "codigo-repetido";
    case RecordReason::kSubjectNotFound: return "asignatura-no-encontrada";
    case RecordReason::kGroupNotFound: return "grupo-no-encontrado";
    case RecordReason::kNoWeeklyHours: return "sin-horas-semanales";
    case RecordReason::kSlotNotFound: return "tramo-no-encontrado";
    case RecordReason::kActivityNotFound: return "actividad-no-encontrada";
    case RecordReason::kRoomNotFound: return "aula-no-encontrada";
    case RecordReason::kNoDay: return "sin-dia";
  }
  return "";
}

std::string_view ReasonText(RecordReason reason, bool import_run) {
  switch (reason) {
    case RecordReason::kEmptyCode: return "código vacío; registro omitido";
    case RecordReason::kCodeNotPlaceable:
      return "código repetido sin número libre; registro omitido";
    case RecordReason::kCodeRepeated: return "código repetido; registro omitido";
    case RecordReason::kSubjectNotFound:
      // Only the subject and group texts depend on the run, since the two runs handle these
      // records differently.
      return import_run ? "asignatura no encontrada; se escribe el código de SOLUC"
                        : "asignatura no encontrada; asignación descartada";
    case RecordReason::kGroupNotFound:
      return import_run ? "grupo no encontrado; se escribe el código de SOLUC"
                        : "grupo no encontrado; turno, nivel, curso y grupo en blanco";
    case RecordReason::kNoWeeklyHours: return "sin horas semanales; se pone 1 hora";
    case RecordReason::kSlotNotFound: return "tramo no encontrado; código de tramo en blanco";
    case RecordReason::kActivityNotFound: return "actividad no encontrada; se escribe LEC";
    case RecordReason::kRoomNotFound: return "aula no encontrada; se escribe el código de SOLUC";
    case RecordReason::kNoDay: return "lección sin día; no se escribe";
  }
  return "";
}

void RunReport::Note(const RecordNote& note) {
  // Every note becomes a row kept for the whole run. Its count goes into pending_, under left_out
  // or fallback, so it belongs to the conversion whose Converted call comes next.
  rows_.push_back({Cp1252ToUtf8(note.source), Cp1252ToUtf8(note.code), Cp1252ToUtf8(note.table),
                   note.line, note.reason});
  ++(note.left_out ? pending_.left_out : pending_.fallback)[note.reason];
}

void RunReport::Converted(std::string_view table, std::int64_t records_read,
                          std::int64_t rows_written) {
  pending_.table = Cp1252ToUtf8(table);
  pending_.read = records_read;
  pending_.written = rows_written;
  // Closes the counts of this table. pending_ is reset so the notes that follow count toward the
  // next conversion only.
  conversions_.push_back(std::move(pending_));
  pending_ = {};
}

std::vector<std::string> RunReport::CsvLines() const {
  std::vector<std::string> lines = {"centro,ejecucion,archivo,linea,codigo,clave,motivo,tabla"};
  // The reason texts are chosen by run name. Any run other than "importar" gets the export
  // wording.
  const bool import_run = run_ == "importar";
  // The school's field and comma are the same on every row, so they are built once.
  const std::string school = CsvField(school_) + ',';
  for (const Row& row : rows_) {
    lines.push_back(school + CsvField(run_) + ',' + CsvField(row.source) + ',' +
                    std::to_string(row.line) +
                    ',' + CsvField(row.code) + ',' + std::string(ReasonKey(row.reason)) + ',' +
                    CsvField(ReasonText(row.reason, import_run)) + ',' + CsvField(row.table));
  }
  return lines;
}

void RunReport::Save(const std::filesystem::path& path) const {
  TextFileWriter file(path.string());
  for (const std::string& line : CsvLines()) file.WriteLine(line);
  file.Commit();
}

std::vector<std::string> RunReport::Summary() const {
  std::vector<std::string> lines;
  // Gives the total and then each reason in the map's order of reasons. For example, {kNoDay: 4}
  // gives "4 (sin-dia 4)", and an empty map gives "0".
  const auto by_reason = [](const std::map<RecordReason, std::int64_t>& counts) {
    std::int64_t total = 0;
    std::string parts;
    for (const auto& [reason, count] : counts) {
      total += count;
      if (!parts.empty()) parts += ", ";
      parts += std::string(ReasonKey(reason)) + " " + std::to_string(count);
    }
    return std::to_string(total) + (parts.empty() ? "" : " (" + parts + ")");
  };
  for (const Counts& counts : conversions_) {
    std::string line = Fill(Tx("%s: leídos %s, escritos %s, omitidos %s"),
                            {counts.table, std::to_string(counts.read),
                             std::to_string(counts.written), by_reason(counts.left_out)});
    // The fallback part is added only when the conversion noted some fallback.
    if (!counts.fallback.empty()) {
      line += Fill(Tx(", con valor sustituido %s"), {by_reason(counts.fallback)});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool WriteReport(const RunReport& report, const std::filesystem::path& path, std::ostream& out,
                 std::optional<Error>* failure) {
  // The summary is printed and flushed before the save, so it appears even when the report file
  // cannot be written.
  for (const std::string& line : report.Summary()) out << line << '\n';
  out << std::flush;
  try {
    report.Save(path);
    return true;
  } catch (const Error& error) {
    std::cerr << error.what() << "\n  " << AdviceText(error.advice()) << '\n' << std::flush;
    // The caller may pass null when it needs only the result and the message on standard error.
    if (failure != nullptr) *failure = error;
    return false;
  }
}

}  // namespace tto
