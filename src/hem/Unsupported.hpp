#pragma once

namespace hem::detail {

// Throws std::runtime_error "Cannot support the function '<function>' in the current build
// configuration": what every device path does in a build without a device back end.
[[noreturn]] void unsupported(const char* function);

} // namespace hem::detail
