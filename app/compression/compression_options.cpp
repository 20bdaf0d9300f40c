#include "compression_options.h"

#include <QByteArray>
#include <QIODevice>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>
#include <map>

namespace quillon {
namespace {

QString Key(std::string_view key) { return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }

// A key of another section reads as "section/key", as QSettings names a key of a group, so
// that what this program does not own goes back into its section when the file is rewritten.
constexpr char kGeneral[] = "General";

bool ReadPlainValues(QIODevice& device, QSettings::SettingsMap& values) {
  QByteArray section = kGeneral;
  while (!device.atEnd()) {
    const QByteArray line = device.readLine().trimmed();
    if (line.startsWith('[')) {
      section = line.mid(1, line.endsWith(']') ? line.size() - 2 : -1);
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0) continue;
    QByteArray key = line.left(equals).trimmed();
    if (section != kGeneral) key = section + '/' + key;
    values.insert(QString::fromUtf8(key), QString::fromUtf8(line.mid(equals + 1).trimmed()));
  }
  return true;
}

bool WritePlainValues(QIODevice& device, const QSettings::SettingsMap& values) {
  // [General] first, then each other section once. A key that starts with "General/" stays
  // whole in [General]: under a [General] header, it would read back without its prefix.
  QByteArray general = QByteArray("[") + kGeneral + "]\n";
  std::map<QByteArray, QByteArray> sections;
  for (auto value = values.cbegin(); value != values.cend(); ++value) {
    const QByteArray key = value.key().toUtf8();
    const QByteArray line = '=' + value.value().toString().toUtf8() + '\n';
    const qsizetype slash = key.indexOf('/');
    const QByteArray section = slash < 0 ? QByteArray(kGeneral) : key.left(slash);
    if (section == kGeneral) {
      general += key + line;
    } else {
      sections[section] += key.mid(slash + 1) + line;
    }
  }
  QByteArray text = general;
  for (const auto& [section, lines] : sections) text += '[' + section + "]\n" + lines;
  return device.write(text) == text.size();
}

}  // namespace

QSettings::Format PlainSettingsFormat() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("conf"), ReadPlainValues, WritePlainValues);
  return format;
}

std::optional<double> ScanSizeMB(std::string_view text, const QLocale& locale) {
  // QLocale takes group separators only where they stand every three digits, so a German
  // "1.500" is 1500 and "12.5" is refused rather than read with a foreign decimal mark.
  bool ok = false;
  const double value =
      locale.toDouble(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &ok);
  if (!ok || !std::isfinite(value) || value < kMinSizeMB || value > kMaxSizeMB) return std::nullopt;
  return value;
}

std::string SizeFieldText(std::optional<double> rememberedMB, const QLocale& locale) {
  const double mb = rememberedMB && *rememberedMB > 0 ? *rememberedMB : kDefaultSizeMB;
  // "%g" in the locale's digits and decimal mark, ungrouped, so that it reads back as it shows.
  QLocale shown = locale;
  shown.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return shown.toString(mb, 'g', 6).toStdString();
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

std::optional<CompressionOptionsRecord> AcceptedOptions(std::string_view sizeText, const QLocale& locale,
                                                        int resolutionIndex, bool mute) {
  const std::optional<double> mb = ScanSizeMB(sizeText, locale);
  if (!mb) return std::nullopt;
  if (resolutionIndex < 0 || resolutionIndex >= static_cast<int>(resolutionChoices.size())) resolutionIndex = 0;
  return CompressionOptionsRecord{*mb, resolutionChoices[static_cast<size_t>(resolutionIndex)].value, mute};
}

}  // namespace quillon
