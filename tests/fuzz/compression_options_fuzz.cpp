// Any text typed into the size field, and any settings file as the remembered options:
// an accepted size is in range and shows again as accepted text, and whatever the file
// holds, the dialog gets a size text and a menu position it can show.

#include <fuzzer/FuzzedDataProvider.h>

#include <QDateTime>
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
    const QString path = SettingsPath("remembered.conf");
    WriteSettingsFile(path, settingsText);
    RememberedChoices remembered;
    {
      const QSettings settings(path, QSettings::IniFormat);
      remembered = LoadRememberedChoices(settings);
    }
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
    const QString path = SettingsPath("stored.conf");
    WriteSettingsFile(path, "");
    {
      QSettings settings(path, QSettings::IniFormat);
      StoreChoices(settings, *accepted);
    }
    RememberedChoices remembered;
    {
      const QSettings settings(path, QSettings::IniFormat);
      remembered = LoadRememberedChoices(settings);
    }
    QUILLON_REQUIRE(remembered.sizeMB == accepted->mb);
    QUILLON_REQUIRE(ChoiceOf<Resolution>(remembered.resolution.value_or("")) == accepted->resolution);
    QUILLON_REQUIRE(remembered.mute == accepted->mute);
  }
  return 0;
}
