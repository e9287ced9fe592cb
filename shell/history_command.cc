// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/history_command.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/encoding.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "runs/history.h"
#include "runs/runs.h"

namespace tto {

namespace {

namespace fs = std::filesystem;
using history::Count;

std::string Format(const char* pattern, long long value) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Records(const Count& count) {
  if (count.kind != Count::Kind::kCounted) return Tx("sin recuento");
  return Format(TxN("%lld registro", "%lld registros", static_cast<unsigned long>(count.count)),
                count.count);
}

// A file as the listing names it: a table by its name, a file outside the
// work folder by its path.
std::string Shown(const fs::path& path, const fs::path& work_folder) {
  if (path.parent_path() == work_folder) return EscapeInvalidUtf8(path.filename().string());
  return EscapeInvalidUtf8(path.string());
}

void PrintHeading(const history::Entry& entry) {
  std::cout << entry.number << "  " << entry.time << "  " << history::KindText(entry.kind);
  if (entry.kind == history::RunKind::kRestore) {
    std::cout << ' ' << Tx("del proceso") << ' ' << entry.restores;
  } else {
    std::cout << ' ' << Tx("desde") << ' ' << EscapeInvalidUtf8(entry.orve_folder);
  }
  if (entry.state != history::State::kEnded) {
    std::cout << " (" << history::StateText(entry.state) << ')';
  }
  std::cout << '\n';
}

void PrintFile(const history::FileRecord& file, const fs::path& work_folder) {
  std::cout << "    " << Shown(file.path, work_folder) << ": ";
  if (!file.before.present()) {
    std::cout << Tx("no existía") << "; " << Tx("después") << ' ' << Records(file.after);
  } else if (!file.after.present()) {
    std::cout << Tx("antes") << ' ' << Records(file.before) << "; " << Tx("después borrado");
  } else {
    std::cout << Tx("antes") << ' ' << Records(file.before) << "; " << Tx("después") << ' '
              << Records(file.after);
  }
  std::cout << '\n';
}

void PrintCodes(const char* what, const std::vector<std::string>& codes, std::int64_t total) {
  if (codes.empty()) return;
  std::cout << "        " << what << ": ";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::cout << (i ? ", " : "") << EscapeInvalidUtf8(codes[i]);
  }
  if (total > static_cast<std::int64_t>(codes.size())) std::cout << ", …";
  std::cout << '\n';
}

int List(const fs::path& work_folder) {
  const std::vector<history::Entry> entries = history::ReadEntries(work_folder);
  if (entries.empty()) {
    std::cout << Tx("No hay procesos en el historial de") << " '"
              << EscapeInvalidUtf8(work_folder.string()) << "'.\n";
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
  const std::vector<history::FileChanges> changes = history::Changes(work_folder, number);
  for (const history::Entry& entry : history::ReadEntries(work_folder)) {
    if (entry.number == number) PrintHeading(entry);
  }
  for (const history::FileChanges& file : changes) {
    std::cout << "    " << Shown(file.path, work_folder) << ": ";
    if (!file.compared) {
      std::cout << file.why_not << '\n';
      continue;
    }
    const auto count = [](const char* one, const char* many, std::int64_t n) {
      return Format(TxN(one, many, static_cast<unsigned long>(n)), n);
    };
    std::cout << count("%lld añadido", "%lld añadidos", file.added) << ", "
              << count("%lld quitado", "%lld quitados", file.removed) << ", "
              << count("%lld cambiado", "%lld cambiados", file.changed) << '\n';
    PrintCodes(Tx("añadidos"), file.first_added, file.added);
    PrintCodes(Tx("quitados"), file.first_removed, file.removed);
    PrintCodes(Tx("cambiados"), file.first_changed, file.changed);
  }
  return 0;
}

int Restore(const fs::path& work_folder, int number) {
  const history::RestoreResult result =
      history::Restore(work_folder, number, LocalNow, std::chrono::seconds(5));
  std::cout << Tx("Deshecho el proceso") << ' ' << number << ":\n";
  for (const history::Restored& file : result.files) {
    std::cout << "    " << Shown(file.path, work_folder) << ": ";
    if (file.count.present()) {
      std::cout << Tx("puesto como estaba") << " (" << Records(file.count) << ")\n";
    } else {
      std::cout << Tx("borrado, no existía antes") << '\n';
    }
  }
  if (result.number != 0) {
    std::cout << Tx("Esta restauración es el proceso") << ' ' << result.number << ' '
              << Tx("del historial; transtempexorve-cli restore") << ' ' << result.number << ' '
              << Tx("la deshace.") << '\n';
  }
  return 0;
}

std::optional<int> RunNumber(const std::string& text) {
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& args, std::string_view usage) {
  const auto bad = [&](const std::string& problem) {
    std::cerr << "transtempexorve-cli: " << EscapeInvalidUtf8(problem) << "\n\n" << usage;
    return 64;
  };
  const bool restore = args[0] == "restore";
  std::optional<std::string> work_folder;
  std::optional<int> number;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--work-folder") {
      if (i + 1 == args.size()) return bad("--work-folder needs a folder");
      work_folder = args[++i];
    } else if (arg.starts_with("--work-folder=")) {
      work_folder = arg.substr(std::string_view("--work-folder=").size());
    } else if (arg.starts_with("-")) {
      return bad("unknown option " + arg);
    } else if (!number) {
      number = RunNumber(arg);
      if (!number) return bad(std::string(Tx("no es un número de proceso:")) + " " + arg);
    } else {
      return bad("too many arguments");
    }
  }
  if (work_folder && work_folder->find_first_not_of(' ') == std::string::npos) {
    return bad("--work-folder needs a folder, not an empty name");
  }
  if (restore && !number) return bad(Tx("restore necesita el número del proceso que deshacer"));
  const fs::path folder =
      history::AbsoluteFolder(work_folder ? fs::path(*work_folder) : dbf::DefaultWorkFolder());
  try {
    if (restore) return Restore(folder, *number);
    return number ? Show(folder, *number) : List(folder);
  } catch (const std::exception& error) {
    std::cerr << ErrorBoxText(EscapeInvalidUtf8(error.what())) << "\n";
    return 2;
  }
}

}  // namespace tto
