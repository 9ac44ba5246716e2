#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "MountTable.h"

namespace quillmere::test {
namespace {

TEST(MountTable, FieldsAreUnescapedAsTheKernelWritesThem) {
  const struct {
    std::string field, plain;
  } cases[] = {
      {"/home/a\\040user", "/home/a user"},
      {"tab\\011and\\012newline", "tab\tand\nnewline"},
      {"back\\134slash", "back\\slash"},
      {"not\\08octal", "not\\08octal"},
      {"cut\\04", "cut\\04"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeMountField(c.field), c.plain) << c.field;
}

TEST(MountTable, FindsTheRootAndTheDeviceThatHoldsIt) {
  const auto root = MountAt("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_FALSE(root->type.empty());
  struct stat st {};
  ASSERT_EQ(::stat("/", &st), 0);
  const auto holder = MountOfDevice(st.st_dev);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->device, root->device);
  EXPECT_FALSE(MountAt("/no such mount point").has_value());
}

}  // namespace
}  // namespace quillmere::test
