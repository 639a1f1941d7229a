// SPDX-License-Identifier: MIT
#include "programs/normify/byte_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "lib/fileio/fileio.h"

namespace normify {

// Serves reads and seeks at any position from one aligned block held in memory. Seek only moves
// the position; Read calls the subclass's Fetch when the position lies in a block other than the
// one held, and copies from that block. FileSource fills the block from a descriptor and
// MemorySource from a span. A failed fetch is permanent: failed_ is never cleared, and later reads
// that need bytes return -1 without trying again.
std::int64_t ByteSource::Seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  if (whence == SEEK_END) base = size_;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (whence == SEEK_END && end_hidden_) return -1;
  // base is 0 to the largest position: the sum is checked before it is made,
  // so a header's huge size never wraps the position round.
  if (offset < -base) return -1;
  if (offset > std::numeric_limits<std::int64_t>::max() - base) return -1;
  position_ = base + offset;
  return position_;
}

std::int64_t ByteSource::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count && position_ < size_) {
    // Rounds down to a block boundary: position 8200 gives start 8192, and the copy begins 8 bytes
    // into the block.
    const std::int64_t start = position_ - position_ % static_cast<std::int64_t>(kSourceBlock);
    if (start != block_start_) {
      const std::size_t length = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kSourceBlock), size_ - start));
      // Fetch may overwrite part of the block before failing, so the old offset must not go on
      // describing it.
      block_start_ = -1;
      if (failed_ || !Fetch(start, block_.data(), length)) {
        failed_ = true;
        return -1;
      }
      block_start_ = start;
      block_length_ = length;
    }
    const auto at = static_cast<std::size_t>(position_ - block_start_);
    const std::size_t take =
        std::min<std::size_t>(block_length_ - at, static_cast<std::size_t>(count - done));
    std::memcpy(out + done, block_.data() + at, take);
    done += static_cast<std::int64_t>(take);
    position_ += static_cast<std::int64_t>(take);
  }
  return done;
}

// A negative size from FileSize becomes 0, which makes the source read as empty.
FileSource::FileSource(int fd) : ByteSource(std::max<std::int64_t>(0, FileSize(fd))), fd_(fd) {}

bool FileSource::Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  // In-order reads find the descriptor already in place and need no lseek.
  if (offset != fd_position_) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
      return false;
  }
  // Stays unknown unless the whole read succeeds, since a failed one may have moved the
  // descriptor; the next fetch then has to seek.
  fd_position_ = -1;
  const IoResult read = ReadBlock(fd_, buffer, count);
  if (read == IoResult::kInterrupted) interrupted_ = true;
  if (read != IoResult::kDone) return false;
  fd_position_ = offset + static_cast<std::int64_t>(count);
  return true;
}

MemorySource::MemorySource(std::span<const std::uint8_t> bytes)
    : ByteSource(static_cast<std::int64_t>(bytes.size())), bytes_(bytes) {}

// Needs no bounds check of its own, because Read asks only for ranges within the size.
bool MemorySource::Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  std::memcpy(buffer, bytes_.data() + offset, count);
  return true;
}

}  // namespace normify
