// The sentences of the worker's events that carry a value, as the worker writes them and the
// host reads them back.
#include "worker_events.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(EncodingFailedDetail, NamesTheLogAndGivesItBack) {
  EXPECT_EQ(EncodingFailedText("~/.local/state/quillon/Vantrel Compression.log"),
            "Video encoding failed. Original kept. See ~/.local/state/quillon/Vantrel Compression.log for details.");
  for (const std::string_view log : {"~/.local/state/quillon/Vantrel Compression.log", "/var/x y/a.log", "",
                                     " for details.", "See %1 %% for details. See ", "/a\nb\xff.log"}) {
    EXPECT_EQ(EncodingFailedLog(EncodingFailedText(log)), log) << log;
  }
  for (const std::string_view other :
       {"Video encoding failed. Original kept.", "Video analysis failed. Original kept.",
        "Video encoding failed. Original kept. See x", "See x for details.", "video encoding failed. Original kept. See x for details.",
        "Video encoding failed. Original kept. See for details.", ""}) {
    EXPECT_EQ(EncodingFailedLog(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace quillon
