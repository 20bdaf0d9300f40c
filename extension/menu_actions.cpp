/*
 * Holds the fixed action table and gives read-only access to it, as a whole or by name. The array
 * is constant and lives as long as the module is loaded, so the span and the pointers handed out
 * need no owner.
 */
#include "menu_actions.h"

#include <algorithm>
#include <array>

#include "translation.h"

namespace quillon {

namespace {

constexpr std::array<Action, 9> kActions{{
    {"convertToMP3", "MP3", Operation::kConvert, WordOf(AudioFormat::kMP3)},
    {"convertToM4A", "M4A", Operation::kConvert, WordOf(AudioFormat::kM4A)},
    {"convertToWAV", "WAV", Operation::kConvert, WordOf(AudioFormat::kWAV)},
    // TRANSLATORS: compress at a quality chosen for the video, with no size limit.
    {"compressQuick", N_("Quick Compress"), Operation::kCompress, WordOf(CompressTarget::kQuick)},
    {"compress10", N_("Under 10 MB"), Operation::kCompress, WordOf(CompressTarget::k10)},
    {"compress20", N_("Under 20 MB"), Operation::kCompress, WordOf(CompressTarget::k20)},
    {"compress50", N_("Under 50 MB"), Operation::kCompress, WordOf(CompressTarget::k50)},
    {"compress100", N_("Under 100 MB"), Operation::kCompress, WordOf(CompressTarget::k100)},
    {"compressCustom", N_("Custom Size\u2026"), Operation::kCompress, WordOf(CompressTarget::kCustom)},
}};

}  // namespace

std::span<const Action> AllActions() { return kActions; }

// Compares the whole name, letter case included: "compress10" finds its own row and not
// "compress100", while "Compress10" gives null. The result points into kActions, so callers must
// not free it.
const Action* FindAction(std::string_view name) {
  const auto found = std::find_if(kActions.begin(), kActions.end(), [&](const Action& a) { return a.name == name; });
  return found == kActions.end() ? nullptr : &*found;
}

}  // namespace quillon
