// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/program_files.cc
#include "shell/program_files.h"

#include <system_error>

namespace tto {

// For a program at /usr/bin/x, folder is /usr/bin and installed is /usr/lib/transtempexorve.
std::string ProgramFilesFolderOf(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path installed =
      (folder.parent_path() / kProgramFilesSubfolder).lexically_normal();
  std::error_code error;
  // With the error_code overload, a failed check yields false, so any error falls back to the
  // program's own folder.
  const std::filesystem::path& chosen =
      std::filesystem::is_directory(installed, error) ? installed : folder;
  std::string text = chosen.string();
  // Appends the '/' only when it is missing; an empty path becomes "/".
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string ProgramFilesFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  return ProgramFilesFolderOf(program);
}

}  // namespace tto
