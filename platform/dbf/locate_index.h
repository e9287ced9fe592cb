// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/locate_index.h
//
// The index behind Locate: for each key (the texts of a list of fields),
// the records that hold it, in record order, so that the first of them is
// the record a scan from the start would find. A flat open-addressing table
// of keys (short ones in their slots, longer ones in one buffer), and the records of each key as a
// doubly linked list through two arrays indexed by record number: building
// it is one pass over the table, a lookup touches no record, an append adds
// at a list's end and an edit moves one record between two lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tto::dbf {

class LocateIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Room for `records` records under as many keys, made before a build.
  void Reserve(std::size_t records);
  // Adds `record` under `key`; true when it is now the key's first record.
  // Records arrive in any order; each key keeps its own in ascending order
  // (an append is the cheap case).
  bool Insert(std::string_view key, std::uint32_t record);
  // Takes `record` out of `key`'s records; it must be there.
  void Remove(std::string_view key, std::uint32_t record);
  // The first record of `key`, or kNone.
  std::uint32_t First(std::string_view key) const;

 private:
  // All zero bytes make a free slot (a key has at least its length's four
  // bytes), so that the table comes from calloc: pages that no key reaches
  // are never touched, and a generous reservation costs nothing.
  // A key of up to 16 bytes (a text field of up to 12 characters) lives in
  // its slot, so that a lookup reads one place in memory; a longer key lives
  // in `keys_`, from the offset that the slot then holds.
  static constexpr std::size_t kInlineKey = 16;
  struct Slot {
    std::uint32_t hash;      // the hash's low bits
    std::uint32_t key_size;  // 0: a free slot
    std::uint32_t head;      // kNone once the key has no records left
    std::uint32_t tail;
    char key[kInlineKey];
  };
  std::string_view KeyAt(const Slot& slot) const;
  struct FreeSlots {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  std::size_t Find(std::string_view key, std::size_t hash) const;  // the slot, or a free one
  void Resize(std::size_t size);

  std::unique_ptr<Slot[], FreeSlots> slots_;
  std::size_t size_ = 0;  // a power of two
  std::size_t used_ = 0;
  std::string keys_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> prev_;
};

// A key part: the text's length (4 bytes) and its bytes, so that no two
// lists of values make the same key.
void AppendKeyPart(std::string& key, std::string_view text);

}  // namespace tto::dbf
