#include <gtest/gtest.h>

#include "lock_child.h"

// The test program is also the second process of the lock tests (see lock_child.h).
int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == korvel::testing::kHoldLockFlag) return korvel::testing::hold_lock();
  if (argc >= 2 && std::string(argv[1]) == korvel::testing::kEchoFlag) return korvel::testing::echo_arguments();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
