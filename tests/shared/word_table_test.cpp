// A word table refuses a choice without its word: the check that WordOf and ChoiceOf assert.
#include "word_table.h"

#include <gtest/gtest.h>

#include "action_vocabulary.h"
#include "worker_command_line.h"
#include "worker_events.h"

namespace quillon {
namespace {

enum class Complete { kA, kB, kC };
enum class LastMissing { kA, kB, kNew };
// kNew takes the value 1 and pushes kB to 2, so the table's second row, kB, no longer sits at its
// own value.
enum class MiddleMissing { kA, kNew, kB };
enum class OutOfOrder { kA, kB };

}  // namespace

// The specializations stand outside the unnamed namespace because C++ wants them in a namespace
// that encloses the template, and they come before the first use of each table.
template <>
inline constexpr WordTable<Complete, 3> kWords<Complete>{{{Complete::kA, "a"}, {Complete::kB, "b"}, {Complete::kC, "c"}}};
template <>
inline constexpr WordTable<LastMissing, 2> kWords<LastMissing>{{{LastMissing::kA, "a"}, {LastMissing::kB, "b"}}};
template <>
inline constexpr WordTable<MiddleMissing, 2> kWords<MiddleMissing>{{{MiddleMissing::kA, "a"}, {MiddleMissing::kB, "b"}}};
// Both words are present, but row 0 holds kB, whose value is 1: the order of the rows counts too.
template <>
inline constexpr WordTable<OutOfOrder, 2> kWords<OutOfOrder>{{{OutOfOrder::kB, "b"}, {OutOfOrder::kA, "a"}}};

namespace {

TEST(WordTable, AChoiceWithoutItsWordIsRefused) {
  // These are settled at compile time, so a contract table that loses a word stops this test from
  // building.
  static_assert(WordsForEveryChoice<Complete>());
  static_assert(!WordsForEveryChoice<LastMissing>(), "a choice added last without a word");
  static_assert(!WordsForEveryChoice<MiddleMissing>(), "a choice added between two");
  static_assert(!WordsForEveryChoice<OutOfOrder>());
  // The contracts' own tables.
  static_assert(WordsForEveryChoice<Operation>());
  static_assert(WordsForEveryChoice<CompressTarget>());
  static_assert(WordsForEveryChoice<AudioFormat>());
  static_assert(WordsForEveryChoice<Resolution>());
  static_assert(WordsForEveryChoice<WorkerEventType>());
  EXPECT_EQ(WordOf(Complete::kC), "c");
  EXPECT_EQ(ChoiceOf<Complete>("b"), Complete::kB);
}

}  // namespace
}  // namespace quillon
