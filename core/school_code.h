// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/school_code.h
//
// Which school a folder of ORVE files belongs to: the header code (columns
// 52 to 59 of a header record) that ORVE writes into every file it exports.
// For the accounts that the command-line tool gives scripts; the runs
// themselves do not need it.
#pragma once

#include <string>

namespace tto {

// The header code of the first header record of the first ORVE input file
// in `folder` that has one (orve_asignat.txt first, then the others in the
// order the export run reads them), trimmed; Windows-1252. Empty when no
// file has one, and when a file cannot be read: asking never fails.
std::string SchoolCode(const std::string& folder);

}  // namespace tto
