// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the dBase engine: behaviour of the table operations and the exact
// bytes of the tables it writes. Tables of other programs and corrupt files:
// dbf_foreign_test.cc; locks and safe replacement: dbf_replace_test.cc.
#include "platform/dbf/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "platform/dbf/format.h"
#include "platform/dbf/record_file.h"
#include "tests/dbf_test_support.h"
#include "tests/test_support.h"

namespace tto::dbf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tto::testing::ReadFile;
using tto::testing::ReadRows;
using tto::testing::RunCommand;
using tto::testing::TempDir;
using tto::testing::WriteFile;
using namespace tto::dbf::testing_support;

std::vector<std::string> Column(Table& t, std::string_view field) {
  std::vector<std::string> values;
  for (t.First(); !t.Eof(); t.Next()) values.push_back(t.GetText(field));
  return values;
}

TEST(DbfTable, TextIsCutToWidthAndTrailingSpacesDropped) {
  TempDir dir;
  Table t = Table::Recreate(dir.path(), "T", kAllTypes);
  t.Append();
  t.SetText("NOMBRE", "ABCDEFGHIJKL");
  t.Post();
  t.Append();
  t.SetText("nombre", "  a b  ");  // field names ignore case
  t.Post();
  EXPECT_THAT(Column(t, "NOMBRE"), ElementsAre("ABCDEFGHIJ", "  a b"));
}

TEST(DbfTable, LocateIsExactFirstMatchOverOneOrSeveralFields) {
  TempDir dir;
  const FieldDef fields[] = {{"A", FieldType::kString, 5}, {"B", FieldType::kString, 5},
                             {"N", FieldType::kInteger}};
  Table t = Table::Recreate(dir.path(), "L", fields);
  const char* rows[][2] = {{"x", "1"}, {"y", "2"}, {"x", "2"}, {"x", "2"}, {"", ""}};
  int n = 0;
  for (auto& row : rows) {
    t.Append();
    if (*row[0]) t.SetText("A", row[0]);
    if (*row[1]) t.SetText("B", row[1]);
    t.SetFloat("N", n++);
    t.Post();
  }
  EXPECT_FALSE(t.Locate("A", std::string("X")));
  const std::vector<std::string> x2 = {"x", "2"};
  ASSERT_TRUE(t.Locate("A;B", x2));
  EXPECT_EQ(t.GetInteger("N"), 2);
  const std::vector<std::string> blank = {"", ""};
  ASSERT_TRUE(t.Locate("A;B", blank));
  EXPECT_EQ(t.GetInteger("N"), 4);
  EXPECT_TRUE(t.Locate("N", std::string("3")));  // numbers compare by their text

  // The index follows edits: record 2 no longer matches, record 3 does.
  ASSERT_TRUE(t.Locate("A;B", x2));
  t.Edit();
  t.SetText("B", "9");
  t.Post();
  ASSERT_TRUE(t.Locate("A;B", x2));
  EXPECT_EQ(t.GetInteger("N"), 3);
  // ...and appends: a new record never hides an earlier match.
  t.Append();
  t.SetText("A", "x");
  t.SetText("B", "9");
  t.SetFloat("N", 99);
  t.Post();
  const std::vector<std::string> x9 = {"x", "9"};
  ASSERT_TRUE(t.Locate("A;B", x9));
  EXPECT_EQ(t.GetInteger("N"), 2);
  EXPECT_FALSE(t.Locate("A;B", std::vector<std::string>{"z", "9"}));
}

// Locate keeps an index; whatever the mix of appends, edits, dropped records
// and reopenings, it must give the record that a scan from the start finds.
TEST(DbfTable, LocateAgreesWithAPlainScanThroughEditsAndAppends) {
  TempDir dir;
  const FieldDef fields[] = {{"A", FieldType::kString, 2}, {"B", FieldType::kString, 2},
                             {"N", FieldType::kInteger}};
  const char* const values[] = {"", "x", "y", "xy", "X"};
  std::mt19937 random(20261210);
  auto pick = [&] { return std::string(values[random() % 5]); };
  const std::vector<std::pair<std::string, int>> lists = {{"A", 1}, {"A;B", 2}, {"B;N", 2}};

  auto scan = [](Table& t, const std::string& list, const std::vector<std::string>& key) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t end = std::min(list.find(';', at), list.size());
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    int position = 0;
    for (t.First(); !t.Eof(); t.Next(), ++position) {
      bool all = true;
      for (std::size_t i = 0; i < names.size(); ++i) all = all && t.GetText(names[i]) == key[i];
      if (all) return position;
    }
    return -1;
  };
  auto position_of_current = [](Table& t) {
    // N holds each record's position, written when it was appended.
    return t.GetInteger("N");
  };

  Table t = Table::Recreate(dir.path(), "R", fields);
  int appended = 0;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = random() % 10;
    if (op < 3) {
      t.Append();
      if (random() % 5 != 0) {  // else dropped by the next move: nothing written
        t.SetText("A", pick());
        t.SetText("B", pick());
        t.SetFloat("N", appended++);
      }
    } else if (op < 5 && appended > 0) {
      t.First();
      for (unsigned k = random() % appended; k > 0; --k) t.Next();
      t.Edit();
      t.SetText(random() % 2 ? "A" : "B", pick());
      if (random() % 3 == 0) t.Post();  // else posted by the next move
    } else if (op == 5 && random() % 20 == 0) {
      t.Close();
      t = Table::Open(dir.path(), "R");
    } else {
      const auto& [list, size] = lists[random() % lists.size()];
      std::vector<std::string> key;
      for (int i = 0; i < size; ++i) key.push_back(pick());
      if (list == "B;N") key[1] = std::to_string(random() % (appended + 1));
      // The two forms of Locate must agree: by names, or by handles.
      bool found;
      if (random() % 2 == 0) {
        found = t.Locate(list, key);
      } else {
        std::vector<FieldHandle> handles;
        for (std::size_t at = 0; at <= list.size();) {
          std::size_t end = std::min(list.find(';', at), list.size());
          handles.push_back(t.Field(list.substr(at, end - at)));
          at = end + 1;
        }
        const std::vector<std::string_view> views(key.begin(), key.end());
        found = t.Locate(handles, views);
      }
      const int located = found ? position_of_current(t) : -1;
      ASSERT_EQ(located, scan(t, list, key)) << "step " << step << " " << list;
    }
  }
}

// A table many times larger than the records kept in memory: appends,
// edits spread over it and lookups give back what was written.
TEST(DbfTable, TablesLargerThanTheCacheKeepEveryRecord) {
  TempDir dir;
  constexpr int kRecords = 250000;  // 11 MB of records, 8 MiB kept
  {
    Table t = Table::Recreate(dir.path(), "BIG", kAllTypes);
    for (int i = 0; i < kRecords; ++i) {
      t.Append();
      t.SetText("NOMBRE", "n" + std::to_string(i % 1000));
      t.SetFloat("NUM", i);
      t.Post();
    }
    EXPECT_TRUE(t.Locate("NOMBRE", std::string("n999")));
    EXPECT_EQ(t.GetInteger("NUM"), 999);
    for (int i = 0; i < kRecords; i += 7919) {
      ASSERT_TRUE(t.Locate("NUM", std::to_string(i)));
      t.Edit();
      t.SetText("NOMBRE", "edited");
      t.Post();
    }
  }
  Table t = Table::Open(dir.path(), "BIG");
  ASSERT_EQ(t.RecordCount(), kRecords);
  int i = 0;
  for (t.First(); !t.Eof(); t.Next(), ++i) {
    ASSERT_EQ(t.GetInteger("NUM"), i);
    ASSERT_EQ(t.GetText("NOMBRE"), i % 7919 == 0 ? "edited" : "n" + std::to_string(i % 1000)) << i;
  }
  EXPECT_EQ(i, kRecords);
  ASSERT_TRUE(t.Locate("NOMBRE", std::string("edited")));
  EXPECT_EQ(t.GetInteger("NUM"), 0);
  ASSERT_TRUE(t.Locate("NOMBRE", std::string("n0")));
  EXPECT_EQ(t.GetInteger("NUM"), 1000);
}

// Lookups with fields kept beside the keys, over a table larger than the
// block cache: the record found and every field read from it, kept or not,
// are those of a plain first-match scan, for repeated keys, keys that differ
// only in letter case, blank keys and misses; also once the table has been
// written after the index was built.
TEST(DbfTable, LocateWithKeptFieldsAgreesWithAPlainScanOverALargeTable) {
  TempDir dir;
  const FieldDef fields[] = {{"KEY", FieldType::kString, 10}, {"NAME", FieldType::kString, 150},
                             {"VAL", FieldType::kString, 20}, {"N", FieldType::kInteger},
                             {"F", FieldType::kFloat}};
  constexpr int kRecords = 60000;  // 12 MB of records, 8 MiB kept in the cache
  std::mt19937 random(20261213);
  const auto key_of = [&](int i) -> std::string {
    switch (i % 11) {
      case 0: return "";                                         // blank
      case 1: return "k" + std::to_string(i % 97);               // many repeats
      case 2: return "K" + std::to_string(i % 97);               // the same in capitals
      default: return "k" + std::to_string(random() % 40000);    // scattered, some repeated
    }
  };
  struct Row {
    std::string key, val;
    int n;
  };
  std::vector<Row> rows;
  Table t = Table::Recreate(dir.path(), "BIG", fields);
  for (int i = 0; i < kRecords; ++i) {
    Row row{key_of(i), i % 5 == 0 ? "" : "v" + std::to_string(i), i};
    t.Append();
    t.SetText("KEY", row.key);
    t.SetText("NAME", std::string(140, 'a' + i % 26));
    t.SetText("VAL", row.val);
    t.SetFloat("N", i);
    if (i % 3 != 0) t.SetFloat("F", i / 4.0);
    t.Post();
    rows.push_back(row);
  }
  t.Close();
  t = Table::Open(dir.path(), "BIG", {.mode = OpenMode::kExclusive});
  const std::string_view kept[] = {"VAL", "n", "KEY", "NOT_THERE"};  // names ignore case
  t.KeepBesideKeys(kept);
  const FieldHandle key = t.Field("KEY"), val = t.Field("VAL"), n = t.Field("N"),
                    f = t.Field("F"), name = t.Field("NAME");

  // The plain scan: of the records as written, and of the table itself.
  const auto first_written = [&](const std::string& k) {
    for (const Row& row : rows) {
      if (row.key == k) return row.n;
    }
    return -1;
  };
  const auto first_in_table = [&](const std::string& k) {
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.GetText(key) == k) return t.GetInteger(n);
    }
    return -1;
  };
  std::vector<std::string> queries = {"", "k0", "K0", "k96", "K96", "k00", "missing", " k1"};
  for (int q = 0; q < 400; ++q) queries.push_back(key_of(static_cast<int>(random() % kRecords)));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const std::string& k = queries[q];
      SCOPED_TRACE("round " + std::to_string(round) + " key '" + k + "'");
      const int want = first_written(k);
      if (q % 40 == 0) {
        ASSERT_EQ(first_in_table(k), want);
      }
      if (!t.Locate(key, k)) {
        ASSERT_EQ(want, -1);
        continue;
      }
      ASSERT_EQ(t.GetInteger(n), want);
      const Row& row = rows[static_cast<std::size_t>(want)];
      EXPECT_EQ(t.TextView(val), row.val);
      EXPECT_EQ(t.GetText(val), row.val);
      EXPECT_EQ(t.GetText(key), k);
      EXPECT_EQ(t.GetText(n), std::to_string(want));
      // Fields not kept come from the record.
      EXPECT_EQ(t.GetText(name), std::string(140, 'a' + want % 26));
      EXPECT_EQ(t.GetText(f), want % 3 == 0 ? "" : FormatDouble(want / 4.0));
      // Moving on leaves the kept fields: the next record is read whole.
      t.Next();
      if (!t.Eof()) {
        EXPECT_EQ(t.GetInteger(n), want + 1);
        EXPECT_EQ(t.GetText(val), rows[static_cast<std::size_t>(want + 1)].val);
      }
    }
    // Writes after the index was built: the first record of a key changes
    // its value, a record earlier than the first takes the key, and a new
    // record brings a key of its own.
    ASSERT_TRUE(t.Locate(key, std::string("k5")));
    const int first_k5 = t.GetInteger(n);
    t.Edit();
    t.SetText(val, "edited");
    t.Post();
    rows[static_cast<std::size_t>(first_k5)].val = "edited";
    t.First();
    t.Edit();
    t.SetText(key, "k7");
    t.Post();
    rows[0].key = "k7";
    t.Append();
    t.SetText(key, "appended");
    t.SetText(val, "new");
    t.SetText(name, std::string(140, 'a' + kRecords % 26));
    t.SetFloat(n, kRecords);
    t.Post();
    rows.push_back({"appended", "new", kRecords});
    queries.insert(queries.end(), {"k5", "k7", "appended"});
  }
}

// Handles read and write what the names do; views need no copy and stay
// exact for every type.
TEST(DbfTable, FieldHandlesAndTextViewsMatchAccessByName) {
  TempDir dir;
  Table t = Table::Recreate(dir.path(), "H", kAllTypes);
  const FieldHandle name = t.Field("nombre");
  const FieldHandle num = t.Field("NUM");
  const FieldHandle active = t.Field("ACTIVO");
  const FieldHandle hours = t.Field("HORAS");
  EXPECT_EQ(ErrorOf([&] { t.Field("DIA"); }), "Field 'DIA' not found in table H");
  t.Append();
  t.SetText(name, "ab  ");
  t.SetText(num, "42");
  t.SetBool(active, true);
  t.SetFloat(hours, 2.5);
  t.Post();
  t.Append();  // a blank record
  t.SetText(name, "");
  t.Post();
  t.First();
  EXPECT_EQ(t.TextView(name), "ab");
  EXPECT_EQ(t.TextView(num), "42");
  EXPECT_EQ(t.TextView(hours), "2.5");
  EXPECT_EQ(t.TextView(active), t.GetText("ACTIVO"));
  EXPECT_EQ(t.GetInteger(num), 42);
  EXPECT_EQ(t.GetFloat(hours), 2.5);
  t.Next();
  for (FieldHandle f : {name, num, active, hours}) EXPECT_EQ(t.TextView(f), "");
  EXPECT_EQ(t.GetInteger(num), 0);
  EXPECT_EQ(ErrorOf([&] { t.GetText(FieldHandle()); }),
            "Tabla H (" + (dir / "H.DBF").string() + "): un campo que no es de esta tabla");
}

TEST(DbfTable, RecreateLeavesAnEmptyTableWithTheNewFieldsAndNoIndex) {
  TempDir dir;
  {
    Table t = Table::Recreate(dir.path(), "ASIGT", kAllTypes);
    t.Append();
    t.SetText("NOMBRE", "old");
    t.Post();
  }
  std::filesystem::rename(dir / "ASIGT.DBF", dir / "asigt.dbf");
  WriteFile(dir / "Asigt.mdx", "index");
  const FieldDef fields[] = {{"CASIG", FieldType::kString, 10}};
  Table t = Table::Recreate(dir.path(), "ASIGT", fields);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  EXPECT_THAT(t.FieldNames(), ElementsAre("CASIG"));
  t.Close();
  EXPECT_THAT(FilesIn(dir), ElementsAre("ASIGT.DBF"));
}

TEST(DbfTable, EmptyTableHasTheExactDbase3Layout) {
  TempDir dir;
  Table::Recreate(dir.path(), "EMPTY", kAllTypes).Close();
  std::string bytes = ReadFile(dir / "EMPTY.DBF");
  ASSERT_EQ(bytes.size(), 32u + 4 * 32 + 1 + 1);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_GE(static_cast<unsigned char>(bytes[1]), 126);  // year - 1900
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));  // no records
  EXPECT_EQ(bytes.substr(8, 2), std::string("\xA1\x00", 2));  // header 161
  EXPECT_EQ(bytes.substr(10, 2), std::string("\x2B\x00", 2));  // record 1+10+11+1+20
  EXPECT_EQ(bytes[28], 0);  // no production index
  EXPECT_EQ(bytes[29], 0x57);
  auto descriptor = [&](int i) { return bytes.substr(32 + 32 * i, 18); };
  EXPECT_EQ(descriptor(0), std::string("NOMBRE\0\0\0\0\0C\0\0\0\0\x0A\0", 18));
  EXPECT_EQ(descriptor(1), std::string("NUM\0\0\0\0\0\0\0\0N\0\0\0\0\x0B\0", 18));
  EXPECT_EQ(descriptor(2), std::string("ACTIVO\0\0\0\0\0L\0\0\0\0\x01\0", 18));
  EXPECT_EQ(descriptor(3), std::string("HORAS\0\0\0\0\0\0N\0\0\0\0\x14\x04", 18));
  EXPECT_EQ(bytes.substr(160), "\x0D\x1A");
}

TEST(DbfTable, EveryTypeRoundTripsWithBlanksStoredAsSpaces) {
  TempDir dir;
  {
    Table t = Table::Recreate(dir.path(), "RT", kAllTypes);
    t.Append();
    t.SetText("NOMBRE", "PE\xD1" "A");
    t.SetFloat("NUM", -12);
    t.SetBool("ACTIVO", true);
    t.SetFloat("HORAS", 2.5);
    t.Post();
    t.Append();
    t.SetBool("ACTIVO", false);
    t.SetFloat("HORAS", 0.0001);
    t.Post();
    t.Append();  // a posted blank record
    t.Post();
  }
  std::string bytes = ReadFile(dir / "RT.DBF");
  ASSERT_EQ(bytes.size(), 161u + 3 * 43 + 1);
  EXPECT_EQ(bytes.substr(4, 1), "\x03");
  EXPECT_EQ(bytes.substr(161, 43), " PE\xD1" "A              -12T              2.5000");
  EXPECT_EQ(bytes.substr(161 + 86, 43), std::string(43, ' '));
  EXPECT_EQ(bytes.back(), '\x1A');

  Table t = Table::Open(dir.path(), "rt", {OpenMode::kReadOnly});
  ASSERT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(t.GetText("NOMBRE"), "PE\xD1" "A");
  EXPECT_EQ(t.GetText("NUM"), "-12");
  EXPECT_EQ(t.GetInteger("NUM"), -12);
  EXPECT_EQ(t.GetText("ACTIVO"), "True");
  EXPECT_EQ(t.GetText("HORAS"), "2.5");
  EXPECT_EQ(t.GetFloat("HORAS"), 2.5);
  EXPECT_EQ(t.GetInteger("HORAS"), 2);  // rounded, a tie to even
  t.Next();
  EXPECT_EQ(t.GetText("ACTIVO"), "False");
  EXPECT_EQ(t.GetText("HORAS"), "0.0001");
  t.Next();
  for (const char* field : {"NOMBRE", "NUM", "ACTIVO", "HORAS"}) {
    EXPECT_EQ(t.GetText(field), "") << field;
  }
  EXPECT_EQ(t.GetInteger("NUM"), 0);
  EXPECT_EQ(t.GetFloat("HORAS"), 0);
  EXPECT_EQ(t.GetInteger("NOMBRE"), 0);
  t.Next();
  EXPECT_TRUE(t.Eof());
}

// The window's toolkit sets the C library to the user's locale; a Spanish
// one must not put a comma into a numeric field.
TEST(DbfTable, NumbersAreWrittenWithAPointUnderACommaLocale) {
  if (std::setlocale(LC_ALL, "es_ES.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no comma locale installed";
  }
  TempDir dir;
  {
    Table t = Table::Recreate(dir.path(), "LOC", kAllTypes);
    for (double hours : {2.5, 1234.56789, -3.0, 0.00005}) {
      t.Append();
      t.SetFloat("HORAS", hours);
      t.SetText("NUM", "7");
      t.Post();
    }
  }
  std::setlocale(LC_ALL, "C");
  const std::string bytes = ReadFile(dir / "LOC.DBF");
  std::vector<std::string> hours;
  for (int r = 0; r < 4; ++r) hours.push_back(bytes.substr(161 + 43 * r + 23, 20));
  EXPECT_THAT(hours, ElementsAre("              2.5000", "           1234.5679",
                                 "             -3.0000", "              0.0001"));
}

TEST(DbfTable, MovingPostsAWrittenRecordAndDropsAnUnwrittenOne) {
  TempDir dir;
  Table t = Table::Recreate(dir.path(), "P", kAllTypes);
  t.Append();
  t.SetText("NOMBRE", "kept");
  t.First();  // posts
  t.Append();
  t.Next();  // dropped: nothing written
  t.Append();
  t.SetText("NOMBRE", "located");
  EXPECT_TRUE(t.Locate("NOMBRE", std::string("located")));  // posted before the search
  t.Edit();
  t.SetText("NOMBRE", "edited");
  t.First();
  t.Append();
  t.SetText("NOMBRE", "at close");
  t.Close();
  Table r = Table::Open(dir.path(), "P");
  EXPECT_THAT(Column(r, "NOMBRE"), ElementsAre("kept", "edited", "at close"));
}

TEST(DbfTable, EditsOfStoredRecordsReachTheFile) {
  TempDir dir;
  {
    Table t = Table::Recreate(dir.path(), "E", kAllTypes);
    for (const char* name : {"a", "b", "c", "d"}) {
      t.Append();
      t.SetText("NOMBRE", name);
      t.Post();
    }
  }
  {
    Table t = Table::Open(dir.path(), "E");
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.GetText("NOMBRE") == "b") continue;
      t.Edit();
      t.SetText("NOMBRE", t.GetText("NOMBRE") + "2");
      t.Post();  // keeps the place: the pass goes on with the next record
    }
    t.Append();
    t.SetText("NOMBRE", "e");
  }
  Table t = Table::Open(dir.path(), "E");
  EXPECT_THAT(Column(t, "NOMBRE"), ElementsAre("a2", "b", "c2", "d2", "e"));
}

TEST(DbfTable, FieldErrorsNameTheComponentOrTheTable) {
  TempDir dir;
  Table::Recreate(dir.path(), "SOLUC", kAllTypes).Close();
  Table c = Table::Open(dir.path(), "SOLUC", {OpenMode::kExclusive, "wwTableSoluc"});
  EXPECT_EQ(ErrorOf([&] { c.GetText("DIA"); }), "wwTableSoluc: Field 'DIA' not found");
  c.Close();
  Table p = Table::Open(dir.path(), "SOLUC");
  EXPECT_THAT(ErrorOf([&] { p.GetInteger("DIA"); }), ::testing::StartsWith("Field 'DIA' not found"));
  p.Append();
  p.SetText("NOMBRE", "x1");
  EXPECT_EQ(ErrorOf([&] { p.GetInteger("NOMBRE"); }), "'x1' is not a valid integer value");
  EXPECT_THAT(ErrorOf([&] { p.SetFloat("HORAS", 1e30); }), HasSubstr("no cabe en el campo HORAS"));
  p.Close();
  EXPECT_THAT(ErrorOf([&] { Table::Open(dir.path(), "SOLUC", {OpenMode::kReadOnly}).Append(); }),
              HasSubstr("abierta solo para leer"));
}

TEST(DbfTable, MissingWorkFolderOrTableIsAnEngineError) {
  TempDir dir;
  EXPECT_THAT(ErrorOf([&] { Table::Open(dir / "nope", "SOLUC"); }),
              HasSubstr("carpeta de trabajo «" + (dir / "nope").string() + "» no existe"));
  EXPECT_THAT(ErrorOf([&] { Table::Recreate(dir / "nope", "X", kAllTypes); }),
              HasSubstr("no existe"));
  EXPECT_THAT(ErrorOf([&] { Table::Open(dir.path(), "SOLUC"); }),
              HasSubstr("Tabla SOLUC"));
}

TEST(DbfTable, DefaultWorkFolder) {
  TempDir dir;
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("TRANSTEMPEXORVE_WORK_FOLDER", "/some/where", 1);
  EXPECT_EQ(DefaultWorkFolder(), "/some/where");
  ::unsetenv("TRANSTEMPEXORVE_WORK_FOLDER");
  ::setenv("WINEPREFIX", dir.path().c_str(), 1);
  EXPECT_EQ(DefaultWorkFolder(), dir / "drive_c/ZWORK");
  std::filesystem::create_directories(dir / "drive_c/zwork");
  EXPECT_EQ(DefaultWorkFolder(), dir / "drive_c/zwork");
  ::unsetenv("WINEPREFIX");
  ::setenv("HOME", "/home/x", 1);
  EXPECT_EQ(DefaultWorkFolder(), "/home/x/.wine/drive_c/ZWORK");
  ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace tto::dbf
