// SPDX-License-Identifier: GPL-3.0-or-later
// The program's texts in the user's language: the texts that the host and
// stored scripts match stay the same in every locale, the program's own
// follow the locale (Spanish unless it is English), and every error says
// where it arose and what to do next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/dbf/table.h"
#include "tests/test_support.h"

namespace tto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// The command-line tool under `locale` (LC_ALL), with the fault library
// preloaded and `faults` ("TTO_FAULT_DENY=orve_prof.txt") in its environment.
Outcome Cli(const std::string& locale, const std::string& args, const std::string& faults = {}) {
  const TempDir scratch;
  Outcome r;
  r.out = RunCommand("env -u LANGUAGE -u LC_MESSAGES LC_ALL=" + locale + " LD_PRELOAD='" +
                         TTO_WRITE_FAULTS + "' " + faults + " '" + TTO_CLI + "' " + args +
                         " 2>'" + (scratch / "err").string() + "'",
                     &r.status);
  r.err = ReadFile(scratch / "err");
  return r;
}

// The sample school's files, and a work folder.
struct Sample {
  Sample() {
    fs::copy(fs::path(TTO_SOURCE_DIR) / "examples/orve", orve.path(),
             fs::copy_options::recursive);
  }
  std::string Export(const std::string& work_folder) const {
    return "export '" + orve.path().string() + "' --work-folder '" + work_folder + "'";
  }
  std::string Export() const { return Export(work.path().string()); }
  // (A run's arguments are "export" followed by those of Export.)
  // Line 3 of orve_asignatcurso.txt with the weekly hours "X".
  void BreakHours() const {
    std::string text = ReadFile(orve / "orve_asignatcurso.txt");
    std::size_t end = 0;
    for (int line = 0; line < 3; ++line) end = text.find("\r\n", end + 2);
    text[end - 1] = 'X';
    WriteFile(orve / "orve_asignatcurso.txt", text);
  }
  TempDir orve, work;
};

const char* const kLocales[] = {"es_ES.UTF-8", "C", "en_US.UTF-8"};

bool English(const std::string& locale) { return locale.starts_with("en"); }

// The runs' messages and the historical error texts, byte for byte in
// every locale; the lines below an error in the locale's language.
TEST(Texts, PinnedTextsAreTheSameInEveryLocale) {
  std::string first_tables;
  for (const std::string locale : kLocales) {
    SCOPED_TRACE(locale);
    {
      const Sample s;
      const Outcome r = Cli(locale, s.Export());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "Proceso finalizado\n");
      // The tables too: numbers keep their point in a comma locale.
      std::string tables;
      for (const char* table : {"ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "ASIGT", "DIASHORAST"}) {
        tables += ReadFile(s.work / (std::string(table) + ".DBF")).substr(4);
      }
      if (first_tables.empty()) first_tables = tables;
      EXPECT_TRUE(tables == first_tables);
      fs::remove(s.orve / "orve_prof.txt");
      const Outcome missing = Cli(locale, s.Export());
      EXPECT_EQ(missing.out,
                "No existe archivo de profesores (ORVE_PROF.TXT)\nProceso finalizado\n");
      EXPECT_EQ(Cli(locale, "import '" + (s.orve / "none").string() + "'").out,
                "No existe la carpeta\n");
    }
    {
      const Sample s;
      const Outcome r = Cli(locale, s.Export(), "TTO_FAULT_DENY=orve_prof.txt");
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.err, ::testing::StartsWith("File access denied.\n  "));
    }
    {
      const Sample s;
      s.BreakHours();
      const Outcome r = Cli(locale, s.Export());
      const std::string file = (s.orve / "orve_asignatcurso.txt").string();
      EXPECT_EQ(r.err, "'X' is not a valid floating point value.\n" +
                           (English(locale) ? "  in " + file + ", line 3\n"
                                            : "  en " + file + ", línea 3\n") +
                           (English(locale)
                                ? "  Correct that line of the ORVE file (or export the file "
                                  "from ORVE again) and run again.\n"
                                : "  " + AdviceText(Advice::kCorrectLine) + "\n"));
    }
    {
      // A file loaded whole: the historical text, with the system's reason
      // in the language of the program's texts.
      const Sample s;
      const Outcome r = Cli(locale, s.Export(), "TTO_FAULT_DENY=orve_sesiones.txt");
      EXPECT_THAT(r.err, ::testing::StartsWith(
                             "Cannot open file \"" + (s.orve / "orve_sesiones.txt").string() +
                             "\". " +
                             (English(locale) ? "Permission denied" : "Permiso denegado") +
                             ".\n"));
    }
  }
}

// The program's own texts: Spanish unless the locale is English.
TEST(Texts, OwnTextsFollowTheLocale) {
  for (const std::string locale : kLocales) {
    SCOPED_TRACE(locale);
    const Sample s;
    const Outcome r = Cli(locale, s.Export((s.work / "none").string()));
    EXPECT_EQ(r.status, 2);
    const std::string folder = (s.work / "none").string();
    if (English(locale)) {
      EXPECT_THAT(r.err, ::testing::StartsWith("The work folder '" + folder +
                                               "' does not exist.\n  Install Tempario"));
    } else {
      EXPECT_EQ(r.err, "La carpeta de trabajo «" + folder + "» no existe.\n  " +
                           AdviceText(Advice::kNameWorkFolder) + "\n");
    }
    const Outcome usage = Cli(locale, "export");
    EXPECT_EQ(usage.err, English(locale)
                             ? "transtempexorve-cli: missing FOLDER\n"
                               "Try 'transtempexorve-cli --help' for the usage.\n"
                             : "transtempexorve-cli: falta la CARPETA\n"
                               "Pruebe «transtempexorve-cli --help» para ver el uso.\n");
    EXPECT_THAT(Cli(locale, "--help").out,
                ::testing::StartsWith(English(locale) ? "Usage:" : "Uso:"));
  }
}

// The advice whose key is `key`; kNone when no advice has it.
Advice AdviceWithKey(std::string_view key) {
  for (int i = 0; i <= static_cast<int>(Advice::kRetry); ++i) {
    if (AdviceKey(static_cast<Advice>(i)) == key) return static_cast<Advice>(i);
  }
  return Advice::kNone;
}

// Each fault says where it arose and what to do: the error's text, the
// place line and the advice line, as the error box shows them.
TEST(Texts, EveryFaultGivesItsPlaceAndAdvice) {
  struct Case {
    const char* fault;
    const char* run;
    void (*prepare)(const Sample&);
    std::string faults;   // the fault library's settings
    std::string message;  // the error's text; %ORVE% and %WORK% stand for the folders
    std::string place;    // "" when the text says it
    std::string key;
  } cases[] = {
      {"an unreadable ORVE file", "export", [](const Sample&) {}, "TTO_FAULT_DENY=orve_prof.txt",
       "File access denied.", "%ORVE%/orve_prof.txt", "revisar-permisos"},
      {"a bad number", "export", [](const Sample& s) { s.BreakHours(); }, "",
       "'X' is not a valid floating point value.", "%ORVE%/orve_asignatcurso.txt, línea 3",
       "corregir-linea"},
      {"a file removed under the run", "export", [](const Sample&) {}, "TTO_FAULT_REMOVE=orve_prof.txt",
       "File not found.", "%ORVE%/orve_prof.txt", "revisar-archivo"},
      {"a full disk", "export", [](const Sample&) {}, "TTO_FAULT_DIR=%WORK% TTO_FAULT_AFTER=0",
       "Tabla ASIGNOMT (%WORK%/ASIGNOMT.DBF): no se puede crear la tabla: No queda espacio en el "
       "dispositivo.",
       "", "liberar-espacio"},
      {"a missing solution", "import", [](const Sample& s) { Cli("C", s.Export()); }, "",
       "Tabla SOLUC (%WORK%/SOLUC.DBF): la tabla no existe.", "", "falta-tabla"},
      {"a damaged table", "import",
       [](const Sample& s) {
         Cli("C", s.Export());
         WriteFile(s.work / "SOLUC.DBF", "dBase");
       },
       "",
       "Tabla SOLUC (%WORK%/SOLUC.DBF): el archivo (5 bytes) es demasiado corto para una "
       "cabecera dBase.",
       "", "reparar-tabla"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const Sample s;
    c.prepare(s);
    const auto fill = [&](std::string text) {
      for (const auto& [name, path] : {std::pair{"%ORVE%", s.orve.path()}, {"%WORK%", s.work.path()}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
          text.replace(at, 6, path.string());
        }
      }
      return text;
    };
    const Advice advice = AdviceWithKey(c.key);
    ASSERT_NE(advice, Advice::kNone) << c.key;
    const Outcome r = Cli("C", c.run + s.Export().substr(6), fill(c.faults));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, fill(c.message) + "\n" + (c.place.empty() ? "" : "  en " + fill(c.place) + "\n") +
                         "  " + AdviceText(advice) + "\n");
  }
}

// The error object itself carries the advice (for the runs' accounts), and
// so do the errors that arise before any run.
TEST(Texts, ErrorsCarryTheirAdvice) {
  const TempDir work;
  const auto advice_of = [](auto action) {
    try {
      action();
    } catch (const Error& error) {
      return error.advice();
    }
    return Advice::kNone;
  };
  EXPECT_EQ(advice_of([&] { dbf::Table::Open(work.path(), "SOLUC"); }), Advice::kMissingTable);
  EXPECT_EQ(advice_of([&] { dbf::Table::Open(work / "none", "SOLUC"); }),
            Advice::kNameWorkFolder);
  {
    // A table that another program holds: the lock is this process's own,
    // which the tool's process meets.
    const Sample s;
    const std::array<dbf::FieldDef, 1> fields = {{{"CODPROF", dbf::FieldType::kString, 10}}};
    dbf::Table::Recreate(s.work.path(), "PROFT", fields).Close();
    const dbf::Table held =
        dbf::Table::Open(s.work.path(), "PROFT", {dbf::OpenMode::kExclusive, "wwTableProf"});
    const Outcome r = Cli("C", s.Export());
    EXPECT_EQ(r.err, "Tabla PROFT (" + (s.work / "PROFT.DBF").string() +
                         "): la tabla está en uso por otro programa.\n  " +
                         AdviceText(Advice::kCloseProgram) + "\n");
  }
  // An error with a line or a record and no advice of its own: correct it.
  Error at_line("x");
  at_line.set_place(LinePlace("f", 2));
  EXPECT_EQ(at_line.advice(), Advice::kCorrectLine);
  Error at_record("x");
  at_record.set_place(RecordPlace("t", 2));
  EXPECT_EQ(at_record.advice(), Advice::kCorrectRecord);
  EXPECT_EQ(Error("x").advice(), Advice::kRetry);
}

}  // namespace
}  // namespace tto
