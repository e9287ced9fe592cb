// SPDX-License-Identifier: GPL-3.0-or-later
#include "to_fet/alternatives.h"

#include "core/encoding.h"
#include "core/errors.h"
#include "core/records.h"
#include "core/text_file.h"
#include "core/texts.h"
#include "to_fet/fet_common.h"

namespace tto::fet {
namespace {

// Splits at commas, trims each piece and drops empty ones: " RE,, ATE ," gives {"RE", "ATE"}. When
// no comma follows, `comma` is npos and substr takes the rest of the text. The loop then stops
// after that last piece.
std::vector<std::string> SplitCodes(std::string_view text) {
  std::vector<std::string> codes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view code = AllTrim(text.substr(start, comma - start));
    if (!code.empty()) codes.emplace_back(code);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return codes;
}

}  // namespace

std::vector<AlternativeSet> ReadAlternatives(const std::filesystem::path& file,
                                             const CodeLookup& subject, const CodeLookup& group) {
  const std::string path = file.string();
  std::vector<AlternativeSet> sets;
  std::size_t line_number = 0;
  for (std::string_view line : LoadedLines(path)) {
    ++line_number;
    // AtPlace runs the body with the file and line number, so an error thrown inside names the
    // line. `line_number` counts every line, blank and comment lines included.
    AtPlace([&] { return LinePlace(path, line_number); }, [&] {
      // Staff write the file in UTF-8 or in Windows-1252; codes are kept
      // in Windows-1252.
      std::string text(line.substr(0, line.find('#')));
      // A line that escaping leaves unchanged is taken as UTF-8 and converted. Any other line
      // keeps its bytes as Windows-1252.
      if (EscapeInvalidUtf8(text) == text) text = Utf8ToCp1252(text);
      if (AllTrim(text).empty()) return;
      AlternativeSet set;
      std::string_view subjects = text;
      // Only the first colon separates groups from subjects. Without one, `groups` stays empty and
      // the set holds for every group that has all its subjects.
      if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        for (const std::string& code : SplitCodes(subjects.substr(0, colon))) {
          const std::optional<std::string> known = group(code);
          if (!known) {
            throw Error(Format(Tx("El grupo «%s» del archivo de alternativas no existe en "
                                  "orve_grupo.txt ni en orve_asignatgrupo.txt"),
                               Cp1252ToUtf8(code)),
                        Advice::kRetry);
          }
          // The lookup's answer is stored, not the typed text, so each code takes the form under
          // which it is known, such as its letter case.
          set.groups.push_back(*known);
        }
        subjects = subjects.substr(colon + 1);
      }
      for (const std::string& code : SplitCodes(subjects)) {
        const std::optional<std::string> known = subject(code);
        if (!known) {
          throw Error(Format(Tx("La asignatura «%s» del archivo de alternativas no existe: "
                                "escriba los códigos que FET muestra en los comentarios de "
                                "cada asignatura (asignatura=...), separados por comas"),
                             Cp1252ToUtf8(code)),
                      Advice::kRetry);
        }
        set.subjects.push_back(*known);
      }
      // Subjects are counted after empty pieces are dropped, so a line of "RE," alone fails here.
      if (set.subjects.size() < 2) {
        throw Error(Tx("Una línea del archivo de alternativas necesita al menos dos "
                       "asignaturas, separadas por comas"),
                    Advice::kRetry);
      }
      sets.push_back(std::move(set));
    });
  }
  return sets;
}

}  // namespace tto::fet
