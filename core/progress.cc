// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/progress.cc
#include "core/progress.h"

#include <exception>

namespace tto {

ProgressStep::ProgressStep(ProgressSink* sink, std::string_view name)
    : sink_(sink), uncaught_at_start_(std::uncaught_exceptions()) {
  if (sink_ != nullptr) sink_->StepStarted(name);
}

ProgressStep::~ProgressStep() {
  // StepFinished is skipped only while an exception thrown after construction unwinds; a step
  // built during an earlier unwind still reports its end.
  if (sink_ != nullptr && std::uncaught_exceptions() == uncaught_at_start_) {
    sink_->StepFinished(records_);
  }
}

}  // namespace tto
