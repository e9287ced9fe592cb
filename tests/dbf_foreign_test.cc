// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the dBase engine against the world outside it: tables written by
// other programs, our tables read back by other programs, and corrupt files.
#include "platform/dbf/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/dbf/format.h"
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

using Row = std::vector<std::string>;

// python3-dbf writes a dBase III and a Visual FoxPro table in cp1252, each with its second record
// deleted; the reads below see only the other two.
TEST(DbfForeignTables, Python3DbfDbase3AndVisualFoxPro) {
  TempDir dir;
  Python(dir, R"(
import dbf, datetime
def fill(name, field_list, kind, rows):
    t = dbf.Table(name, field_list, dbf_type=kind, codepage='cp1252')
    t.open(dbf.READ_WRITE)
    for r in rows: t.append(r)
    dbf.delete(t[1])
    t.close()
fill('db3.dbf', 'NAME C(10); QTY N(11,0); H N(19,4); OK L; DAY D', 'db3',
     [('Peña', 12, 2.5, True, datetime.date(2026, 1, 2)), ('deleted', 1, 1, False, None),
      ('áé', None, None, None, None)])
fill('vfp.dbf', 'NAME C(10); QTY N(8,2); CNT I; DBL B; CUR Y; STAMP T; OK L; NOTE M; FL F(10,3)', 'vfp',
     [('Peña', 2.5, -7, 1.25, 12.5, datetime.datetime(2026, 12, 10, 9, 30, 15), True, 'memo', -0.5),
      ('deleted', 1, 1, 1, 1, None, False, '', 1),
      ('áé', None, 0, None, None, None, None, '', None)])
)");
  // Text comes back as cp1252 bytes (ñ is \xF1), and the nulls written to the N, L and D fields
  // read as empty.
  EXPECT_THAT(ReadRows(dir.path(), "DB3", {"NAME", "QTY", "H", "OK", "DAY"}),
              ElementsAre(Row{"Pe\xF1" "a", "12", "2.5", "True", "2026-01-02"},
                          Row{"\xE1\xE9", "", "", "", ""}));
  // Here nulls in the I, B and Y fields read as 0 while the others read as empty; the memo field
  // reads as empty in both rows.
  EXPECT_THAT(ReadRows(dir.path(), "VFP", {"NAME", "QTY", "CNT", "DBL", "CUR", "STAMP", "OK", "NOTE", "FL"}),
              ElementsAre(Row{"Pe\xF1" "a", "2.5", "-7", "1.25", "12.5", "2026-12-10 09:30:15",
                              "True", "", "-0.5"},
                          Row{"\xE1\xE9", "", "0", "0", "0", "", "", "", ""}));
  Table t = Table::Open(dir.path(), "vfp", {OpenMode::kReadOnly});
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_FALSE(t.Locate("NAME", std::string("deleted")));  // locate skips deleted records too
  EXPECT_EQ(t.GetInteger("QTY"), 2);
  EXPECT_EQ(t.GetFloat("CUR"), 12.5);
  // The engine reads a Visual FoxPro table but refuses to append to one.
  EXPECT_THAT(ErrorOf([&] { Table::Open(dir.path(), "VFP").Append(); }),
              HasSubstr("solo escribe tablas dBase III+/IV"));
}

// GDAL's shapefile driver writes the CSV as a dBase table and fills null numeric and date fields
// with asterisks.
TEST(DbfForeignTables, Ogr2ogrWithNullsAsStars) {
  TempDir dir;
  WriteFile(dir / "in.csv", "NAME,N,R,D\n\"Pe\xC3\xB1" "a\",12,2.5,2026/01/02\n\" \xC3\xA1" "b\",,,\n");
  // The .csvt file gives ogr2ogr each column's type, so N, R and D become numeric and date fields.
  WriteFile(dir / "in.csvt", "\"String(10)\",\"Integer\",\"Real\",\"Date\"\n");
  int status = -1;
  RunCommand("cd '" + dir.path().string() +
                 "' && ogr2ogr -q -f 'ESRI Shapefile' -lco ENCODING=LDID/87 out in.csv 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  ASSERT_THAT(ReadFile(dir / "out/in.dbf"), HasSubstr("****"));  // GDAL's null
  EXPECT_THAT(ReadRows(dir / "out", "IN", {"NAME", "N", "R", "D"}),
              ElementsAre(Row{"Pe\xF1" "a", "12", "2.5", "2026-01-02"}, Row{" \xE1" "b", "", "", ""}));
  Table t = Table::Open(dir / "out", "in");
  // Next moves to the second record, whose N and R are asterisk nulls; read as numbers they give
  // 0.
  t.Next();
  EXPECT_EQ(t.GetInteger("N"), 0);
  EXPECT_EQ(t.GetFloat("R"), 0);
}

// A level-7 table as the classic driver lays it out: 68-byte header with the
// driver name, 48-byte descriptors, a field properties area before the
// records; I and + big-endian with the sign bit flipped, O and @ doubles.
std::string Level7Table() {
  struct F { const char* name; char type; int width; int decimals; };
  const F fields[] = {{"NAME", 'C', 8, 0}, {"ID", 'I', 4, 0}, {"SEQ", '+', 4, 0}, {"VAL", 'O', 8, 0},
                      {"WHEN", '@', 8, 0}, {"OK", 'L', 1, 0}, {"QTY", 'N', 5, 1}};
  // 68 bytes of header, 48 per descriptor for 7 fields, the 0x0D terminator and the 16-byte
  // properties area come to 421 bytes.
  const int header = 68 + 48 * 7 + 1 + 16;
  // The deletion flag plus the field widths: 1+8+4+4+8+8+1+5 = 39.
  const int record = 1 + 8 + 4 + 4 + 8 + 8 + 1 + 5;
  std::string b(68, '\0');
  b[0] = 0x04;
  b[1] = 126; b[2] = 12; b[3] = 10;
  // Record count, little-endian from byte 4: three records, one of them deleted.
  b[4] = 3;
  // Header length 421 = 0x01A5, low byte first.
  b[8] = static_cast<char>(header & 0xFF); b[9] = static_cast<char>(header >> 8);
  // Record length 39 fits in the low byte, so byte 11 stays 0.
  b[10] = static_cast<char>(record);
  b[29] = 0x57;
  // The driver name starts at byte 32, inside the 68-byte header.
  std::memcpy(&b[32], "DBWINUS0", 8);
  for (const F& f : fields) {
    std::string d(48, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    // Level-7 descriptors keep the name in their first 32 bytes, then the type, width and decimals
    // at bytes 32, 33 and 34.
    d[32] = f.type;
    d[33] = static_cast<char>(f.width);
    d[34] = static_cast<char>(f.decimals);
    b += d;
  }
  b += '\x0D';
  // After the terminator comes the 16-byte field properties area, which ends the header at byte
  // 421.
  b += std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x10\x00", 16);
  // Turns a hex string into bytes, two digits each: "80000001" gives 0x80 0x00 0x00 0x01.
  auto hex = [](const char* h) {
    std::string out;
    for (; *h; h += 2) out += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
    return out;
  };
  // ID and SEQ are big-endian with the sign bit flipped: 0x80000001 with its top bit cleared is 1.
  b += " Pe\xF1" "a    " + hex("80000001") + hex("80000001") + hex("C004000000000000") +
       hex("C2CD12BB4E9A2C00") + "T" + "  1.5";
  // A leading '*' marks the record deleted, so ReadRows leaves it out.
  b += "*deleted " + hex("80000002") + hex("80000002") + hex("C004000000000000") +
       std::string(8, '\0') + "F" + "  2.0";
  // 0x7FFFFFFF with its top bit set is 0xFFFFFFFF, that is -1; the zero WHEN and the blank OK and
  // QTY read as empty.
  b += " \xE1" "b      " + hex("7FFFFFFF") + hex("80000003") + hex("3FB4FFFFFFFFFFFF") +
       std::string(8, '\0') + " " + "     ";
  // 0x1A ends the file after the records.
  b += '\x1A';
  return b;
}

TEST(DbfForeignTables, Level7CraftedByteByByte) {
  TempDir dir;
  WriteFile(dir / "soluc.dbf", Level7Table());
  EXPECT_THAT(ReadRows(dir.path(), "SOLUC", {"NAME", "ID", "SEQ", "VAL", "WHEN", "OK", "QTY"}),
              ElementsAre(Row{"Pe\xF1" "a", "1", "1", "2.5", "2026-12-10 09:30:15", "True", "1.5"},
                          Row{"\xE1" "b", "-1", "3", "-54", "", "", ""}));
  Table t = Table::Open(dir.path(), "SOLUC", {OpenMode::kExclusive, "wwTableSoluc"});
  EXPECT_EQ(t.GetInteger("ID"), 1);
  // Next passes over the deleted second record and lands on the third, whose ID is -1.
  t.Next();
  EXPECT_EQ(t.GetInteger("ID"), -1);
  EXPECT_EQ(t.GetFloat("VAL"), -54.0);
  // Locate on the + field compares with the text "3" and finds the third record.
  EXPECT_TRUE(t.Locate("SEQ", std::string("3")));
}

// What Debian's dbfread, python3-dbf and GDAL make of a table of ours, each
// decoding the text by the table's language-driver byte alone.
TEST(DbfForeignTables, OurTablesReadByDbfreadAndGdal) {
  TempDir dir;
  {
    // The second record sets only ACTIVO, so the other readers must show its remaining fields as
    // empty or null.
    Table t = Table::Recreate(dir.path(), "OURS", kAllTypes);
    t.Append();
    t.SetText("NOMBRE", "Pe\xF1" "a \xE1");
    t.SetFloat("NUM", 12);
    t.SetBool("ACTIVO", true);
    t.SetFloat("HORAS", 2.5);
    t.Post();
    t.Append();
    t.SetBool("ACTIVO", false);
    t.Post();
  }
  std::string python = Python(dir, R"(
import dbf, dbfread
t = dbfread.DBF('OURS.DBF')
print(t.encoding, [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])
for r in t: print(repr(list(r.values())))
t = dbf.Table('OURS.DBF')
t.open(dbf.READ_ONLY)
print(t.codepage)
for r in t: print(repr([v.rstrip() if isinstance(v, str) else v for v in r]))
)");
  // Both Python readers decode through cp1252, taken from the language-driver byte, and print
  // UTF-8, so ñ appears as \xC3\xB1; unset numbers are None and unset text is empty.
  EXPECT_EQ(python,
            "cp1252 [('NOMBRE', 'C', 10, 0), ('NUM', 'N', 11, 0), ('ACTIVO', 'L', 1, 0), "
            "('HORAS', 'N', 20, 4)]\n"
            "['Pe\xC3\xB1" "a \xC3\xA1', 12, True, 2.5]\n"
            "['', None, False, None]\n"
            "cp1252 (Windows ANSI)\n"
            "['Pe\xC3\xB1" "a \xC3\xA1', 12, True, 2.5]\n"
            "['', None, False, None]\n");
  int status = -1;
  std::string gdal = RunCommand("ogrinfo -ro -al '" + (dir / "OURS.DBF").string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  // GDAL maps the logical ACTIVO to a one-character string, and the N fields by their decimals to
  // Integer64 and Real.
  EXPECT_THAT(gdal, HasSubstr("NOMBRE: String (10.0)\nNUM: Integer64 (11.0)\nACTIVO: String (1.0)\n"
                              "HORAS: Real (20.4)\n"));
  EXPECT_THAT(gdal, HasSubstr("  NOMBRE (String) = Pe\xC3\xB1" "a \xC3\xA1\n  NUM (Integer64) = 12\n"
                              "  ACTIVO (String) = T\n  HORAS (Real) = 2.5000\n"));
  // The second record's unset text and numbers are null to GDAL, while ACTIVO reads F.
  EXPECT_THAT(gdal, HasSubstr("  NOMBRE (String) = (null)\n  NUM (Integer64) = (null)\n"
                              "  ACTIVO (String) = F\n  HORAS (Real) = (null)\n"));
}


// A valid table of ours with two records, for the corruption cases to spoil.
std::string SmallTable(const TempDir& dir) {
  {
    // Each of the two records sets only NOMBRE, which keeps the table small.
    Table t = Table::Recreate(dir.path(), "GOOD", kAllTypes);
    for (int i = 0; i < 2; ++i) {
      t.Append();
      t.SetText("NOMBRE", "row");
      t.Post();
    }
  }
  return ReadFile(dir / "GOOD.DBF");
}

std::string ManyFields(int n) {
  // A header with n 32-byte descriptors and the 0x0D terminator; for 1100 fields that is
  // 32+35200+1 = 35233 bytes, still within the 16-bit length.
  const int header = 32 + 32 * n + 1;
  std::string b(32, '\0');
  b[0] = 0x03;
  b[8] = static_cast<char>(header & 0xFF);
  b[9] = static_cast<char>(header >> 8);
  // Record length n + 1: the deletion flag and n one-byte character fields, also in 16 bits.
  b[10] = static_cast<char>((n + 1) & 0xFF);
  b[11] = static_cast<char>((n + 1) >> 8);
  for (int i = 0; i < n; ++i) {
    std::string d(32, '\0');
    std::string name = "F" + std::to_string(i);
    std::memcpy(d.data(), name.data(), name.size());
    d[11] = 'C';
    d[16] = 1;
    b += d;
  }
  // There are no records: the count bytes stay 0, and 0x1A follows the terminator at once.
  return b + "\x0D\x1A";
}

TEST(DbfCorruptTables, EachFaultIsAnEngineErrorNamingFileAndFault) {
  TempDir dir;
  const std::string good = SmallTable(dir);
  // A copy of the good table with the given bytes overwritten in place at the given offset.
  auto with = [&](std::size_t at, std::string_view bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // Offsets used: 4 for the record count, 8 for the header length, 10 for the record length, and
  // 32 for the first descriptor (type at +11, width at +16). Byte 160 is the terminator after the
  // four descriptors of kAllTypes. Records are 1+10+11+1+20 = 43 bytes, so a count of 3 needs 129.
  // The nofields case sets header length 33 and record length 1 and puts 0x0D at byte 32, which
  // leaves no descriptor.
  const struct {
    const char* name;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"short", good.substr(0, 20), "demasiado corto para una cabecera dBase"},
      {"version", with(0, "\x02"), "byte de versión desconocido 0x02"},
      {"headpast", with(8, "\xFF\xFF"), "la longitud de cabecera 65535 pasa del final del archivo"},
      {"headshort", with(8, std::string("\x10\x00", 2)), "la longitud de cabecera 16 es demasiado corta"},
      {"count", with(4, "\x03"), "cuenta 3 registros (129 bytes), pero el archivo solo tiene 87"},
      {"hugecount", with(4, "\xFF\xFF\xFF\xFF"), "cuenta 4294967295 registros"},
      {"reclen", with(10, "\x63"), "la longitud de registro 99 no cuadra con los campos, que necesitan 43"},
      {"noend", with(160, "X"), "no tiene marca de fin (0x0D)"},
      {"width0", with(32 + 16, std::string(1, '\0')), "el campo 1 (NOMBRE) tiene ancho 0"},
      {"type", with(32 + 11, "Z"), "el campo 1 (NOMBRE) tiene el tipo desconocido 'Z'"},
      {"intwidth", with(32 + 32 + 11, "I"), "el campo 2 (NUM) de tipo I tiene ancho 11, no 4"},
      {"nofields", with(8, std::string("\x21\x00\x01\x00", 4)).replace(32, 1, "\x0D"), "no tiene campos"},
      {"many", ManyFields(1100), "más de 1024 campos"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / (std::string(c.name) + ".dbf"), c.bytes);
    // Each fault must surface as an error whose text holds both the file's path and the fault.
    std::string error = ErrorOf([&] { Table::Open(dir.path(), c.name); });
    EXPECT_THAT(error, HasSubstr((dir / (std::string(c.name) + ".dbf")).string())) << c.name;
    EXPECT_THAT(error, HasSubstr(c.fault)) << c.name;
  }
  // A FIFO in a table's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir / "FIFO.DBF").c_str(), 0644), 0);
  ::alarm(20);  // a hang ends the test program
  // Opening the FIFO read-only is refused by its file type instead of blocking on the open.
  EXPECT_THAT(ErrorOf([&] { Table::Open(dir.path(), "FIFO", {OpenMode::kReadOnly}); }),
              HasSubstr("no es un archivo normal"));
  // Recreate in the FIFO's place must raise no error.
  EXPECT_THAT(ErrorOf([&] { Table::Recreate(dir.path(), "FIFO", kAllTypes); }), "(no error)");
  ::alarm(0);
  // A table with more bytes than its count promises (an interrupted append)
  // is valid: only the counted records are read.
  WriteFile(dir / "stale.dbf", with(4, "\x01"));
  EXPECT_EQ(Table::Open(dir.path(), "STALE").RecordCount(), 1);
}

// Runs `hold` in a child process that keeps its table open until the
// returned guard goes; returns once the child has opened it.
}  // namespace
}  // namespace tto::dbf
