// SPDX-License-Identifier: GPL-3.0-or-later
// ORVE_HORARIO.TXT from the file that FET writes with the data and the
// timetable (NAME_data_and_timetable.fet). Each activity that FET placed
// (its preferred starting time and room at 100 %) becomes lessons as
// Tempario's SOLUC holds them: one per period of its duration, for each of
// its groups and teachers, with the codes that the comments of its subject,
// teachers, students and room carry. Those lessons go into a SOLUC of a
// scratch folder beside the last export's tables, and the import's own
// writer turns them into ORVE_HORARIO.TXT. The file is read with libxml2,
// without network access, and a file that declares a document type (where
// external entities would live) is refused.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <array>
#include <map>
#include <memory>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/orve_path.h"
#include "core/records.h"
#include "core/run_lock.h"
#include "core/school_code.h"
#include "core/text_file.h"
#include "core/texts.h"
#include "platform/dbf/table.h"
#include "to_fet/fet.h"
#include "to_fet/fet_common.h"
#include "to_orve/timetable_file.h"

namespace tto {
namespace {

using fet::Format;

// The tables of the export that the writer reads beside SOLUC.
constexpr std::array<const char*, 5> kExportTables = {"GRUPOST", "PROFT", "AULAT", "ASIGNOMT",
                                                      "DIASHORAST"};

// The SOLUC layout that this import writes, with the same field names that ReadSoluc in the export
// reads.
const std::array<dbf::FieldDef, 8> kSolucFields = {{
    {"DIA", dbf::FieldType::kString, 10},
    {"HORA", dbf::FieldType::kString, 10},
    {"MARCO", dbf::FieldType::kString, 1},
    {"PROF", dbf::FieldType::kString, 10},
    {"CODGRUPO", dbf::FieldType::kString, 10},
    {"TAREA", dbf::FieldType::kString, 10},
    {"ASIG", dbf::FieldType::kString, 10},
    {"AULA", dbf::FieldType::kString, 10},
}};

// Deleters so the parser context and the document are freed on every path, including the
// exceptions thrown by Refuse.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Element nodes only, so text, whitespace and comment nodes never match.
bool Is(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

// Direct children only, in file order; a null parent gives none, so a missing list reads as an
// empty one.
std::vector<const xmlNode*> Children(const xmlNode* parent, std::string_view name) {
  std::vector<const xmlNode*> found;
  if (parent == nullptr) return found;
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (Is(node, name)) found.push_back(node);
  }
  return found;
}

// The first matching child, or null, which Text and Children accept.
const xmlNode* Child(const xmlNode* parent, std::string_view name) {
  const std::vector<const xmlNode*> found = Children(parent, name);
  return found.empty() ? nullptr : found.front();
}

// An element's text, Windows-1252.
std::string Text(const xmlNode* node) {
  if (node == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return Utf8ToCp1252(text);
}

// Trimmed, and empty when the child is missing.
std::string ChildText(const xmlNode* parent, std::string_view name) {
  return std::string(AllTrim(Text(Child(parent, name))));
}

// For messages, which are UTF-8.
std::string Shown(std::string_view cp1252) { return Cp1252ToUtf8(cp1252); }

// An error about the file, which then writes nothing.
[[noreturn]] void Refuse(const std::string& file, const std::string& message) {
  Error error(message);
  error.set_place({file});
  throw error;
}

// The codes of one kind of item by their names in the file, checked against
// the codes of the last export's table.
class Codes {
 public:
  // `what` names the kind of item in messages, e.g. "la asignatura".
  Codes(std::string file, const char* what) : file_(std::move(file)), what_(what) {}
  // emplace keeps the first code when two items share a name.
  void Add(const std::string& name, const std::string& code) { codes_.emplace(name, code); }
  bool Has(const std::string& name) const { return codes_.contains(name); }
  // An unknown name stops the import with the activity's id in the message.
  const std::string& Of(const std::string& name, int activity) const {
    const auto it = codes_.find(name);
    if (it == codes_.end()) {
      Refuse(file_, Format(Tx("La actividad %s del archivo FET se refiere a %s «%s», que el "
                              "archivo no define"),
                           activity, what_, Shown(name)));
    }
    return it->second;
  }

 private:
  std::string file_;
  const char* what_;
  std::map<std::string, std::string> codes_;
};

// The codes of a table of the export, to check the file's codes against.
std::vector<std::string> TableCodes(const std::filesystem::path& folder, const char* table,
                                    const char* field) {
  // Every code of the field, repeats included, to test membership against.
  dbf::Table t = dbf::Table::Open(folder, table, {.mode = dbf::OpenMode::kReadOnly});
  const dbf::FieldHandle code = t.Field(field);
  std::vector<std::string> codes;
  for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.GetText(code));
  return codes;
}

// Reads the codes of a list of the file ("Subjects_List"/"Subject"), each
// from its comment, and checks them against the export's table.
void ReadCodes(const std::string& file, const xmlNode* root, const char* list, const char* item,
               const char* label, const char* key, const std::vector<std::string>& known,
               const char* table, Codes& codes) {
  // Names are trimmed; a name with no marked code is skipped here, and Codes::Of then refuses it
  // only if some activity uses it.
  for (const xmlNode* node : Children(Child(root, list), item)) {
    const std::string name = ChildText(node, "Name");
    const std::optional<std::string> code = fet::MarkedValue(Text(Child(node, "Comments")), key);
    // Items that staff added in FET carry no code: an error only when an
    // activity uses them.
    if (!code) continue;
    // A code that the table lacks means the file does not match this folder's last export, and the
    // import stops.
    if (std::find(known.begin(), known.end(), *code) == known.end()) {
      Refuse(file, Format(Tx("%s «%s» del archivo FET tiene el código %s, que %s de la última "
                             "exportación no tiene: el archivo es de otro centro o de otra "
                             "exportación. Exporte de nuevo y genere el horario con ese archivo."),
                          label, Shown(name), Shown(*code), table));
    }
    codes.Add(name, *code);
  }
}

// No entity, DTD or other file that a document names is ever loaded.
xmlParserInputPtr LoadNothing(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*ctxt*/) {
  return nullptr;
}

// One SOLUC row: the codes and the day and period text of one lesson.
struct Lesson {
  std::string day, hour, teacher, group, task, subject, room;
};

}  // namespace

// Returns the number of activities FET left unplaced; each is also reported and not written.
int ImportFromFet(RunContext& run, const std::filesystem::path& fet_file) {
  const std::string file = fet_file.string();
  // The writer reads these tables beside SOLUC, so each must already be in the work folder.
  for (const char* table : kExportTables) {
    if (FindIgnoringCase(run.work_folder, std::string(table) + ".DBF").empty()) {
      throw Error(Format(Tx("La carpeta de trabajo %s no tiene la tabla %s: haga primero la "
                            "exportación de esta carpeta de ORVE (fet-export no la hace)"),
                         EscapeInvalidUtf8(run.work_folder.string()), table),
                  Advice::kMissingTable);
    }
  }
  const std::string school = SchoolCode(run.transfer_folder);

  // The file, parsed without network access and without loading entities.
  std::string data;
  {
    // Read whole, as bytes, so libxml2 sees the file exactly as written.
    std::ifstream in(fet_file, std::ios::binary);
    if (!in.is_open()) throw Error("Cannot open file \"" + file + "\". " + SystemErrorText(errno));
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("Cannot read file \"" + file + "\". " + SystemErrorText(errno));
    // xmlCtxtReadMemory takes the length as an int, so larger files are refused before the cast.
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
      Refuse(file, Tx("El archivo es demasiado grande para un archivo de FET"));
    }
  }
  // Installed before parsing; libxml2 keeps this loader for the whole process.
  xmlSetExternalEntityLoader(LoadNothing);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw Error("Out of memory");
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), data.data(), static_cast<int>(data.size()), file.c_str(),
                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    const xmlError* error = xmlCtxtGetLastError(ctxt.get());
    // The trailing newline and spaces are trimmed from libxml2's message before it is shown; the
    // line, or 0, becomes the error's place.
    std::string why = error && error->message ? error->message : "";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    Error e(Format(Tx("El archivo no es XML de FET: %s"), why));
    e.set_place(LinePlace(file, error ? static_cast<std::size_t>(error->line) : 0));
    throw e;
  }
  // Either subset means a DOCTYPE was declared, and the file is refused.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
    Refuse(file, Tx("El archivo declara un tipo de documento (DOCTYPE), que FET no escribe; no se "
                    "lee, para no cargar entidades externas"));
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !Is(root, "fet")) {
    Refuse(file, Tx("El archivo no es un archivo de datos de FET (falta el elemento <fet>)"));
  }
  xmlChar* version_attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("version"));
  const std::string version = version_attribute ? reinterpret_cast<char*>(version_attribute) : "";
  xmlFree(version_attribute);
  // Only versions starting with "6." are read.
  if (!version.starts_with("6.")) {
    Refuse(file, Format(Tx("El archivo es de la versión %s de FET; se leen los de FET 6 (este "
                           "programa escribe la versión %s)"),
                        version.empty() ? "?" : version, fet::kFetVersion));
  }
  // The school code that the export put in the root's comment must be there and must match the
  // transfer folder's.
  const std::optional<std::string> file_school =
      fet::MarkedValue(Text(Child(root, "Comments")), fet::kSchoolKey);
  if (!file_school) {
    Refuse(file, Tx("El archivo FET no viene de fet-export: sus comentarios no llevan el código "
                    "del centro. Exporte con fet-export y genere el horario con ese archivo."));
  }
  if (*file_school != school) {
    Refuse(file, Format(Tx("El archivo FET es del centro «%s» y la carpeta de ORVE del centro "
                           "«%s»"),
                        Shown(*file_school), Shown(school)));
  }

  // Days and hours by their place in the file's lists, against DIASHORAST.
  const fet::Week week = fet::ReadWeek(run.work_folder);
  // Each day and hour name maps to its place in the file's list; emplace keeps the first of
  // repeated names, so a repeat leaves a shorter map.
  std::map<std::string, std::size_t> days, hours;
  for (const xmlNode* day : Children(Child(root, "Days_List"), "Day")) {
    days.emplace(ChildText(day, "Name"), days.size());
  }
  for (const xmlNode* hour : Children(Child(root, "Hours_List"), "Hour")) {
    hours.emplace(ChildText(hour, "Name"), hours.size());
  }
  // The counts must match the last export's week, since positions become DIASHORAST's days and
  // periods.
  if (days.size() != week.days.size() || hours.size() != week.hour_names.size()) {
    Refuse(file, Format(Tx("El archivo FET tiene %s días y %s horas, y DIASHORAST de la última "
                           "exportación %s días y %s horas: exporte de nuevo"),
                        static_cast<int>(days.size()), static_cast<int>(hours.size()),
                        static_cast<int>(week.days.size()),
                        static_cast<int>(week.hour_names.size())));
  }

  // One name-to-code map per kind, each checked against its table of the last export.
  Codes subjects(file, Tx("la asignatura")), teachers(file, Tx("el profesor")),
      rooms(file, Tx("el aula"));
  ReadCodes(file, root, "Subjects_List", "Subject", Tx("La asignatura"), fet::kSubjectKey,
            TableCodes(run.work_folder, "ASIGNOMT", "COD"), "ASIGNOMT", subjects);
  ReadCodes(file, root, "Teachers_List", "Teacher", Tx("El profesor"), fet::kTeacherKey,
            TableCodes(run.work_folder, "PROFT", "ABREV"), "PROFT", teachers);
  ReadCodes(file, root, "Rooms_List", "Room", Tx("El aula"), fet::kRoomKey,
            TableCodes(run.work_folder, "AULAT", "ABREV"), "AULAT", rooms);
  // Students sets: a group and its subgroups stand for the group's code, a
  // year for the codes of its groups.
  const std::vector<std::string> known_groups = TableCodes(run.work_folder, "GRUPOST", "ABREV");
  std::map<std::string, std::vector<std::string>> students;
  for (const xmlNode* year : Children(Child(root, "Students_List"), "Year")) {
    // A year's name gathers the codes of its groups; the reference stays valid while `students`
    // grows, since std::map never moves its elements.
    std::vector<std::string>& year_groups = students[ChildText(year, "Name")];
    for (const xmlNode* group : Children(year, "Group")) {
      const std::string name = ChildText(group, "Name");
      const std::optional<std::string> code =
          fet::MarkedValue(Text(Child(group, "Comments")), fet::kGroupKey);
      // A group with no marked code is left out, so an activity that names it is refused below.
      if (!code) continue;
      if (std::find(known_groups.begin(), known_groups.end(), *code) == known_groups.end()) {
        Refuse(file, Format(Tx("El grupo «%s» del archivo FET tiene el código %s, que GRUPOST de "
                               "la última exportación no tiene: el archivo es de otro centro o "
                               "de otra exportación"),
                            Shown(name), Shown(*code)));
      }
      // The group and each of its subgroups all stand for the group's one code.
      students[name] = {*code};
      for (const xmlNode* subgroup : Children(group, "Subgroup")) {
        students[ChildText(subgroup, "Name")] = {*code};
      }
      year_groups.push_back(*code);
    }
  }

  // Where FET placed each activity: its preferred starting time and room at
  // 100 %, which FET writes for every activity it placed.
  std::map<int, std::pair<std::size_t, std::size_t>> placed;
  std::map<int, std::string> room_of;
  // atoi gives 0 for a missing or non-numeric id.
  const auto id_of = [&](const xmlNode* node) { return std::atoi(ChildText(node, "Activity_Id").c_str()); };
  // Only constraints at weight exactly "100" that are not marked inactive count as placement.
  const auto binding = [](const xmlNode* node) {
    return ChildText(node, "Weight_Percentage") == "100" && ChildText(node, "Active") != "false";
  };
  // A later binding constraint for the same id replaces an earlier one.
  for (const xmlNode* c : Children(Child(root, "Time_Constraints_List"),
                                   "ConstraintActivityPreferredStartingTime")) {
    if (!binding(c)) continue;
    const auto day = days.find(ChildText(c, "Preferred_Day"));
    const auto hour = hours.find(ChildText(c, "Preferred_Hour"));
    if (day == days.end() || hour == hours.end()) {
      Refuse(file, Format(Tx("La actividad %s está en un día o una hora que el archivo no define"),
                          id_of(c)));
    }
    placed[id_of(c)] = {day->second, hour->second};
  }
  for (const xmlNode* c : Children(Child(root, "Space_Constraints_List"),
                                   "ConstraintActivityPreferredRoom")) {
    // Room names are checked against the codes only when an activity that FET placed is written.
    if (binding(c)) room_of[id_of(c)] = ChildText(c, "Room");
  }

  // Activities with no placement at all mean the file holds only data, not a timetable.
  if (placed.empty() && Child(Child(root, "Activities_List"), "Activity") != nullptr) {
    Refuse(file, Tx("El archivo FET no tiene horario: ninguna actividad tiene lugar. Abra el "
                    "archivo NOMBRE_data_and_timetable.fet que FET escribe al generar el "
                    "horario."));
  }
  std::vector<Lesson> lessons;
  int unplaced = 0;
  // Inactive activities are skipped; the rest must name a subject that has a code, or the import
  // stops.
  for (const xmlNode* activity : Children(Child(root, "Activities_List"), "Activity")) {
    const int id = std::atoi(ChildText(activity, "Id").c_str());
    if (ChildText(activity, "Active") == "false") continue;
    const std::string subject = subjects.Of(ChildText(activity, "Subject"), id);
    std::vector<std::string> groups;
    // Each students set maps to group codes, a year to all of its groups, keeping first order
    // without repeats: "1º ESO" with 1A and 1B plus "1A RE/FR" give {1A, 1B}.
    for (const xmlNode* set : Children(activity, "Students")) {
      const auto it = students.find(std::string(AllTrim(Text(set))));
      if (it == students.end()) {
        Refuse(file, Format(Tx("La actividad %s del archivo FET se refiere a los alumnos «%s», "
                               "que no son un grupo de la exportación"),
                            id, Shown(AllTrim(Text(set)))));
      }
      for (const std::string& code : it->second) {
        if (std::find(groups.begin(), groups.end(), code) == groups.end()) groups.push_back(code);
      }
    }
    std::vector<std::string> teacher_codes;
    for (const xmlNode* teacher : Children(activity, "Teacher")) {
      // Every teacher of the activity must have a code.
      teacher_codes.push_back(teachers.Of(std::string(AllTrim(Text(teacher))), id));
    }
    // Empty when the comment carries no task.
    const std::string task =
        fet::MarkedValue(Text(Child(activity, "Comments")), fet::kTaskKey).value_or("");
    const auto at = placed.find(id);
    // An unplaced activity is counted, reported and noted for the observer, if any, and no lesson
    // is written for it.
    if (at == placed.end()) {
      ++unplaced;
      run.host.ShowMessage(Format(Tx("La actividad %s (%s, %s) no tiene lugar en el horario de "
                                     "FET: no se escribe."),
                                  id, Shown(subject),
                                  Shown(groups.empty() ? "" : groups.front())));
      if (run.observer) {
        run.observer->Note({RecordReason::kNoDay, fet_file.filename().string(), id, subject,
                            "FET", true});
      }
      continue;
    }
    std::string room;
    // A room is first checked with Has for a room-specific message; Of then cannot fail.
    if (const auto r = room_of.find(id); r != room_of.end()) {
      if (!rooms.Has(r->second)) {
        Refuse(file, Format(Tx("La actividad %s está en el aula «%s», que no es un aula de la "
                               "exportación"),
                            id, Shown(r->second)));
      }
      room = rooms.Of(r->second, id);
    }
    // A missing or zero duration counts as 1.
    const int duration = std::max(1, std::atoi(ChildText(activity, "Duration").c_str()));
    const auto [day, hour] = at->second;
    // The activity must end within the day: with 7 hours, a start at index 5 lasting 2 fits (5 + 2
    // = 7), while a start at index 6 lasting 2 is refused.
    if (hour + static_cast<std::size_t>(duration) > week.hour_names.size()) {
      Refuse(file, Format(Tx("La actividad %s no cabe en el día: empieza en la hora %s y dura %s"),
                          id, static_cast<int>(hour + 1), duration));
    }
    // A blank group or teacher keeps the lessons written with that field empty.
    if (groups.empty()) groups.emplace_back();
    if (teacher_codes.empty()) teacher_codes.emplace_back();
    // An activity of duration n is n lessons in consecutive periods.
    for (int k = 0; k < duration; ++k) {
      for (const std::string& group : groups) {
        for (const std::string& teacher : teacher_codes) {
          lessons.push_back({week.days[day], week.Period(hour + static_cast<std::size_t>(k)),
                             teacher, group, task, subject, room});
        }
      }
    }
  }

  // The lessons as SOLUC beside the export's tables, and the import's writer.
  const RunLock lock(run.work_folder, run.run_lock_wait);
  const fet::ScratchFolder scratch;
  for (const char* table : kExportTables) {
    const std::filesystem::path source =
        std::filesystem::absolute(FindIgnoringCase(run.work_folder, std::string(table) + ".DBF").front());
    // Symbolic links let the writer read the export's tables unchanged beside the new SOLUC;
    // std::filesystem::create_symlink throws if a link cannot be made.
    std::filesystem::create_symlink(source, scratch.path() / (std::string(table) + ".DBF"));
  }
  {
    // A new SOLUC in the scratch folder, holding only this file's lessons.
    dbf::Table soluc = dbf::Table::Recreate(scratch.path(), "SOLUC", kSolucFields);
    for (const Lesson& l : lessons) {
      soluc.Append();
      soluc.SetText("DIA", l.day);
      soluc.SetText("HORA", l.hour);
      // Each lesson is written with MARCO "0".
      soluc.SetText("MARCO", "0");
      soluc.SetText("PROF", l.teacher);
      soluc.SetText("CODGRUPO", l.group);
      soluc.SetText("TAREA", l.task);
      soluc.SetText("ASIG", l.subject);
      soluc.SetText("AULA", l.room);
      soluc.Post();
    }
    // Closed before the writer opens the folder.
    soluc.Close();
  }
  // A copy of the run whose work folder is the scratch folder, so the writer reads this SOLUC and
  // not the work folder's own.
  RunContext writer = run;
  writer.work_folder = scratch.path();
  WriteTimetableFile(writer);
  // Zero when FET placed every active activity.
  return unplaced;
}

}  // namespace tto
