#pragma once
// Counts every allocation through operator new in a test program that links
// allocation_counter.cpp, so a test can show that some work allocates nothing.

namespace ombrel::test {

long AllocationCount();

}  // namespace ombrel::test
