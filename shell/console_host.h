// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/console_host.h
//
// The runs' user interface on a terminal: message boxes become lines on
// `out` (standard output, or standard error when the account of the run
// takes standard output) and go into the account; the error box goes to
// standard error (with the progress line, when there is one, broken first).
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "core/texts.h"
#include "runs/run_account.h"
#include "shell/terminal_progress.h"

namespace tto {

class ConsoleHost : public RunHost {
 public:
  ConsoleHost(std::string directory, TerminalProgress* progress, std::ostream& out,
              RunAccount* account)
      : directory_(std::move(directory)), progress_(progress), out_(out), account_(account) {}
  std::string CurrentDirectory() override { return directory_; }
  void ShowMessage(std::string_view text) override {
    if (progress_ != nullptr) progress_->BreakLine();
    out_ << text << '\n' << std::flush;
    if (account_ != nullptr) account_->Message(text);
  }
  void ShowError(std::string_view text) override {
    if (progress_ != nullptr) progress_->BreakLine();
    std::cerr << text << '\n' << std::flush;
  }
  void ShowErrorBox(std::string_view text, std::string_view place,
                    std::string_view advice) override {
    ShowError(text);
    if (!place.empty()) std::cerr << "  " << Fill(Tx("en %s"), {place}) << '\n';
    if (!advice.empty()) std::cerr << "  " << advice << '\n';
    std::cerr << std::flush;
  }
  void SetWaitCursor(bool) override {}
  void DisableRunButtons() override {}
  void CloseWindow() override {}

 private:
  std::string directory_;
  TerminalProgress* progress_;
  std::ostream& out_;
  RunAccount* account_;
};

}  // namespace tto
