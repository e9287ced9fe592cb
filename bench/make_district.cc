// SPDX-License-Identifier: GPL-3.0-or-later
// make_district S ORVE_FOLDER WORK_FOLDER [wide]: writes a generated district
// at scale S (see district.h), the ORVE files into ORVE_FOLDER and Tempario's
// SOLUC.DBF into WORK_FOLDER; both folders are created when missing. With
// "wide", the wide shape.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/district.h"

int main(int argc, char** argv) {
  const bool wide = argc == 5 && std::string(argv[4]) == "wide";
  if ((argc != 4 && !wide) || std::atoi(argv[1]) < 1) {
    std::cerr << "usage: make_district S ORVE_FOLDER WORK_FOLDER [wide] (S >= 1)\n";
    return 64;
  }
  try {
    std::filesystem::create_directories(argv[2]);
    std::filesystem::create_directories(argv[3]);
    tto::bench::WriteDistrict(argv[2], argv[3], std::atoi(argv[1]),
                              wide ? tto::bench::Shape::kWide : tto::bench::Shape::kClassic);
  } catch (const std::exception& error) {
    std::cerr << "make_district: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
