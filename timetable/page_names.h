// SPDX-License-Identifier: GPL-3.0-or-later
// File: timetable/page_names.h
//
// The file names of the timetable pages, made from the codes so that a link
// to a group's page stays the same when other groups come and go:
// "grupo-1ESOA.html". A name is the prefix, the code and ".html" when the
// code holds only ASCII letters, digits, "-" and "_" (at most 40 of them)
// and no other code of the kind differs from it in letter case alone.
// Any other code is written readably (accented letters without their
// accent, "º" as "o", "ª" as "a", every other character as "_") and then
// made unique by "." and the hexadecimal bytes of the code ("grupo-1o_A.
// 31ba2041.html" for "1º A"; a code longer than 40 bytes by a hash of it).
// A plain name holds no ".", so it never meets a marked one; the marks
// differ between codes also in a file system that ignores letter case.
// An empty code gives "grupo-_.vacio.html". With the prefix in front, no
// name is a device name of Windows ("CON"), a hidden file, or "index.html".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tto::timetable {

// The page names of `codes` (Windows-1252, distinct), in their
// order; `prefix` ("grupo-") is put in front of each.
std::vector<std::string> PageNames(const std::vector<std::string_view>& codes,
                                   std::string_view prefix);

}  // namespace tto::timetable
