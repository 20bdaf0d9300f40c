#pragma once
// Decisions of the custom size dialog, kept apart from its widgets: reading the
// typed size, showing the remembered one, and picking the remembered resolution.

#include <QSettings>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "compression_options_record.h"
#include "translation.h"

class QLocale;

namespace quillon {

struct ResolutionChoice {
  const char* title;
  Resolution value;
};

// Menu order.
inline constexpr std::array<ResolutionChoice, 4> resolutionChoices{{
    {N_("Automatic"), Resolution::Auto},
    {N_("Keep original"), Resolution::Original},
    {N_("Up to 1080p"), Resolution::P1080},
    {N_("Up to 720p"), Resolution::P720},
}};

inline constexpr std::string_view kTargetMBKey = "compressionTargetMB";
inline constexpr std::string_view kResolutionKey = "compressionResolution";
inline constexpr std::string_view kMuteKey = "compressionMute";

inline constexpr double kMinSizeMB = 0.1;
inline constexpr double kMaxSizeMB = 100000;
inline constexpr double kDefaultSizeMB = 20;

// Reads the size field as `locale` writes numbers: its decimal mark, its group separator
// only every three digits, white space around the number and nothing else, 0.1 to 100000.
std::optional<double> ScanSizeMB(std::string_view text, const QLocale& locale);

// The size field's initial text: the remembered size with "%g" as `locale` writes it,
// ungrouped, or 20 when the remembered value is absent, zero or negative.
std::string SizeFieldText(std::optional<double> rememberedMB, const QLocale& locale);

// Menu position of a remembered resolution word; the first item when it is
// absent or not the word of an offered choice.
int ResolutionIndex(std::optional<std::string_view> rememberedValue);

// The user's settings as Qt's INI files write plain values: "key=value" lines under
// [General], and under other sections, whose keys read as "section/key" and go back there,
// so that a save keeps what the user or another version put in the file. Read as text, a
// damaged file cannot make QSettings decode an "@Variant(" value, for which Qt reserves a
// list's declared length before reading it: gigabytes for a few bytes.
QSettings::Format PlainSettingsFormat();

// The choices that seed the dialog, as read from the user's settings.
struct RememberedChoices {
  std::optional<double> sizeMB;
  std::optional<std::string> resolution;
  bool mute = false;
};

RememberedChoices LoadRememberedChoices(const QSettings& settings);
void StoreChoices(QSettings& settings, const CompressionOptionsRecord& record);

// The dialog's answer once the user pressed "Compress": the record, or none when
// the size text is not acceptable.
std::optional<CompressionOptionsRecord> AcceptedOptions(std::string_view sizeText, const QLocale& locale,
                                                        int resolutionIndex, bool mute);

}  // namespace quillon
