// SPDX-License-Identifier: MIT
// The bytes an audio decoder reads: an open descriptor, or memory, through
// one block held in memory.
#ifndef NORMIFY_BYTE_SOURCE_H_
#define NORMIFY_BYTE_SOURCE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace normify {

// Reads go through blocks of kSourceBlock bytes at multiples of kSourceBlock,
// one underlying read each, so that libsndfile's many small reads of a header
// cost one call and a file is read in order in the same calls whatever
// libsndfile asks for.
constexpr std::size_t kSourceBlock = 8192;
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  std::int64_t Size() const { return size_; }
  std::int64_t Tell() const { return position_; }
  // The new position, or -1 (before the start, or past the largest int64_t
  // position; past the end is allowed and reads nothing).
  std::int64_t Seek(std::int64_t offset, int whence);
  // Up to `count` bytes from the position; fewer at the end, -1 when the
  // underlying read fails.
  std::int64_t Read(void* buffer, std::int64_t count);
  // True once an underlying read has failed: libsndfile sees only a short
  // read, which it takes as the end of the data, so its callers ask here.
  bool failed() const { return failed_; }
  // While hidden, a seek from the end is refused: libmpg123 then knows no
  // file size, estimates no length from it, and libsndfile reads an MPEG
  // stream until the decoder has no more (without a Xing or Info header the
  // estimate from the size can be far from the stream's length).
  void HideEnd(bool hidden) { end_hidden_ = hidden; }

 protected:
  explicit ByteSource(std::int64_t size) : size_(size) {}
  // Exactly `count` bytes at `offset` (within the size), or false.
  virtual bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) = 0;

 private:
  std::int64_t size_;
  std::int64_t position_ = 0;
  bool failed_ = false;
  bool end_hidden_ = false;
  std::int64_t block_start_ = -1;  // offset of the block held, -1 for none
  std::size_t block_length_ = 0;
  std::array<std::uint8_t, kSourceBlock> block_{};
};

// An open regular file read with fileio's plain reads (a failure stays a
// failure: it is never retried as a shorter file).
class FileSource final : public ByteSource {
 public:
  // The file's size as fstat gives it at this point.
  explicit FileSource(int fd);
  // True once a Ctrl-C has cut an underlying read short (fileio's
  // kInterrupted), which fails like any other read (failed()).
  bool interrupted() const { return interrupted_; }

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;
  int fd_;
  std::int64_t fd_position_ = -1;  // where the descriptor stands, -1 unknown
  bool interrupted_ = false;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes);

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace normify

#endif  // NORMIFY_BYTE_SOURCE_H_
