// SPDX-License-Identifier: GPL-3.0-or-later
// File: timetable/command.h
//
// transtempexorve-cli timetable [ORVE_FOLDER] [--work-folder W] [--html DIR]
// [--csv FILE] [--json]: the week of Tempario's solution as a static site
// and as one flat file of lessons. Exit status 0 when the pages are
// complete, 1 when a table of the export run that gives names or times is
// missing (the pages are written without them, and each is said), 2 when an
// error stopped it, 64 for bad usage (`usage`, the line that points to the
// whole text, is printed then). With --json an account of the run, one JSON
// object, is the only text on standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tto::timetable {

int TimetableCommand(const std::vector<std::string>& args, std::string_view usage);

}  // namespace tto::timetable
