// Runs a piece of test set-up whose lines on standard output (the bus
// library's opening and statistics lines) are of no interest, swallowing
// them. The caller must not be capturing standard output already.
#pragma once
#include <gtest/gtest.h>

namespace testsupport {

template <class F>
void quietStdout(F f) {
  testing::internal::CaptureStdout();
  f();
  testing::internal::GetCapturedStdout();
}

}  // namespace testsupport
