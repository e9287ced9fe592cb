// SPDX-License-Identifier: GPL-3.0-or-later
// File: report/run_report.h
//
// The data-quality report of a run: every record that a conversion skipped
// or dropped and every value written with a fallback, as a CSV file, and one
// summary line per conversion. It only observes: the run writes the same
// tables and files with or without it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/run_observer.h"

namespace tto {

// The stable key of a reason ("codigo-repetido") and its short Spanish text,
// which also says what became of the record in that run.
std::string_view ReasonKey(RecordReason reason);
std::string_view ReasonText(RecordReason reason, bool import_run);

class RunReport : public RunObserver {
 public:
  // What one conversion that ended did (UTF-8 table name).
  struct Counts {
    std::string table;
    std::int64_t read = 0, written = 0;
    // Notes by reason, in the order of the reasons.
    std::map<RecordReason, std::int64_t> left_out, fallback;
  };

  // `run` names the run in the report: "exportar" or "importar".
  explicit RunReport(std::string run) : run_(std::move(run)) {}

  // The school's code (UTF-8), the report's first column.
  void set_school(std::string school) { school_ = std::move(school); }

  void Note(const RecordNote& note) override;
  void Converted(std::string_view table, std::int64_t records_read,
                 std::int64_t rows_written) override;

  // The report's CSV lines, UTF-8: a header line, then one row per note.
  std::vector<std::string> CsvLines() const;
  // Writes the lines to `path`, each ended by CR LF, atomically (temporary
  // file, sync, rename); throws `Error` on failure.
  void Save(const std::filesystem::path& path) const;
  // One UTF-8 line per conversion that ended, in run order: records read,
  // rows written, and the records left out and the fallbacks by reason.
  std::vector<std::string> Summary() const;
  // The conversions that ended, in run order.
  const std::vector<Counts>& conversions() const { return conversions_; }

 private:
  struct Row {
    std::string source, code, table;  // UTF-8
    std::int64_t line;
    RecordReason reason;
  };
  std::string run_;
  std::string school_;
  std::vector<Row> rows_;
  std::vector<Counts> conversions_;
  // The notes since the last conversion ended, which belong to the next one.
  Counts pending_;
};

// The command-line tool's end of a run with --report: saves the report at
// `path` and prints the summary on `out`. False, with the reason and what to
// do on standard error, when the report cannot be written; `failure` then
// gets the error.
bool WriteReport(const RunReport& report, const std::filesystem::path& path, std::ostream& out,
                 std::optional<Error>* failure = nullptr);

}  // namespace tto
