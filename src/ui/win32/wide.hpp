#pragma once
// UTF-8 inside, UTF-16 at the Win32 edge (the helpers of the Win32 adapters).
#include "platform/win32/wide.hpp"

namespace qz::ui {
using qz::win32::narrow;
using qz::win32::widen;
}  // namespace qz::ui
