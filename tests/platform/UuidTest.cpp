/*
 * Checks that `Uuid` parses the hyphenated 36-character form in either case, prints it in upper
 * case, and refuses wrong lengths, misplaced hyphens, non-hex digits and braces. `withBytes`
 * accepts only 16 bytes.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Uuid.h"

namespace platform {
namespace {

TEST(UuidTest, ReadsEitherCaseWritesUpperCaseAndRefusesOtherForms) {
  auto uuid = Uuid::fromString("50b71e88-7aa1-43e2-bc5a-1689f436b93c");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->uuidString(), "50B71E88-7AA1-43E2-BC5A-1689F436B93C");
  EXPECT_EQ(uuid->bytes[0], 0x50);
  EXPECT_EQ(uuid->bytes[15], 0x3C);
  for (const char* bad : {"", "50B71E88-7AA1-43E2-BC5A-1689F436B93", "50B71E88-7AA1-43E2-BC5A-1689F436B93CX",
                          "50B71E887AA1-43E2-BC5A-1689F436B93C0", "50B71E88-7AA1-43E2-BC5A-1689F436B93G",
                          "{50B71E88-7AA1-43E2-BC5A-1689F436B9}"}) {
    EXPECT_FALSE(Uuid::fromString(bad)) << bad;
  }
  // `{1}` sets the first byte and zeroes the other fifteen.
  std::uint8_t sixteen[16] = {1};
  EXPECT_TRUE(Uuid::withBytes(sixteen));
  // The same buffer cut to 15 bytes is refused.
  EXPECT_FALSE(Uuid::withBytes(std::span<const std::uint8_t>(sixteen, 15)));
}

}  // namespace
}  // namespace platform
