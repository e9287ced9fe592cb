// SPDX-License-Identifier: GPL-3.0-or-later
// The school of an ORVE folder as a FET data file. The export's own
// conversions build the Tempario tables in a scratch folder, so FET gets the
// same codes, the same repeats skipped and the same weekly hours and
// sessions as Tempario would; the work folder is only read, for the SOLUC of
// an earlier timetable.
//
// FET's students are the groups, each under a year for its level and course.
// A group with alternatives (subjects taught at the same time to parts of
// it) is divided into subgroups, one for each choice among its sets of
// alternatives; the sessions of the subjects of one set start together.
// Fractional weekly hours: FET gets the whole sessions of the session string
// (2.5 hours give the sessions "11½", two sessions of one period); the half
// period is left out, and said.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/orve_path.h"
#include "core/records.h"
#include "core/run_lock.h"
#include "core/school_code.h"
#include "core/text_file.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "to_fet/alternatives.h"
#include "to_fet/fet.h"
#include "to_fet/fet_common.h"
#include "to_tempario/conversions.h"

namespace tto {
namespace {

using fet::Format;
using fet::XmlText;

// The most subgroups a group is divided into.
constexpr std::size_t kMostSubgroups = 64;

// Passes everything on and counts the messages of the conversions: each is
// a missing ORVE file.
class CountingHost : public RunHost {
 public:
  // Keeps a reference to the caller's host, which must outlive this object; ExportToFet builds one
  // inside a block that ends before the school is read.
  explicit CountingHost(RunHost& host) : host_(host) {}
  std::string CurrentDirectory() override { return host_.CurrentDirectory(); }
  // Every message from the conversions is counted before being passed on; ExportToFet stops and
  // writes nothing when the count is above zero after all six conversions have run.
  void ShowMessage(std::string_view text) override {
    ++messages;
    host_.ShowMessage(text);
  }
  void ShowError(std::string_view text) override { host_.ShowError(text); }
  void ShowErrorBox(std::string_view text, std::string_view place,
                    std::string_view advice) override {
    host_.ShowErrorBox(text, place, advice);
  }
  void SetWaitCursor(bool shown) override { host_.SetWaitCursor(shown); }
  // These two do nothing, so the conversions that run inside the export cannot disable the
  // caller's run buttons or close its window.
  void DisableRunButtons() override {}
  void CloseWindow() override {}
  // Read by ExportToFet after the conversions; only ShowMessage raises it, not the error calls.
  int messages = 0;

 private:
  RunHost& host_;
};

// A subject, teacher, room or students set: its code and its name in FET.
struct Item {
  // The code from the table, and the unique name that Names::Take gave it for FET.
  std::string code;
  std::string name;
};

// One ASIGT row: a subject that a group takes, with its sessions.
struct Assignment {
  std::string group, subject, task;
  // HORAS as read, which may be fractional; compared with Periods() in ExportToFet to report the
  // dropped fraction.
  double hours = 0;
  // Durations in periods, from Sessions(); empty when the session string is empty, and then the
  // row gets no activity.
  std::vector<int> sessions;  // durations
  std::string teacher, room;  // from SOLUC, when it has them
  // Filled by FetXml as it writes the activities, in session order; the same-start, min-days and
  // preferred-room constraints are built from these ids afterwards.
  std::vector<int> ids;       // FET's activity ids, one per session
  // The periods the row takes in the week: sessions {1, 1} give 2, which is what CheckHours adds
  // up and what the fraction message reports for 2.5 hours.
  int Periods() const {
    int sum = 0;
    for (const int d : sessions) sum += d;
    return sum;
  }
};

struct Group {
  // `year` is the key "level\ncourse" of School::years, which FetXml matches to place the group
  // under its year.
  std::string code, name, year;
  // Indices into School::rows, in ASIGT order.
  std::vector<std::size_t> rows;                  // into the assignments
  // Built by Merge, so no subject is in two divisions; each subgroup's choice holds one subject
  // per division, in the same order.
  std::vector<std::vector<std::string>> divisions;  // merged sets of alternatives
  // Each subgroup: its name and, for each division, the subject it takes.
  std::vector<std::pair<std::string, std::vector<std::string>>> subgroups;
};

// FET's names are its keys: each must be unique in its list (students sets
// share one). A name already used gets its code in brackets.
class Names {
 public:
  // Falls back to the code, then "?", when the trimmed name is empty. With name "Lengua" and code
  // "LEN2" already used as "Lengua", the result is "Lengua (LEN2)"; if that is taken too, "Lengua
  // 2", "Lengua 3" and so on, built from the plain name.
  std::string Take(std::string_view name, std::string_view code) {
    std::string base(AllTrim(name));
    if (base.empty()) base = std::string(AllTrim(code));
    if (base.empty()) base = "?";
    std::string candidate = base;
    // Only a name already in use gets a suffix, so the first item with a name keeps it unchanged.
    if (used_.contains(candidate)) candidate = base + " (" + std::string(code) + ")";
    for (int n = 2; used_.contains(candidate); ++n) candidate = base + " " + std::to_string(n);
    used_.insert(candidate);
    return candidate;
  }

 private:
  std::set<std::string> used_;
};

// The session string as durations: n ones for up to 13 sessions, else one
// session of the leading number and thirteen ones; "½" is left out.
std::vector<int> Sessions(std::string text) {
  // Byte 0xBD is "½" in Windows-1252; dropping it turns "11½" into "11", which gives two sessions
  // of one period.
  if (!text.empty() && text.back() == '\xBD') text.pop_back();
  // Thirteen characters or fewer: one single-period session per character, so "111" gives {1, 1,
  // 1}.
  if (text.size() <= 13) return std::vector<int>(text.size(), 1);
  // Longer strings: the characters before the last thirteen are read as one number, so a
  // 14-character string starting "2" gives {2} followed by thirteen 1s; atoi gives 0 for text that
  // is not a number.
  std::vector<int> sessions(1, std::atoi(text.substr(0, text.size() - 13).c_str()));
  sessions.insert(sessions.end(), 13, 1);
  return sessions;
}

// 2.5 as a Spanish reader writes it: "2,5".
std::string DecimalComma(double value) {
  // %g prints 2.5 as "2.5" and 3 as "3", with at most six significant digits; only the point is
  // then replaced.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  std::string text = buffer;
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// What an earlier timetable of Tempario tells: the teacher and room of each
// group and subject (the first lesson that has one), and the subjects that
// it places together for a group.
struct EarlierTimetable {
  // Keyed by (group code, subject code), holding (teacher code, room code).
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> staff;
  // Each entry is sorted and appears once, with at least two subjects.
  std::vector<std::vector<std::string>> together;
};

// Returns an empty result when the work folder has no SOLUC.DBF, so a first export simply has no
// teachers, rooms or subjects placed together.
EarlierTimetable ReadSoluc(const RunContext& run) {
  EarlierTimetable earlier;
  if (FindIgnoringCase(run.work_folder, "SOLUC.DBF").empty()) return earlier;
  // The run lock is held for as long as SOLUC is open.
  const RunLock lock(run.work_folder, run.run_lock_wait);
  dbf::Table soluc = dbf::Table::Open(run.work_folder, "SOLUC", {.mode = dbf::OpenMode::kReadOnly});
  const dbf::FieldHandle day = soluc.Field("DIA"), hour = soluc.Field("HORA"),
                         teacher = soluc.Field("PROF"), group = soluc.Field("CODGRUPO"),
                         subject = soluc.Field("ASIG"), room = soluc.Field("AULA");
  // Lessons grouped by (group, day, hour text), each holding the distinct subjects of that group
  // in that slot.
  std::map<std::tuple<std::string, int, std::string>, std::vector<std::string>> slots;
  for (soluc.First(); !soluc.Eof(); soluc.Next()) {
    const int day_number = soluc.GetInteger(day);
    // Rows with day 0 are left out of both the staff and the slots.
    if (day_number == 0) continue;
    const std::string group_code = soluc.GetText(group), subject_code = soluc.GetText(subject);
    if (group_code.empty() || subject_code.empty()) continue;
    // operator[] creates an empty pair on first sight; later rows only fill a field that is still
    // empty, so the first non-empty teacher and room of each group and subject win.
    auto& [teacher_code, room_code] = earlier.staff[{group_code, subject_code}];
    if (teacher_code.empty()) teacher_code = soluc.GetText(teacher);
    if (room_code.empty()) room_code = soluc.GetText(room);
    // A subject taught by several teachers in one slot has several rows; it is kept once so a
    // single subject never counts as "together".
    std::vector<std::string>& in_slot = slots[{group_code, day_number, soluc.GetText(hour)}];
    if (std::find(in_slot.begin(), in_slot.end(), subject_code) == in_slot.end()) {
      in_slot.push_back(subject_code);
    }
  }
  // Sorting before the insert makes the same subjects in several slots one set: {RE, ATE} on one
  // day and {ATE, RE} on another give a single {ATE, RE}.
  std::set<std::vector<std::string>> seen;
  for (auto& [slot, subjects] : slots) {
    if (subjects.size() < 2) continue;
    std::sort(subjects.begin(), subjects.end());
    if (seen.insert(subjects).second) earlier.together.push_back(subjects);
  }
  return earlier;
}

// Joins sets that share a subject.
std::vector<std::vector<std::string>> Merge(std::vector<std::vector<std::string>> sets) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < sets.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < sets.size() && !merged; ++j) {
        const bool share = std::any_of(sets[j].begin(), sets[j].end(), [&](const std::string& s) {
          return std::find(sets[i].begin(), sets[i].end(), s) != sets[i].end();
        });
        if (!share) continue;
        for (const std::string& s : sets[j]) {
          if (std::find(sets[i].begin(), sets[i].end(), s) == sets[i].end()) sets[i].push_back(s);
        }
        sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  return sets;
}

// The school as FET sees it.
struct School {
  // Left empty by ReadSchool; ExportToFet sets it from the transfer folder.
  std::string code;
  fet::Week week;
  std::vector<Item> subjects, teachers, rooms;
  // FET names by code, used by FetXml for activities and preferred rooms.
  std::map<std::string, std::string> subject_names, teacher_names, room_names;  // by code
  // In order of first appearance, from GRUPOST and then ASIGT.
  std::vector<std::pair<std::string, std::string>> years;  // key, name
  std::vector<Group> groups;
  std::vector<Assignment> rows;
};

// The first row with a code wins; later rows with the same code are skipped before a name is
// taken, so they use up no name. With `subjects_only`, rows whose ESTAREA is "True" are left out.
void ReadItems(const std::filesystem::path& folder, std::string_view table_name,
               std::string_view code_field, Names& names, std::vector<Item>& items,
               std::map<std::string, std::string>& by_code, bool subjects_only = false) {
  dbf::Table table = dbf::Table::Open(folder, table_name, {.mode = dbf::OpenMode::kReadOnly});
  const dbf::FieldHandle code = table.Field(code_field), name = table.Field("NOMBRE");
  for (table.First(); !table.Eof(); table.Next()) {
    if (subjects_only && table.GetText("ESTAREA") == "True") continue;
    Item item{table.GetText(code), {}};
    if (by_code.contains(item.code)) continue;
    item.name = names.Take(table.GetText(name), item.code);
    by_code.emplace(item.code, item.name);
    items.push_back(std::move(item));
  }
}

// Reads the tables that the conversions wrote into the scratch folder, not the work folder.
School ReadSchool(const std::filesystem::path& tables) {
  School school;
  school.week = fet::ReadWeek(tables);
  // Each list has its own Names, but years and groups share `students` because FET's students sets
  // share one namespace.
  Names subject_names, teacher_names, room_names, students;
  ReadItems(tables, "ASIGNOMT", "COD", subject_names, school.subjects, school.subject_names, true);
  ReadItems(tables, "PROFT", "ABREV", teacher_names, school.teachers, school.teacher_names);
  ReadItems(tables, "AULAT", "ABREV", room_names, school.rooms, school.room_names);

  std::map<std::string, std::size_t> group_at;
  std::map<std::string, std::string> year_names;
  // A group code is added once; a code met first in ASIGT takes its year from that row's level and
  // course.
  const auto add_group = [&](const std::string& code, const std::string& level,
                             const std::string& course) {
    if (group_at.contains(code)) return;
    // The newline keeps level "A" with course "BC" apart from level "AB" with course "C".
    const std::string key = level + "\n" + course;
    if (!year_names.contains(key)) {
      // Both empty give "Sin curso", no course gives the level alone, otherwise course "1" and
      // level "ESO" give "1º ESO" (0xBA is "º" in Windows-1252).
      const std::string name = course.empty() && level.empty() ? "Sin curso"
                               : course.empty()               ? level
                                                              : course + "\xBA " + level;
      // Passing the name as the code means a clashing year name gets itself in brackets.
      year_names.emplace(key, students.Take(name, name));
      school.years.emplace_back(key, year_names[key]);
    }
    group_at.emplace(code, school.groups.size());
    // The group's FET name is its code, made unique among years and groups.
    school.groups.push_back({code, students.Take(code, code), key, {}, {}, {}});
  };
  dbf::Table groups = dbf::Table::Open(tables, "GRUPOST", {.mode = dbf::OpenMode::kReadOnly});
  for (groups.First(); !groups.Eof(); groups.Next()) {
    add_group(groups.GetText("ABREV"), groups.GetText("NIVEL"), groups.GetText("CURSO"));
  }
  groups.Close();

  dbf::Table rows = dbf::Table::Open(tables, "ASIGT", {.mode = dbf::OpenMode::kReadOnly});
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Assignment row{rows.GetText("CGRUP"), rows.GetText("CASIG"), rows.GetText("CTAREA"),
                   rows.GetFloat("HORAS"), Sessions(rows.GetText("SESIONES")), {}, {}, {}};
    add_group(row.group, rows.GetText("NIVEL"), rows.GetText("CURSO"));
    // add_group has just run for this code, so group_at has it; the index equals the row's place
    // because it is taken before the push_back.
    school.groups[group_at[row.group]].rows.push_back(school.rows.size());
    school.rows.push_back(std::move(row));
  }
  // Subgroups take their names after every group has its own.
  return school;
}

// The sets of alternatives of each group, merged, and its subgroups.
void DivideGroups(School& school, const std::vector<fet::AlternativeSet>& declared,
                  const std::vector<std::vector<std::string>>& together) {
  // A fresh Names seeded with every year and group name, so no subgroup name can repeat one of
  // them; the seeding returns the names unchanged because they are already unique among
  // themselves.
  Names students;
  for (const auto& [key, name] : school.years) students.Take(name, name);
  for (const Group& group : school.groups) students.Take(group.name, group.code);
  for (Group& group : school.groups) {
    std::set<std::string> taken;
    // The subjects the group has in ASIGT, which decide which sets apply.
    for (const std::size_t row : group.rows) taken.insert(school.rows[row].subject);
    const auto takes_all = [&](const std::vector<std::string>& subjects) {
      return std::all_of(subjects.begin(), subjects.end(),
                         [&](const std::string& s) { return taken.contains(s); });
    };
    std::vector<std::vector<std::string>> sets;
    // A set that SOLUC placed together applies only to groups that take all of its subjects.
    for (const std::vector<std::string>& subjects : together) {
      if (takes_all(subjects)) sets.push_back(subjects);
    }
    for (const fet::AlternativeSet& set : declared) {
      // A declared set with no groups applies, like the SOLUC sets, to each group that takes all
      // its subjects; one that names groups applies only to those, and then every subject must be
      // one the group takes.
      if (set.groups.empty()) {
        if (takes_all(set.subjects)) sets.push_back(set.subjects);
        continue;
      }
      if (std::find(set.groups.begin(), set.groups.end(), group.code) == set.groups.end()) continue;
      for (const std::string& subject : set.subjects) {
        if (!taken.contains(subject)) {
          throw Error(Format(Tx("El archivo de alternativas da al grupo %s la asignatura %s, "
                                "que el grupo no tiene en orve_asignatgrupo.txt"),
                             Cp1252ToUtf8(group.code), Cp1252ToUtf8(subject)));
        }
      }
      sets.push_back(set.subjects);
    }
    // Merged so that a subject belongs to one division only, which StudentsOf and the subgroup
    // choices rely on.
    group.divisions = Merge(std::move(sets));
    if (group.divisions.empty()) continue;
    // Builds every combination of one subject per division, starting from one empty choice:
    // divisions {RE, ATE} and {FR, DE} give RE/FR, RE/DE, ATE/FR and ATE/DE.
    std::vector<std::vector<std::string>> choices(1);
    for (const std::vector<std::string>& division : group.divisions) {
      std::vector<std::vector<std::string>> next;
      for (const std::vector<std::string>& choice : choices) {
        for (const std::string& subject : division) {
          next.push_back(choice);
          next.back().push_back(subject);
        }
      }
      choices = std::move(next);
      // Checked after each division, so the error comes before the product grows any further.
      if (choices.size() > kMostSubgroups) {
        throw Error(Format(Tx("El grupo %s tiene demasiadas alternativas: más de %s subgrupos "
                              "en FET. Revise el archivo de alternativas."),
                           Cp1252ToUtf8(group.code), static_cast<int>(kMostSubgroups)));
      }
    }
    for (std::vector<std::string>& choice : choices) {
      std::string name = group.name;
      // Group "1A" with choice {RE, FR} is named "1A RE/FR", built from subject codes.
      for (std::size_t i = 0; i < choice.size(); ++i) name += (i == 0 ? " " : "/") + choice[i];
      group.subgroups.emplace_back(students.Take(name, group.code), std::move(choice));
    }
  }
}

// The subgroups (or the whole group) that take `subject`.
std::vector<std::string> StudentsOf(const Group& group, const std::string& subject) {
  // Only the first division that holds the subject counts; thanks to Merge there is at most one.
  // With divisions {RE, ATE} and {FR, DE}, RE goes to "1A RE/FR" and "1A RE/DE".
  for (std::size_t d = 0; d < group.divisions.size(); ++d) {
    const std::vector<std::string>& division = group.divisions[d];
    if (std::find(division.begin(), division.end(), subject) == division.end()) continue;
    std::vector<std::string> names;
    for (const auto& [name, choice] : group.subgroups) {
      if (choice[d] == subject) names.push_back(name);
    }
    return names;
  }
  // A subject in no division is taught to the whole group.
  return {group.name};
}

// The hours of each group or subgroup against the week; false after saying
// which cannot fit.
bool CheckHours(RunHost& host, const School& school) {
  bool fits = true;
  const fet::Week& week = school.week;
  // The week as told in each report, built once for all groups.
  const std::string week_text =
      Format(Tx("%s periodos (%s días, hasta %s horas al día)"), week.slots,
             static_cast<int>(week.days.size()), week.longest_day);
  for (const Group& group : school.groups) {
    // Each subject code with its periods, e.g. "MAT 4, RE 1", for the report of this group and its
    // subgroups.
    std::string subjects;
    for (const std::size_t row : group.rows) {
      const Assignment& a = school.rows[row];
      if (!subjects.empty()) subjects += ", ";
      subjects += Cp1252ToUtf8(a.subject) + " " + std::to_string(a.Periods());
      for (const int duration : a.sessions) {
        // A session longer than the longest day can never be placed; each one is reported, and
        // checking goes on.
        if (duration <= week.longest_day) continue;
        host.ShowMessage(Format(
            Tx("El grupo %s tiene en %s una sesión de %s horas seguidas, y ningún día tiene "
               "tantas horas: corrija sus horas semanales en orve_asignatcurso.txt."),
            Cp1252ToUtf8(group.code), Cp1252ToUtf8(a.subject), duration));
        fits = false;
      }
    }
    // With no choice every row counts; with a choice, a subject inside a division counts only when
    // it is the choice's subject for that division. MAT 4, RE 1 and ATE 1 with the division {RE,
    // ATE} give 6 for the whole group but 5 for "1A RE".
    const auto load = [&](const std::vector<std::string>* choice) {
      int periods = 0;
      for (const std::size_t row : group.rows) {
        const Assignment& a = school.rows[row];
        bool taken = true;
        for (std::size_t d = 0; choice != nullptr && d < group.divisions.size(); ++d) {
          const auto& division = group.divisions[d];
          if (std::find(division.begin(), division.end(), a.subject) != division.end()) {
            taken = (*choice)[d] == a.subject;
          }
        }
        if (taken) periods += a.Periods();
      }
      return periods;
    };
    const auto report = [&](const std::string& who, int periods) {
      host.ShowMessage(Format(
          Tx("%s necesita %s horas a la semana y la semana solo tiene %s. Declare en un archivo "
             "de alternativas (--alternatives) las asignaturas que se imparten a la vez a "
             "partes del grupo, por ejemplo «RE, ATE», o corrija sus horas en "
             "orve_asignatcurso.txt. Sus asignaturas y horas: %s."),
          who, periods, week_text, subjects));
      fits = false;
    };
    // A group without subgroups is checked as a whole; a divided group is checked only subgroup by
    // subgroup, since its alternatives run at the same time.
    if (group.subgroups.empty()) {
      const int periods = load(nullptr);
      if (periods > week.slots) {
        report(Format(Tx("El grupo %s"), Cp1252ToUtf8(group.code)), periods);
      }
      continue;
    }
    for (const auto& [name, choice] : group.subgroups) {
      const int periods = load(&choice);
      if (periods > week.slots) {
        report(Format(Tx("El subgrupo «%s» del grupo %s"), Cp1252ToUtf8(name),
                      Cp1252ToUtf8(group.code)),
               periods);
      }
    }
  }
  // False when anything was reported; every group is checked first, so all the problems are shown
  // in one run.
  return fits;
}

// FET's XML, written as FET writes it.
class XmlOut {
 public:
  // Writes the tag at the current depth, then indents what follows; Close undoes the indent before
  // writing, so both tags line up.
  void Open(std::string_view tag) { Line("<" + std::string(tag) + ">"), ++depth_; }
  void Close(std::string_view tag) { --depth_, Line("</" + std::string(tag) + ">"); }
  // `text` is Windows-1252.
  void Leaf(std::string_view tag, std::string_view text) {
    Line("<" + std::string(tag) + ">" + XmlText(text) + "</" + std::string(tag) + ">");
  }
  void Leaf(std::string_view tag, int value) { Leaf(tag, std::to_string(value)); }
  // Written as given, with no indent and no newline added; callers supply their own.
  void Raw(std::string_view text) { out_ += text; }
  // A reference, so FetXml can move the finished text out.
  std::string& text() { return out_; }

 private:
  void Line(const std::string& text) {
    // One tab per open element.
    out_.append(static_cast<std::size_t>(depth_), '\t').append(text).append("\n");
  }
  std::string out_;
  int depth_ = 0;
};

// Weight first, then `extra_before`, the activity count and ids, then `extra_after`, and the
// Active and Comments fields last.
void Constraint(XmlOut& xml, std::string_view tag, const std::vector<int>& ids, int weight,
                std::string_view extra_before = {}, std::string_view extra_after = {}) {
  xml.Open(tag);
  xml.Leaf("Weight_Percentage", weight);
  if (!extra_before.empty()) xml.Raw(extra_before);
  xml.Leaf("Number_of_Activities", static_cast<int>(ids.size()));
  for (const int id : ids) xml.Leaf("Activity_Id", id);
  if (!extra_after.empty()) xml.Raw(extra_after);
  xml.Leaf("Active", "true");
  xml.Leaf("Comments", "");
  xml.Close(tag);
}

// Takes the school by non-const reference because it stores each activity's id into its row, and
// the name maps are read with operator[].
std::string FetXml(School& school) {
  XmlOut xml;
  xml.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  xml.Raw(std::string("<fet version=\"") + fet::kFetVersion + "\">\n");
  xml.Leaf("Mode", "Official");
  xml.Leaf("Institution_Name", std::string(AllTrim(school.code)));
  // The school code in this comment is what the import checks against the ORVE folder.
  xml.Leaf("Comments", fet::MarkedComment({{fet::kSchoolKey, school.code}}));
  const fet::Week& week = school.week;
  xml.Open("Days_List");
  xml.Leaf("Number_of_Days", static_cast<int>(week.days.size()));
  for (const std::string& name : week.day_names) {
    xml.Open("Day"), xml.Leaf("Name", name), xml.Close("Day");
  }
  xml.Close("Days_List");
  xml.Open("Hours_List");
  xml.Leaf("Number_of_Hours", static_cast<int>(week.hour_names.size()));
  for (const std::string& name : week.hour_names) {
    xml.Open("Hour"), xml.Leaf("Name", name), xml.Close("Hour");
  }
  xml.Close("Hours_List");

  xml.Open("Subjects_List");
  for (const Item& s : school.subjects) {
    xml.Open("Subject");
    xml.Leaf("Name", s.name);
    xml.Leaf("Comments", fet::MarkedComment({{fet::kSubjectKey, s.code}}));
    xml.Close("Subject");
  }
  xml.Close("Subjects_List");
  // Written empty.
  xml.Open("Activity_Tags_List"), xml.Close("Activity_Tags_List");
  xml.Open("Teachers_List");
  for (const Item& t : school.teachers) {
    xml.Open("Teacher");
    xml.Leaf("Name", t.name);
    // Every teacher gets a target of 0 and an empty Qualified_Subjects list.
    xml.Leaf("Target_Number_of_Hours", 0);
    xml.Open("Qualified_Subjects"), xml.Close("Qualified_Subjects");
    xml.Leaf("Comments", fet::MarkedComment({{fet::kTeacherKey, t.code}}));
    xml.Close("Teacher");
  }
  xml.Close("Teachers_List");

  xml.Open("Students_List");
  for (const auto& [key, year_name] : school.years) {
    xml.Open("Year");
    xml.Leaf("Name", year_name);
    xml.Leaf("Number_of_Students", 0);
    xml.Leaf("Comments", "");
    for (const Group& group : school.groups) {
      // Each group is written under the year whose key it holds.
      if (group.year != key) continue;
      // Subgroups carry their group's comment; the import maps both the group and its subgroups to
      // the group's code.
      const std::string comment = fet::MarkedComment({{fet::kGroupKey, group.code}});
      xml.Open("Group");
      xml.Leaf("Name", group.name);
      xml.Leaf("Number_of_Students", 0);
      xml.Leaf("Comments", comment);
      for (const auto& [name, choice] : group.subgroups) {
        xml.Open("Subgroup");
        xml.Leaf("Name", name);
        xml.Leaf("Number_of_Students", 0);
        xml.Leaf("Comments", comment);
        xml.Close("Subgroup");
      }
      xml.Close("Group");
    }
    xml.Close("Year");
  }
  xml.Close("Students_List");

  // Activities, group by group; each session an activity of the group's
  // activity group.
  int next_id = 1;
  xml.Open("Activities_List");
  for (const Group& group : school.groups) {
    for (const std::size_t r : group.rows) {
      Assignment& a = school.rows[r];
      const std::vector<std::string> students = StudentsOf(group, a.subject);
      const int first = next_id;
      for (const int duration : a.sessions) {
        a.ids.push_back(next_id);
        xml.Open("Activity");
        // A teacher is written only when SOLUC gave one whose code is in the teachers' table.
        if (!a.teacher.empty()) xml.Leaf("Teacher", school.teacher_names[a.teacher]);
        xml.Leaf("Subject", school.subject_names[a.subject]);
        for (const std::string& name : students) xml.Leaf("Students", name);
        xml.Leaf("Duration", duration);
        // The whole row's periods, the same on each of its sessions.
        xml.Leaf("Total_Duration", a.Periods());
        xml.Leaf("Id", next_id++);
        // A row split into several sessions puts all of them in the activity group of its first
        // id: sessions {1, 1, 1} with ids 7, 8, 9 all get 7; a single session gets 0.
        xml.Leaf("Activity_Group_Id", a.sessions.size() > 1 ? first : 0);
        xml.Leaf("Active", "true");
        // The import reads the task code back from this comment.
        xml.Leaf("Comments", fet::MarkedComment({{fet::kGroupKey, a.group},
                                                 {fet::kSubjectKey, a.subject},
                                                 {fet::kTaskKey, a.task}}));
        xml.Close("Activity");
      }
    }
  }
  xml.Close("Activities_List");
  xml.Open("Buildings_List"), xml.Close("Buildings_List");
  xml.Open("Rooms_List");
  for (const Item& room : school.rooms) {
    xml.Open("Room");
    xml.Leaf("Name", room.name);
    xml.Leaf("Building", "");
    xml.Leaf("Capacity", 30000);
    xml.Leaf("Virtual", "false");
    xml.Leaf("Comments", fet::MarkedComment({{fet::kRoomKey, room.code}}));
    xml.Close("Room");
  }
  xml.Close("Rooms_List");

  xml.Open("Time_Constraints_List");
  // The basic compulsory time and space constraints are written at weight 100.
  xml.Open("ConstraintBasicCompulsoryTime");
  xml.Leaf("Weight_Percentage", 100), xml.Leaf("Active", "true"), xml.Leaf("Comments", "");
  xml.Close("ConstraintBasicCompulsoryTime");
  // Slots that DIASHORAST lacks (a shorter day) are breaks.
  std::vector<std::pair<std::size_t, std::size_t>> breaks;
  // A slot that the week does not mark as open becomes a break at weight 100; without any, the
  // constraint is not written.
  for (std::size_t d = 0; d < week.days.size(); ++d) {
    for (std::size_t h = 0; h < week.hour_names.size(); ++h) {
      if (!week.open[d][h]) breaks.emplace_back(d, h);
    }
  }
  if (!breaks.empty()) {
    xml.Open("ConstraintBreakTimes");
    xml.Leaf("Weight_Percentage", 100);
    xml.Leaf("Number_of_Break_Times", static_cast<int>(breaks.size()));
    for (const auto& [d, h] : breaks) {
      xml.Open("Break_Time");
      xml.Leaf("Day", week.day_names[d]);
      xml.Leaf("Hour", week.hour_names[h]);
      xml.Close("Break_Time");
    }
    xml.Leaf("Active", "true"), xml.Leaf("Comments", "");
    xml.Close("ConstraintBreakTimes");
  }
  // For each division, the n-th sessions of its subjects start together: RE with ids {10, 11} and
  // ATE with {12} give {10, 12} for n = 0; n = 1 has the single id 11 and no constraint; at n = 2
  // nothing is left and the loop ends.
  for (const Group& group : school.groups) {
    for (const std::vector<std::string>& division : group.divisions) {
      // The n-th sessions of the subjects of a set start together.
      for (std::size_t n = 0;; ++n) {
        std::vector<int> ids;
        for (const std::size_t r : group.rows) {
          const Assignment& a = school.rows[r];
          if (std::find(division.begin(), division.end(), a.subject) == division.end()) continue;
          if (n < a.ids.size()) ids.push_back(a.ids[n]);
        }
        if (ids.empty()) break;
        if (ids.size() > 1) Constraint(xml, "ConstraintActivitiesSameStartingTime", ids, 100);
      }
    }
  }
  // The sessions of a subject on different days where the week allows, as
  // FET itself proposes when an activity is split.
  for (const Assignment& a : school.rows) {
    // Only rows with between two sessions and as many sessions as the week has days; six sessions
    // in a five-day week get no constraint.
    if (a.ids.size() < 2 || a.ids.size() > week.days.size()) continue;
    Constraint(xml, "ConstraintMinDaysBetweenActivities", a.ids, 95,
               "\t<Consecutive_If_Same_Day>true</Consecutive_If_Same_Day>\n",
               "\t<MinDays>1</MinDays>\n");
  }
  xml.Close("Time_Constraints_List");

  xml.Open("Space_Constraints_List");
  xml.Open("ConstraintBasicCompulsorySpace");
  xml.Leaf("Weight_Percentage", 100), xml.Leaf("Active", "true"), xml.Leaf("Comments", "");
  xml.Close("ConstraintBasicCompulsorySpace");
  // Every session of a row whose room came from SOLUC gets that room at weight 100.
  for (const Assignment& a : school.rows) {
    if (a.room.empty()) continue;
    for (const int id : a.ids) {
      xml.Open("ConstraintActivityPreferredRoom");
      xml.Leaf("Weight_Percentage", 100);
      xml.Leaf("Activity_Id", id);
      xml.Leaf("Room", school.room_names[a.room]);
      xml.Leaf("Permanently_Locked", "false");
      xml.Leaf("Active", "true"), xml.Leaf("Comments", "");
      xml.Close("ConstraintActivityPreferredRoom");
    }
  }
  xml.Close("Space_Constraints_List");
  xml.Raw("</fet>\n");
  // The built text is moved out rather than copied.
  return std::move(xml.text());
}

}  // namespace

bool ExportToFet(RunContext& run, const FetExportOptions& options) {
  // The scratch folder receives the tables that this export's conversions write; the work folder
  // is not written to.
  const fet::ScratchFolder scratch;
  {
    // The export's own conversions, into tables of our own.
    CountingHost host(run.host);
    // A fresh AppState and a context pointing at the scratch folder, with the caller's transfer
    // folder, so the conversions read the same ORVE files.
    AppState state;
    RunContext tables{host, state, scratch.path()};
    tables.transfer_folder = run.transfer_folder;
    // All six conversions always run, so every missing ORVE file is reported before the export
    // stops.
    for (auto* convert : {ConvertSubjects, ConvertTeachers, ConvertRooms, ConvertGroups,
                          ConvertSubjectGroups, ConvertTimeSlots}) {
      convert(tables);
    }
    // Any message stops the export with false before anything is read or written.
    if (host.messages > 0) return false;
  }
  School school = ReadSchool(scratch.path());
  school.code = SchoolCode(run.transfer_folder);

  const EarlierTimetable earlier = ReadSoluc(run);
  // SOLUC's teacher and room are kept only when their codes exist in the exported tables.
  for (Assignment& a : school.rows) {
    const auto it = earlier.staff.find({a.group, a.subject});
    if (it == earlier.staff.end()) continue;
    if (school.teacher_names.contains(it->second.first)) a.teacher = it->second.first;
    if (school.room_names.contains(it->second.second)) a.room = it->second.second;
  }
  std::vector<fet::AlternativeSet> declared;
  if (!options.alternatives.empty()) {
    // Looks a code up without regard to ASCII case and returns the code as the table spells it;
    // the returned lambda holds a reference to `school.subjects` or `school.groups`, which outlive
    // the ReadAlternatives call.
    const auto find_in = [](const auto& codes) {
      return [&codes](std::string_view code) -> std::optional<std::string> {
        for (const auto& known : codes) {
          if (AsciiUpper(known.code) == AsciiUpper(code)) return known.code;
        }
        return std::nullopt;
      };
    };
    declared = fet::ReadAlternatives(options.alternatives, find_in(school.subjects),
                                     find_in(school.groups));
  }
  // Runs after the staff is set, with both the declared sets and the sets SOLUC placed together.
  DivideGroups(school, declared, earlier.together);
  // Overloaded groups or subgroups stop the export after their reports, with nothing written.
  if (!CheckHours(run.host, school)) return false;

  // Only rows whose hours exceed their periods: 2.5 hours with sessions {1, 1} give "2,5" hours
  // and 2 periods in FET.
  for (const Assignment& a : school.rows) {
    if (a.hours <= a.Periods()) continue;
    run.host.ShowMessage(Format(Tx("El grupo %s tiene %s horas de %s: FET recibe %s (la fracción "
                                   "de hora no se programa)."),
                                Cp1252ToUtf8(a.group),
                                DecimalComma(a.hours),
                                Cp1252ToUtf8(a.subject), a.Periods()));
  }
  // Written only after every check has passed.
  SaveFile(FetXml(school), options.output.string());
  return true;
}

}  // namespace tto
