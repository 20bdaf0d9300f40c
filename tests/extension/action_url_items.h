#pragma once
// The query items of an action URL as the tests expect them, in the shared words.

#include <string>

#include "action_url.h"
#include "action_vocabulary.h"

namespace quillon {

inline QueryItem TargetItem(CompressTarget target) {
  return {std::string(kTargetItem), std::string(WordOf(target))};
}
inline QueryItem FormatItem(AudioFormat format) {
  return {std::string(kFormatItem), std::string(WordOf(format))};
}
inline QueryItem PathItem(std::string path) { return {std::string(kPathItem), std::move(path)}; }

}  // namespace quillon
