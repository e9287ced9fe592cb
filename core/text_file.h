// SPDX-License-Identifier: GPL-3.0-or-later
// File: core/text_file.h
//
// Reading and writing ORVE text files. Two reading modes split a file into
// lines by different rules:
//
// - `LineReader` reads line by line: a line ends at LF or CR LF; a lone CR is
//   dropped; a Ctrl-Z at the start of a line ends the data, inside a line it
//   ends that line and the rest of the physical line is skipped; NUL is an
//   ordinary byte.
// - `LoadedLines` follows the rules of loading a whole file, streaming it: a
//   line ends at CR, LF or CR LF; a NUL ends the text; Ctrl-Z is ordinary.
//
// `SaveLines` writes every entry followed by CR LF, atomically: a failed
// save leaves an earlier file untouched. `TextFileWriter` does the same for a
// file written line by line as its lines are made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tto {

// The message of the text-file layer for an error number: 2 "File not
// found", 3 "Invalid filename", 4 "Too many open files", 5 "File access
// denied", 100 "Read beyond end of file", 101 "Disk full", 106 "Invalid
// numeric input", any other "I/O error %d".
std::string InOutErrorMessage(int error_number);

// The message for the errno `error` of a failed open, read or close: that
// of the equivalent number above where there is one ("File not found" for
// ENOENT, "File access denied" for EACCES, "Disk full" for ENOSPC), else
// "I/O error %d" with the errno itself.
std::string SystemInOutErrorMessage(int error);

// A text file read line by line. Opening and every read throw `Error` with
// `SystemInOutErrorMessage`'s text on failure, placed at the file (and the
// line being read). The file is closed by `Close` or, at the latest, by the
// destructor.
class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(const std::string& path) { Open(path); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  void Open(const std::string& path);
  // True when no further line can be read; asked before each line.
  bool AtEnd();
  // The next line, without its terminator. The view stays valid until the
  // next call on the reader.
  std::string_view ReadLine();
  void Close();

 private:
  // Returns the next byte, or -1 at the end of the file.
  int Peek();
  // Refills the buffer when it is used up; false at the end of the file.
  bool Fill();
  // Moves past the next line feed (or to the end of the file).
  void SkipPastLineFeed();
  std::string_view ReadLineUncounted();

  int fd_ = -1;
  std::string path_;
  std::size_t lines_read_ = 0;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  // A line that does not lie whole in the buffer, or that holds a carriage
  // return to drop, is put together here.
  std::string line_;
};

// A file walked line by line from the first by the rules of whole-file
// loading, read in blocks as it is walked: memory is one block and the
// longest line, whatever the file's size. A line is a view valid until the
// walk moves on. Each `begin` walks from the first line again; one walk at a
// time. Throws "Cannot open file "%s". %s" (the path, then the operating
// system's reason) when the file cannot be opened or read; the first block
// is read at construction, so that a file that cannot be read at all fails
// there.
class LoadedLines {
 public:
  explicit LoadedLines(const std::string& path);
  LoadedLines(const LoadedLines&) = delete;
  LoadedLines& operator=(const LoadedLines&) = delete;
  ~LoadedLines();

  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    std::string_view operator*() const { return owner_->line_; }
    Iterator& operator++() {
      owner_->Advance();
      return *this;
    }
    bool operator==(const Iterator& other) const { return Done() == other.Done(); }

   private:
    friend class LoadedLines;
    explicit Iterator(const LoadedLines* owner) : owner_(owner) {}
    bool Done() const { return owner_ == nullptr || owner_->done_; }
    const LoadedLines* owner_;
  };
  Iterator begin() const;
  Iterator end() const { return Iterator(nullptr); }

 private:
  // Reads the next block into the buffer; false at the end of the data.
  bool Fill() const;
  // Moves to the next line, or to the end.
  void Advance() const;

  std::string path_;
  int fd_ = -1;
  mutable std::vector<char> buffer_;
  mutable std::size_t pos_ = 0;
  mutable std::size_t end_ = 0;
  mutable std::size_t offset_ = 0;  // bytes read from the file so far
  mutable bool at_data_end_ = false;  // the file ended, or a NUL ended the text
  mutable bool done_ = false;
  // A line that does not lie whole in the buffer is put together here.
  mutable std::string line_buffer_;
  mutable std::string_view line_;
};

// Creates or replaces the file at `path` with every line followed by CR LF.
// Throws "Cannot create file "%s". %s" on failure, leaving any earlier file
// as it was.
void SaveLines(const std::vector<std::string>& lines, const std::string& path);

// Creates or replaces the file at `path` with `data`, through a temporary
// file that is synced and renamed; fails like SaveLines.
void SaveFile(std::string_view data, const std::string& path);

// A text file written line by line and saved atomically: the lines go
// through a buffer into a temporary file in the target's folder, which
// `Commit` syncs and renames over the target. A writer destroyed without
// `Commit` (an error ended the work) removes its temporary file and leaves an
// earlier file as it was. A failure to create or write the file is raised by
// `Commit`, as "Cannot create file "%s". %s", so that it comes at the point
// where a file saved in one step at the end would fail, after any other
// error of the work that makes the lines.
class TextFileWriter {
 public:
  explicit TextFileWriter(std::string path);
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  ~TextFileWriter();

  // Writes `data` as it is.
  void Write(std::string_view data);
  // Writes `line` followed by CR LF.
  void WriteLine(std::string_view line);
  void Commit();

 private:
  void Flush();
  // Keeps the first failure for `Commit` and stops writing.
  void Failed(int error);
  void Discard();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  std::string buffer_;
};

// The operating system's description of errno `error`, without trailing
// full stops, spaces or line breaks.
std::string SystemErrorText(int error);

}  // namespace tto
