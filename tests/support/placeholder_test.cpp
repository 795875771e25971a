/*
 * Expects the library's exported device count to be zero.
 */
#include <gtest/gtest.h>
#include "harrowlensio.h"
TEST(Placeholder, NoDevice) { EXPECT_EQ(GetQRXUVCDevCount(), 0); }
