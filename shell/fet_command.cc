// SPDX-License-Identifier: GPL-3.0-or-later
// transtempexorve-cli fet-export FOLDER FILE.fet [--work-folder DIR]
//                                [--alternatives FILE]
// transtempexorve-cli fet-import FOLDER FILE_data_and_timetable.fet
//                                [--work-folder DIR] [--report FILE]
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/encoding.h"
#include "core/orve_path.h"
#include "core/run_lock.h"
#include "core/school_code.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "report/run_report.h"
#include "runs/history.h"
#include "runs/runs.h"
#include "shell/console_host.h"
#include "shell/fet_command.h"
#include "to_fet/fet.h"
#include "to_fet/fet_common.h"

namespace tto {

// The command parses its own options, then runs inside the error box. It returns 64 for a usage
// problem, 2 for an error or a failed report, 1 when nothing was done or activities stay unplaced,
// and 0 otherwise.
int FetCommand(const std::vector<std::string>& args, std::string_view usage) {
  const bool exporting = args.front() == "fet-export";
  // Usage errors are printed like the main tool's and also return the usage status 64.
  const auto bad = [&](const std::string& problem) {
    std::cerr << "transtempexorve-cli: " << EscapeInvalidUtf8(problem) << '\n' << usage;
    return 64;
  };
  std::vector<std::string> operands;
  std::string work_folder, alternatives, report_file;
  bool options_ended = false;
  // The loop starts at 1, skipping the subcommand name that args still holds.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // --quiet is accepted and has no effect, since this command's host is given no progress
    // display.
    if (arg == "--quiet" || arg == "-q") continue;
    std::string* value = nullptr;
    // For "--report=out.csv" the name is "--report" and the value is "out.csv". For a bare
    // "--report" the value is the next argument. --alternatives is valid only for export and
    // --report only for import; anywhere else they are unknown options.
    std::string name = arg.substr(0, arg.find('='));
    if (name == "--work-folder") value = &work_folder;
    if (name == "--alternatives" && exporting) value = &alternatives;
    if (name == "--report" && !exporting) value = &report_file;
    if (value == nullptr) return bad(Fill(Tx("opción desconocida %s"), {arg}));
    if (name.size() < arg.size()) {
      *value = arg.substr(name.size() + 1);
    } else if (i + 1 == args.size()) {
      return bad(Fill(Tx("%s necesita un valor"), {name}));
    } else {
      *value = args[++i];
    }
    // An empty value is what an unset shell variable gives.
    if (value->find_first_not_of(' ') == std::string::npos) {
      // For example, "--work-folder=" or a value of only spaces stops the command here.
      return bad(Fill(Tx("%s necesita un valor, no un nombre vacío"), {name}));
    }
  }
  // Exactly two non-empty operands are needed: the ORVE folder and the FET file.
  if (operands.size() != 2 || operands[0].empty() || operands[1].empty()) {
    return bad(exporting ? Tx("fet-export necesita CARPETA y ARCHIVO.fet")
                         : Tx("fet-import necesita CARPETA y ARCHIVO_data_and_timetable.fet"));
  }
  std::error_code ignored;
  // The folder is normalised to an absolute path with no trailing slash (except for the root), the
  // same way the export and import runs report theirs.
  std::string folder = std::filesystem::absolute(operands[0], ignored).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  ConsoleHost host(folder, nullptr, std::cout, nullptr);
  AppState state;
  std::optional<RunReport> report;
  if (!report_file.empty()) {
    // A report exists only for fet-import, because --report is refused for export.
    report.emplace("importar");
    report->set_school(Cp1252ToUtf8(SchoolCode(folder)));
  }
  int status = 0;
  const bool ok = RunWithErrorBox(host, [&] {
    RunContext run{host, state,
                   work_folder.empty() ? dbf::DefaultWorkFolder() : std::filesystem::path(work_folder)};
    // The runs receive the transfer folder with a trailing "/", unlike the host's directory.
    run.transfer_folder = folder + "/";
    if (report) run.observer = &*report;
    // A missing folder is shown as a plain message, not an error, and gives status 1 rather than
    // 2.
    if (!DirectoryExists(run.transfer_folder)) {
      host.ShowMessage("No existe la carpeta");
      status = 1;
      return;
    }
    if (exporting) {
      // ExportToFet's result decides the status, and the advice message appears only when it
      // succeeds.
      status = ExportToFet(run, {.output = operands[1], .alternatives = alternatives}) ? 0 : 1;
      if (status == 0) {
        host.ShowMessage(Tx("Archivo de FET escrito: ábralo con FET, asigne los profesores que "
                            "falten y genere el horario."));
      }
    } else {
      // Kept in the history as the import run is, so that it can be undone.
      const RunLock lock(run.work_folder, run.run_lock_wait);
      history::RunRecord record = history::KeepForRun(run, history::RunKind::kImport);
      int unplaced = 0;
      // The import runs through the history record, so the files it replaces are kept and restore
      // can undo it.
      record.Run([&] { unplaced = ImportFromFet(run, operands[1]); });
      // TxN picks the singular or plural text by count. For example, 3 unplaced activities give
      // the plural message and status 1.
      host.ShowMessage(unplaced == 0
                           ? std::string(Tx("ORVE_HORARIO.TXT escrito con el horario de FET."))
                           : fet::Format(TxN("ORVE_HORARIO.TXT escrito; %s actividad queda sin "
                                             "lugar.",
                                             "ORVE_HORARIO.TXT escrito; %s actividades quedan "
                                             "sin lugar.",
                                             static_cast<unsigned long>(unplaced)),
                                         unplaced));
      status = unplaced == 0 ? 0 : 1;
    }
  });
  // A failed report write returns 2 even after a successful run. The report is also written when
  // an error ended the run.
  if (report && !WriteReport(*report, report_file, std::cout)) return 2;
  return ok ? status : 2;
}

}  // namespace tto
