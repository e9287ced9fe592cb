// SPDX-License-Identifier: GPL-3.0-or-later
// FET, the free timetable generator: fet-export, FET's own generator on the
// exported school, and fet-import back to ORVE_HORARIO.TXT, checked against
// the import run on a SOLUC that holds FET's placements.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <libxml/tree.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "core/encoding.h"
#include "core/records.h"
#include "core/text_file.h"
#include "platform/dbf/table.h"
#include "tests/test_support.h"

namespace tto {
namespace {

using testing::CrLf;
using testing::ReadFile;
using testing::ReadRows;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFile;

// The sample school's ORVE folder. School copies it into a fresh temporary folder, so no test
// changes it.
const std::string kSample = std::string(TTO_SOURCE_DIR) + "/examples/orve";

// Exit status, standard output and standard error of one run of the program under test.
struct CliResult {
  int status = 0;
  std::string out, err;
};

// Runs the program under test through the shell with `args` and a 60-second `timeout`. Standard
// output comes back from RunCommand. Standard error goes to a file in a scratch folder that lasts
// only for this call.
CliResult Cli(const std::string& args) {
  const TempDir scratch;
  CliResult result;
  // A run that hangs (loading what it must not) ends with status 124.
  result.out = RunCommand("timeout 60 " + std::string(TTO_CLI) + " " + args + " 2>'" +
                              (scratch / "err").string() + "'",
                          &result.status);
  // The error file is read before `scratch` goes out of scope and the folder is removed.
  result.err = ReadFile(scratch / "err");
  return result;
}

// Wraps a path in single quotes, so paths with spaces reach the shell as one argument.
std::string Q(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// An ORVE folder, a work folder with the export's tables (and SOLUC when
// asked), and the FET file that fet-export writes.
struct School {
  // Copies `source` into `orve` and runs `export` into `work`. The FET tests then start from the
  // same tables a normal export writes. A failed export is reported but does not stop the test.
  explicit School(const std::filesystem::path& source, bool with_soluc = false) {
    std::filesystem::copy(source, orve.path(), std::filesystem::copy_options::recursive);
    // fet-export and fet-import later read the DBF tables this export leaves in `work`.
    const CliResult exported = Cli("export " + Q(orve.path()) + " --work-folder " + Q(work.path()));
    EXPECT_EQ(exported.status, 0) << exported.out << exported.err;
    if (with_soluc) {
      // The SOLUC of the tempario example gives the earlier timetable's teachers and rooms. The
      // sample test needs them, and they also supply 1ESOA's Religión and Atención educativa.
      std::filesystem::copy_file(std::string(TTO_SOURCE_DIR) + "/examples/tempario/SOLUC.DBF",
                                 work / "SOLUC.DBF");
    }
  }
  // `options` is appended last, so a test can add flags such as --alternatives to the fixed
  // arguments.
  CliResult FetExport(const std::string& options = "") const {
    return Cli("fet-export " + Q(orve.path()) + " " + Q(fet_file) + " --work-folder " +
               Q(work.path()) + " " + options);
  }
  CliResult FetImport(const std::filesystem::path& file, const std::string& options = "") const {
    return Cli("fet-import " + Q(orve.path()) + " " + Q(file) + " --work-folder " +
               Q(work.path()) + " " + options);
  }
  // Three separate temporary folders: the ORVE files, the work tables, and the outputs each test
  // writes (FET files, alternatives, reports).
  TempDir orve, work, out;
  // Built from `out`, so it must stay declared after `out`. Members are initialised in declaration
  // order, and moving it earlier would read an unbuilt TempDir.
  std::filesystem::path fet_file = out / "centro.fet";
};

// --- Reading FET's files in the test, with libxml2 ------------------------

struct XmlDoc {
  // XML_PARSE_NONET forbids fetching anything over the network while parsing a file written by FET
  // or by the test.
  explicit XmlDoc(const std::filesystem::path& path)
      : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {}
  ~XmlDoc() { xmlFreeDoc(doc); }
  // Owned by this object and freed in the destructor. XmlDoc is meant to stay in the scope that
  // reads from it.
  xmlDoc* doc;
};

// Collects the direct element children of `parent` named `name`, in document order. Text and
// comment nodes are skipped. A null parent gives an empty list, so chains of Kid on missing
// elements never dereference null.
std::vector<xmlNode*> Kids(xmlNode* parent, std::string_view name) {
  std::vector<xmlNode*> out;
  // Walks the sibling chain from the first child. Only one level is visited, not descendants.
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) {
      out.push_back(n);
    }
  }
  return out;
}
// The first child element with this name, or null when there is none.
xmlNode* Kid(xmlNode* parent, std::string_view name) {
  const auto all = Kids(parent, name);
  return all.empty() ? nullptr : all[0];
}
// The whole text inside a node, including the text of its descendants. A null node reads as an
// empty string.
std::string TextOf(xmlNode* node) {
  if (node == nullptr) return "";
  // xmlNodeGetContent allocates the string, so it is copied into a std::string and released with
  // xmlFree right away.
  xmlChar* c = xmlNodeGetContent(node);
  std::string s = reinterpret_cast<const char*>(c);
  xmlFree(c);
  return s;
}
// The value of "key=" in a comment of fet-export.
std::string CommentValue(xmlNode* item, const std::string& key) {
  // The appended " | " gives the last key=value pair a terminator. Example: " profesor=P1" becomes
  // " profesor=P1 | ". The key is found at 0, start is 0+8+2=10, and the value read up to the next
  // " | " is "P1".
  const std::string comment = TextOf(Kid(item, "Comments")) + " | ";
  const std::size_t at = comment.find(" " + key + "=");
  if (at == std::string::npos) return "";
  // Skips the leading space and the '=' around the key. A key at the very start of the comment has
  // no leading space and is not found.
  const std::size_t start = at + key.size() + 2;
  return comment.substr(start, comment.find(" | ", start) - start);
}

// One exported activity: its FET id and duration, plus the ORVE codes that fet-export wrote into
// its comments.
struct FetActivity {
  // A duration of n becomes n consecutive lessons when the activity is turned into SOLUC rows.
  int id = 0, duration = 1;
  std::string group, subject, task, teacher;
};

// The activities of an exported file, with the codes of their comments.
std::vector<FetActivity> ExportedActivities(const std::filesystem::path& file) {
  const XmlDoc xml(file);
  xmlNode* root = xmlDocGetRootElement(xml.doc);
  std::map<std::string, std::string> teachers;
  // Maps each FET teacher name to its ORVE code, so an activity's teacher can be resolved by name.
  for (xmlNode* t : Kids(Kid(root, "Teachers_List"), "Teacher")) {
    teachers[TextOf(Kid(t, "Name"))] = CommentValue(t, "profesor");
  }
  std::vector<FetActivity> out;
  for (xmlNode* a : Kids(Kid(root, "Activities_List"), "Activity")) {
    // Brace order follows FetActivity's fields: id, duration, group, subject, task, teacher.
    // std::stoi throws if Id or Duration is missing. An activity with no Teacher looks up the
    // empty name and gets an empty code.
    out.push_back({std::stoi(TextOf(Kid(a, "Id"))), std::stoi(TextOf(Kid(a, "Duration"))),
                   CommentValue(a, "grupo"), CommentValue(a, "asignatura"),
                   CommentValue(a, "tarea"), teachers[TextOf(Kid(a, "Teacher"))]});
  }
  return out;
}

// Where one activity starts in a timetable, either as fet-cl placed it or as a test chose it.
struct Placement {
  int day = 0, hour = 0;  // 0-based positions in FET's lists
  std::string room;       // AULAT code, or empty
};

// The import run on a SOLUC that holds `placements` of `activities`, as
// Tempario would hold the same lessons; returns its ORVE_HORARIO.TXT.
std::string ImportRunOn(const School& school, const std::vector<FetActivity>& activities,
                        const std::map<int, Placement>& placements) {
  // Fresh copies of the school's ORVE and work folders, so this import leaves the fet-import
  // results in `school` untouched.
  const TempDir orve, work;
  for (const auto& entry : std::filesystem::directory_iterator(school.orve.path())) {
    std::filesystem::copy(entry.path(), orve / entry.path().filename().string());
  }
  for (const auto& entry : std::filesystem::directory_iterator(school.work.path())) {
    // Only the DBF tables are copied. The SOLUC that follows is then the only lesson source.
    if (entry.path().extension() == ".DBF") {
      std::filesystem::copy(entry.path(), work / entry.path().filename().string());
    }
  }
  // The SOLUC layout the import reads: day, hour, a one-character MARCO field, and ten-character
  // codes for teacher, group, task, subject and room.
  const std::array<dbf::FieldDef, 8> fields = {{{"DIA", dbf::FieldType::kInteger, 0},
                                                {"HORA", dbf::FieldType::kInteger, 0},
                                                {"MARCO", dbf::FieldType::kString, 1},
                                                {"PROF", dbf::FieldType::kString, 10},
                                                {"CODGRUPO", dbf::FieldType::kString, 10},
                                                {"TAREA", dbf::FieldType::kString, 10},
                                                {"ASIG", dbf::FieldType::kString, 10},
                                                {"AULA", dbf::FieldType::kString, 10}}};
  // Recreate empties the table, so a SOLUC copied from the school is replaced by the placements
  // below.
  dbf::Table::Recreate(work.path(), "SOLUC", fields).Close();
  std::vector<testing::SolucLesson> lessons;
  for (const FetActivity& a : activities) {
    const auto p = placements.find(a.id);
    // Activities without a placement get no lessons, just as fet-import writes nothing for an
    // unplaced activity.
    if (p == placements.end()) continue;
    // DIA and HORA are 1-based. An activity of duration 2 placed at day 0, hour 3 gives lessons at
    // DIA 1, HORA 4 and at DIA 1, HORA 5.
    for (int k = 0; k < a.duration; ++k) {
      lessons.push_back({p->second.day + 1, p->second.hour + 1 + k, a.teacher, a.group, a.task,
                         a.subject, p->second.room});
    }
  }
  // Writes the lessons into the empty SOLUC just created. The `import` command then builds
  // ORVE_HORARIO.TXT from them.
  testing::AppendLessons(work.path(), lessons);
  const CliResult imported = Cli("import " + Q(orve.path()) + " --work-folder " + Q(work.path()));
  EXPECT_EQ(imported.status, 0) << imported.err;
  return ReadFile(orve / "ORVE_HORARIO.TXT");
}

// The file without the times of its header and trailer, which two runs
// take from the clock at different moments.
std::string WithoutClock(std::string text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // Only records that start with '0' or '9' and reach at least 71 characters are masked. Data
    // records keep every byte, so the comparison still covers all lessons.
    if ((text[start] == '0' || text[start] == '9') && end - start >= 71) {
      // Overwrites the 12 characters from column 59 with '#' and keeps the line's length.
      text.replace(start + 59, 12, 12, '#');
    }
    // Moves past the CRLF to the next record. The records are expected to end in CRLF.
    start = end + 2;
  }
  return text;
}

// Where fet-cl leaves FET's timetable for the problem `file`.
std::map<int, Placement> PlacementsOfFetCl(const std::filesystem::path& activities_xml,
                                           const std::filesystem::path& timetable_file) {
  const XmlDoc data(timetable_file), placed(activities_xml);
  xmlNode* root = xmlDocGetRootElement(data.doc);
  // Day and hour names map to their 0-based position in the lists of the timetable file. Room
  // names map to their AULAT code.
  std::map<std::string, int> days, hours;
  std::map<std::string, std::string> rooms;
  for (xmlNode* d : Kids(Kid(root, "Days_List"), "Day")) {
    // days.size() is read before the insertion, so the first day gets 0, the second 1, and so on.
    days.emplace(TextOf(Kid(d, "Name")), static_cast<int>(days.size()));
  }
  for (xmlNode* h : Kids(Kid(root, "Hours_List"), "Hour")) {
    hours.emplace(TextOf(Kid(h, "Name")), static_cast<int>(hours.size()));
  }
  for (xmlNode* r : Kids(Kid(root, "Rooms_List"), "Room")) {
    // Room names come from the timetable file and their codes from the "aula=" key of each room's
    // comment.
    rooms[TextOf(Kid(r, "Name"))] = CommentValue(r, "aula");
  }
  std::map<int, Placement> out;
  for (xmlNode* a : Kids(xmlDocGetRootElement(placed.doc), "Activity")) {
    const std::string day = TextOf(Kid(a, "Day"));
    // Activities that fet-cl left without a day get no placement, so ImportRunOn writes no lessons
    // for them.
    if (day.empty()) continue;
    // .at throws for a day or hour name not in the lists. An activity without a room reads the
    // empty name and gets an empty code unless some room has that name.
    out[std::stoi(TextOf(Kid(a, "Id")))] = {days.at(day), hours.at(TextOf(Kid(a, "Hour"))),
                                             rooms[TextOf(Kid(a, "Room"))]};
  }
  return out;
}

// A data record of ORVE_HORARIO.TXT.
struct HorarioLine {
  // The fields the tests compare. `slot` joins two fields and `subject` joins the subject with the
  // language after a "/".
  std::string slot, teacher, group, subject, room;
};

// Reads ORVE_HORARIO.TXT back with the project's ORVE record rules; checks
// its frame.
std::vector<HorarioLine> ReadHorario(const std::filesystem::path& file) {
  std::vector<HorarioLine> out;
  int headers = 0, trailer_count = -1;
  // Every line is read as a header, a trailer or a data record. The counts are checked only after
  // the last line.
  for (const std::string_view line : LoadedLines(file.string())) {
    if (IsHeaderRecord(line)) {
      ++headers;
      EXPECT_EQ(FieldAt(line, 2, 50), "ORVE_HORARIO.TXT");
    } else if (IsTrailerRecord(line)) {
      // The trailer's count is read from column 71 to the end of the line.
      trailer_count = std::stoi(std::string(line.substr(71)));
    } else {
      // The subject is the 20-character field followed by "/" and the trimmed rest of the line. A
      // subject with no language therefore reads as "LCL/".
      out.push_back({FieldAt(line, 2, 4) + FieldAt(line, 6, 1), FieldAt(line, 7, 4),
                     FieldAt(line, 11, 10),
                     FieldAt(line, 25, 20) + "/" + std::string(AllTrim(line.substr(54))),
                     FieldAt(line, 45, 10)});
    }
  }
  EXPECT_EQ(headers, 1);
  // The trailer must count exactly the data records. A missing trailer leaves -1 and fails this
  // check.
  EXPECT_EQ(trailer_count, static_cast<int>(out.size()));
  return out;
}

// --- The sample school through FET's own generator ------------------------

std::filesystem::path FindFile(const std::filesystem::path& folder, std::string_view suffix) {
  // Returns the first file, at any depth, whose full path ends with `suffix`, or an empty path.
  // fet-cl chooses its own folder layout under the output directory.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().string().ends_with(suffix)) return entry.path();
  }
  return {};
}

// Exports the sample with alternatives, runs FET's own command-line generator, and imports its
// timetable. The result is then checked for weekly hours, clashes, kept teachers and rooms, and
// equality with the import run on the same placements.
TEST(FetSample, GeneratedByFetClAndImported) {
  const School school(kSample, /*with_soluc=*/true);
  // 3º and 4º ESO have 31 hours: Francés is taught while the others have
  // Religión (1ESOA's Religión and Atención educativa come from SOLUC).
  WriteFile(school.out / "alternativas.txt",
            "# asignaturas a la vez\n3ESOA, 4ESOA: RE, LEFRA\nRE, ATE\n");
  // The first line of alternatives only concerns 3ESOA and 4ESOA. The second line applies to every
  // group.
  const CliResult exported =
      school.FetExport("--alternatives " + Q(school.out / "alternativas.txt"));
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  // The half hour of Tecnología cannot become a whole FET activity, and the export reports it on
  // standard output.
  EXPECT_NE(exported.out.find("TEC"), std::string::npos) << "the half hour of TEC is said";

  const std::filesystem::path results = school.out / "fet";
  int status = -1;
  // offscreen lets fet-cl start without a display. --language=es makes its messages Spanish, which
  // the "Mensaje" check below relies on.
  const std::string said =
      RunCommand("QT_QPA_PLATFORM=offscreen fet-cl --inputfile=" + Q(school.fet_file) +
                     " --outputdir=" + Q(results) + " --timelimitseconds=120 --language=es 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << said;
  // FET reads the file as its own: no warning (an unknown tag, say).
  EXPECT_EQ(said.find("Mensaje"), std::string::npos) << said;
  // fet-cl names its output files after the input. The sibling "_activities.xml" below is found by
  // swapping this suffix.
  const std::filesystem::path timetable = FindFile(results, "_data_and_timetable.fet");
  ASSERT_FALSE(timetable.empty()) << "fet-cl found no timetable";

  const CliResult imported = school.FetImport(timetable);
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const std::vector<HorarioLine> lines = ReadHorario(school.orve / "ORVE_HORARIO.TXT");

  // Every group's lessons of each subject add up to its weekly hours.
  std::map<std::pair<std::string, std::string>, int> expected, got;
  for (const auto& row :
       ReadRows(school.work.path(), "ASIGT", {"CGRUP", "CASIGORVE", "CODIDIORVE", "HORAS"})) {
    // Expected lessons per group and subject are the whole hours of ASIGT. floor drops the half
    // hour, so 2.5 expects 2 lessons.
    expected[{row[0], row[1] + "/" + row[2]}] += static_cast<int>(std::floor(std::stod(row[3])));
  }
  for (const HorarioLine& l : lines) ++got[{l.group, l.subject}];
  EXPECT_EQ(got, expected);

  // Nobody in two places at once, outside the declared alternatives.
  const std::set<std::set<std::string>> alternatives = {{"RE/", "ATE/"}, {"RE/", "LE         FRA/FRA"}};
  std::map<std::pair<std::string, std::string>, std::set<std::string>> group_slots;
  std::set<std::pair<std::string, std::string>> teacher_slots, room_slots;
  for (const HorarioLine& l : lines) {
    ASSERT_GE(l.slot.size(), 2u) << "a lesson without a time-slot code";
    group_slots[{l.group, l.slot}].insert(l.subject);
    if (!l.teacher.empty()) {
      // insert reports false when the teacher already has a lesson in this slot. Rooms are checked
      // the same way below, and empty teachers and rooms are not checked.
      EXPECT_TRUE(teacher_slots.insert({l.teacher, l.slot}).second) << l.teacher << " " << l.slot;
    }
    if (!l.room.empty()) {
      EXPECT_TRUE(room_slots.insert({l.room, l.slot}).second) << l.room << " " << l.slot;
    }
  }
  // Only slots where a group has more than one subject are checked.
  for (const auto& [where, subjects] : group_slots) {
    if (subjects.size() > 1) {
      std::string shown;
      for (const std::string& s : subjects) shown += " " + s;
      EXPECT_TRUE(alternatives.contains(subjects)) << where.first << " " << where.second << shown;
    }
  }
  // Teachers and rooms of the earlier timetable: 1ESOA's Lengua with PGM in
  // its room, Educación Física in the gym.
  for (const HorarioLine& l : lines) {
    // Concatenating teacher and room checks both in one comparison.
    if (l.group == "1ESOA" && l.subject == "LCL/") {
      EXPECT_EQ(l.teacher + l.room, "PGMA101");
    }
    if (l.group == "1ESOA" && l.subject == "EF/") {
      EXPECT_EQ(l.teacher + l.room, "RVLGIM");
    }
  }

  // The import run on a SOLUC of FET's placements writes the same file.
  const std::string stem =
      timetable.string().substr(0, timetable.string().size() - std::string("_data_and_timetable.fet").size());
  // Rebuilds the timetable through SOLUC from FET's own placements. fet-import and import must
  // produce identical files apart from the clock fields.
  const std::string by_import =
      ImportRunOn(school, ExportedActivities(school.fet_file),
                  PlacementsOfFetCl(stem + "_activities.xml", timetable));
  // Both sides are masked, since each run stamps its header and trailer with its own time.
  EXPECT_EQ(WithoutClock(by_import), WithoutClock(ReadFile(school.orve / "ORVE_HORARIO.TXT")));
}

// Without a SOLUC and alternatives, groups whose weekly hours exceed the periods make the export
// fail with status 1 and a message for each group. No FET file is written.
TEST(FetSample, HoursThatCannotFitAreSaidAndNoFileIsWritten) {
  const School school(kSample);  // no SOLUC, no alternatives
  const CliResult r = school.FetExport();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("El grupo 1ESOA necesita 31 horas a la semana y la semana solo tiene 30 "
                       "periodos (5 días, hasta 6 horas al día). Declare en un archivo de "
                       "alternativas (--alternatives)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("El grupo 3ESOA necesita 31 horas"), std::string::npos);
  // A group whose hours fit is never named in the message.
  EXPECT_EQ(r.out.find("1BACHA"), std::string::npos) << "1º Bachillerato fits";
  EXPECT_FALSE(std::filesystem::exists(school.fet_file));

  // With Religión and Atención declared, 3º ESO still has 31: its
  // subgroups are named.
  WriteFile(school.out / "alt.txt", "RE, ATE\n");
  // Declaring RE and ATE as alternatives brings 1ESOA within the week. 3ESOA still needs its
  // Francés alternative and keeps failing.
  const CliResult partly = school.FetExport("--alternatives " + Q(school.out / "alt.txt"));
  EXPECT_EQ(partly.status, 1);
  EXPECT_EQ(partly.out.find("1ESOA"), std::string::npos) << partly.out;
  EXPECT_NE(partly.out.find("El grupo 3ESOA necesita 31"), std::string::npos) << partly.out;
  EXPECT_FALSE(std::filesystem::exists(school.fet_file));
}

TEST(FetSample, BadAlternativesNameTheLine) {
  const School school(kSample);
  // Each case is a bad alternatives file and the text its error must contain. Status 2 means the
  // file was refused, and no FET file may appear.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"RE, ATE\nRE, XYZ\n", "«XYZ»"},
           {"RE\n", "al menos dos asignaturas"},
           {"9ZZZ: RE, ATE\n", "«9ZZZ»"},
           {"1BACHA: RE, ATE\n", "1BACHA la asignatura RE"}}) {
    WriteFile(school.out / "alt.txt", text);
    const CliResult r = school.FetExport("--alternatives " + Q(school.out / "alt.txt"));
    // Status 2 is kept apart from status 1, which the export uses for hours that cannot fit.
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(school.fet_file));
  }
  WriteFile(school.out / "alt.txt", "RE, ATE\nRE, XYZ\n");
  // The error names the file and the line at fault, here the second line.
  EXPECT_NE(school.FetExport("--alternatives " + Q(school.out / "alt.txt")).err.find("alt.txt, línea 2"),
            std::string::npos);
}

// --- A generated school: the equivalence with placements of our own --------

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text);
  // Pads with spaces up to `width` and never truncates. Pad("AB", 4) is "AB  " and Pad("ESO", 3)
  // is "ESO".
  out.resize(std::max(width, out.size()), ' ');
  return out;
}

std::string Header(std::string_view name) {
  // A header record: "0", the name padded to 50 characters, then two fixed fields used by every
  // generated file.
  return "0" + Pad(name, 50) + "46999999" + "010920260830";
}

// A school of `groups` groups in two courses; every subject's hours differ
// by course, one subject has half an hour, Religión and Atención educativa
// are alternatives, and Friday has one period less.
void WriteGeneratedSchool(const std::filesystem::path& folder, int groups) {
  // Code, language field and name of each subject. Only Inglés has a language, and it is written
  // both in its field and at the end of the record.
  const std::vector<std::tuple<std::string, std::string, std::string>> subjects = {
      {"LCL", "", "Lengua Castellana"}, {"MAT", "", "Matemáticas"}, {"ING", "ING", "Inglés"},
      {"CN", "", "Ciencias"},           {"EF", "", "Educación Física"}, {"TEC", "", "Tecnología"},
      {"RE", "", "Religión"},           {"ATE", "", "Atención educativa"}};
  std::vector<std::string> asignat = {Header("ORVE_ASIGNAT.TXT")}, curso = {Header("X")},
                           grupo = {Header("X")}, asignatgrupo = {Header("X")},
                           prof = {Header("X")}, aulas = {Header("X")}, sesiones = {Header("X")};
  for (const auto& [code, language, name] : subjects) {
    asignat.push_back("1" + Pad(code.substr(0, 10), 10) + Pad(language, 10) +
                      Pad(Utf8ToCp1252(name), 150) +
                      language);
  }
  // Weekly hours by course, with the first and second entry for courses 1 and 2. Course 1 adds up
  // to 24.5 hours with TEC's "2,5", and course 2 to 23.
  const std::map<std::string, std::array<std::string, 2>> hours = {
      {"LCL", {"5", "4"}}, {"MAT", {"5", "5"}}, {"ING", {"4", "3"}},  {"CN", {"4", "4"}},
      {"EF", {"2", "2"}},  {"TEC", {"2,5", "3"}}, {"RE", {"1", "1"}}, {"ATE", {"1", "1"}}};
  for (int course = 1; course <= 2; ++course) {
    for (const auto& [code, language, name] : subjects) {
      curso.push_back("1" + Pad("ESO", 3) + Pad("M", 3) + Pad(std::to_string(course), 3) +
                      std::string(13, ' ') + Pad(code.substr(0, 10), 10) + Pad(language, 10) +
                      Pad(hours.at(code)[course - 1], 6) + language);
    }
  }
  for (int g = 0; g < groups; ++g) {
    // Groups alternate between courses. With 6 groups, g=0..5 give 1ESOA, 2ESOA, 1ESOB, 2ESOB,
    // 1ESOC, 2ESOC.
    const int course = 1 + g % 2;
    const std::string code = std::to_string(course) + "ESO" + static_cast<char>('A' + g / 2);
    grupo.push_back("1" + Pad(code, 10) + "   ESO   " + std::to_string(course) + "  " +
                    Pad(code, 9) + "M");
    for (const auto& [subject, language, name] : subjects) {
      asignatgrupo.push_back("1" + Pad(code, 10) + Pad(subject.substr(0, 10), 11) + language);
    }
  }
  // Twelve teachers, P0 to P11, and twelve rooms, AU0 to AU11. The room name "Aula n" is what the
  // placements test writes as a FET room.
  for (int t = 0; t < 12; ++t) {
    prof.push_back("1P" + Pad(std::to_string(t), 3) + "Profesor " + std::to_string(t));
    aulas.push_back("1" + Pad("AU" + std::to_string(t), 10) + "Aula " + std::to_string(t));
  }
  const std::string days = "LMXJV";
  for (int d = 0; d < 5; ++d) {
    // Friday (d == 4) stops at 5 periods, which gives 29 periods a week.
    for (int h = 0; h < (d == 4 ? 5 : 6); ++h) {
      char times[32];
      // Start and end times of each period. h=0 gives "08000855" and h=5 gives "13001355".
      std::snprintf(times, sizeof times, "%02d00%02d55", 8 + h, 8 + h);
      sesiones.push_back("1   " + Pad(std::to_string(d * 10 + h + 100), 4) + days[d] + times);
    }
  }
  // Joins the records with CRLF and writes them to `folder`. Headers and data records go in the
  // order they were pushed.
  const auto put = [&](const char* name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile(folder / name, text);
  };
  put("orve_asignat.txt", asignat);
  put("orve_asignatcurso.txt", curso);
  put("orve_grupo.txt", grupo);
  put("orve_asignatgrupo.txt", asignatgrupo);
  put("orve_prof.txt", prof);
  put("orve_aulas.txt", aulas);
  put("orve_sesiones.txt", sesiones);
}

// Writes its own FET placements into the exported file. fet-import of that file must then equal
// the import run on a SOLUC of the same placements, and the one unplaced activity must be
// reported.
TEST(FetGenerated, ImportRunOnTheSamePlacementsWritesTheSameFile) {
  const TempDir source;
  WriteGeneratedSchool(source.path(), 6);
  School school(source.path());
  WriteFile(school.out / "alt.txt", "RE, ATE\n");
  const CliResult exported = school.FetExport("--alternatives " + Q(school.out / "alt.txt"));
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;

  // Placements of our own, as FET would write them (valid or not does not
  // matter here): activity i at day i mod 5 and hour i mod 5, a room and a
  // teacher for some; the last activity is left without a place.
  std::string text = ReadFile(school.fet_file);
  const std::vector<FetActivity> activities = ExportedActivities(school.fet_file);
  const std::array<std::string, 5> day_names = {"Lunes", "Martes", "Miércoles", "Jueves",
                                                "Viernes"};
  std::map<int, Placement> placements;
  std::string time, space;
  // `i + 1 < size` stops before the last activity, which stays without a place.
  for (std::size_t i = 0; i + 1 < activities.size(); ++i) {
    const FetActivity& a = activities[i];
    // Day and hour are both i mod 5, and every third activity gets room AU(i mod 12). For i=3 that
    // is day 3 (Jueves), hour 3 written as "11:00", and room "Aula 3".
    Placement p{static_cast<int>(i % 5), static_cast<int>(i % 5),
                i % 3 == 0 ? "AU" + std::to_string(i % 12) : ""};
    placements[a.id] = p;
    char hour[16];
    std::snprintf(hour, sizeof hour, "%02d:00", 8 + p.hour);
    time += "<ConstraintActivityPreferredStartingTime><Weight_Percentage>100</Weight_Percentage>"
            "<Activity_Id>" + std::to_string(a.id) + "</Activity_Id><Preferred_Day>" +
            day_names[p.day] + "</Preferred_Day><Preferred_Hour>" + hour +
            "</Preferred_Hour><Permanently_Locked>false</Permanently_Locked><Active>true</Active>"
            "<Comments></Comments></ConstraintActivityPreferredStartingTime>\n";
    if (!p.room.empty()) {
      space += "<ConstraintActivityPreferredRoom><Weight_Percentage>100</Weight_Percentage>"
               "<Activity_Id>" + std::to_string(a.id) + "</Activity_Id><Room>Aula " +
               p.room.substr(2) + "</Room><Permanently_Locked>false</Permanently_Locked>"
               "<Active>true</Active><Comments></Comments></ConstraintActivityPreferredRoom>\n";
    }
  }
  // A replace of length 0 inserts the constraints just before the closing tag, inside the existing
  // lists.
  text.replace(text.find("</Time_Constraints_List>"), 0, time);
  text.replace(text.find("</Space_Constraints_List>"), 0, space);
  const std::filesystem::path timetable = school.out / "centro_data_and_timetable.fet";
  WriteFile(timetable, text);

  const CliResult imported = school.FetImport(timetable, "--report " + Q(school.out / "r.csv"));
  // Status 1 means the import finished but reported problems, here the unplaced activity.
  EXPECT_EQ(imported.status, 1) << "one activity has no place: " << imported.err;
  EXPECT_NE(imported.out.find("no tiene lugar"), std::string::npos) << imported.out;
  // The report marks the unplaced activity as having no day.
  EXPECT_NE(ReadFile(school.out / "r.csv").find("sin-dia"), std::string::npos);
  const std::string fet_import = ReadFile(school.orve / "ORVE_HORARIO.TXT");
  // Both ORVE_HORARIO.TXT files are compared with their clock fields masked.
  EXPECT_EQ(WithoutClock(ImportRunOn(school, activities, placements)), WithoutClock(fet_import));
  // Sessions of duration 1 each: one line per placed activity and group.
  EXPECT_EQ(ReadHorario(school.orve / "ORVE_HORARIO.TXT").size(), activities.size() - 1);
}

// --- Files that are not this school's FET data ----------------------------

TEST(FetImport, RefusesFilesThatAreNotThisSchoolsData) {
  // Each bad file must fail with status 2 and a precise message. The ORVE_HORARIO.TXT already
  // present must stay exactly as it was.
  const TempDir source;
  WriteGeneratedSchool(source.path(), 2);
  const School school(source.path());
  WriteFile(school.out / "alt.txt", "RE, ATE\n");
  ASSERT_EQ(school.FetExport("--alternatives " + Q(school.out / "alt.txt")).status, 0);
  // The exported file with one activity placed, as FET writes it.
  std::string good = ReadFile(school.fet_file);
  // `good` gets one placement so that it is importable. Each edited case then fails for one reason
  // only.
  good.insert(good.find("</Time_Constraints_List>"),
              "<ConstraintActivityPreferredStartingTime><Weight_Percentage>100</Weight_Percentage>"
              "<Activity_Id>1</Activity_Id><Preferred_Day>Lunes</Preferred_Day>"
              "<Preferred_Hour>08:00</Preferred_Hour><Permanently_Locked>false</Permanently_Locked>"
              "<Active>true</Active><Comments></Comments></ConstraintActivityPreferredStartingTime>\n");
  // Copies `good` and replaces the first occurrence of `from`. A fragment that is not found is
  // reported, so a case cannot quietly test the unedited file.
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // An external entity that names a pipe without a writer: loading it would
  // never end.
  ASSERT_EQ(mkfifo((school.out / "pipe").c_str(), 0600), 0);
  // A document whose only content is an external entity pointing at the FIFO. Opening the FIFO for
  // reading would block, and Cli's timeout would then end the run with 124 instead of 2.
  const std::string entity =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fet [<!ENTITY x SYSTEM \"file://" +
      (school.out / "pipe").string() + "\">]>\n<fet version=\"6.8.5\"><Comments>&x;</Comments></fet>\n";
  // The second case is a file cut in half, which must be refused as well as text that is not XML.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not XML at all", "El archivo no es XML de FET"},
      {good.substr(0, good.size() / 2), "El archivo no es XML de FET"},
      {edited("<fet version=\"6.8.5\">", "<fet version=\"5.48.0\">"), "versión 5.48.0"},
      {"<?xml version=\"1.0\"?>\n<timetable version=\"6.8.5\"/>\n", "falta el elemento <fet>"},
      {edited("centro=46999999", "centro=46000001"), "centro «46000001»"},
      {edited("asignatura=MAT</Comments>", "asignatura=QUI</Comments>"), "código QUI"},
      {edited("profesor=P1</Comments>", "profesor=Z9</Comments>"), "código Z9"},
      {edited("grupo=1ESOA</Comments>", "grupo=7ESOZ</Comments>"), "código 7ESOZ"},
      {edited("<Students>2ESOA</Students>", "<Students>9ESOX</Students>"), "«9ESOX»"},
      {edited("<Subject>Matemáticas</Subject>", "<Subject>Química</Subject>"), "«Química»"},
      {entity, "DOCTYPE"},
      {edited("<Preferred_Day>Lunes<", "<Preferred_Day>Lundi<"), "día o una hora"},
      {edited("<Duration>1</Duration>", "<Duration>9</Duration>"), "no cabe en el día"},
  };
  // A marker content, so each case can show that a refused file leaves the previous output
  // untouched.
  WriteFile(school.orve / "ORVE_HORARIO.TXT", "anterior");
  for (const auto& [text, expected] : cases) {
    WriteFile(school.out / "bad.fet", text);
    const CliResult r = school.FetImport(school.out / "bad.fet");
    // The expected message goes with the failure, so the failing case can be identified.
    EXPECT_EQ(r.status, 2) << expected;
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(school.orve / "ORVE_HORARIO.TXT"), "anterior") << "nothing is written";
  }
  // The exported file itself has no timetable yet.
  const CliResult plain = school.FetImport(school.fet_file);
  EXPECT_EQ(plain.status, 2);
  EXPECT_NE(plain.err.find("no tiene horario"), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace tto
