// The allocations made so far through the global operator new of the test
// binary, replaced in allocation_count_test.cpp: a test can show that a code
// path allocates nothing, or that its work grows in proportion to its input.
#pragma once

long allocation_count() noexcept;
