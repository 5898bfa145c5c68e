#pragma once

namespace fenkbench {

// Starts or stops counting. Blocks freed while it is off are not subtracted, so count
// only over a span whose allocations are freed before it ends, or kept.
void countAllocations(bool on);
// Bytes currently held through operator new (usable sizes), process-wide.
long long liveNewBytes();
// operator new calls so far.
long long newCalls();
// Bytes that malloc hands out now, iniparser's included; -1 where the C library cannot say.
long long mallocInUse();

}  // namespace fenkbench
