// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/history_command.h
//
// transtempexorve-cli history [N] [--work-folder DIR] and
// transtempexorve-cli restore N [--work-folder DIR]: the runs a work folder
// remembers, what one of them changed, and undoing one. Exit status 0, 2
// when an error stopped it, 64 for bad usage (`usage` is printed then).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tto {

// `args` begins with "history" or "restore".
int HistoryCommand(const std::vector<std::string>& args, std::string_view usage);

}  // namespace tto
