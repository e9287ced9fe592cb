// SPDX-License-Identifier: GPL-3.0-or-later
#include "to_tempario/string_list.h"

#include <algorithm>

#include "to_tempario/collation.h"

namespace tto {

StringList::Key StringList::KeyOf(std::string_view text) { return CollationKey(text); }

int StringList::IndexOfKey(const Key& key) const {
  if (order_ == Order::kUnsorted) {
    const int* first = first_index_.Find(key);
    return first == nullptr ? -1 : *first;
  }
  // Rebuilds `keys_` and `entries_` first, since an `Add` to a sorted list only marks them stale.
  LayOut();
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  // The position is the rank in ascending key order: with keys "a" and "c", "c" gives 1, while "b"
  // lands on "c", which is not equal, and gives -1.
  return it != keys_.end() && *it == key ? static_cast<int>(it - keys_.begin()) : -1;
}

void StringList::Add(std::string_view text, Key key) {
  if (order_ == Order::kUnsorted) {
    // Taken before the append, `Count()` is the new entry's position. An equal later text is still
    // appended but keeps the earlier position.
    first_index_.TryEmplace(key, Count());
    entries_.emplace_back(text);
    return;
  }
  // Only a new key invalidates the layout.
  if (sorted_.try_emplace(std::move(key), text).second) laid_out_ = false;
}

int StringList::Count() const {
  return static_cast<int>(order_ == Order::kSorted ? sorted_.size() : entries_.size());
}

const std::vector<std::string>& StringList::Entries() const {
  LayOut();
  return entries_;
}

void StringList::LayOut() const {
  if (order_ == Order::kUnsorted || laid_out_) return;
  entries_.clear();
  keys_.clear();
  entries_.reserve(sorted_.size());
  keys_.reserve(sorted_.size());
  for (const auto& [key, text] : sorted_) {
    keys_.push_back(key);
    entries_.push_back(text);
  }
  laid_out_ = true;
}

}  // namespace tto
