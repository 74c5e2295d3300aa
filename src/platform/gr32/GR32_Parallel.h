#pragma once
// The bitmap's pixel loops share the run-time library's row splitter.
#include "rtl/Parallel.h"

namespace gr32::detail {
using rtl::ParallelFor;
}  // namespace gr32::detail
