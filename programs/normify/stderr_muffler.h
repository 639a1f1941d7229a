// SPDX-License-Identifier: MIT
// Standard error turned to /dev/null while a decoder that prints runs.
#ifndef NORMIFY_STDERR_MUFFLER_H_
#define NORMIFY_STDERR_MUFFLER_H_

namespace normify {

// libmpg123, under libsndfile, prints its complaints about a damaged MPEG
// stream on standard error, which is often the terminal the console draws
// on. While a Muffle is held, descriptor 2 is /dev/null; it is put back when
// the Muffle goes. Where /dev/null or a spare descriptor cannot be had,
// nothing changes. A sanitizer's reports (in the sanitizer and fuzz builds)
// still go to standard error as it was.
class StderrMuffler {
 public:
  StderrMuffler() = default;
  ~StderrMuffler();
  StderrMuffler(const StderrMuffler&) = delete;
  StderrMuffler& operator=(const StderrMuffler&) = delete;

  class Muffle {
   public:
    Muffle(StderrMuffler& muffler, bool on);
    ~Muffle();
    Muffle(const Muffle&) = delete;
    Muffle& operator=(const Muffle&) = delete;

   private:
    StderrMuffler* muffler_ = nullptr;
  };

 private:
  int null_fd_ = -1;   // /dev/null, opened at the first Muffle
  int saved_fd_ = -1;  // standard error as it was
};

}  // namespace normify

#endif  // NORMIFY_STDERR_MUFFLER_H_
