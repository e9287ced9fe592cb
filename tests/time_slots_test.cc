// SPDX-License-Identifier: GPL-3.0-or-later
// DIASHORAST from "orve_sesiones.txt", driven through the export run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tto::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The name the tests store the file under; one test stores it upper-case instead, to check that
// the run finds it whatever the case.
constexpr char kFile[] = "orve_sesiones.txt";
// A header record: its first character is '0', and no case expects a row from it.
const std::string kHeader = "0ORVE_SESIONES.TXT                                 SESIONES201020260800";
// A record that opens with a space; like the header and the trailer it yields no row, also when it
// stands between two data records.
const std::string kNameRecord = " orve_sesiones.txt";
// The trailer record, opening with '9'; it yields no row either.
const std::string kTrailer = "9ORVE_SESIONES.TXT                                 SESIONES2010202608000003";

// A data record: columns 2 to 4 unread, code at 5, day at 9, start time at
// 10 and end time at 14.
std::string Slot(std::string_view code, std::string_view day, std::string_view start,
                 std::string_view end) {
  // '1' marks a data record and "xyz" fills columns 2 to 4. The code is padded to four columns so
  // the day always lands in column 9, e.g. Slot("L1", "L", "0800", "0855") gives "1xyzL1
  // L08000855ignored".
  std::string line = "1xyz";
  line += code;
  line.append(4 - code.size(), ' ');
  // An empty day still takes one column, a space, so the times keep their places; the run then
  // stores DIA as empty and DIHO as the period alone.
  line += day.empty() ? std::string(" ") : std::string(day);
  // A start shorter than four is padded on the right, so "830" is read as "830 ": hour "83",
  // minutes "0 ", shown as "83:0", and MINUTOS is 565 - 4980 = -4415 for an end of 09:25.
  line += start;
  line.append(4 - start.size(), ' ');
  line += end;
  line.append(4 - end.size(), ' ');
  return line + "ignored";
}

// Every line, the last too, ends in CR LF.
std::string File(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// DIHO, CODDIHO, DIA, HORA, TEXTOHOR, HORADESDE, HORAHASTA, MINUTOS.
Rows ReadSlots(const RunFixture& f) {
  // The listed fields of every DIASHORAST record as text, in record order and in the order the
  // names are given.
  return ReadRows(f.work.path(), "DIASHORAST",
                  {"DIHO", "CODDIHO", "DIA", "HORA", "TEXTOHOR", "HORADESDE", "HORAHASTA",
                   "MINUTOS"});
}

// True when the host has shown exactly `message` among its messages during the fixture's runs.
bool Shown(const RunFixture& f, std::string_view message) {
  return std::find(f.host.messages.begin(), f.host.messages.end(), message) !=
         f.host.messages.end();
}

struct Case {
  std::string name;
  std::vector<std::string> lines;
  Rows expected;
};

// Slots at 0800, 0855 and 0950 on every day from L to V.
Case FiveDays() {
  // The header and the name record come first and give no rows; the 15 data records follow day by
  // day, then the trailer.
  Case c{"three slots a day on five days", {kHeader, kNameRecord}, {}};
  const std::string days = "LMXJV";
  const std::vector<std::vector<std::string>> times = {
      {"0800", "0855", "08:00", "08:55"},
      {"0855", "0950", "08:55", "09:50"},
      {"0950", "1045", "09:50", "10:45"}};
  for (std::size_t d = 0; d < days.size(); ++d) {
    for (std::size_t t = 0; t < times.size(); ++t) {
      // A day's number is its letter's place in "LMXJV", so J gives "4"; since the same three
      // start times recur every day, the period is t + 1.
      const std::string day_text = std::to_string(d + 1);
      const std::string period = std::to_string(t + 1);
      const std::string code = std::string(1, days[d]) + period;
      c.lines.push_back(Slot(code, days.substr(d, 1), times[t][0], times[t][1]));
      // For day M and the second slot: DIHO "22", CODDIHO "M2", DIA "2", HORA "2", TEXTOHOR
      // "2-08:55-09:50", the two times with a colon, and 55 minutes.
      c.expected.push_back({day_text + period, code, day_text, period,
                            period + "-" + times[t][2] + "-" + times[t][3], times[t][2],
                            times[t][3], "55"});
    }
  }
  c.lines.push_back(kTrailer);
  return c;
}

std::vector<Case> Cases() {
  // A period is the rank of a start time among the distinct start times of the whole file, not of
  // its day: in the second case the starts 0800, 0830 and 0925 rank 1 to 3, so A at 0830 on day L
  // is period 2 though it is that day's first slot. An end before the start gives 30 - 1410 =
  // -1380 minutes, and two slots with one day and start share DIHO "31".
  return {
      FiveDays(),
      {"periods count the start times of the whole file",
       {kHeader, Slot("A", "L", "0830", "0925"), Slot("B", "L", "0925", "1020"),
        Slot("C", "V", "0800", "0830"), Slot("D", "V", "0830", "0925"), kTrailer},
       {{"12", "A", "1", "2", "2-08:30-09:25", "08:30", "09:25", "55"},
        {"13", "B", "1", "3", "3-09:25-10:20", "09:25", "10:20", "55"},
        {"51", "C", "5", "1", "1-08:00-08:30", "08:00", "08:30", "30"},
        {"52", "D", "5", "2", "2-08:30-09:25", "08:30", "09:25", "55"}}},
      {"day letters map exactly, any other value is kept",
       {Slot("1", "l", "0800", "0900"), Slot("2", "S", "0800", "0900"),
        Slot("3", "D", "0800", "0900"), Slot("4", "*", "0800", "0900"),
        Slot("5", "", "0800", "0900")},
       {{"l1", "1", "l", "1", "1-08:00-09:00", "08:00", "09:00", "60"},
        {"61", "2", "6", "1", "1-08:00-09:00", "08:00", "09:00", "60"},
        {"71", "3", "7", "1", "1-08:00-09:00", "08:00", "09:00", "60"},
        {"*1", "4", "*", "1", "1-08:00-09:00", "08:00", "09:00", "60"},
        {"1", "5", "", "1", "1-08:00-09:00", "08:00", "09:00", "60"}}},
      {"no wrap at midnight",
       {Slot("N", "J", "2330", "0030")},
       {{"41", "N", "4", "1", "1-23:30-00:30", "23:30", "00:30", "-1380"}}},
      {"a three-character time gives a short time text",
       {Slot("T", "M", "830", "0925")},
       {{"21", "T", "2", "1", "1-83:0-09:25", "83:0", "09:25", "-4415"}}},
      {"repeated day and start time give two rows",
       {Slot("A", "X", "0800", "0855"), kNameRecord, Slot("B", "X", "0800", "0900")},
       {{"31", "A", "3", "1", "1-08:00-08:55", "08:00", "08:55", "55"},
        {"31", "B", "3", "1", "1-08:00-09:00", "08:00", "09:00", "60"}}},
      {"header and trailer only", {kHeader, kTrailer}, {}},
  };
}

TEST(TimeSlotsTest, BuildsTheTableFromTheFile) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.Put(kFile, File(c.lines));
    // On failure the first error the host received is printed.
    ASSERT_TRUE(f.Export()) << (f.host.errors.empty() ? "" : f.host.errors.front());
    EXPECT_EQ(ReadSlots(f), c.expected);
    // These three fields take the same fixed values on every row.
    for (const auto& row : ReadRows(f.work.path(), "DIASHORAST",
                                    {"MARCO", "TEXTODIA", "MARCOXML"})) {
      EXPECT_EQ(row, (std::vector<std::string>{"0", "", ""}));
    }
    EXPECT_EQ(f.host.messages.back(), "Proceso finalizado");
    // The run's missing-file message must not appear while the file is present.
    EXPECT_FALSE(Shown(f, "No existe archivo de grupos (ORVE_SESIONES.TXT)"));
  }
}

TEST(TimeSlotsTest, AnotherReaderSeesTheFieldsInOrder) {
  RunFixture f;
  f.Put(kFile, File({Slot("A", "L", "0830", "0925"), Slot("B", "V", "0800", "0830")}));
  ASSERT_TRUE(f.Export());
  const Rows expected = {
      {"12", "A", "1", "", "2", "2-08:30-09:25", "08:30", "09:25", "55", "0", ""},
      {"51", "B", "5", "", "1", "1-08:00-08:30", "08:00", "08:30", "30", "0", ""}};
  // A reader other than the program's table code sees all eleven fields in file order: DIHO,
  // CODDIHO, DIA, TEXTODIA, HORA, TEXTOHOR, HORADESDE, HORAHASTA, MINUTOS, MARCO, MARCOXML.
  EXPECT_EQ(ReadRowsExternally(f.work / "DIASHORAST.DBF"), expected);
}

// A piece that is not an integer ends the run; the rows of the earlier
// records stay as the first pass wrote them, since the periods are never
// numbered.
TEST(TimeSlotsTest, BadTimePieceEndsTheRunLeavingEarlierRows) {
  struct BadCase {
    std::string start, end, error;
  };
  // Each error quotes the first piece that fails, and the end time's pieces are checked before the
  // start time's: with "ab00" and "cd00" both wrong, "cd" is reported. The last end opens with
  // byte 0xE9, which the error quotes in its two-byte UTF-8 form.
  const std::vector<BadCase> cases = {
      {"0950", "", "':' is not a valid integer value."},
      {"ab00", "cd00", "'cd' is not a valid integer value."},
      {"ab00", "0900", "'ab' is not a valid integer value."},
      {"08ab", "09cd", "'cd' is not a valid integer value."},
      {"08", "0900", "'' is not a valid integer value."},
      {"0800", "\xe9" "000", "'\xc3\xa9" "0' is not a valid integer value."},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.start + "-" + c.end);
    RunFixture f;
    f.Put(kFile, File({Slot("A", "L", "0855", "0950"), Slot("B", "L", "0800", "0855"),
                       Slot("C", "L", c.start, c.end), Slot("D", "L", "1045", "1140")}));
    EXPECT_FALSE(f.Export());
    EXPECT_EQ(f.host.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(f.host.error_places,
              std::vector<std::string>{(f.orve / kFile).string() + ", línea 3"});
    EXPECT_FALSE(Shown(f, "Proceso finalizado"));
    // A and B keep the first pass's fields: an empty DIHO, the raw start time in HORA and a
    // TEXTOHOR that lacks its period; D gets no row.
    EXPECT_EQ(ReadSlots(f),
              (Rows{{"", "A", "1", "0855", "-08:55-09:50", "08:55", "09:50", "55"},
                    {"", "B", "1", "0800", "-08:00-08:55", "08:00", "08:55", "55"}}));
  }
}

TEST(TimeSlotsTest, MissingFileLeavesTheOldTable) {
  RunFixture f;
  f.Put(kFile, File({Slot("A", "L", "0800", "0855")}));
  ASSERT_TRUE(f.Export());
  std::filesystem::remove(f.orve / kFile);
  // Cleared so that Shown sees only the second run's messages.
  f.host.messages.clear();
  // A missing file does not fail the run; it shows a message and keeps the DIASHORAST of the first
  // run.
  ASSERT_TRUE(f.Export());
  EXPECT_TRUE(Shown(f, "No existe archivo de grupos (ORVE_SESIONES.TXT)"));
  EXPECT_EQ(f.state.outcome_code, -1);
  EXPECT_EQ(ReadSlots(f),
            (Rows{{"11", "A", "1", "1", "1-08:00-08:55", "08:00", "08:55", "55"}}));
}

TEST(TimeSlotsTest, FileNameIsMatchedIgnoringCase) {
  RunFixture f;
  f.Put("ORVE_SESIONES.TXT", File({Slot("A", "L", "0800", "0855")}));
  ASSERT_TRUE(f.Export());
  EXPECT_EQ(ReadSlots(f).size(), 1u);
}

// A file that exists but cannot be loaded ends the run before DIASHORAST
// is re-created, so the table of the earlier run stays.
TEST(TimeSlotsTest, UnreadableFileLeavesTheOldTable) {
  RunFixture f;
  f.Put(kFile, File({Slot("A", "L", "0800", "0855")}));
  ASSERT_TRUE(f.Export());
  std::filesystem::remove(f.orve / kFile);
  // A file that exists under the name but cannot be opened.
  MakeUnreadableFile(f.orve / kFile);
  EXPECT_FALSE(f.Export());
  ASSERT_EQ(f.host.errors.size(), 1u);
  // rfind from position 0 checks that the error starts with this text; the rest of the text names
  // the path and the system's reason.
  EXPECT_EQ(f.host.errors[0].rfind("Cannot open file \"", 0), 0u) << f.host.errors[0];
  EXPECT_EQ(ReadSlots(f),
            (Rows{{"11", "A", "1", "1", "1-08:00-08:55", "08:00", "08:55", "55"}}));
}

}  // namespace
}  // namespace tto::testing
