// SPDX-License-Identifier: GPL-3.0-or-later
// File: platform/dbf/record_file.cc
//
// Whole reads and writes, and the block cache of a table's records.
#include "platform/dbf/record_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/dbf/format.h"

namespace tto::dbf {

namespace {

// per_block_ is kBlockBytes / record_length. For example, 300-byte records give 218 per block,
// which is 65400 bytes.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Blocks kept: 8 MiB of records at most, whatever the table's size. Tables
// of the export and the lookup tables of the import fit whole.
constexpr std::size_t kCacheSlots = 128;

// Block buffers that closed tables left, for the next table to take: memory
// given back to the system would have to be faulted in again, page by page,
// at every open.
constexpr std::size_t kPooledBlocks = 256;
// Shared by every RecordFile in the process, hence the mutex. A pooled buffer keeps its old bytes,
// and Load overwrites only those it reads.
std::mutex pool_mutex;
std::vector<std::unique_ptr<char[]>> pool;

std::unique_ptr<char[]> TakeBlock() {
  {
    std::lock_guard<std::mutex> lock(pool_mutex);
    if (!pool.empty()) {
      std::unique_ptr<char[]> bytes = std::move(pool.back());
      pool.pop_back();
      return bytes;
    }
  }
  return std::unique_ptr<char[]>(new char[kBlockBytes]);
}

// Past kPooledBlocks, the buffer is freed as `bytes` leaves scope.
void GiveBack(std::unique_ptr<char[]> bytes) {
  std::lock_guard<std::mutex> lock(pool_mutex);
  if (pool.size() < kPooledBlocks) pool.push_back(std::move(bytes));
}

const FileIo kSystemIo = {::pread, ::pwrite, ::fsync, ::rename};
const FileIo* current_io = &kSystemIo;

}  // namespace

const FileIo& Io() { return *current_io; }
void SetFileIo(const FileIo* io) { current_io = io != nullptr ? io : &kSystemIo; }

// Setting fd_ to -1 keeps a later Reset or the destructor from closing the descriptor twice.
void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PreadAll(int fd, char* buf, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = Io().pread(fd, buf, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes means the file ended early. errno 0 lets the caller tell that apart from a
    // system error.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    buf += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool PwriteAll(int fd, const char* buf, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = Io().pwrite(fd, buf, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    buf += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Clamping record_length to 1 keeps the divisions by record_length_ and per_block_ from dividing
// by zero.
RecordFile::RecordFile(int fd, std::uint32_t header_length, std::uint32_t record_length,
                       std::uint32_t count)
    : fd_(fd),
      header_length_(header_length),
      record_length_(std::max<std::uint32_t>(record_length, 1)),
      count_(count),
      per_block_(static_cast<std::uint32_t>(std::max<std::size_t>(kBlockBytes / record_length_, 1))),
      slots_(kCacheSlots) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    ReleaseBlocks();
    // The descriptor is copied and never closed: RecordFile does not own it.
    fd_ = other.fd_;
    header_length_ = other.header_length_;
    record_length_ = other.record_length_;
    count_ = other.count_;
    per_block_ = other.per_block_;
    changed_ = other.changed_;
    slots_ = std::move(other.slots_);
  }
  return *this;
}

RecordFile::~RecordFile() { ReleaseBlocks(); }

// Changed blocks are not written back here, so changes are kept only if Flush ran first.
void RecordFile::ReleaseBlocks() {
  for (Block& block : slots_) {
    if (block.bytes) GiveBack(std::move(block.bytes));
  }
  slots_.clear();
}

// The cache is direct-mapped. With 128 slots, blocks 3 and 131 share slot 3, so loading 131 first
// writes back 3 if it changed. For records, count 500 with 218 per block gives block 2 the records
// from 436 on, which is 64. A block at or past the end reads nothing.
RecordFile::Block& RecordFile::Load(std::uint32_t block_number) {
  Block& block = slots_[block_number % slots_.size()];
  if (block.number == block_number) return block;
  if (block.dirty) WriteBack(block);
  const std::uint64_t first = static_cast<std::uint64_t>(block_number) * per_block_;
  const auto records = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(per_block_, count_ > first ? count_ - first : 0));
  // The slot is marked free before reading, so a failed read leaves no block number attached to
  // stale bytes.
  block.number = -1;
  if (!block.bytes) block.bytes = TakeBlock();
  if (!PreadAll(fd_, block.bytes.get(), static_cast<std::size_t>(records) * record_length_,
                OffsetOf(first))) {
    throw IoFailure{errno, false};
  }
  block.number = block_number;
  block.records = records;
  return block;
}

void RecordFile::WriteBack(Block& block) {
  const std::uint64_t first = static_cast<std::uint64_t>(block.number) * per_block_;
  // Only block.records records are written, so the unused tail of a short last block never reaches
  // the file.
  if (!PwriteAll(fd_, block.bytes.get(), static_cast<std::size_t>(block.records) * record_length_,
                 OffsetOf(first))) {
    throw IoFailure{errno, true};
  }
  block.dirty = false;
}

const char* RecordFile::Read(std::uint32_t index) {
  Block& block = Load(index / per_block_);
  return block.bytes.get() + static_cast<std::size_t>(index % per_block_) * record_length_;
}

char* RecordFile::Write(std::uint32_t index) {
  Block& block = Load(index / per_block_);
  block.dirty = true;
  changed_ = true;
  return block.bytes.get() + static_cast<std::size_t>(index % per_block_) * record_length_;
}

void RecordFile::Append(const char* record) {
  const std::uint32_t index = count_;
  Block& block = Load(index / per_block_);
  std::memcpy(block.bytes.get() + static_cast<std::size_t>(index % per_block_) * record_length_,
              record, record_length_);
  // For example, with count 436 and 218 per block, block 2 holds 0 records before the append and 1
  // after. WriteBack then covers the new record.
  block.records = index % per_block_ + 1;
  block.dirty = true;
  changed_ = true;
  ++count_;
}

void RecordFile::Flush() {
  if (!changed_) return;
  std::vector<Block*> dirty;
  for (Block& block : slots_) {
    if (block.dirty) dirty.push_back(&block);
  }
  std::sort(dirty.begin(), dirty.end(),
            [](const Block* a, const Block* b) { return a->number < b->number; });
  for (Block* block : dirty) WriteBack(*block);
  const char eof = kEofMarker;
  // The end mark goes right after the last record. changed_ is cleared only once every write
  // succeeds, so a throw leaves the unwritten blocks dirty for the next Flush.
  if (!PwriteAll(fd_, &eof, 1, OffsetOf(count_))) throw IoFailure{errno, true};
  changed_ = false;
}

}  // namespace tto::dbf
