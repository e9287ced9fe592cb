// SPDX-License-Identifier: GPL-3.0-or-later
// File: to_fet/fet.h
//
// FET, the free timetable generator. `ExportToFet` writes the school of an
// ORVE folder as a FET data file, with the codes, repeats, weekly hours and
// sessions of the export run; `ImportFromFet` turns the file that FET writes
// with its timetable into ORVE_HORARIO.TXT through the import's writer.
#pragma once

#include <filesystem>

#include "core/run_context.h"

namespace tto {

struct FetExportOptions {
  std::filesystem::path output;
  // The file of alternatives that staff write; empty for none.
  std::filesystem::path alternatives = {};
};

// Reads the ORVE files of `run.transfer_folder` and, when `run.work_folder`
// holds one, Tempario's SOLUC (teachers, rooms and alternatives of an
// earlier timetable); the Tempario tables are not touched. Returns false,
// after showing why, when nothing was written: an ORVE file is missing, or
// a group's hours cannot fit the week. Other failures throw.
bool ExportToFet(RunContext& run, const FetExportOptions& options);

// Writes ORVE_HORARIO.TXT into `run.transfer_folder` from FET's file with
// the data and the timetable, finding ORVE's codes through the tables of
// the last export in `run.work_folder`. Returns the number of activities
// that FET left without a place (shown, and told to the observer; they get
// no line). A file that is not this school's FET data throws, naming the
// item, and nothing is written.
int ImportFromFet(RunContext& run, const std::filesystem::path& fet_file);

}  // namespace tto
