// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/console_host.h
//
// The runs' user interface on a terminal: message boxes become lines on
// standard output, the error box goes to standard error (with the progress
// line, when there is one, broken first).
#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "core/texts.h"
#include "shell/terminal_progress.h"

namespace tto {

class ConsoleHost : public RunHost {
 public:
  ConsoleHost(std::string directory, TerminalProgress* progress)
      : directory_(std::move(directory)), progress_(progress) {}
  std::string CurrentDirectory() override { return directory_; }
  void ShowMessage(std::string_view text) override {
    if (progress_ != nullptr) progress_->BreakLine();
    std::cout << text << '\n' << std::flush;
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
};

}  // namespace tto
