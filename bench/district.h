// SPDX-License-Identifier: GPL-3.0-or-later
// File: bench/district.h
//
// A generated district: the eight ORVE files of an export and Tempario's
// solution SOLUC for the import, at scale S (S = 100 is a district of
// 100,000 subjects, 200,000 assignments and 1,000,000 lessons). The codes
// refer to each other so that every lookup of both runs is taken: hits,
// misses, repeats in every letter case, accented codes, the numbering of
// repeated subject codes and the import's fall-backs. The same scale always
// gives the same bytes.
//
// The wide shape is what a large merged folder looks like: subject names
// from 60 characters to the full 150 of their column and activity names up
// to their 60, a hundred subjects for every group, and lessons whose
// subjects and activities are scattered over the whole table, so that the
// import's lookups jump across tables larger than the engine's block cache.
#pragma once

#include <filesystem>

namespace tto::bench {

enum class Shape { kClassic, kWide };

// Writes the ORVE files into `orve_folder` and SOLUC.DBF into `work_folder`
// (both must exist).
void WriteDistrict(const std::filesystem::path& orve_folder,
                   const std::filesystem::path& work_folder, int scale,
                   Shape shape = Shape::kClassic);

}  // namespace tto::bench
