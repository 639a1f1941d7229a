// Placeholder console: being written.
#include "console/console.h"
#include <cstdlib>
void StartConsole() {}
void ResetTextAttribute() {}
void WriteText(std::string_view, std::int16_t) {}
void WriteText(char, std::int16_t) {}
void WriteInteger(std::int64_t, std::int16_t) {}
void WriteFixed(const Real6&, std::int16_t, std::int16_t) {}
void WriteScientific(const Real6&) {}
void WriteLine() {}
void MoveCursor(std::uint8_t, std::uint8_t) {}
std::uint8_t CursorColumn() { return 1; }
std::uint8_t CursorRow() { return 1; }
void EndProgram(int status) { std::exit(status); }
void ShutDownConsole() {}
