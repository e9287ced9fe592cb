// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/csv.h
//
// Fields of the CSV files that staff open in a spreadsheet (the run report
// and the timetable's lessons).
#pragma once

#include <string>
#include <string_view>

namespace tto {

// One CSV field by RFC 4180 that a spreadsheet reads as the text it is:
//  - a text that a spreadsheet would take for a formula (it begins with
//    "=", "+", "-", "@", a tab or a carriage return, and is not a plain
//    number such as "-5" or "+1.5") gets an apostrophe in front, so that it
//    stays text ("'=1+1");
//  - the field is quoted when it holds a comma, a quote, a line break or
//    leading or trailing spaces, or when it got the apostrophe; quotes are
//    doubled.
std::string CsvField(std::string_view text);

}  // namespace tto
