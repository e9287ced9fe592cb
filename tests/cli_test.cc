// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool end to end: output lines, exit status, tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/errors.h"
#include "shell/version.h"
#include "tests/test_support.h"

namespace tto {
namespace {

using testing::CrLf;
using testing::ReadRowsExternally;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

// Exit status, standard output and standard error of one run of the tool.
struct CliResult {
  int status = 0;
  std::string out;
  std::string err;
};

CliResult Cli(const std::string& args) {
  const TempDir scratch;
  CliResult result;
  // Standard error goes to a file in a scratch folder owned by this call and is read back below;
  // standard output is what RunCommand returns.
  result.out = RunCommand(std::string(TTO_CLI) + " " + args + " 2>'" +
                              (scratch / "err").string() + "'",
                          &result.status);
  result.err = testing::ReadFile(scratch / "err");
  return result;
}

TEST(Cli, ExportPrintsTheMessagesAndBuildsTheTables) {
  const TempDir orve, work;
  // The names are Latin-1 bytes (é, ó, í); the rows below check that PROFT.DBF keeps those bytes
  // as they are, with PGM in the first field.
  WriteFile(orve / "orve_prof.txt", CrLf({"1PGM P\xe9rez G\xf3mez, Mar\xed" "a", "1LRA L\xf3pez"}));
  const auto r = Cli("export '" + orve.path().string() + "' --work-folder '" +
                     work.path().string() + "'");
  EXPECT_EQ(r.status, 1);  // the other files are missing
  EXPECT_EQ(r.out,
            "No existe archivo de asignaturas (ORVE_ASIGNAT.TXT)\n"
            "No existe archivo de aulas (ORVE_AULAS.TXT)\n"
            "No existe archivo de grupos (ORVE_GRUPO.TXT)\n"
            "No existe archivo de grupos (ORVE_ASIGNATGRUPO.TXT)\n"
            "No existe archivo de grupos (ORVE_SESIONES.TXT)\n"
            "Proceso finalizado\n");
  EXPECT_EQ(r.err, "");
  const auto rows = ReadRowsExternally(work / "PROFT.DBF");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "PGM");
  EXPECT_EQ(rows[0][1], "P\xe9rez G\xf3mez, Mar\xed" "a");
}

TEST(Cli, SampleSchoolExportsCleanly) {
  const TempDir work;
  const auto r = Cli("export '" + std::string(TTO_SOURCE_DIR) + "/examples/orve' --work-folder '" +
                     work.path().string() + "'");
  EXPECT_EQ(r.out, "Proceso finalizado\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Standard error is not a terminal here: no progress.
  EXPECT_EQ(r.err, "");
}

TEST(Cli, StatusForMissingFolderErrorAndUsage) {
  const TempDir orve, work;
  const std::string folders =
      "' --work-folder '" + work.path().string() + "'";
  CliResult r;
  for (const char* run : {"export", "import"}) {
    SCOPED_TRACE(run);
    r = Cli(std::string(run) + " '" + (orve / "missing").string() + folders);
    // A missing ORVE folder gives status 1 and its message on standard output, for both runs.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No existe la carpeta\n");
  }

  testing::MakeUnreadableFile(orve / "orve_prof.txt");
  r = Cli("export '" + orve.path().string() + folders);
  // A file that cannot be read gives status 2: the system's text, then an indented line with the
  // file and one with the advice.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O error 6.\n  en " + (orve / "orve_prof.txt").string() + "\n  " +
                       AdviceText(tto::Advice::kCheckFile) + "\n");

  // A usage error: the problem, and one line that points to --help.
  for (const char* args : {"", "export", "sideways x", "export a b", "export a --bogus"}) {
    SCOPED_TRACE(args);
    r = Cli(args);
    // Usage errors give status 64: no run, an unknown run, an extra folder or an unknown option.
    EXPECT_EQ(r.status, 64);
    EXPECT_TRUE(r.err.starts_with("transtempexorve-cli: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nPruebe «transtempexorve-cli --help» para ver el uso.\n")) << r.err;
    // Exactly two newlines: the problem on one line and the pointer to --help on the next.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  r = Cli("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Uso: transtempexorve-cli export CARPETA")) << r.out;
}

TEST(Cli, WorkFolderFromTheEnvironment) {
  const TempDir orve, work;
  WriteFile(orve / "orve_prof.txt", CrLf({"1PGM X"}));
  // There is no --work-folder here, so the folder can only come from TRANSTEMPEXORVE_WORK_FOLDER;
  // PROFT.DBF appearing there shows it was used.
  RunCommand("TRANSTEMPEXORVE_WORK_FOLDER='" + work.path().string() + "' " +
                                   TTO_CLI + " export '" + orve.path().string() + "' >/dev/null");
  EXPECT_TRUE(std::filesystem::exists(work / "PROFT.DBF"));
}

TEST(Cli, FoldersThatCannotBeMeant) {
  const TempDir scratch;
  const std::string folder = " '" + scratch.path().string() + "'";
  // An empty name, a name of blanks only and an empty value after '=' all count as no folder and
  // give usage status 64.
  for (const char* work : {"--work-folder ''", "--work-folder '   '", "--work-folder="}) {
    SCOPED_TRACE(work);
    const auto r = Cli(std::string("export") + folder + " " + work);
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("--work-folder necesita una carpeta"), std::string::npos) << r.err;
  }
  const auto r = Cli("export ''");
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("la CARPETA está vacía"), std::string::npos) << r.err;

  WriteFile(scratch / "file", "");
  const auto not_folder =
      Cli("export" + folder + " --work-folder '" + (scratch / "file").string() + "'");
  // A work folder that names a regular file is not a usage error but status 2, with the advice to
  // name a work folder.
  EXPECT_EQ(not_folder.status, 2);
  EXPECT_EQ(not_folder.err,
            "La carpeta de trabajo «" + (scratch / "file").string() + "» no es una carpeta.\n  " +
                AdviceText(tto::Advice::kNameWorkFolder) + "\n");
}

TEST(Cli, DoubleDashEndsTheOptions) {
  const TempDir scratch, work;
  std::filesystem::create_directory(scratch / "-x");
  WriteFile(scratch / "-x" / "orve_prof.txt", CrLf({"1PGM X"}));
  int status = 0;
  const std::string in_scratch = "cd '" + scratch.path().string() + "' && " + TTO_CLI;
  // Without '--', -x is read as an unknown option.
  RunCommand(in_scratch + " export -x 2>/dev/null", &status);
  EXPECT_EQ(status, 64);
  // After '--', -x is the ORVE folder, so the export runs on it and writes PROFT.DBF into the work
  // folder.
  RunCommand(in_scratch + " export --work-folder '" + work.path().string() + "' -- -x >/dev/null",
             &status);
  EXPECT_EQ(status, 1);  // the other files are missing
  EXPECT_TRUE(std::filesystem::exists(work / "PROFT.DBF"));
}

// The system's texts stay as they are; where one does not say which file and
// line it comes from, the next line does.
TEST(Cli, ErrorsShowTheirFileAndLineOnTheNextLine) {
  const TempDir orve, work;
  WriteFile(orve / "orve_sesiones.txt",
            CrLf({"0ORVE_SESIONES.TXT", "1PL9101 L08000855", "1PL9102 L"}));
  const auto r =
      Cli("export '" + orve.path().string() + "' --work-folder '" + work.path().string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "':' is not a valid integer value.\n  en " +
                       (orve / "orve_sesiones.txt").string() + ", línea 3\n  " +
                       AdviceText(tto::Advice::kCorrectLine) + "\n");
}

TEST(Cli, NamesThatAreNotUtf8AreShownEscaped) {
  const TempDir scratch, work;
  // The byte \xe9 on its own is not valid UTF-8, so the path shows it as \xE9 in the error.
  const std::filesystem::path orve = scratch / "caf\xe9";
  std::filesystem::create_directory(orve);
  testing::MakeUnreadableFile(orve / "orve_prof.txt");
  auto r = Cli("export '" + orve.string() + "' --work-folder '" + work.path().string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O error 6.\n  en " + scratch.path().string() + "/caf\\xE9/orve_prof.txt\n  " +
                       AdviceText(tto::Advice::kCheckFile) + "\n");

  // An unknown option holding the same byte is escaped the same way in the usage message.
  r = Cli("export x --caf\xe9");
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("opción desconocida --caf\\xE9\n"), std::string::npos) << r.err;
}

TEST(Cli, VersionAndHelp) {
  CliResult r = Cli("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("transtempexorve-cli (transTempexOrve) ") + kVersion + "\n");

  r = Cli("--help");
  EXPECT_EQ(r.status, 0);
  // The help names the options, each exit status 0, 1, 2 and 64 at the start of an indented line,
  // and the environment variable.
  for (const char* item : {"--work-folder DIR", "--quiet", "--help", "--version", "\n  0 ",
                           "\n  1 ", "\n  2 ", "\n  64 ", "TRANSTEMPEXORVE_WORK_FOLDER"}) {
    EXPECT_NE(r.out.find(item), std::string::npos) << item;
  }
}

// The tool on a terminal of its own (script(1) gives it one): each table's
// line ends with its record count and time; --quiet leaves only the messages.
TEST(Cli, ProgressOnATerminalUnlessQuiet) {
  const TempDir work;
  const std::string run = std::string(TTO_CLI) + " export " + TTO_SOURCE_DIR +
                          "/examples/orve --work-folder " + work.path().string();
  // script -qec runs the command on a pseudo-terminal and sends its typescript to /dev/null; the
  // captured output has the terminal's \r\n line ends.
  const std::string shown = RunCommand("script -qec '" + run + "' /dev/null");
  for (const char* table : {"ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "ASIGT", "DIASHORAST"}) {
    // Each table's line starts with a carriage return; the substring runs from its first drawing
    // up to the \r\n that ends it, so it holds every redraw.
    const std::size_t at = shown.find(std::string("\r") + table);
    ASSERT_NE(at, std::string::npos) << table << " in " << shown;
    const std::size_t end = shown.find("\r\n", at);
    const std::string line = shown.substr(at, end - at);
    const std::string count =
        std::to_string(testing::ReadRows(work.path(), table, {}).size());
    // The count must match the records the table holds afterwards: a table of 42 rows needs " 42
    // registros ".
    EXPECT_NE(line.find(" " + count + " registros "), std::string::npos) << line;
    // The last five characters are " s" and the three-byte clear-to-end sequence ESC [ K.
    EXPECT_EQ(line.substr(line.size() - 5), " s\033[K") << line;
  }
  EXPECT_NE(shown.find("Proceso finalizado"), std::string::npos);

  const std::string quiet = RunCommand("script -qec '" + run + " --quiet' /dev/null");
  // With --quiet no progress line is drawn; only the final message remains, with the terminal's
  // line end.
  EXPECT_EQ(quiet, "Proceso finalizado\r\n");
}

}  // namespace
}  // namespace tto
