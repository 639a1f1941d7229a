// The transcript writer: the display of the screen in memory. It keeps the
// rows that scroll off the top and, at the end, writes them followed by the
// screen's rows down to the last one written, trailing blanks cut, one line
// each. Cells never written count as blanks.
#ifndef CONSOLE_TRANSCRIPT_H_
#define CONSOLE_TRANSCRIPT_H_

#include <string>

#include "lib/console/rules.h"
#include "lib/console/screen.h"

class Transcript : public ScreenWatcher {
 public:
  void Start(const Screen* screen);
  void BeforeScroll() override;
  void Bell() override {}

  // Row `row` of the screen as text, trailing blanks cut.
  std::string RowText(int row) const;
  const std::string& scrolled_off() const { return scrolled_off_; }
  // scrolled_off() followed by the rows down to the last one written.
  std::string Text() const;
  // The same, written to `fd` with nothing but write(2) on what is already
  // stored, so that it may run in a signal handler.
  void Write(int fd) const;

 private:
  const Screen* screen_ = nullptr;
  std::string scrolled_off_;
};

#endif  // CONSOLE_TRANSCRIPT_H_
