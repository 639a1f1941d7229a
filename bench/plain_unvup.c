// SPDX-License-Identifier: MIT
/* plain_unvup IN OUT: the VUP decoding loop in plain C with the same block
 * I/O as unvup (input blocks of 8192 bytes, output blocks of 16384 bytes)
 * and nothing else: no screen, no messages beyond a failure exit. The
 * yardstick for bench/unvup.sh. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#define IN_BLOCK 8192
#define OUT_BLOCK 16384

static unsigned char in_block[IN_BLOCK];
static unsigned char out_block[OUT_BLOCK];

static void read_all(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) exit(1);
    p += r;
    n -= (size_t)r;
  }
}

static void write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) exit(1);
    p += w;
    n -= (size_t)w;
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  struct stat st;
  if (fstat(in, &st) != 0 || st.st_size < 17) return 1;

  unsigned char header[17];
  read_all(in, header, 17);
  unsigned char steps[16] = {0};
  for (int k = 0; k < 12; ++k) steps[k + 4] = header[k];
  unsigned value = (unsigned)((header[16] >> 4) | (header[16] << 4)) & 0xFF;
  unsigned char first = (unsigned char)(value + 1);
  write_all(out, &first, 1);

  int64_t remaining = (int64_t)st.st_size - 17;
  size_t count = 0;
  int escape = -1; /* an escape code waiting for its data nibble */
  while (remaining > 0) {
    size_t length = remaining > IN_BLOCK ? IN_BLOCK : (size_t)remaining;
    read_all(in, in_block, length);
    remaining -= (int64_t)length;
    for (size_t i = 0; i < 2 * length; ++i) {
      unsigned byte = in_block[i >> 1];
      unsigned code = (i & 1) ? byte >> 4 : byte & 0x0F;
      if (escape >= 0) {
        value = (unsigned)escape * 16 + code;
        out_block[count++] = (unsigned char)(value + 1);
        escape = -1;
      } else if (code >= 4) {
        value = (value + steps[code]) & 0xFF;
        out_block[count++] = (unsigned char)((value & 0x3F) + 1);
      } else {
        escape = (int)code;
        continue;
      }
      if (count == OUT_BLOCK) {
        write_all(out, out_block, count);
        count = 0;
      }
    }
  }
  write_all(out, out_block, count);
  return close(out) == 0 ? 0 : 1;
}
