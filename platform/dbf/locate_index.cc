// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/locate_index.cc
//
// The flat locate index: see locate_index.h.
#include "platform/dbf/locate_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace tto::dbf {

namespace {

// The hash with its bits mixed, so that the low bits that pick a slot
// depend on all of them.
std::size_t HashOf(std::string_view key) {
  std::uint64_t h = std::hash<std::string_view>{}(key);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

}  // namespace

void AppendKeyPart(std::string& key, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  const char length[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                          static_cast<char>((size >> 16) & 0xFF),
                          static_cast<char>((size >> 24) & 0xFF)};
  key.append(length, 4);
  key.append(text);
}

std::string_view LocateIndex::KeyAt(const Slot& slot) const {
  if (slot.key_size <= kInlineKey) return {slot.key, slot.key_size};
  std::uint64_t at = 0;
  std::memcpy(&at, slot.key, sizeof at);
  return {keys_.data() + at, slot.key_size};
}

std::size_t LocateIndex::Find(std::string_view key, std::size_t hash) const {
  // The mask works because size_ is a power of two. Probing runs linearly from the slot picked by
  // the hash's low 32 bits, which Resize also uses through slot.hash. It always ends because
  // Insert keeps at most half the slots in use and callers skip an empty table. The stored hash is
  // compared first, so a key kept out of line is read only on a likely match.
  const std::size_t mask = size_ - 1;
  // The slot's own bits of the hash, as Resize places keys.
  for (std::size_t at = static_cast<std::uint32_t>(hash) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.key_size == 0) return at;
    if (slot.hash == static_cast<std::uint32_t>(hash) && slot.key_size == key.size() &&
        KeyAt(slot) == key) {
      return at;
    }
  }
}

void LocateIndex::Resize(std::size_t size) {
  // If calloc fails, the table is left untouched. The old slots move into `old`, which frees them
  // on return, and offsets into keys_ stay valid because slots are copied whole.
  auto* fresh = static_cast<Slot*>(std::calloc(size, sizeof(Slot)));
  if (fresh == nullptr) throw std::bad_alloc();
  std::unique_ptr<Slot[], FreeSlots> old(std::exchange(slots_, {}));
  slots_.reset(fresh);
  const std::size_t old_size = std::exchange(size_, size);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < old_size; ++i) {
    const Slot& slot = old[i];
    if (slot.key_size == 0) continue;
    // Keys in the old table are distinct, so no comparison is needed: the first free slot is the
    // place.
    std::size_t at = slot.hash & mask;
    while (slots_[at].key_size != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// For example, 1000 records double the size from 64 up to 2048, the first power of two at least
// 2000, so 1000 keys fill at most half of it. next_ and prev_ only grow, and new entries are
// filled with kNone.
void LocateIndex::Reserve(std::size_t records) {
  // Beyond a few million keys the table grows as it fills.
  std::size_t size = 64;
  while (size < std::min(records, std::size_t{1} << 22) * 2) size *= 2;
  if (size > size_) Resize(size);
  next_.resize(std::max(next_.size(), records), kNone);
  prev_.resize(next_.size(), kNone);
}

bool LocateIndex::Insert(std::string_view key, std::uint32_t record) {
  // Grows before adding, so a 64-slot table with 32 keys goes to 128 slots. used_ counts keys, not
  // records, and a key whose records were all removed keeps its slot.
  if ((used_ + 1) * 2 > size_) Resize(size_ == 0 ? 64 : size_ * 2);
  const std::size_t hash = HashOf(key);
  Slot& slot = slots_[Find(key, hash)];
  if (slot.key_size == 0) {
    slot.hash = static_cast<std::uint32_t>(hash);
    slot.key_size = static_cast<std::uint32_t>(key.size());
    slot.head = slot.tail = kNone;
    if (key.size() <= kInlineKey) {
      std::memcpy(slot.key, key.data(), key.size());
    } else {
      // A long key's offset into keys_ goes into the slot's key bytes. keys_ only grows, so the
      // offset stays good.
      const std::uint64_t key_at = keys_.size();
      std::memcpy(slot.key, &key_at, sizeof key_at);
      keys_.append(key);
    }
    ++used_;
  }
  // Doubling keeps growth amortized: with 100 entries, record 100 grows the arrays to 200.
  if (next_.size() <= record) {
    next_.resize(std::max<std::size_t>(record + 1, next_.size() * 2), kNone);
    prev_.resize(next_.size(), kNone);
  }
  // The key's list is empty, either because the key is new or because all its records were
  // removed, so the record becomes both the head and the tail.
  if (slot.head == kNone) {
    slot.head = slot.tail = record;
    next_[record] = prev_[record] = kNone;
    return true;
  }
  // The append case takes constant time. It returns false because the head is unchanged.
  if (record > slot.tail) {
    next_[slot.tail] = record;
    prev_[record] = slot.tail;
    next_[record] = kNone;
    slot.tail = record;
  } else if (record < slot.head) {
    prev_[slot.head] = record;
    next_[record] = slot.head;
    prev_[record] = kNone;
    slot.head = record;
    return true;
  } else {
    // Between the first and the last: walk back from the last to the first
    // record below it.
    std::uint32_t after = slot.tail;
    while (prev_[after] > record) after = prev_[after];
    // For example, with the list 2, 5, 9, inserting 7 stops at 9, since prev_[9] is 5. Then before
    // is 5, and the links become 5, 7, 9.
    const std::uint32_t before = prev_[after];
    next_[before] = record;
    prev_[record] = before;
    next_[record] = after;
    prev_[after] = record;
  }
  return false;
}

// An empty table or an unknown key leaves nothing to do. The record's neighbours are joined, and
// when the record was at an end, head or tail moves to the neighbour.
void LocateIndex::Remove(std::string_view key, std::uint32_t record) {
  if (size_ == 0) return;
  Slot& slot = slots_[Find(key, HashOf(key))];
  if (slot.key_size == 0) return;
  const std::uint32_t before = prev_[record];
  const std::uint32_t after = next_[record];
  if (before != kNone) {
    next_[before] = after;
  } else {
    slot.head = after;
  }
  if (after != kNone) {
    prev_[after] = before;
  } else {
    slot.tail = before;
  }
  next_[record] = prev_[record] = kNone;
}

std::uint32_t LocateIndex::First(std::string_view key) const {
  if (size_ == 0) return kNone;
  const Slot& slot = slots_[Find(key, HashOf(key))];
  return slot.key_size == 0 ? kNone : slot.head;
}

}  // namespace tto::dbf
