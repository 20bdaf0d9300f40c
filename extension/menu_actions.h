#pragma once
// The extension's nine actions, in one table: the name a file manager knows an item by, the
// title it shows, and the operation and option it hands over. Menu items point into it, so an
// item and what it does cannot drift apart.

#include <span>
#include <string_view>

#include "action_vocabulary.h"

namespace quillon {

struct Action {
  std::string_view name;  // the action method's name without the colon, e.g. "compress20"
  std::string_view title;
  Operation operation;
  std::string_view option;  // a compression's target word, a conversion's format word
};

// Conversions first, then compressions, each in menu order.
std::span<const Action> AllActions();
const Action* FindAction(std::string_view name);

}  // namespace quillon
