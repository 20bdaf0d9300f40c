// The bundled conversion script on clips generated for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "catalog_text.h"
#include "conversion_formats.h"
#include "test_locale.h"
#include "test_support.h"
#include "translation.h"

namespace quillon {
namespace {

using testing::CatalogText;
using testing::RunProgram;
using testing::StreamCodec;

// A script text with each "$name" replaced by its value, as the script's eval_gettext does.
std::string Filled(std::string text, std::initializer_list<std::pair<std::string, std::string>> values) {
  for (const auto& [name, value] : values) {
    const std::string variable = "$" + name;
    for (std::size_t at = 0; (at = text.find(variable, at)) != std::string::npos; at += value.size()) {
      text.replace(at, variable.size(), value);
    }
  }
  return text;
}

// The notification of a conversion to MP3 as `language`'s catalog in the bundle words it: the
// title, then the body's lines (`files`, and the log's when given).
std::string NotificationIn(const char* language, unsigned long converted, unsigned long failed, const std::string& files,
                           const char* log) {
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  setenv("LANGUAGE", language, 1);
  // gettext takes LANGUAGE only under a locale other than C, and forgets its answers when
  // the locale changes.
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
  BindCatalog(QUILLON_RESOURCES_DIR "/locale");
  const char* convertedText = "$converted_count converted to $format_name";
  std::string summary = Filled(CatalogText(convertedText, convertedText, converted),
                               {{"converted_count", std::to_string(converted)}, {"format_name", "MP3"}});
  if (failed > 0) {
    summary += ", " + Filled(CatalogText("$failed_count failed", "$failed_count failed", failed),
                             {{"failed_count", std::to_string(failed)}});
  }
  std::string shown =
      Filled(CatalogText("Audio conversion: $shown_summary"), {{"shown_summary", summary}}) + "\n" + files;
  if (log) shown += Filled(CatalogText("See $QUILLON_LOG for details."), {{"QUILLON_LOG", log}}) + "\n";
  unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, savedLocale.c_str());
  return shown;
}

class ConvertMediaTest : public ::testing::Test {
 protected:
  // As the host runs it: the format's word, then the paths.
  testing::ProgramResult convert(AudioFormat format, const QStringList& paths,
                                 std::map<QString, QString> environment = {}) {
    return run(QStringList{QString::fromUtf8(WordOf(format))} + paths, std::move(environment));
  }

  testing::ProgramResult run(const QStringList& scriptArguments, std::map<QString, QString> environment = {}) {
    // Run inside the media folder so that relative names resolve there; no
    // notification service is reachable from the test.
    const QString script = QUILLON_RESOURCES_DIR "/convert_media.sh";
    const QStringList arguments =
        QStringList{"-c", "cd \"$0\" && exec \"$@\"", QString::fromStdString(media.path().string()), script} +
        scriptArguments;
    environment.insert({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}, {"DISPLAY", ""}});
    return RunProgram("/bin/sh", arguments, environment);
  }

  std::filesystem::path at(const std::string& name) const { return media.path() / name; }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(media.path())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  TempDir media;
};

TEST_F(ConvertMediaTest, EachFormatComesFromAVideosAudioBesideIt) {
  testing::MakeClip(at("clip.mp4"), true, true);
  const std::string before = ReadFile(at("clip.mp4"));
  // The outputs' extensions are the formats' words, which the user sees.
  const struct {
    AudioFormat format;
    const char* output;
    const char* codec;
  } formats[] = {{AudioFormat::kMP3, "clip.mp3", "mp3"},
                 {AudioFormat::kM4A, "clip.m4a", "aac"},
                 {AudioFormat::kWAV, "clip.wav", "pcm_s16le"}};
  for (const auto& [format, output, codec] : formats) {
    const auto result = convert(format, {QString::fromStdString(at("clip.mp4").string())});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(StreamCodec(at(output), "a"), codec) << output;
    EXPECT_EQ(StreamCodec(at(output), "v"), "") << output;
  }
  EXPECT_EQ(ReadFile(at("clip.mp4")), before);
  EXPECT_EQ(names(), (std::set<std::string>{"clip.mp4", "clip.mp3", "clip.m4a", "clip.wav"}));
}

TEST_F(ConvertMediaTest, NeverReplacesAFileAndKeepsOddNamesIntact) {
  testing::MakeClip(at("tone.mp3"), false, true);
  const std::string original = ReadFile(at("tone.mp3"));
  const std::string odd = "-it's \"odd\"\nname.wav";
  testing::MakeClip(at(odd), false, true);

  for (int run = 0; run < 2; ++run) {
    const auto result = convert(AudioFormat::kMP3, {"tone.mp3", QString::fromStdString(odd)});
    EXPECT_EQ(result.exitCode, 0) << result.output;
  }
  EXPECT_EQ(ReadFile(at("tone.mp3")), original);
  EXPECT_EQ(names(), (std::set<std::string>{"tone.mp3", "tone 2.mp3", "tone 3.mp3", odd, "-it's \"odd\"\nname.mp3",
                                            "-it's \"odd\"\nname 2.mp3"}));
  EXPECT_EQ(StreamCodec(at("-it's \"odd\"\nname.mp3"), "a"), "mp3");
}

TEST_F(ConvertMediaTest, ReportsAndSkipsWhatItCannotConvert) {
  testing::MakeClip(at("good.wav"), false, true);
  testing::MakeClip(at("silent.mp4"), true, false);
  testing::WriteFile(at("broken.mp3"), std::string(4096, '\x5a'));

  const auto result = convert(AudioFormat::kM4A, {"silent.mp4", "broken.mp3", "missing.wav", "good.wav", "gone\nline.wav"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(names(), (std::set<std::string>{"good.wav", "good.m4a", "silent.mp4", "broken.mp3"}))
      << "no output and no temporary file for a failed input";
  for (const char* line : {"Skipped: silent.mp4: no audio stream", "Failed: broken.mp3:", "Failed: missing.wav:",
                           "Converted: good.wav → ./good.m4a", "Failed: gone\\nline.wav: cannot be read\n",
                           "1 converted to M4A, 4 failed"}) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
  }

}

// The table the script reads, as the bundle holds it: a line per format, its word, then its
// encoder options, split at single spaces.
TEST(ConversionFormats, TheScriptsTableHoldsEachFormatWordWithItsEncoderOptions) {
  const std::string table =
      "mp3 -c:a libmp3lame -q:a 2 -f mp3\n"
      "m4a -c:a aac -b:a 256k -movflags +faststart -f ipod\n"
      "wav -c:a pcm_s16le -f wav\n";
  EXPECT_EQ(ConversionFormatsTable(), table);
  EXPECT_EQ(ReadFile(QUILLON_RESOURCES_DIR "/convert_media.formats"), table);
}

TEST_F(ConvertMediaTest, RefusesAnUnknownFormatOrNoPath) {
  testing::MakeClip(at("good.wav"), false, true);
  const std::string mp3(WordOf(AudioFormat::kMP3));
  const QStringList usageErrors[] = {
      {},
      {QString::fromStdString(mp3)},
      {"ogg", "good.wav"},
      {QString::fromStdString(mp3).toUpper(), "good.wav"},  // the host passes the word as written
      {"*", "good.wav"},
      {"", "good.wav"},
  };
  for (const QStringList& arguments : usageErrors) {
    EXPECT_EQ(run(arguments).exitCode, 64) << arguments.join(' ').toStdString();
  }
  EXPECT_EQ(names(), (std::set<std::string>{"good.wav"}));
}

// The script reads its formats from beside its real location: a copy without the table knows none.
TEST_F(ConvertMediaTest, WithoutItsTableOfFormatsTheScriptConvertsNothing) {
  testing::MakeClip(at("good.wav"), false, true);
  TempDir alone;
  const auto script = alone.path() / "convert_media.sh";
  std::filesystem::copy_file(QUILLON_RESOURCES_DIR "/convert_media.sh", script);
  const auto result = RunProgram(QString::fromStdString(script.string()),
                                 {QString::fromUtf8(WordOf(AudioFormat::kMP3)), QString::fromStdString(at("good.wav").string())});
  EXPECT_EQ(result.exitCode, 69) << result.output;
  EXPECT_EQ(names(), (std::set<std::string>{"good.wav"}));
}

// The notification names the log the host gives, and only when something failed; it speaks
// the user's language from the bundle's catalog.
TEST_F(ConvertMediaTest, TheNotificationOfAFailureNamesTheLogTheHostGives) {
  TempDir tools;
  const auto notified = tools.path() / "notified";
  WriteFile(tools.path() / "notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"${0%/*}/notified\"\n", true);
  testing::MakeClip(at("good.wav"), false, true);
  const QString path = QString::fromStdString(tools.path().string()) + ":" + qEnvironmentVariable("PATH");
  const struct {
    const char* input;
    const char* log;       // QUILLON_LOG, or none
    const char* language;  // LANGUAGE, or none
    std::string shown;     // title and body
  } cases[] = {
      {"missing.wav", "/state/quillon/Quillon.log", nullptr,
       "Audio conversion: 0 converted to MP3, 1 failed\n✗ missing.wav\nSee /state/quillon/Quillon.log for details.\n"},
      {"missing.wav", nullptr, nullptr, "Audio conversion: 0 converted to MP3, 1 failed\n✗ missing.wav\n"},
      {"good.wav", "/state/quillon/Quillon.log", nullptr, "Audio conversion: 1 converted to MP3\n✓ good.mp3\n"},
      {"missing.wav", "/state/quillon/Quillon.log", "de",
       NotificationIn("de", 0, 1, "✗ missing.wav\n", "/state/quillon/Quillon.log")},
      // French puts 0 in the singular, as its catalog's plural rule says.
      {"good.wav", nullptr, "fr", NotificationIn("fr", 1, 0, "✓ good.mp3\n", nullptr)},
      {"missing.wav", nullptr, "fr", NotificationIn("fr", 0, 1, "✗ missing.wav\n", nullptr)},
      // Russian: 0 takes the form of 5, 1 its own; Japanese has one form.
      {"missing.wav", nullptr, "ru", NotificationIn("ru", 0, 1, "✗ missing.wav\n", nullptr)},
      {"good.wav", nullptr, "ja", NotificationIn("ja", 1, 0, "✓ good.mp3\n", nullptr)},
      // No catalog for the language: English.
      {"good.wav", nullptr, "eo", "Audio conversion: 1 converted to MP3\n✓ good.mp3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.log ? " with a log" : "") + (c.language ? c.language : ""));
    std::filesystem::remove(notified);
    std::filesystem::remove(at("good.mp3"));
    std::map<QString, QString> environment{{"PATH", path}};
    if (c.log) environment.emplace("QUILLON_LOG", c.log);
    if (c.language) {
      environment.insert({{"LANGUAGE", c.language},
                          {"LANG", "de_DE.UTF-8"},
                          {"LC_ALL", ""},
                          {"LOCPATH", QString::fromStdString(TestLocalesFolder())}});
    }
    convert(AudioFormat::kMP3, {c.input}, environment);
    const std::string lines = ReadFile(notified);
    EXPECT_TRUE(lines.ends_with(c.shown)) << lines;
  }
}

}  // namespace
}  // namespace quillon
