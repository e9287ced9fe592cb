// SPDX-License-Identifier: GPL-3.0-or-later
// File: shell/host_handle.cc
#include "shell/host_handle.h"

#include <charconv>
#include <string>

#include "core/errors.h"

namespace tto {

// Digits are gathered most significant first into a 64-bit value, so a value past 32 bits is
// caught before it could wrap. For example, "1A" gives 1*16+10 = 26. An empty parameter, or any
// character that is not a hex digit (a sign, a space or a prefix), makes the parameter invalid and
// throws.
std::uint32_t HostHandleFromParameter(std::string_view parameter) {
  std::uint64_t value = 0;
  bool valid = !parameter.empty();
  for (const char c : parameter) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) {
      valid = false;
      break;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // The limit is on the value, not on the number of digits, so "000000001" passes and
    // "100000000" fails.
    if (value > 0xFFFFFFFFu) {  // leading zeros stay allowed
      valid = false;
      break;
    }
  }
  if (!valid) {
    throw Error("'$" + std::string(parameter) + "' is not a valid integer value",
                Advice::kStartFromHost);
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<HostClientPlace> ParseHostClientPlace(std::string_view text) {
  HostClientPlace place;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  // One number and the single separator after it.
  auto next = [&](auto& value, int base, char separator) {
    // from_chars accepts a leading '-' for the signed x and y, so negative coordinates pass; for
    // the unsigned screen it does not.
    const auto [stop, error] = std::from_chars(at, end, value, base);
    if (error != std::errc() || stop == end || *stop != separator) return false;
    at = stop + 1;
    return true;
  };
  // The text must be exactly x, space, y, space, hex screen, newline, and nothing after. For
  // example, "-8 30 1a\n" gives x -8, y 30 and screen 26. A missing newline or trailing text gives
  // nothing.
  if (!next(place.x, 10, ' ') || !next(place.y, 10, ' ') || !next(place.screen, 16, '\n') ||
      at != end) {
    return std::nullopt;
  }
  return place;
}

}  // namespace tto
