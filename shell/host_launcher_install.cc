// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/host_launcher_install.cc
#include "shell/host_launcher_install.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/orve_path.h"
#include "core/text_file.h"
#include "core/texts.h"

namespace tto {
namespace fs = std::filesystem;

namespace {

constexpr char kLauncherName[] = "TransTempexOrve.exe";
constexpr char kProgramFileName[] = "TransTempexOrve.path";

// The error_code overload makes a missing or unreadable path answer false instead of throwing;
// IsFile below does the same.
bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// `name` in `folder` as it exists there, whatever its letter case; as given
// when it does not exist yet.
fs::path InFolder(const fs::path& folder, const std::string& name) {
  // When several entries match, the first one in the returned list is taken.
  const std::vector<fs::path> found = FindIgnoringCase(folder, name);
  return found.empty() ? folder / name : found.front();
}

}  // namespace

fs::path HostFolderInPrefix(const fs::path& prefix, const std::string& folder) {
  // Only an ASCII letter followed by a colon, as in "C:\Tempario" or "c:/x", counts as a Windows
  // path. Anything else is taken as a Unix path and must already be a directory.
  const bool windows_path = folder.size() >= 2 && folder[1] == ':' &&
                            ((folder[0] >= 'A' && folder[0] <= 'Z') ||
                             (folder[0] >= 'a' && folder[0] <= 'z'));
  if (!windows_path) return IsDirectory(folder) ? fs::path(folder) : fs::path();
  // dosdevices holds the drives as "c:", "z:", ... in small letters.
  const char drive[] = {static_cast<char>(folder[0] | 0x20), ':', '\0'};
  fs::path path = prefix / "dosdevices" / drive;
  if (!IsDirectory(path)) return {};
  // The rest after "X:" is split at either kind of slash. Empty pieces (from doubled separators,
  // or from a trailing separator when start reaches the end) are skipped, and so is ".". For
  // example, "C:\a\..\B" goes to dosdevices/c:, then a, back up, then B matched ignoring case.
  for (std::size_t start = 2; start <= folder.size();) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(start, end - start);
    if (!name.empty() && name != ".") {
      path = name == ".." ? path.parent_path() : InFolder(path, name);
      // Every step must exist as a directory, so one missing name anywhere gives the empty path.
      if (!IsDirectory(path)) return {};
    }
    start = end + 1;
  }
  return path;
}

LauncherInstall FindLauncherFiles(const fs::path& cli) {
  LauncherInstall files;
  const fs::path here = cli.parent_path();
  // The places are tried in order, and the first existing file wins.
  std::vector<fs::path> places = {here / kLauncherName,
                                  here / ".." / "lib" / "transtempexorve" / kLauncherName};
#ifdef TTO_BUILT_HOST_LAUNCHER
  places.emplace_back(TTO_BUILT_HOST_LAUNCHER);
#endif
  for (const fs::path& place : places) {
    if (IsFile(place)) {
      // lexically_normal drops the ".." of the second place from the stored path.
      files.launcher = place.lexically_normal();
      break;
    }
  }
  // The window program is looked for only beside the command-line tool, with no other place tried.
  if (IsFile(here / "transtempexorve")) files.program = here / "transtempexorve";
  return files;
}

int InstallHostLauncher(const LauncherInstall& install, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& why) {
    err << "transtempexorve-cli: " << why << '\n';
    return 1;
  };
  // The checks run in this order: launcher, program, prefix, folder. Each failure returns before
  // anything is written into the prefix.
  if (install.launcher.empty()) {
    return fail(Fill(Tx("el lanzador %s no se ha compilado (necesita el compilador cruzado de "
                        "mingw-w64, x86_64-w64-mingw32-g++)"),
                     {kLauncherName}));
  }
  if (install.program.empty()) {
    return fail(Tx("el programa de la ventana, transtempexorve, no está instalado junto a "
                   "transtempexorve-cli"));
  }
  if (!IsDirectory(install.prefix / "dosdevices")) {
    return fail(Fill(Tx("no hay ningún prefijo de Wine en %s (indíquelo en WINEPREFIX, o ejecute "
                        "wine una vez para crearlo)"),
                     {install.prefix.string()}));
  }
  const fs::path folder = HostFolderInPrefix(install.prefix, install.folder);
  if (folder.empty()) {
    return fail(Fill(Tx("la carpeta %s no existe en el prefijo de Wine %s"),
                     {install.folder, install.prefix.string()}));
  }
  std::error_code ec;
  // The program's path is made absolute here because the path file holds it and the launcher reads
  // it from another working directory.
  const fs::path program = fs::absolute(install.program, ec).lexically_normal();
  // An earlier launcher is replaced under the name it has.
  const fs::path launcher = InFolder(folder, kLauncherName);
  try {
    std::ifstream in(install.launcher, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // An empty read counts as a failure along with a stream error, so a zero-byte launcher is
    // never written.
    if (in.bad() || bytes.empty()) {
      throw Error(Fill(Tx("no se puede leer %s"), {install.launcher.string()}));
    }
    // The launcher is saved first, then the path file, whose text ends in a newline. An Error
    // raised while reading or saving becomes the message and the return value 1.
    SaveFile(bytes, launcher.string());
    SaveFile(program.string() + "\n", InFolder(folder, kProgramFileName).string());
  } catch (const Error& error) {
    return fail(error.what());
  }
  // weakly_canonical resolves the symbolic links in the part of the launcher's path that exists,
  // so the message shows the folder where it really lies.
  out << Fill(Tx("Instalado %s, que abre %s.\n"
                 "Tempario abre %s MODO IDENTIFICADOR desde esa carpeta y lee\n"
                 "Tempario.ini a su lado.\n"),
              {fs::weakly_canonical(launcher, ec).string(), program.string(), kLauncherName});
  return 0;
}

}  // namespace tto
