// SPDX-License-Identifier: GPL-3.0-or-later
// File: runs/history_changes.cc
//
// What a run changed in each file, computed when asked: the records of the
// file before and after, matched by code. Records with the same code are
// paired after sorting, so equal records always pair; a code only before is
// removed, only after added, and a pair that differs is changed.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/texts.h"
#include "runs/history.h"
#include "runs/history_files.h"

namespace tto::history {

namespace fs = std::filesystem;

namespace {

// At most this many codes are listed for each kind of change; the totals still count every record.
constexpr std::size_t kFirstCodes = 5;

// Records by code; the code as a person reads it.
using Records = std::map<std::string, std::vector<std::string>>;

// Only spaces are trimmed, and text of spaces alone gives ""; for example "  AB " gives "AB".
std::string Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// The fields that make a table's code.
std::vector<std::string> CodeFields(const std::string& table) {
  // The table name arrives upper-cased from RecordsOf; an empty list means the table has no code,
  // so its file is not compared.
  if (table == "ASIGNOMT") return {"COD"};
  if (table == "PROFT" || table == "AULAT" || table == "GRUPOST") return {"ABREV"};
  if (table == "ASIGT") return {"CASIG", "CGRUP", "CPROF"};
  if (table == "DIASHORAST") return {"CODDIHO"};
  return {};
}

// Offsets count from the record's first byte, which is the deletion flag, so the first field sits
// at offset 1.
struct Field {
  std::string name;
  std::size_t offset = 0, length = 0;
};

// The live records of a dBase table by their code; nothing when the file is
// not a table this reads.
std::optional<Records> TableRecords(const std::string& bytes,
                                    const std::vector<std::string>& code) {
  // Reads a little-endian 16-bit value; it is used only below byte 12, after the 32-byte check
  // below.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  if (bytes.size() < 32) return std::nullopt;
  // The record count is 32 bits at bytes 4 to 7, built from two halves; the header size is at byte
  // 8 and the record length at byte 10.
  const std::size_t count = u16(4) | u16(6) << 16;
  const std::size_t header = u16(8), length = u16(10);
  // dBase level 7 has longer field descriptors after a longer header.
  const bool level7 = (bytes[0] & 0x07) == 4;
  // Descriptors start at 32 (68 for level 7) and take 32 (48) bytes each; the name takes 11 (32)
  // bytes and the length byte sits at 16 (33).
  const std::size_t first = level7 ? 68 : 32, size = level7 ? 48 : 32;
  const std::size_t name_size = level7 ? 32 : 11, type_at = level7 ? 32 : 11;
  const std::size_t length_at = level7 ? 33 : 16;
  std::vector<Field> fields;
  std::size_t offset = 1;
  // Stops at the 0x0D terminator, at the header's end or at the end of the bytes, so a cut-short
  // header yields fewer fields.
  for (std::size_t at = first;
       at + size <= header && at + size <= bytes.size() && bytes[at] != '\x0D'; at += size) {
    Field field;
    field.name = std::string(bytes.data() + at, strnlen(bytes.data() + at, name_size));
    (void)type_at;
    // Fields are packed in order: lengths 3 and 5 give offsets 1 and 4, and the next offset is 9.
    field.offset = offset;
    field.length = static_cast<unsigned char>(bytes[at + length_at]);
    offset += field.length;
    fields.push_back(std::move(field));
  }
  std::vector<const Field*> key;
  for (const std::string& name : code) {
    const auto it =
        std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
    // A code field the table lacks makes the whole file count as having no codes.
    if (it == fields.end()) return std::nullopt;
    key.push_back(&*it);
  }
  // A record shorter than its fields is refused, which keeps every field's substr inside the
  // record.
  if (length == 0 || offset > length) return std::nullopt;
  Records records;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = header + i * length;
    // A record cut short by the end of the file is dropped, and so are all records after it.
    if (at + length > bytes.size()) break;
    const std::string_view record(bytes.data() + at, length);
    // Records flagged '*' are deleted ones and are left out.
    if (record[0] == '*') continue;
    std::string code_text;
    for (const Field* field : key) {
      const std::string part = Trim(record.substr(field->offset, field->length));
      // An empty part adds no "/": parts "", "1A", "P1" give "1A/P1".
      if (!code_text.empty() && !part.empty()) code_text += "/";
      code_text += part;
    }
    // The stored record leaves out its flag byte, so records compare by their field bytes alone.
    records[Cp1252ToUtf8(code_text)].emplace_back(record.substr(1));
  }
  return records;
}

// The lessons of ORVE_HORARIO.TXT by slot, day, teacher and group.
Records LessonRecords(const std::string& bytes) {
  Records records;
  std::size_t at = 0;
  // The last line counts even without a final newline; a trailing '\r' is dropped.
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only lines starting with '1' are read as lessons.
    if (!line.empty() && line[0] == '1') {
      const auto piece = [&](std::size_t from, std::size_t n) {
        return from < line.size() ? Trim(line.substr(from, n)) : std::string();
      };
      // The slot (columns 1 to 4), day (5), teacher (6 to 9) and group (10 to 19) are trimmed and
      // joined by spaces; a piece past the line's end is "".
      const std::string code =
          piece(1, 4) + " " + piece(5, 1) + " " + piece(6, 4) + " " + piece(10, 10);
      records[Cp1252ToUtf8(code)].emplace_back(line);
    }
    at = end + 1;
  }
  return records;
}

// The maps are taken by reference because operator[] below adds empty lists for codes that only
// one side has.
void Compare(Records& before, Records& after, FileChanges& changes) {
  const auto note = [](std::int64_t& total, std::vector<std::string>& first,
                       const std::string& code, std::size_t n) {
    if (n == 0) return;
    total += static_cast<std::int64_t>(n);
    if (first.size() < kFirstCodes) first.push_back(code);
  };
  std::vector<std::string> codes;
  for (const auto& [code, list] : before) codes.push_back(code);
  for (const auto& [code, list] : after) {
    if (!before.count(code)) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  for (const std::string& code : codes) {
    std::vector<std::string>& b = before[code];
    std::vector<std::string>& a = after[code];
    std::sort(b.begin(), b.end());
    std::sort(a.begin(), a.end());
    std::vector<std::string> only_b, only_a;
    // These differences drop identical records, counting repeats; what is left is paired as
    // changed. For example, before {x,y,y} and after {y,z} leave {x,y} and {z}, which give 1
    // changed, 0 added and 1 removed.
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    const std::size_t paired = std::min(only_b.size(), only_a.size());
    note(changes.changed, changes.first_changed, code, paired);
    note(changes.added, changes.first_added, code, only_a.size() - paired);
    note(changes.removed, changes.first_removed, code, only_b.size() - paired);
  }
  // Set even when nothing differs, so that zero counts read as compared.
  changes.compared = true;
}

std::optional<Records> RecordsOf(const fs::path& path, const std::string& bytes) {
  // The timetable is always read; other files need code fields and must pass files::IsTable.
  if (files::IsTimetableFile(path)) return LessonRecords(bytes);
  // Only ASCII letters are upper-cased, so "asigt.dbf" matches ASIGT.
  std::string table = path.stem().string();
  for (char& c : table) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const std::vector<std::string> code = CodeFields(table);
  if (code.empty() || !files::IsTable(path)) return std::nullopt;
  return TableRecords(bytes, code);
}

}  // namespace

std::vector<FileChanges> Changes(const fs::path& work_folder, int number) {
  // Newest first, so the entries before `it` are the runs after this one.
  const std::vector<Entry> entries = ReadEntries(work_folder);  // newest first
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.number == number; });
  if (it == entries.end()) {
    throw Error(NoSuchRun(work_folder, number));
  }
  std::vector<FileChanges> result;
  for (const FileRecord& file : it->files) {
    FileChanges changes;
    changes.path = file.path;
    // What the run wrote: the copy the next run that replaced the file kept,
    // else the file as it stands.
    fs::path written = file.path;
    // Walks from the nearest later run toward the newest; the first one listing the same path
    // decides, and when that run found the file absent the live file stays.
    for (auto later = std::make_reverse_iterator(it); later != entries.rend(); ++later) {
      const auto same = std::find_if(later->files.begin(), later->files.end(),
                                     [&](const FileRecord& f) { return f.path == file.path; });
      if (same != later->files.end()) {
        if (same->before.present()) written = later->folder / same->kept_name();
        break;
      }
    }
    bool missing = false, uncoded = false;
    // An absent side gives empty records, so every record counts as added or removed; an
    // unreadable file sets `missing`, a file without codes sets `uncoded`.
    const auto load = [&](const Count& count, const fs::path& path) -> std::optional<Records> {
      if (!count.present()) return Records{};
      const std::optional<std::string> bytes = files::ReadWholeFile(path, SIZE_MAX);
      if (!bytes) {
        missing = true;
        return std::nullopt;
      }
      std::optional<Records> records = RecordsOf(file.path, *bytes);
      uncoded = uncoded || !records;
      return records;
    };
    // The run's own kept copy is the file as the run found it.
    std::optional<Records> before = load(file.before, it->folder / file.kept_name());
    std::optional<Records> after = load(file.after, written);
    // `missing` wins over `uncoded`; when neither is set, both sides hold records.
    if (missing) {
      changes.why_not = Tx("falta uno de los dos archivos");
    } else if (uncoded) {
      changes.why_not = Tx("sin códigos que comparar");
    } else {
      Compare(*before, *after, changes);
    }
    result.push_back(std::move(changes));
  }
  return result;
}

}  // namespace tto::history
