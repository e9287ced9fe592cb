// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/errors.h
//
// The one error type of the system. Every failure that is not an expected
// condition (a missing input file is expected; a file that cannot be read is
// not) is thrown as an `Error` and ends the run that raised it. The message is
// UTF-8 text ready for the error box: values taken from ORVE files or tables
// (Windows-1252 bytes) are converted when they are put into a message.
//
// An error may also carry where it arose (a file and a line of it, or a table
// and a record) when its message does not say so itself, and advice: what
// the person should do next. Neither enters the message: the error box shows
// them below it, and the command-line tool prints each on a line of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tto {

// Where an error arose: a file's path and, when known, a line of it (ORVE
// text files) or a record (tables), counted from 1.
struct ErrorPlace {
  enum class Unit { kNone, kLine, kRecord };
  std::string file;
  Unit unit = Unit::kNone;
  std::size_t number = 0;
};

inline ErrorPlace LinePlace(std::string file, std::size_t line) {
  return {std::move(file), ErrorPlace::Unit::kLine, line};
}
inline ErrorPlace RecordPlace(std::string file, std::size_t record) {
  return {std::move(file), ErrorPlace::Unit::kRecord, record};
}

// The place as a person reads it, in the user's language: "FILE, línea 3".
std::string PlaceText(const ErrorPlace& place);

// What to do about an error. Each has a stable key, which scripts and the
// runs' accounts may rely on, and one sentence from the catalogue (Spanish as
// written, translated like every text of the program):
//
//   key                      when
//   cerrar-programa          another program holds the file or the table
//   corregir-linea           a value in a line of an ORVE file is not valid
//   corregir-registro        a value in a record of a table is not valid
//   esperar-otra-ejecucion   another run of transTempexOrve holds the work folder
//   indicar-carpeta-trabajo  the work folder is missing or is not a folder
//   revisar-permisos         the user may not read or write the file or folder
//   liberar-espacio          the disk is full
//   revisar-archivo          the file vanished, is a folder, or cannot be read
//   falta-tabla              a table that the run reads does not exist
//   reparar-tabla            a table is damaged (not a dBase table, cut short)
//   abrir-desde-tempario     the host window that the command line names is gone
//   repetir                  nothing more precise is known
enum class Advice {
  kNone,
  kCloseProgram,
  kCorrectLine,
  kCorrectRecord,
  kWaitOtherRun,
  kNameWorkFolder,
  kCheckPermissions,
  kFreeDiskSpace,
  kCheckFile,
  kMissingTable,
  kRepairTable,
  kStartFromHost,
  kRetry,
};

// The advice's key ("" for kNone) and its sentence in the user's language
// ("" for kNone).
std::string_view AdviceKey(Advice advice);
std::string AdviceText(Advice advice);

// The advice for a failed file or folder operation, from its errno: a
// permission, a full disk, a file in use, or else a look at the file.
Advice AdviceForSystemError(int error);

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  Error(const std::string& message, Advice advice)
      : std::runtime_error(message), advice_(advice) {}

  const std::optional<ErrorPlace>& place() const { return place_; }
  // Keeps the first place given: the innermost code that knows where the
  // error arose says it.
  void set_place(ErrorPlace place) {
    if (!place_) place_ = std::move(place);
  }

  // The advice given where the error arose; else, for an error in a line or a
  // record, correcting it; else kRetry. Never kNone.
  Advice advice() const;
  // Keeps the first advice given, like the place.
  void set_advice(Advice advice) {
    if (advice_ == Advice::kNone) advice_ = advice;
  }

 private:
  std::optional<ErrorPlace> place_;
  Advice advice_ = Advice::kNone;
};

// An error of the table engine; its message names the table and the fault.
class EngineError : public Error {
 public:
  using Error::Error;
};

// Runs `action`; an `Error` that leaves it without a place gets `place`
// (built only then) and goes on unchanged otherwise.
template <typename Action, typename MakePlace>
decltype(auto) AtPlace(MakePlace&& place, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (Error& error) {
    error.set_place(std::forward<MakePlace>(place)());
    throw;
  }
}

}  // namespace tto
