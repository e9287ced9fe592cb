// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/history_command.h"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "runs/history.h"
#include "runs/runs.h"

namespace tto {

namespace {

namespace fs = std::filesystem;
using history::Count;

// `pattern`, a text of TxN, with its count.
std::string Counted(const char* pattern, std::int64_t n) {
  // Fill puts the count's decimal text in place of the "%s".
  return Fill(pattern, {std::to_string(n)});
}

// TxN takes the count as unsigned long to choose between the singular and plural pattern.
unsigned long Plural(std::int64_t n) { return static_cast<unsigned long>(n); }

std::string Records(const Count& count) {
  // Every kind other than kCounted prints "sin recuento" instead of a number.
  if (count.kind != Count::Kind::kCounted) return Tx("sin recuento");
  return Counted(TxN("%s registro", "%s registros", Plural(count.count)), count.count);
}

// A file as the listing names it: a table by its name, a file outside the
// work folder by its path.
std::string Shown(const fs::path& path, const fs::path& work_folder) {
  // The parent folder is compared with work_folder as a path, so only a file directly in that same
  // spelling of the folder is shown by its bare name.
  if (path.parent_path() == work_folder) return EscapeInvalidUtf8(path.filename().string());
  return EscapeInvalidUtf8(path.string());
}

void PrintHeading(const history::Entry& entry) {
  const std::string number = std::to_string(entry.number);
  // A restoration names the run it undid; other runs show their kind text and ORVE folder.
  if (entry.kind == history::RunKind::kRestore) {
    std::cout << Fill(Tx("%s  %s  restauración del proceso %s"),
                      {number, entry.time, std::to_string(entry.restores)});
  } else {
    // TRANSLATORS: the run's number, date and time, kind and ORVE folder.
    std::cout << Fill(Tx("%s  %s  %s desde %s"), {number, entry.time, history::KindText(entry.kind),
                                                  EscapeInvalidUtf8(entry.orve_folder)});
  }
  // Only runs whose state is not kEnded get the state in parentheses.
  if (entry.state != history::State::kEnded) {
    std::cout << " (" << history::StateText(entry.state) << ')';
  }
  std::cout << '\n';
}

void PrintFile(const history::FileRecord& file, const fs::path& work_folder) {
  const std::string name = Shown(file.path, work_folder);
  std::cout << "    ";
  // A missing "before" count means the file did not exist before the run; a missing "after" count
  // means the run deleted it.
  if (!file.before.present()) {
    std::cout << Fill(Tx("%s: no existía; después %s"), {name, Records(file.after)});
  } else if (!file.after.present()) {
    std::cout << Fill(Tx("%s: antes %s; después borrado"), {name, Records(file.before)});
  } else {
    std::cout << Fill(Tx("%s: antes %s; después %s"),
                      {name, Records(file.before), Records(file.after)});
  }
  std::cout << '\n';
}

// The first codes of a kind, "…" after them when there are more.
void PrintCodes(const char* pattern, const std::vector<std::string>& codes, std::int64_t total) {
  // No codes prints nothing, not even the pattern's line.
  if (codes.empty()) return;
  std::string list;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    list += (i ? ", " : "") + EscapeInvalidUtf8(codes[i]);
  }
  // Three codes with a total of 10 print "a, b, c, …"; when every code is listed no "…" is added.
  if (total > static_cast<std::int64_t>(codes.size())) list += ", …";
  std::cout << "        " << Fill(pattern, {list}) << '\n';
}

int List(const fs::path& work_folder) {
  const std::vector<history::Entry> entries = history::ReadEntries(work_folder);
  // The empty-history notice does not return early, so the notice about a switched-off history can
  // still follow.
  if (entries.empty()) {
    std::cout << Fill(Tx("No hay procesos en el historial de '%s'."),
                      {EscapeInvalidUtf8(work_folder.string())})
              << '\n';
  }
  for (const history::Entry& entry : entries) {
    PrintHeading(entry);
    for (const history::FileRecord& file : entry.files) PrintFile(file, work_folder);
  }
  if (history::Size() == 0) {
    std::cout << Tx("El historial está apagado (TRANSTEMPEXORVE_HISTORY=0): los procesos no "
                    "se guardan.")
              << '\n';
  }
  return 0;
}

int Show(const fs::path& work_folder, int number) {
  // The changes are read before the headings; an unknown number prints no heading, and with no
  // changes nothing at all, still returning 0.
  const std::vector<history::FileChanges> changes = history::Changes(work_folder, number);
  for (const history::Entry& entry : history::ReadEntries(work_folder)) {
    if (entry.number == number) PrintHeading(entry);
  }
  for (const history::FileChanges& file : changes) {
    std::cout << "    " << Shown(file.path, work_folder) << ": ";
    // A file that could not be compared prints its reason and skips the counts and code lines.
    if (!file.compared) {
      std::cout << file.why_not << '\n';
      continue;
    }
    std::cout << Counted(TxN("%s añadido", "%s añadidos", Plural(file.added)), file.added) << ", "
              << Counted(TxN("%s quitado", "%s quitados", Plural(file.removed)), file.removed)
              << ", "
              << Counted(TxN("%s cambiado", "%s cambiados", Plural(file.changed)), file.changed)
              << '\n';
    PrintCodes(Tx("añadidos: %s"), file.first_added, file.added);
    PrintCodes(Tx("quitados: %s"), file.first_removed, file.removed);
    PrintCodes(Tx("cambiados: %s"), file.first_changed, file.changed);
  }
  return 0;
}

int Restore(const fs::path& work_folder, int number) {
  // LocalNow and the five-second duration are handed straight to history::Restore.
  const history::RestoreResult result =
      history::Restore(work_folder, number, LocalNow, std::chrono::seconds(5));
  std::cout << Fill(Tx("Deshecho el proceso %s:"), {std::to_string(number)}) << '\n';
  for (const history::Restored& file : result.files) {
    const std::string name = Shown(file.path, work_folder);
    std::cout << "    ";
    if (file.count.present()) {
      std::cout << Fill(Tx("%s: puesto como estaba (%s)"), {name, Records(file.count)});
    } else {
      std::cout << Fill(Tx("%s: borrado, no existía antes"), {name});
    }
    std::cout << '\n';
  }
  // A non-zero number means the restoration was stored as a run of its own; the message names it
  // twice so it can be undone the same way.
  if (result.number != 0) {
    const std::string own = std::to_string(result.number);
    std::cout << Fill(Tx("Esta restauración es el proceso %s del historial; «transtempexorve-cli "
                         "restore %s» la deshace."),
                      {own, own})
              << '\n';
  }
  return 0;
}

std::optional<int> RunNumber(const std::string& text) {
  int number = 0;
  // from_chars takes no leading spaces or "+", and end must reach the text's end, so "12x" and
  // out-of-range values fail; 0 is refused by the last test.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

// args[0] is read unchecked and must be the subcommand; usage problems exit with 64, errors while
// running with 2, success with 0.
int HistoryCommand(const std::vector<std::string>& args, std::string_view usage) {
  const auto bad = [&](const std::string& problem) {
    std::cerr << "transtempexorve-cli: " << EscapeInvalidUtf8(problem) << '\n' << usage;
    return 64;
  };
  // Any first word other than "restore" lists the history or shows one run.
  const bool restore = args[0] == "restore";
  std::optional<std::string> work_folder;
  std::optional<int> number;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--work-folder") {
      // "--work-folder" as the last argument has no folder after it.
      if (i + 1 == args.size()) return bad(Tx("--work-folder necesita una carpeta"));
      work_folder = args[++i];
    } else if (arg.starts_with("--work-folder=")) {
      // "--work-folder=" with nothing after it leaves an empty value, which the blank check below
      // refuses.
      work_folder = arg.substr(std::string_view("--work-folder=").size());
    } else if (arg.starts_with("-")) {
      return bad(Fill(Tx("opción desconocida %s"), {arg}));
    } else if (!number) {
      number = RunNumber(arg);
      if (!number) return bad(Fill(Tx("no es un número de proceso: %s"), {arg}));
    } else {
      return bad(Tx("sobran argumentos"));
    }
  }
  // find_first_not_of(' ') gives npos for an empty value and for one of spaces only; other blanks
  // such as tabs pass.
  if (work_folder && work_folder->find_first_not_of(' ') == std::string::npos) {
    return bad(Tx("--work-folder necesita una carpeta, no un nombre vacío"));
  }
  if (restore && !number) return bad(Tx("restore necesita el número del proceso que deshacer"));
  // Without --work-folder the table layer's default work folder is used.
  const fs::path folder =
      history::AbsoluteFolder(work_folder ? fs::path(*work_folder) : dbf::DefaultWorkFolder());
  try {
    // number is set here, since restore without it was refused above.
    if (restore) return Restore(folder, *number);
    return number ? Show(folder, *number) : List(folder);
  } catch (const Error& error) {
    // As the runs' errors: the text, then what to do.
    std::cerr << ErrorBoxText(EscapeInvalidUtf8(error.what())) << '\n';
    std::cerr << "  " << AdviceText(error.advice()) << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << ErrorBoxText(EscapeInvalidUtf8(error.what())) << '\n';
    return 2;
  }
}

}  // namespace tto
