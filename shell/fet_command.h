// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/fet_command.h
//
// `transtempexorve-cli fet-export|fet-import ...`: FET, the free timetable
// generator, from the command line (to_fet/ does the work).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tto {

// `args` start with the subcommand; returns the exit status.
int FetCommand(const std::vector<std::string>& args, std::string_view usage);

}  // namespace tto
