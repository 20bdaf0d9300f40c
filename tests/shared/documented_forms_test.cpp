// The literals that the contracts' tests pin are the forms the README shows, line for line.
#include "documented_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quillon {
namespace {

TEST(DocumentedForms, TheReadmeShowsEachAsALine) {
  std::ifstream in(QUILLON_README);
  std::stringstream readme;
  readme << in.rdbuf();
  ASSERT_TRUE(in) << QUILLON_README;
  for (const std::string_view form :
       {documented::kCompressURL, documented::kConvertURL, documented::kPresetCommandLine,
        documented::kCustomCommandLine, documented::kStateEvent, documented::kProgressEvent,
        documented::kSuccessEvent, documented::kSkippedEvent, documented::kErrorEvent, documented::kCancelledEvent,
        documented::kFinishedEvent}) {
    const std::string line = "\n" + std::string(form.substr(0, form.find('\n'))) + "\n";
    EXPECT_NE(readme.str().find(line), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace quillon
