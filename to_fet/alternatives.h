// SPDX-License-Identifier: GPL-3.0-or-later
// File: to_fet/alternatives.h
//
// Alternatives: subjects taught at the same time to parts of a group
// (Religión and Atención educativa, optional languages). They come from the
// file that staff write and from an earlier timetable of Tempario.
//
// The file is plain text, one set a line: the subjects' codes (ASIGNOMT's
// codes, as FET shows them in each subject's comments) separated by commas,
// optionally after the groups it is for and a colon. Without groups, a set
// holds for every group that takes all its subjects. "#" starts a comment.
//
//   RE, ATE
//   3ESOA, 4ESOA: RE, LEFRA
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tto::fet {

struct AlternativeSet {
  std::vector<std::string> groups;    // empty: every group that has all the subjects
  std::vector<std::string> subjects;  // ASIGNOMT codes, at least two
};

// Finds a code as it is known (letter case ignored); nullopt when unknown.
using CodeLookup = std::function<std::optional<std::string>(std::string_view)>;

// Reads the file of alternatives; an unknown subject or group, or a line
// with fewer than two subjects, throws an error that names the line.
std::vector<AlternativeSet> ReadAlternatives(const std::filesystem::path& file,
                                             const CodeLookup& subject, const CodeLookup& group);

}  // namespace tto::fet
