#pragma once
// Whether text is UTF-8: the tools' lines that are not are never read.

#include <string_view>

namespace shrinkmill {

// False for overlong forms, surrogates, values beyond U+10FFFF and cut-off sequences.
bool IsValidUtf8(std::string_view text);

}  // namespace shrinkmill
