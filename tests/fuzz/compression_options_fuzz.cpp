// Any text typed into the size field, and any settings file as the remembered options:
// an accepted size is in range and shows again as accepted text, and whatever the file
// holds, the dialog gets a size text and a menu position it can show.

#include <fuzzer/FuzzedDataProvider.h>

#include <QFile>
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

// A new file name each time: QSettings caches a file's contents by its name.
QString FreshSettingsPath() {
  static QTemporaryDir folder;
  static unsigned long count = 0;
  return folder.filePath(QString::number(++count) + ".conf");
}

void CheckSizeField(std::string_view text) {
  const auto mb = ScanSizeMB(text);
  const auto whole = WholeNumber(text);
  if (whole) QUILLON_REQUIRE(LeadingNumber(text) == *whole);
  if (!mb) return;
  QUILLON_REQUIRE(whole && *whole == *mb);
  QUILLON_REQUIRE(std::isfinite(*mb) && *mb >= kMinSizeMB && *mb <= kMaxSizeMB);
  QUILLON_REQUIRE(ScanSizeMB(SizeFieldText(mb)).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string sizeText = provider.ConsumeRandomLengthString(64);
  const int resolutionIndex = provider.ConsumeIntegralInRange<int>(-1, 4);
  const bool mute = provider.ConsumeBool();
  const std::string settingsText = provider.ConsumeRemainingBytesAsString();

  CheckSizeField(sizeText);
  const auto accepted = AcceptedOptions(sizeText, resolutionIndex, mute);
  QUILLON_REQUIRE(accepted.has_value() == ScanSizeMB(sizeText).has_value());

  {
    const QString path = FreshSettingsPath();
    {
      QFile file(path);
      QUILLON_REQUIRE(file.open(QIODevice::WriteOnly));
      file.write(settingsText.data(), static_cast<qint64>(settingsText.size()));
    }
    RememberedChoices remembered;
    {
      const QSettings settings(path, QSettings::IniFormat);
      remembered = LoadRememberedChoices(settings);
    }
    QFile::remove(path);
    const std::string field = SizeFieldText(remembered.sizeMB);
    QUILLON_REQUIRE(!field.empty());
    if (remembered.sizeMB && *remembered.sizeMB >= kMinSizeMB && *remembered.sizeMB <= kMaxSizeMB) {
      QUILLON_REQUIRE(ScanSizeMB(field).has_value());
    }
    const int index = ResolutionIndex(remembered.resolution ? std::optional<std::string_view>(*remembered.resolution)
                                                            : std::nullopt);
    QUILLON_REQUIRE(index >= 0 && index < static_cast<int>(resolutionChoices.size()));
  }

  if (accepted) {
    // What the dialog stores is what it remembers next time.
    const QString path = FreshSettingsPath();
    {
      QSettings settings(path, QSettings::IniFormat);
      StoreChoices(settings, *accepted);
    }
    RememberedChoices remembered;
    {
      const QSettings settings(path, QSettings::IniFormat);
      remembered = LoadRememberedChoices(settings);
    }
    QFile::remove(path);
    QUILLON_REQUIRE(remembered.sizeMB == accepted->mb);
    QUILLON_REQUIRE(remembered.resolution == accepted->resolution);
    QUILLON_REQUIRE(remembered.mute == accepted->mute);
  }
  return 0;
}
