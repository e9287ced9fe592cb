// SPDX-License-Identifier: GPL-3.0-or-later
// transtempexorve-cli: the two runs without a window, for scripts, tests and
// benchmarks. Message boxes become lines on standard output; the error box
// goes to standard error, and so does the progress when that is a terminal.
// Never hosted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "core/school_code.h"
#include "core/texts.h"
#include "report/run_report.h"
#include "runs/run_account.h"
#include "runs/runs.h"
#include "timetable/command.h"
#include "shell/console_host.h"
#include "shell/fet_command.h"
#include "platform/dbf/table.h"
#include "shell/history_command.h"
#include "shell/host_launcher_install.h"
#include "shell/terminal_progress.h"
#include "shell/version.h"

namespace {

// Exit statuses for export and import, as the usage text lists them at its end; the text and these
// constants must stay in step. 64 is the usage-error status that the other subcommands also return
// for bad arguments.
constexpr int kExitOk = 0;
constexpr int kExitNotDone = 1;
constexpr int kExitError = 2;
constexpr int kExitUsage = 64;

// The text of --help, in the user's language.
std::string UsageText() {
  // The whole text goes to Tx as a single message, so the option list and the exit statuses at its
  // end are translated as one block.
  return tto::Tx(
      "Uso: transtempexorve-cli export CARPETA [--work-folder DIR] [--report ARCHIVO] [--json] [--quiet]\n"
      "     transtempexorve-cli import CARPETA [--work-folder DIR] [--report ARCHIVO] [--json] [--quiet]\n"
      "     transtempexorve-cli timetable [CARPETA] [--work-folder DIR] [--html SITIO] [--csv ARCHIVO]\n"
      "                                   [--json]\n"
      "     transtempexorve-cli history [N] [--work-folder DIR]\n"
      "     transtempexorve-cli restore N [--work-folder DIR]\n"
      "     transtempexorve-cli fet-export CARPETA ARCHIVO.fet [--work-folder DIR]\n"
      "                         [--alternatives ARCHIVO]\n"
      "     transtempexorve-cli fet-import CARPETA ARCHIVO_data_and_timetable.fet\n"
      "                         [--work-folder DIR] [--report ARCHIVO]\n"
      "     transtempexorve-cli install-host-launcher DIR\n"
      "     transtempexorve-cli --help | --version\n"
      "\n"
      "export     rehace las tablas de Tempario con los archivos de ORVE de CARPETA\n"
      "import     escribe ORVE_HORARIO.TXT en CARPETA con la solución SOLUC de Tempario\n"
      "timetable  escribe la solución de Tempario como páginas para ver e imprimir (una\n"
      "           por grupo, profesor y aula, y un índice con los choques) en SITIO,\n"
      "           y/o cada clase con sus nombres en ARCHIVO (CSV)\n"
      "history    muestra los últimos procesos sobre la carpeta de trabajo, del más\n"
      "           nuevo al más antiguo, con cada archivo que sustituyeron; con N, lo que\n"
      "           el proceso N añadió, quitó y cambió\n"
      "restore    vuelve a poner todos los archivos que el proceso N sustituyó (es un\n"
      "           proceso más, que history muestra y restore puede deshacer)\n"
      "fet-export escribe el centro de CARPETA como archivo de datos de FET, el\n"
      "           generador de horarios libre (profesores y alternativas de la SOLUC de la\n"
      "           carpeta de trabajo, si la hay; --alternatives: asignaturas a la vez)\n"
      "fet-import escribe ORVE_HORARIO.TXT en CARPETA con el horario de FET\n"
      "install-host-launcher  pone TransTempexOrve.exe, el programa que Tempario abre\n"
      "           en Wine, en la carpeta DIR de Tempario (C:\\Tempario, o una ruta de Unix)\n"
      "           del prefijo de Wine $WINEPREFIX (si no, ~/.wine)\n"
      "\n"
      "Opciones:\n"
      "  --work-folder DIR  la carpeta de las tablas de Tempario (también --work-folder=DIR)\n"
      "  --report ARCHIVO   anota en ARCHIVO (CSV) cada registro omitido, descartado o\n"
      "                     escrito con un valor sustituido, y muestra una línea de\n"
      "                     resumen por conversión\n"
      "  --json             muestra una cuenta del proceso para scripts, un objeto JSON\n"
      "                     en la salida estándar; los demás textos van a la de errores\n"
      "  -q, --quiet        sin progreso en el terminal\n"
      "  -h, --help         este texto\n"
      "  --version          la versión\n"
      "  --                 fin de las opciones (para una CARPETA que empieza por \"-\")\n"
      "\n"
      "Las tablas están en la carpeta de trabajo: DIR; si no, $TRANSTEMPEXORVE_WORK_FOLDER;\n"
      "si no, C:\\ZWORK de Wine ($WINEPREFIX/drive_c/ZWORK).\n"
      "Cada proceso guarda lo que sustituye en .transtempexorve.history de la carpeta\n"
      "de trabajo; se guardan $TRANSTEMPEXORVE_HISTORY procesos (10; 0 no guarda nada).\n"
      "Cuando la salida de errores es un terminal, cada tabla muestra allí sus registros\n"
      "y su tiempo mientras se escribe.\n"
      "\n"
      "Estado de salida:\n"
      "  0   el proceso terminó bien (timetable: las páginas están completas)\n"
      "  1   no se hizo nada o algo falló (falta la carpeta o un archivo de ORVE;\n"
      "      timetable: falta una tabla de nombres u horas)\n"
      "  2   un error paró el proceso\n"
      "  64  uso incorrecto\n");
}

// What follows a usage error: one line, not the whole text.
std::string UsageHint() {
  // This hint also goes to the history, restore, timetable and fet subcommands, so every usage
  // error ends with the same pointer to --help.
  return std::string(tto::Tx("Pruebe «transtempexorve-cli --help» para ver el uso.")) + "\n";
}

using tto::ConsoleHost;

// The folder as the directory list would report it: absolute, without a
// trailing "/" except for the root.
std::string AsCurrentDirectory(const std::string& folder) {
  // If absolute fails, the folder is kept as typed rather than ending the run.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(folder, error);
  if (error) path = folder;
  // For example, "data/" run from /home/u becomes "/home/u/data/", and the loop then drops the
  // trailing slash; "/" stays as it is because of the size check.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The problem may quote an argument as the user typed it, so invalid UTF-8 is escaped before
// printing. The return value is always kExitUsage, so callers can return it directly.
int Usage(std::string_view problem) {
  std::cerr << "transtempexorve-cli: " << tto::EscapeInvalidUtf8(problem) << '\n' << UsageHint();
  return kExitUsage;
}

int InstallHostLauncher(const std::vector<std::string>& args) {
  // Exactly the subcommand and DIR are allowed. A DIR that starts with "-" counts as a misplaced
  // option, because this path has no "--" handling.
  if (args.size() != 2 || args[1].starts_with("-")) {
    return Usage(tto::Tx("install-host-launcher necesita la carpeta DIR de Tempario"));
  }
  std::error_code ec;
  // The launcher files are found from this program's own executable path. If /proc/self/exe cannot
  // be read, ec is set and the empty path is passed on as it is.
  tto::LauncherInstall install =
      tto::FindLauncherFiles(std::filesystem::read_symlink("/proc/self/exe", ec));
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  // An unset or empty WINEPREFIX falls back to $HOME/.wine. With HOME unset as well, the prefix
  // becomes the relative path ".wine".
  install.prefix = prefix != nullptr && *prefix ? std::filesystem::path(prefix)
                                                : std::filesystem::path(home ? home : "") / ".wine";
  install.folder = args[1];
  return tto::InstallHostLauncher(install, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // Texts are set up before anything is printed, so even the first usage error comes out in the
  // user's language.
  tto::InitTexts();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Subcommands with their own option syntax are dispatched on the first argument, before the
  // option loop below. Only export and import are parsed here.
  if (!args.empty() && args[0] == "install-host-launcher") return InstallHostLauncher(args);
  if (!args.empty() && (args[0] == "history" || args[0] == "restore")) {
    return tto::HistoryCommand(args, UsageHint());
  }
  if (!args.empty() && args[0] == "timetable") {
    // timetable gets its arguments without the subcommand name. history, restore and the FET
    // commands receive the full list, name included.
    return tto::timetable::TimetableCommand({args.begin() + 1, args.end()}, UsageHint());
  }
  if (!args.empty() && (args[0] == "fet-export" || args[0] == "fet-import")) {
    return tto::FetCommand(args, UsageHint());
  }
  std::vector<std::string> operands;
  std::optional<std::string> work_folder;
  std::string report_file;
  bool options_ended = false;
  bool quiet = false;
  bool json = false;
  // Options and operands can be mixed. For example, "--json export /x -q" gives the operands
  // {"export", "/x"}. A lone "-" is an operand, and so is everything after "--".
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      // Output happens as soon as this option is met. An unknown option earlier in the list gives
      // the usage error instead, and later arguments are never checked.
      std::cout << UsageText();
      return kExitOk;
    } else if (arg == "--version") {
      std::cout << "transtempexorve-cli (transTempexOrve) " << tto::kVersion << '\n';
      return kExitOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--work-folder") {
      // The next argument is taken as the folder even if it starts with "-". Only a missing one is
      // an error.
      if (i + 1 == args.size()) return Usage(tto::Tx("--work-folder necesita una carpeta"));
      work_folder = args[++i];
    } else if (arg.starts_with("--work-folder=")) {
      // "--work-folder=" gives an empty value here, which the blank check after the loop rejects.
      work_folder = arg.substr(std::string_view("--work-folder=").size());
    } else if (arg == "--report") {
      if (i + 1 == args.size()) return Usage(tto::Tx("--report necesita un archivo"));
      // An empty value, as from "--report=", leaves report_file empty, which the rest of main
      // treats as "no report".
      report_file = args[++i];
    } else if (arg.starts_with("--report=")) {
      report_file = arg.substr(std::string_view("--report=").size());
    } else {
      return Usage(tto::Fill(tto::Tx("opción desconocida %s"), {arg}));
    }
  }
  // After the options, the operands must be exactly the mode and one folder. For example, "export"
  // alone fails with "falta la CARPETA", and "export a b" fails with "sobran argumentos".
  if (operands.empty()) return Usage(tto::Tx("falta el proceso (export o import)"));
  const std::string& mode = operands[0];
  if (mode != "export" && mode != "import") {
    return Usage(tto::Fill(tto::Tx("proceso desconocido %s"), {mode}));
  }
  if (operands.size() < 2) return Usage(tto::Tx("falta la CARPETA"));
  if (operands.size() > 2) return Usage(tto::Tx("sobran argumentos"));
  const std::string& folder = operands[1];
  if (folder.empty()) return Usage(tto::Tx("la CARPETA está vacía"));
  // An empty value is what an unset shell variable gives; it must not stand
  // for the default work folder.
  if (work_folder && work_folder->find_first_not_of(' ') == std::string::npos) {
    return Usage(tto::Tx("--work-folder necesita una carpeta, no un nombre vacío"));
  }

  tto::TerminalProgress terminal(stderr);
  // Progress is drawn only when standard error is a terminal and --quiet was not given. Otherwise
  // neither the host nor the run gets a progress object.
  tto::TerminalProgress* progress = !quiet && isatty(STDERR_FILENO) ? &terminal : nullptr;
  // The account (and the report, which it holds) observes the run only
  // when asked for.
  std::optional<tto::RunAccount> account;
  // A non-empty report file always creates the account, so the account-> uses in the report branch
  // below always find one. The constructor's argument tells the account whether it records an
  // import run.
  if (json || !report_file.empty()) account.emplace(mode == "import");
  // With --json, standard output is kept for the single JSON object, so the run's messages and the
  // report summary go to standard error.
  std::ostream& out = json ? std::cerr : std::cout;
  // The host reports the ORVE folder in normalised absolute form, so the runs see the same text
  // wherever the tool was started.
  const std::string directory = AsCurrentDirectory(folder);
  // The host copies messages into the account only for --json. With --report alone, the account
  // still observes the run through run.observer.
  ConsoleHost host(directory, progress, out, json ? &*account : nullptr);
  tto::AppState state;
  const std::filesystem::path work =
      work_folder ? std::filesystem::path(*work_folder) : tto::dbf::DefaultWorkFolder();
  tto::RunFailure failure;
  // When an error ends the run, RunWithErrorBox shows it through the host's error box on standard
  // error, fills failure and returns false.
  const bool completed = tto::RunWithErrorBox(
      host,
      [&] {
        tto::RunContext run{host, state, work};
        run.progress = progress;
        if (account) run.observer = &*account;
        if (mode == "export") {
          tto::RunExport(run);
        } else {
          tto::RunImport(run);
        }
      },
      &failure);
  // The school code is read only when the account exists, since only the report and the JSON use
  // it.
  const std::string school = account ? tto::SchoolCode(directory) : std::string();
  // An error gives 2. A completed run with outcome_code 1 gives 0. Any other outcome_code, such as
  // a missing folder or ORVE file, gives 1.
  int status = !completed ? kExitError : state.outcome_code == 1 ? kExitOk : kExitNotDone;
  // The report covers what the run did, also when an error ended it.
  if (!report_file.empty()) {
    // The report stores the school code converted from CP1252 to UTF-8.
    account->report().set_school(tto::Cp1252ToUtf8(school));
    std::optional<tto::Error> problem;
    // The report is written even when the run ended in an error. Failing to write it always raises
    // the status to 2.
    if (!tto::WriteReport(account->report(), report_file, out, &problem)) {
      status = kExitError;
      // The report's failure is the run's error for the account unless the
      // run itself failed.
      if (completed) {
        // Only a completed run takes the report's error as its failure, so an earlier run error is
        // kept. When the report error names no place, the report file becomes the place.
        failure = {tto::EscapeInvalidUtf8(problem->what()),
                   problem->place() ? problem->place() : tto::ErrorPlace{report_file},
                   problem->advice()};
      }
    }
  }
  if (json) {
    // The work folder is normalised like the ORVE folder. report_file and failure stay null unless
    // a report was requested or the status is 2.
    tto::RunAccount::Outcome outcome{.school = school,
                                     .orve_folder = directory,
                                     .work_folder = AsCurrentDirectory(work.string()),
                                     .report_file = std::nullopt,
                                     .outcome_code = state.outcome_code,
                                     .exit_status = status,
                                     .failure = std::nullopt};
    if (!report_file.empty()) outcome.report_file = AsCurrentDirectory(report_file);
    // failure is filled only for status 2, which covers both a run error and a report that could
    // not be written.
    if (status == kExitError) outcome.failure = failure;
    // The JSON object is the only text written to standard output in --json mode, and it is
    // flushed before exit.
    std::cout << account->Json(outcome) << '\n' << std::flush;
  }
  return status;
}
