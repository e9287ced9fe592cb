// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/runs.h
//
// The two one-shot runs. `RunExport` rebuilds the Tempario tables from the
// ORVE files of the chosen folder; `RunImport` writes the ORVE timetable file
// from Tempario's solution. Both are Qt-free: they talk to the window (or the
// command-line tool, or a test) through `RunHost`.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/run_context.h"

namespace tto {

void RunExport(RunContext& run);
void RunImport(RunContext& run);

// The tables that the export run rebuilds, in the order of its conversions,
// and the file that the import run writes.
inline constexpr std::array<std::string_view, 6> kExportTables = {
    "ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "ASIGT", "DIASHORAST"};
inline constexpr std::string_view kImportFile = "ORVE_HORARIO.TXT";

// The error that ended a run, as the error box showed it.
struct RunFailure {
  std::string text;  // UTF-8, with the full-stop rule
  std::optional<ErrorPlace> place;
  Advice advice = Advice::kNone;
};

// The application's top-level handler around a click: runs `action`, and
// when an error ends it, shows the error box and returns false (and fills
// `failure` when given).
bool RunWithErrorBox(RunHost& host, const std::function<void()>& action,
                     RunFailure* failure = nullptr);

// The error box's text: the message, followed by "." when it ends in a
// character whose code is above that of the full stop.
std::string ErrorBoxText(std::string_view message);

}  // namespace tto
