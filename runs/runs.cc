// SPDX-License-Identifier: GPL-3.0-or-later
#include "runs/runs.h"

#include <exception>
#include <optional>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/orve_path.h"
#include "core/run_lock.h"
#include "runs/history.h"
#include "to_orve/timetable_file.h"
#include "to_tempario/conversions.h"

namespace tto {
namespace {

// Shows the wait cursor for as long as it lives, so that a run ended by an
// error also gets the normal cursor back.
class WaitCursor {
 public:
  explicit WaitCursor(RunHost& host) : host_(host) { host_.SetWaitCursor(true); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  ~WaitCursor() { Restore(); }
  void Restore() {
    if (shown_) host_.SetWaitCursor(false);
    shown_ = false;
  }

 private:
  RunHost& host_;
  bool shown_ = true;
};

void SetTransferFolder(RunContext& run) {
  run.transfer_folder = run.host.CurrentDirectory() + "/";
}

// The folder check of both runs; on a missing folder shows the message and,
// in hosted mode, leaves `missing_outcome` and closes the window.
bool CheckFolder(RunContext& run, int missing_outcome) {
  if (DirectoryExists(run.transfer_folder)) return true;
  run.host.ShowMessage("No existe la carpeta");
  if (run.state.hosted_mode) {
    run.state.outcome_code = missing_outcome;
    run.host.CloseWindow();
  }
  return false;
}

void Finish(RunContext& run) {
  run.host.ShowMessage("Proceso finalizado");
  run.host.DisableRunButtons();
  if (run.state.hosted_mode) run.host.CloseWindow();
}

}  // namespace

void RunExport(RunContext& run) {
  SetTransferFolder(run);
  if (!CheckFolder(run, -1)) return;
  {
    WaitCursor wait(run.host);
    const RunLock lock(run.work_folder, run.run_lock_wait);
    history::RunRecord record = history::KeepForRun(run, history::RunKind::kExport);
    run.state.outcome_code = 1;
    constexpr std::array<void (*)(RunContext&), kExportTables.size()> kConversions = {
        ConvertSubjects, ConvertTeachers,      ConvertRooms,
        ConvertGroups,   ConvertSubjectGroups, ConvertTimeSlots};
    record.Run([&] {
      for (std::size_t i = 0; i < kConversions.size(); ++i) {
        if (run.observer) run.observer->Started(kExportTables[i]);
        kConversions[i](run);
      }
    });
    if (run.observer) run.observer->Finished();
  }
  Finish(run);
}

void RunImport(RunContext& run) {
  SetTransferFolder(run);
  if (!CheckFolder(run, 0)) return;
  {
    WaitCursor wait(run.host);
    const RunLock lock(run.work_folder, run.run_lock_wait);
    history::RunRecord record = history::KeepForRun(run, history::RunKind::kImport);
    if (run.observer) run.observer->Started(kImportFile);
    record.Run([&] { WriteTimetableFile(run); });
    if (run.observer) run.observer->Finished();
  }
  run.state.outcome_code = 1;
  Finish(run);
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

bool RunWithErrorBox(RunHost& host, const std::function<void()>& action, RunFailure* failure) {
  std::string message;
  std::optional<ErrorPlace> place;
  Advice advice = Advice::kRetry;
  try {
    action();
    return true;
  } catch (const Error& error) {
    message = error.what();
    place = error.place();
    advice = error.advice();
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& error) {
    // Errors of the standard library carry no type name in their text.
    message = error.what();
  }
  // File names are bytes; one that is not UTF-8 is shown escaped.
  const std::string text = ErrorBoxText(EscapeInvalidUtf8(message));
  host.ShowErrorBox(text, place ? EscapeInvalidUtf8(PlaceText(*place)) : std::string(),
                    AdviceText(advice));
  if (failure != nullptr) *failure = {text, place, advice};
  return false;
}

}  // namespace tto
