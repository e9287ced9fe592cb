// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run_context.h"

namespace tto {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into local rather than a shared static buffer.
  localtime_r(&now, &local);
  return local;
}

}  // namespace tto
