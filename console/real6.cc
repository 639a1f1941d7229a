// Placeholder until the real arithmetic lands.
#include "console/real6.h"
// Empty braces value-initialise the result, so it does not depend on the argument; the functions
// below ignore their arguments in the same way.
Real6 RealFromInteger(std::int64_t) { return {}; }
Real6 RealMultiply(const Real6&, const Real6&) { return {}; }
Real6 RealDivide(const Real6&, const Real6&) { return {}; }
std::int32_t RoundReal(const Real6&) { return 0; }
std::array<std::uint8_t, 6> RealToBytes(const Real6&) { return {}; }
Real6 RealFromBytes(const std::array<std::uint8_t, 6>&) { return {}; }
RealDigits GenerateDigits(const Real6&) { return {}; }
NumberText FixedText(const Real6&, int) { return {}; }
NumberText ScientificText(const Real6&) { return {}; }
