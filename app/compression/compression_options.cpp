#include "compression_options.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <charconv>
#include <cmath>

#include "number_text.h"

namespace quillon {
namespace {

QString Key(std::string_view key) { return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

std::optional<double> ScanSizeMB(std::string_view text) {
  const std::optional<double> value = WholeNumber(text);
  if (!value || !std::isfinite(*value) || *value < kMinSizeMB || *value > kMaxSizeMB) return std::nullopt;
  return value;
}

std::string WithDecimalSeparator(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return std::string(text);
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, from.size()) == from) {
      result += to;
      at += from.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

std::string SizeFieldText(std::optional<double> rememberedMB) {
  const double mb = rememberedMB && *rememberedMB > 0 ? *rememberedMB : kDefaultSizeMB;
  // "%g" with a full stop whatever the locale, so that the text reads back as it shows.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, mb, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

int ResolutionIndex(std::optional<std::string_view> rememberedValue) {
  const std::optional<Resolution> remembered = rememberedValue ? ChoiceOf<Resolution>(*rememberedValue) : std::nullopt;
  if (!remembered) return 0;
  for (size_t i = 0; i < resolutionChoices.size(); ++i) {
    if (*remembered == resolutionChoices[i].value) return static_cast<int>(i);
  }
  return 0;
}

RememberedChoices LoadRememberedChoices(const QSettings& settings) {
  RememberedChoices choices;
  bool ok = false;
  const double mb = settings.value(Key(kTargetMBKey)).toDouble(&ok);
  if (ok) choices.sizeMB = mb;
  const QVariant resolution = settings.value(Key(kResolutionKey));
  if (resolution.isValid()) choices.resolution = resolution.toString().toStdString();
  choices.mute = settings.value(Key(kMuteKey), false).toBool();
  return choices;
}

void StoreChoices(QSettings& settings, const CompressionOptionsRecord& record) {
  settings.setValue(Key(kTargetMBKey), record.mb);
  settings.setValue(Key(kResolutionKey), Key(WordOf(record.resolution)));
  settings.setValue(Key(kMuteKey), record.mute);
  settings.sync();
}

std::optional<CompressionOptionsRecord> AcceptedOptions(std::string_view sizeText, int resolutionIndex,
                                                        bool mute) {
  const std::optional<double> mb = ScanSizeMB(sizeText);
  if (!mb) return std::nullopt;
  if (resolutionIndex < 0 || resolutionIndex >= static_cast<int>(resolutionChoices.size())) resolutionIndex = 0;
  return CompressionOptionsRecord{*mb, resolutionChoices[static_cast<size_t>(resolutionIndex)].value, mute};
}

}  // namespace quillon
