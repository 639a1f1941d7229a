// SPDX-License-Identifier: MIT
/* The plain loop that bench/normify.sh measures normify against: the same
 * files, the same block reads and writes of 8192 bytes and the same levels,
 * with the straightforward per-byte work: a table lookup and two comparisons
 * per byte in pass 1, two lookups per byte in pass 2. No screen. With `io`
 * in place of `signed` it does the same reads and writes and no per-byte
 * work at all (the output is the input), the floor a run of normify stands
 * on: one byte, then blocks of 8192 to the end; from the start again in
 * blocks of 8192, each written as one write.
 *
 *   plain_normify IN OUT [signed|io]
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 8192 };

static unsigned char in_block[kBlock], out_block[kBlock];
static unsigned char conversion[256], level_map[256];

static int ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return 0;
    p += r;
    n -= (size_t)r;
  }
  return 1;
}

static int WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: plain_normify IN OUT [signed|io]\n");
    return 2;
  }
  int is_signed = argc > 3 && strcmp(argv[3], "signed") == 0;
  int io_only = argc > 3 && strcmp(argv[3], "io") == 0;
  for (int b = 0; b < 256; ++b) conversion[b] = (unsigned char)(is_signed ? b ^ 0x80 : b);
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  struct stat st;
  if (fstat(in, &st) != 0) return 1;
  int64_t remaining = st.st_size;
  unsigned char first;
  if (!ReadAll(in, &first, 1)) return 1;
  remaining -= 1;

  unsigned char min = 255, max = 0;
  while (remaining > 0) {
    size_t length = remaining < kBlock ? (size_t)remaining : kBlock;
    if (!ReadAll(in, in_block, length)) return 1;
    remaining -= (int64_t)length;
    if (io_only) continue;
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = conversion[in_block[i]];
      if (c < min) min = c;
      if (c > max) max = c;
    }
  }

  int n = max - min + 1;
  for (int v = 0; v < 256; ++v) {
    int d = v < min ? 0 : v > max ? max - min : v - min;
    level_map[v] = (unsigned char)(n > 0 ? (126 * d + n) / (2 * n) + 1 : 1);
  }

  if (lseek(in, 0, SEEK_SET) != 0) return 1;
  remaining = st.st_size;
  while (remaining > 0) {
    size_t length = remaining < kBlock ? (size_t)remaining : kBlock;
    if (!ReadAll(in, in_block, length)) return 1;
    if (!io_only)
      for (size_t i = 0; i < length; ++i) out_block[i] = level_map[conversion[in_block[i]]];
    if (!WriteAll(out, io_only ? in_block : out_block, length)) return 1;
    remaining -= (int64_t)length;
  }
  if (close(in) != 0 || close(out) != 0) return 1;
  return 0;
}
