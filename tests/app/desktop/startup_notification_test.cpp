// The startup notification protocol's texts, without an X connection.
#include <gtest/gtest.h>

#include "startup_notification.h"

namespace quillon {
namespace {

TEST(StartupNotification, ReadsTheClickTimeAndEndsTheLaunch) {
  const struct {
    const char* id;
    std::optional<std::uint32_t> time;
  } cases[] = {
      {"nautilus-1234-host-Quillon-0_TIME4294967295", 4294967295u},
      {"gio-launch_TIME12", 12},
      {"a_TIME1_TIME34", 34},
      {"no-time", std::nullopt},
      {"ends_TIME", std::nullopt},
      {"_TIME12x", std::nullopt},
      {"_TIME4294967296", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StartupTime(c.id), c.time) << c.id;

  // An X11 window (XWayland's too) names the launcher's id, else a Wayland launcher's token.
  EXPECT_EQ(X11StartupId({"x_TIME1", "wl-token"}), "x_TIME1");
  EXPECT_EQ(X11StartupId({"", "wl-token"}), "wl-token");
  EXPECT_EQ(X11StartupId({}), "");

  EXPECT_EQ(StartupRemoveMessage("id \"with\\ odd\" bytes"), R"(remove: ID="id \"with\\ odd\" bytes")");
  // The NUL byte that ends the text travels too, so 20 bytes of text take two pieces.
  const std::string twenty(20, 'x');
  const auto pieces = StartupMessagePieces(twenty);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(std::string(pieces[0].data(), 20), twenty);
  EXPECT_EQ(pieces[1], (std::array<char, 20>{}));
  const auto short_ = StartupMessagePieces("remove: ID=\"a\"");
  ASSERT_EQ(short_.size(), 1u);
  EXPECT_EQ(std::string(short_[0].data()), "remove: ID=\"a\"");
}

}  // namespace
}  // namespace quillon
