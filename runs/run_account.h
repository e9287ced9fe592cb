// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/run_account.h
//
// The account of one export or import run for scripts (the command-line
// tool's --json): which school, which folders, the outcome, every message
// shown, the error that ended the run, and for each table (or the timetable
// file) what became of it and, when it was written, the records read and
// written and those left out or written with a fallback, by reason. The
// counts are those of the data-quality report, which the account keeps
// inside it. docs/run-account.schema.json describes the object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_report.h"
#include "runs/runs.h"

namespace tto {

class RunAccount : public RunObserver {
 public:
  explicit RunAccount(bool import_run);

  void Note(const RecordNote& note) override { report_.Note(note); }
  void Converted(std::string_view table, std::int64_t records_read,
                 std::int64_t rows_written) override;
  void Started(std::string_view table) override;
  void Finished() override;

  // A message the run showed (UTF-8), in order; it belongs to the
  // conversion under way, if any.
  void Message(std::string_view text);

  RunReport& report() { return report_; }

  // What the tool knows once the run is over.
  struct Outcome {
    std::string school;  // Windows-1252; "" when unknown
    std::string orve_folder, work_folder;
    std::optional<std::string> report_file;
    int outcome_code = 0;
    int exit_status = 0;
    std::optional<RunFailure> failure;
  };
  // The account as one line of JSON (no line end).
  std::string Json(const Outcome& outcome) const;

 private:
  struct Table {
    std::string name;
    bool started = false, converted = false, over = false;
  };
  std::string run_;
  RunReport report_;
  std::vector<Table> tables_;
  Table* current_ = nullptr;  // the conversion under way
  bool finished_ = false;
  struct ShownMessage {
    std::string text;
    std::string table;  // "" outside a conversion
  };
  std::vector<ShownMessage> messages_;
};

}  // namespace tto
