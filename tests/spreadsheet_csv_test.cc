// SPDX-License-Identifier: GPL-3.0-or-later
// The two CSV files that staff open in a spreadsheet, opened by a real one:
// the sample school with codes and names that look like formulas goes
// through an export with --report and through timetable --csv, and
// LibreOffice Calc (headless) converts both files to flat OpenDocument
// spreadsheets. No cell may hold a formula, those cells must read as their
// text, numbers stay numbers, and accented names read right. Skips when
// LibreOffice is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/csv.h"
#include "tests/test_support.h"

namespace tto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

// Replaces `from` by `to`, padded with spaces to the same width, so that
// the fixed-width record keeps its columns.
void ReplaceInPlace(const fs::path& file, const std::string& from, std::string to) {
  std::string text = ReadFile(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  to.resize(from.size(), ' ');
  text.replace(at, from.size(), to);
  WriteFile(file, text);
}

void Append(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (const std::string& line : lines) out << line << "\r\n";
}

TEST(SpreadsheetCsv, FieldsThatLookLikeFormulasAreText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=1+1", "\"'=1+1\""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"+A1", "\"'+A1\""},
      {"-1+1", "\"'-1+1\""},
      {"-", "\"'-\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      // Numbers are data.
      {"-5", "-5"},
      {"+1.5", "+1.5"},
      {"-2,5", "\"-2,5\""},
      // Only the first character counts.
      {"a=b", "a=b"},
      {" =1", "\" =1\""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(SpreadsheetCsv, LibreOfficeCalcOpensBothFilesWithoutAFormula) {
  if (RunCommand("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  const TempDir orve, work, out, profile;
  const fs::path source = TTO_SOURCE_DIR;
  fs::copy(source / "examples/orve", orve.path(), fs::copy_options::recursive);
  // A teacher and a room of the timetable with names that are formulas
  // (Windows-1252, as ORVE writes them), and repeated teachers whose codes
  // are formulas or a negative number, for the report.
  ReplaceInPlace(orve / "orve_prof.txt", "L\xf3pez Ruiz, Antonio", "=1+2");
  ReplaceInPlace(orve / "orve_aulas.txt", "Aula 101", "@SUM(1)");
  Append(orve / "orve_prof.txt", {"1=1+1Uno", "1=1+1Dos", "1@A1 Uno", "1@A1 Dos", "1-1+1Uno",
                                  "1-1+1Dos", "1-5  Uno", "1-5  Dos"});

  const std::string cli = std::string(TTO_CLI);
  const std::string report = (out / "informe.csv").string(), lessons = (out / "clases.csv").string();
  int status = 0;
  RunCommand(cli + " export '" + orve.path().string() + "' --work-folder '" + work.path().string() +
                 "' --report '" + report + "' >/dev/null 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  fs::copy_file(source / "examples/tempario/SOLUC.DBF", work / "SOLUC.DBF");
  RunCommand(cli + " timetable --work-folder '" + work.path().string() + "' --csv '" + lessons +
                 "' >/dev/null 2>&1",
             &status);
  ASSERT_EQ(status, 0);

  // As a user opens them: comma-separated, quoted with '"', UTF-8; Calc
  // evaluates formulas in CSV files unless told otherwise.
  const std::string converted = RunCommand(
      "cd '" + out.path().string() + "' && HOME='" + profile.path().string() +
      "' soffice -env:UserInstallation=file://" + profile.path().string() +
      " --headless --infilter=CSV:44,34,76,1 --convert-to fods --outdir sheets informe.csv"
      " clases.csv 2>&1");
  const std::string report_sheet = ReadFile(out / "sheets" / "informe.fods");
  const std::string lessons_sheet = ReadFile(out / "sheets" / "clases.fods");
  ASSERT_FALSE(report_sheet.empty()) << converted;
  ASSERT_FALSE(lessons_sheet.empty()) << converted;

  for (const std::string* sheet : {&report_sheet, &lessons_sheet}) {
    EXPECT_EQ(sheet->find("table:formula"), std::string::npos)
        << sheet->substr(sheet->find("table:formula") - 100, 300);
  }
  for (const char* code : {"=1+1", "@A1", "-1+1"}) {
    EXPECT_NE(report_sheet.find(std::string("<text:p>&apos;") + code + "</text:p>"),
              std::string::npos)
        << code;
  }
  EXPECT_NE(report_sheet.find("office:value-type=\"float\" office:value=\"-5\""), std::string::npos);
  EXPECT_NE(lessons_sheet.find("<text:p>&apos;=1+2</text:p>"), std::string::npos);
  EXPECT_NE(lessons_sheet.find("<text:p>&apos;@SUM(1) "), std::string::npos);
  EXPECT_NE(lessons_sheet.find("<text:p>P\xc3\xa9rez G\xc3\xb3mez, Mar\xc3\xad" "a Jos\xc3\xa9</text:p>"),
            std::string::npos);
}

}  // namespace
}  // namespace tto
