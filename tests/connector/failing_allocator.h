// A replacement of the global operator new for the out-of-memory tests: it
// makes the Nth allocation that the connector makes on the calling thread
// throw std::bad_alloc (or give null, for the nothrow forms). Allocations of
// the simulated platform are left alone: platform calls report their
// failures by result, never by exception, and winsim_fail covers those.
// Linked into one test program of its own, since it replaces operator new
// for the whole program.
#pragma once

namespace torva::test {

// Arms the failure of this thread's connector allocation number `n` (0 is
// the next one), replacing any armed before.
void FailConnectorAllocation(long n);
// Disarms a failure that has not happened yet.
void DisarmAllocationFailure();
// True once the armed failure has happened on this thread.
bool AllocationFailureHappened();

}  // namespace torva::test
