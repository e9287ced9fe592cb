// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/school_code.h"

#include "core/errors.h"
#include "core/orve_path.h"
#include "core/records.h"
#include "core/text_file.h"

namespace tto {

std::string SchoolCode(const std::string& folder) {
  // The folder gets a trailing "/" when it lacks one, because file names are appended to it.
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  for (const char* name : {"orve_asignat.txt", "ORVE_ACTIVIDADES.TXT", "orve_prof.txt",
                           "orve_aulas.txt", "orve_grupo.txt", "orve_asignatgrupo.txt",
                           "orve_asignatcurso.txt", "orve_sesiones.txt"}) {
    if (!OrveFileExists(base, name)) continue;
    try {
      LineReader file(ResolveOrvePath(base, name));
      while (!file.AtEnd()) {
        const std::string_view line = file.ReadLine();
        // Lines before the first header are passed over; only that first header is read, because
        // the loop breaks after it.
        if (!IsHeaderRecord(line)) continue;
        // Column 52 is offset 51; a line of 51 characters or fewer has no code, and substr clips a
        // code shorter than 8.
        const std::string code(line.size() < 52 ? std::string_view() : AllTrim(line.substr(51, 8)));
        if (!code.empty()) return code;
        // A header with a blank code ends the search in this file, and the next file is tried.
        break;
      }
    } catch (const Error&) {
      // An unreadable file tells nothing; the run itself reports it.
    }
  }
  return {};
}

}  // namespace tto
