// Any text typed into the size field, and any settings file as the remembered options:
// an accepted size is in range and shows again as accepted text, and whatever the file
// holds, the dialog gets a size text and a menu position it can show.

#include <fuzzer/FuzzedDataProvider.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "compression_options.h"
#include "number_text.h"
#include "property.h"

namespace {

using namespace quillon;

QString SettingsPath(const char* name) {
  static QTemporaryDir folder;
  return folder.filePath(QString::fromLatin1(name));
}

// QSettings keeps what it read of a file by the file's name and reads it again only when
// its size or time changed: a new time for each input, under the same names, so that the
// cache neither answers with an earlier input nor grows with every one.
void WriteSettingsFile(const QString& path, const std::string& text) {
  static qint64 seconds = 0;
  QFile file(path);
  QUILLON_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
  QUILLON_REQUIRE(file.setFileTime(QDateTime::fromSecsSinceEpoch(++seconds), QFileDevice::FileModificationTime));
}

// The C locale and three that write numbers differently: "1.500,5", "1 500,5", "1,500.5".
const QLocale& LocaleOf(int choice) {
  static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                    QLocale(QLocale::French, QLocale::France),
                                    QLocale(QLocale::English, QLocale::UnitedStates)};
  return locales[choice];
}

void CheckSizeField(std::string_view text, const QLocale& locale) {
  const auto mb = ScanSizeMB(text, locale);
  const auto whole = WholeNumber(text);
  if (whole) QUILLON_REQUIRE(LeadingNumber(text) == *whole);
  if (!mb) return;
  QUILLON_REQUIRE(std::isfinite(*mb) && *mb >= kMinSizeMB && *mb <= kMaxSizeMB);
  QUILLON_REQUIRE(ScanSizeMB(SizeFieldText(mb, locale), locale).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string sizeText = provider.ConsumeRandomLengthString(64);
  const int resolutionIndex = provider.ConsumeIntegralInRange<int>(-1, 4);
  const bool mute = provider.ConsumeBool();
  const QLocale& locale = LocaleOf(provider.ConsumeIntegralInRange<int>(0, 3));
  const std::string settingsText = provider.ConsumeRemainingBytesAsString();

  CheckSizeField(sizeText, locale);
  const auto accepted = AcceptedOptions(sizeText, locale, resolutionIndex, mute);
  QUILLON_REQUIRE(accepted.has_value() == ScanSizeMB(sizeText, locale).has_value());

  {
    const QString path = SettingsPath("remembered.conf");
    WriteSettingsFile(path, settingsText);
    RememberedChoices remembered;
    {
      const QSettings settings(path, PlainSettingsFormat());
      remembered = LoadRememberedChoices(settings);
    }
    const std::string field = SizeFieldText(remembered.sizeMB, locale);
    QUILLON_REQUIRE(!field.empty());
    if (remembered.sizeMB && *remembered.sizeMB >= kMinSizeMB && *remembered.sizeMB <= kMaxSizeMB) {
      QUILLON_REQUIRE(ScanSizeMB(field, locale).has_value());
    }
    const int index = ResolutionIndex(remembered.resolution ? std::optional<std::string_view>(*remembered.resolution)
                                                            : std::nullopt);
    QUILLON_REQUIRE(index >= 0 && index < static_cast<int>(resolutionChoices.size()));
  }

  if (accepted) {
    // What the dialog stores is what it remembers next time.
    const QString path = SettingsPath("stored.conf");
    WriteSettingsFile(path, "");
    {
      QSettings settings(path, PlainSettingsFormat());
      StoreChoices(settings, *accepted);
    }
    RememberedChoices remembered;
    {
      const QSettings settings(path, PlainSettingsFormat());
      remembered = LoadRememberedChoices(settings);
    }
    QUILLON_REQUIRE(remembered.sizeMB == accepted->mb);
    QUILLON_REQUIRE(ChoiceOf<Resolution>(remembered.resolution.value_or("")) == accepted->resolution);
    QUILLON_REQUIRE(remembered.mute == accepted->mute);
  }
  return 0;
}
