// The compression interface's decisions, without widgets or processes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include "compression_options.h"
#include "compression_run.h"
#include "documented_forms.h"
#include "test_locale.h"
#include "worker_arguments.h"
#include "worker_event.h"
#include "worker_event_fixtures.h"

namespace quillon {
namespace {

using nlohmann::json;
using testing::Event;
using testing::Finished;
using testing::Progress;
using testing::State;
using testing::Unplaced;
namespace member = event_member;

// Space around the number is dropped, but a unit, a minus sign, a hexadecimal form or a comma
// under the C locale refuses the whole text. Both limits are inclusive: 0.1 and 100000 pass, while
// 0.09 and 100001 do not. 1e400 is beyond the range of a double and is refused too.
TEST(SizeField, ScansOnlyAPlainNumberWithinLimits) {
  struct Case {
    const char* text;
    std::optional<double> mb;
  } cases[] = {
      {"20", 20},        {"  20  ", 20},     {"\n12.5\t", 12.5}, {"0.1", 0.1},         {"100000", 100000},
      {"1e3", 1000},     {".5", 0.5},        {"+7", 7},          {"0.09", std::nullopt}, {"100001", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"20 MB", std::nullopt}, {"20MB", std::nullopt},
      {"12,5", std::nullopt}, {"-1", std::nullopt}, {"0", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"1e400", std::nullopt}, {"abc", std::nullopt}, {"0x10", std::nullopt},
      // Pasted text often carries a no-break space.
      {"20\u00a0", 20},   {"\u202f" "20", 20}, {"20\u00a0MB", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanSizeMB(c.text, QLocale::c()), c.mb) << '"' << c.text << '"';
  }
}

// No size, zero and a negative size all show the default of 20. 1234.5678 has eight digits and is
// rounded to 1234.57; 100000 has exactly six, so it appears in full, without an exponent.
TEST(SizeField, ShowsRememberedSizeWithSixSignificantDigits) {
  const QLocale c = QLocale::c();
  EXPECT_EQ(SizeFieldText(std::nullopt, c), "20");
  EXPECT_EQ(SizeFieldText(0.0, c), "20");
  EXPECT_EQ(SizeFieldText(-5.0, c), "20");
  EXPECT_EQ(SizeFieldText(1234.5678, c), "1234.57");
  EXPECT_EQ(SizeFieldText(0.1, c), "0.1");
  EXPECT_EQ(SizeFieldText(100000.0, c), "100000");
  // The shown text is what a user accepts unchanged.
  EXPECT_EQ(ScanSizeMB(SizeFieldText(1234.5678, c), c), 1234.57);
}

// The application takes the user's locale at start; the C library's decimal comma must
// reach neither the size field's reading nor the result lines, which follow Qt's locale.
TEST(Texts, KeepAFullStopUnderACommaDecimalLocale) {
  // ASSERT ends the test on failure, because under a locale with a decimal full stop the checks
  // below would prove nothing.
  ASSERT_TRUE(UseTestLocale(LC_NUMERIC, "de_DE.UTF-8"));

  EXPECT_EQ(SizeFieldText(1234.5678, QLocale::c()), "1234.57");
  EXPECT_EQ(ScanSizeMB(SizeFieldText(12.5, QLocale::c()), QLocale::c()), 12.5);
  CompressionRun run;
  ApplyEvent(run, Event(WorkerEventType::kSuccess, {{member::kName, "a.mov"},
                                                    {member::kOriginalBytes, 2500000},
                                                    {member::kOutputBytes, 1000000}}));
  // The numeric locale belongs to the whole process, so it goes back to "C" for the tests that
  // follow. The result line was already formatted inside ApplyEvent, while the comma was in force.
  std::setlocale(LC_NUMERIC, "C");
  // Sizes count in decimal megabytes: 2500000 bytes / 1000000 is 2.50 MB.
  EXPECT_EQ(run.results, std::vector<std::string>{"a.mov\n2.50 MB → 1.00 MB"});
}

// A number reads as the user's locale writes it: where "." groups thousands it never
// passes for a decimal mark, and a separator in the wrong place is refused, not guessed.
TEST(SizeField, ReadsTheNumberAsTheLocaleWritesIt) {
  const QLocale de(QLocale::German, QLocale::Germany);
  const QLocale fr(QLocale::French, QLocale::France);
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  // One text can mean three things: "1.500" is 1500 in German, 1.5 in American English, and
  // refused in French, which groups thousands with a space. The limits apply to the number once
  // read, so the German "100.001" is 100001 and too large. Rows refer to the locales above instead
  // of copying them, so those must outlive the table.
  const struct {
    const QLocale& locale;
    const char* text;
    std::optional<double> mb;
  } cases[] = {
      {de, "1.500", 1500},          {de, "12,5", 12.5},         {de, "1.500,5", 1500.5},
      {de, "100.000", 100000},      {de, "1,5e2", 150},         {de, " 0,1 ", 0.1},
      {de, "12.5", std::nullopt},   {de, "1.50", std::nullopt}, {de, "100.001", std::nullopt},
      {de, "12,,5", std::nullopt},  {de, "1,500.5", std::nullopt},
      {fr, "1 500", 1500},          {fr, "1\u202f500", 1500},   {fr, "12,5", 12.5},
      {fr, "1.500", std::nullopt},  {fr, "12.5", std::nullopt},
      {en, "1,500", 1500},          {en, "12.5", 12.5},         {en, "1.500", 1.5},
      {en, "100,000", 100000},      {en, "12,5", std::nullopt}, {en, "1.500,5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanSizeMB(c.text, c.locale), c.mb) << c.locale.name().toStdString() << " \"" << c.text << '"';
  }
  // What the field shows reads back as the remembered size.
  for (const QLocale& locale : {de, fr, en}) {
    const std::string shown = SizeFieldText(1234.5678, locale);
    // Only the decimal mark varies, because the field writes no group separators: German shows
    // "1234,57", not "1.234,57".
    EXPECT_EQ(shown, locale.decimalPoint() == "," ? "1234,57" : "1234.57") << locale.name().toStdString();
    EXPECT_EQ(ScanSizeMB(shown, locale), 1234.57) << locale.name().toStdString();
  }
}

TEST(Texts, SizesFollowQtsLocale) {
  // ApplyEvent is given no locale, so the process-wide Qt default is the only way to choose one
  // here.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  CompressionRun run;
  ApplyEvent(run, Event(WorkerEventType::kSuccess, {{member::kName, "a.mov"},
                                                    {member::kOriginalBytes, 1234500000},
                                                    {member::kOutputBytes, 1000000}}));
  // Other tests expect a full stop in their sizes, so the default goes back to C before the check.
  // The text in run.results is already built and stays German.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(run.results, std::vector<std::string>{"a.mov\n1234,50 MB → 1,00 MB"});
}

// Each choice's stored word must lead back to its own place in the menu. A word that no choice
// has, such as "480", or a phrase where the stored word belongs, falls back to position 0, just as
// no remembered value does.
TEST(ResolutionMenu, SelectsTheRememberedValueOrTheFirstItem) {
  EXPECT_EQ(ResolutionIndex(std::nullopt), 0);
  for (std::size_t i = 0; i < resolutionChoices.size(); ++i) {
    EXPECT_EQ(ResolutionIndex(WordOf(resolutionChoices[i].value)), static_cast<int>(i));
  }
  EXPECT_EQ(ResolutionIndex("480"), 0);
  EXPECT_EQ(ResolutionIndex("Up to 720p"), 0);
}

// A failed ASSERT here leaves only this helper: the calling test is marked as failed but goes on.
// The file is closed when the function returns, so the caller can open it with the text in place.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// What Qt's INI writer left reads back; what a damaged file holds is only text. The
// "@Variant(" value declares a list of 0xf0000000 strings, which QSettings' own INI reader
// would reserve (about 96 GB) before reading any.
TEST(RememberedChoices, ReadThePlainValuesOfTheGeneralSection) {
  QTemporaryDir folder;
  const QString path = folder.filePath("Quillon.conf");
  const auto load = [&](const QByteArray& text) {
    WriteText(path, text);
    return LoadRememberedChoices(QSettings(path, PlainSettingsFormat()));
  };
  struct Case {
    QByteArray text;
    std::optional<double> sizeMB;
    std::optional<std::string> resolution;
    bool mute;
  };
  // In the second file, a key before any header counts as [General], spaces around "=" and the
  // "\r" are dropped, and [General] may come back later. The mute under [Other] is not ours, so
  // mute stays false. In the third file, the size that cannot be read does not cost the mute value
  // after it.
  const Case cases[] = {
      {"[General]\ncompressionMute=true\ncompressionResolution=720\ncompressionTargetMB=1234.57\n", 1234.57, "720",
       true},
      {"compressionTargetMB = 12.5\r\n[Other]\ncompressionMute=true\n[General]\ncompressionResolution=auto", 12.5,
       "auto", false},
      {"[General]\ncompressionTargetMB=@Variant(\\0\\0\\0\\v\\xf0\\0\\0\\0)\ncompressionMute=true\n", std::nullopt,
       std::nullopt, true},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const RememberedChoices remembered = load(c.text);
    EXPECT_EQ(remembered.sizeMB, c.sizeMB) << c.text.toStdString();
    EXPECT_EQ(remembered.resolution, c.resolution) << c.text.toStdString();
    EXPECT_EQ(remembered.mute, c.mute) << c.text.toStdString();
  }

  // What is stored reads back, and Qt's own INI reader reads it as plain values too.
  {
    // The inner scope matters: the QSettings destructor writes pending changes, so the file is
    // complete before it is opened again below.
    QSettings settings(path, PlainSettingsFormat());
    StoreChoices(settings, {0.1, Resolution::P1080, true});
  }
  const RememberedChoices stored = LoadRememberedChoices(QSettings(path, PlainSettingsFormat()));
  // 0.1 has no exact binary form, so exact equality shows that the stored text leads back to the
  // same double.
  EXPECT_EQ(stored.sizeMB, 0.1);
  // The resolution is remembered as its word, the form that ResolutionIndex turns into a menu
  // position.
  EXPECT_EQ(stored.resolution, WordOf(Resolution::P1080));
  EXPECT_TRUE(stored.mute);
  const QSettings ini(path, QSettings::IniFormat);
  EXPECT_EQ(ini.value("compressionTargetMB").toDouble(), 0.1);
  EXPECT_EQ(ini.value("compressionMute").toBool(), true);
}

// The file is the user's too: a save replaces our three values and keeps every other key,
// in [General] or in a section of its own, with its value as it was written.
TEST(RememberedChoices, ASaveKeepsTheKeysAndSectionsItDoesNotOwn) {
  QTemporaryDir folder;
  // A save also tidies the layout. The two [General] blocks become one, keys are sorted within
  // each section, spaces around values go, and "name" in [Later/Part] is written as "Part/name" in
  // [Later]. Only the three values in [General] change, such as the size from 5 to 12.5;
  // compressionMute in [Window] stays true. Using data() as a C string works because the word
  // views a whole string literal, which ends in '\0'.
  const QByteArray expected = "[General]\nGeneral/nested=1\ncompressionMute=false\ncompressionResolution=" +
                              QByteArray(WordOf(Resolution::P720).data()) +
                              "\ncompressionTargetMB=12.5\nlaterVersion=kept\n"
                              "[Later]\nPart/name=a b\n"
                              "[Window]\ncompressionMute=true\ngeometry=@ByteArray(\\x1\\x2)\n";
  // The second file holds what the first save wrote: a later save keeps it as it is. Each
  // has a name of its own, as QSettings answers a name it has read from what it read.
  const std::pair<const char*, QByteArray> files[] = {
      {"Quillon.conf",
       "[General]\ncompressionTargetMB=5\nlaterVersion = kept \n\n"
       "[Window]\ngeometry=@ByteArray(\\x1\\x2)\ncompressionMute=true\n"
       "[Later/Part]\nname=a b\n"
       "[General]\nGeneral/nested=1\n"},
      {"Saved before.conf", expected},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const QString path = folder.filePath(name);
    WriteText(path, text);
    {
      // As above, the end of this scope writes the file before its raw bytes are read.
      QSettings settings(path, PlainSettingsFormat());
      StoreChoices(settings, {12.5, Resolution::P720, false});
    }
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The whole file is compared, so a changed order, a stray space or a lost blank value fails as
    // surely as a wrong choice.
    EXPECT_EQ(saved.readAll().toStdString(), expected.toStdString());
  }
}

// Menu position 3 stands for P720 and position 1 for Original, so reordering the menu breaks this
// test. A size that cannot be read yields no options at all, even with a valid position, rather
// than a default size.
TEST(AcceptedOptions, PairsTheMenuPositionWithItsValue) {
  const QLocale c = QLocale::c();
  EXPECT_EQ(AcceptedOptions(" 50 ", c, 3, true), (CompressionOptionsRecord{50, Resolution::P720, true}));
  EXPECT_EQ(AcceptedOptions("0.1", c, 1, false), (CompressionOptionsRecord{0.1, Resolution::Original, false}));
  EXPECT_EQ(AcceptedOptions("20 MB", c, 0, false), std::nullopt);
}

TEST(WorkerArguments, LimitResolutionAudioThenPaths) {
  // Spells either kind of choice. The if constexpr is needed for compiling: WordOf has no word
  // table for bool and would fail its static_assert, and AudioWord does not take a Resolution.
  const auto word = [](auto choice) {
    if constexpr (std::is_same_v<decltype(choice), Resolution>) return std::string(WordOf(choice));
    else return std::string(AudioWord(choice));
  };
  // A size of 0 goes out as "0", which the command line defines as a quick re-encode. Whole sizes
  // carry no decimals, and 100000 is written without an exponent.
  struct Case {
    CompressionOptionsRecord options;
    std::vector<std::string> head;
  } cases[] = {
      {{20, Resolution::Auto, false}, {"20", word(Resolution::Auto), word(false)}},
      {{0, Resolution::Original, false}, {"0", word(Resolution::Original), word(false)}},
      {{12.5, Resolution::P1080, true}, {"12.5", word(Resolution::P1080), word(true)}},
      {{1234.57, Resolution::P720, false}, {"1234.57", word(Resolution::P720), word(false)}},
      {{0.1, Resolution::Auto, false}, {"0.1", word(Resolution::Auto), word(false)}},
      {{100000, Resolution::Auto, true}, {"100000", word(Resolution::Auto), word(true)}},
  };
  // "\xff" is not UTF-8: file names are bytes, and pass as they are.
  const std::vector<std::string> paths{"/v/a b.mov", "-dash.mp4", "/v/ünï\n.mkv", "/v/\xff.mov", "/v/a b.mov"};
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.head;
    // Paths follow the three leading words in the order given. The repeated file is kept twice,
    // and no "--" is put before "-dash.mp4".
    expected.insert(expected.end(), paths.begin(), paths.end());
    EXPECT_EQ(WorkerArguments(c.options, paths), expected);
  }
}

// The README's forms, as literals: a word renamed in a table fails here.
TEST(WorkerArguments, WritesTheDocumentedCommandLines) {
  // Arguments are joined by single spaces without quoting, which is enough because these paths
  // contain no spaces.
  const auto commandLine = [](const CompressionOptionsRecord& options, const std::vector<std::string>& paths) {
    std::string line = "Shrinkmill";
    for (const std::string& argument : WorkerArguments(options, paths)) line += " " + argument;
    return line;
  };
  EXPECT_EQ(commandLine({20, Resolution::Auto, false}, {"/home/me/clip.mov"}), documented::kPresetCommandLine);
  EXPECT_EQ(commandLine({12.5, Resolution::P720, true}, {"/home/me/a.mov", "/home/me/b.mkv"}),
            documented::kCustomCommandLine);
}

TEST(ApplyEvent, ReadsEachDocumentedEvent) {
  // Sizes in the result lines follow Qt's default locale, so it is set here instead of relying on
  // the test that ran before.
  QLocale::setDefault(QLocale::c());
  CompressionRun run;
  const auto apply = [&run](std::string_view line) {
    // Only the text up to the first line break is decoded. Without one, find returns npos and
    // substr keeps the whole text.
    const auto event = DecodeEventLine(line.substr(0, line.find('\n')));
    ASSERT_TRUE(event) << line;
    ApplyEvent(run, *event);
  };
  apply(documented::kStateEvent);
  EXPECT_EQ(run.title, "1 of 1 · clip.mov");
  EXPECT_EQ(run.status, "Reading video…");
  apply(documented::kProgressEvent);
  EXPECT_EQ(run.barValue, 50);
  for (const std::string_view result : {documented::kSuccessEvent, documented::kSkippedEvent, documented::kErrorEvent,
                                        documented::kCancelledEvent}) {
    apply(result);
  }
  EXPECT_EQ(run.results, (std::vector<std::string>{"clip.mov\n48.00 MB → 19.50 MB",
                                                   "clip.mov\nAlready below the size limit. Original kept.",
                                                   "clip.mov\nCannot read this video. The file may be damaged or unsupported.",
                                                   "clip.mov\nCancelled. Original kept."}));
  // All four results add an entry to results, but only the success adds an output.
  EXPECT_EQ(run.outputs, std::vector<std::string>{"/home/me/clip_under-20MB.mp4"});
  apply(documented::kFinishedEvent);
  EXPECT_EQ(run.title, "Compression complete");
  // The counts come from the finished event itself and are not tallied from earlier results: a
  // skip and an error were applied above, yet both counts read 0 here.
  EXPECT_EQ(run.status, "1 compressed · 0 skipped · 0 failed. Originals kept.");
}

// Valid JSON is not enough: arrays, numbers, strings and null are refused, and so is anything
// after the first object. An empty object passes, since a missing type is left for ApplyEvent to
// deal with.
TEST(DecodeEventLine, KeepsOnlyJsonObjects) {
  for (const char* line : {"", "plain text", "[1,2]", "42", "\"text\"", "{\"type\":", "null", "{} {}"}) {
    EXPECT_EQ(DecodeEventLine(line), std::nullopt) << line;
  }
  // In a raw string the backslashes reach the decoder, so the quote and the line break in the name
  // are undone by JSON, not by C++.
  const auto event = DecodeEventLine(R"({"type":"state","name":"a\"b\nc","detail":"Reading video…"})");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["name"], "a\"b\nc");
  EXPECT_EQ((*event)["detail"], "Reading video…");
  EXPECT_EQ(DecodeEventLine("{}"), json::object());
}

// Everything but the running flag keeps its default, so a test sees only what its own events
// change.
CompressionRun Running() {
  CompressionRun run;
  run.running = true;
  return run;
}

TEST(ApplyEvent, StateShowsPositionNameAndDetail) {
  CompressionRun run = Running();
  ApplyEvent(run, State("clip.mov", 2, 3, "Compressing locally…"));
  // The event's index counts from 0 and the title from 1, so index 2 of 3 reads "3 of 3".
  EXPECT_EQ(run.title, "3 of 3 · clip.mov");
  EXPECT_EQ(run.status, "Compressing locally…");
  EXPECT_EQ(run.barMode, BarMode::Indeterminate);
  EXPECT_TRUE(run.barAnimating);
}

TEST(ApplyEvent, ProgressSetsTheOverallValueUnclamped) {
  // The rows follow 100 × (index + fraction) / total, with a total of 0 taken as 1 and a missing
  // fraction as 0. Index 0 of 3 at 0.5 gives 50 / 3, and index 3 of 2 at 0.5 gives 175. Values
  // below 0 or above 100 are kept as they are.
  struct Case {
    json event;
    double value;
  } cases[] = {
      {{{member::kIndex, 0}, {member::kTotal, 3}, {member::kFraction, 0.5}}, 50.0 / 3},
      {{{member::kIndex, 2}, {member::kTotal, 3}, {member::kFraction, 1}}, 100},
      {{{member::kIndex, 0}, {member::kTotal, 0}, {member::kFraction, 0.4}}, 40},
      {{{member::kIndex, 0}, {member::kTotal, 1}, {member::kFraction, -0.25}}, -25},
      {{{member::kIndex, 3}, {member::kTotal, 2}, {member::kFraction, 0.5}}, 175},
      {{{member::kIndex, 1}, {member::kTotal, 2}}, 50},
  };
  for (Case& c : cases) {
    CompressionRun run = Running();
    // The rows leave out the type they share. Adding it changes the row's own JSON, which is why
    // the loop takes a reference that is not const.
    c.event[member::kType] = WordOf(WorkerEventType::kProgress);
    ApplyEvent(run, c.event);
    EXPECT_EQ(run.barMode, BarMode::Determinate) << c.event;
    EXPECT_NEAR(run.barValue, c.value, 1e-9) << c.event;
  }
}

TEST(ApplyEvent, ResultsAddEntriesAndSuccessesCollectOutputs) {
  CompressionRun run = Running();
  ApplyEvent(run, Unplaced(WorkerEventType::kSkipped, "a.mov", "Already below the size limit. Original kept."));
  // Checked before the first success: a skipped input has no output, so there is nothing to reveal
  // yet.
  EXPECT_FALSE(run.revealVisible);
  ApplyEvent(run, Event(WorkerEventType::kSuccess, {{member::kName, "b.mov"},
                                                    {member::kOutput, "/v/b_under-20MB.mp4"},
                                                    {member::kOriginalBytes, 2500000},
                                                    {member::kOutputBytes, 1000000}}));
  ApplyEvent(run, Unplaced(WorkerEventType::kError, "c.mov", "Video analysis failed. Original kept."));
  ApplyEvent(run, Unplaced(WorkerEventType::kCancelled, "d.mov", "Cancelled. Original kept."));
  // 123456789012 bytes do not fit in 32 bits, so the size has to be read into a wider type. It
  // shows as 123456.79 MB, and 5 bytes round to 0.00 MB.
  ApplyEvent(run, Event(WorkerEventType::kSuccess, {{member::kName, "e.mov"},
                                                    {member::kOutput, "/v/e.mp4"},
                                                    {member::kOriginalBytes, 123456789012ull},
                                                    {member::kOutputBytes, 5}}));
  EXPECT_EQ(run.results, (std::vector<std::string>{
                             "a.mov\nAlready below the size limit. Original kept.",
                             "b.mov\n2.50 MB → 1.00 MB",
                             "c.mov\nVideo analysis failed. Original kept.",
                             "d.mov\nCancelled. Original kept.",
                             "e.mov\n123456.79 MB → 0.00 MB",
                         }));
  EXPECT_EQ(run.outputs, (std::vector<std::string>{"/v/b_under-20MB.mp4", "/v/e.mp4"}));
  EXPECT_TRUE(run.revealVisible);
}

TEST(ApplyEvent, TheRevealedOutputKeepsBytesThatAreNotUtf8) {
  // "%E9" decodes to the single byte 0xE9, which is not UTF-8 in this place, so the plain member
  // can only hold U+FFFD there. The encoded member wins when it decodes. "%zz" has no hexadecimal
  // digits, so the plain path is used instead.
  const struct {
    const char* label;
    json event;
    std::vector<std::string> outputs;
  } cases[] = {
      {"replaced in the text, exact in the encoded member",
       {{member::kOutput, "/v/caf\uFFFD_compressed.mp4"}, {member::kOutputPercentEncoded, "/v/caf%E9_compressed.mp4"}},
       {"/v/caf\xE9_compressed.mp4"}},
      {"malformed encoding: the text stands",
       {{member::kOutput, "/v/a.mp4"}, {member::kOutputPercentEncoded, "/v/%zz.mp4"}},
       {"/v/a.mp4"}},
      {"no encoded member", {{member::kOutput, "/v/a.mp4"}}, {"/v/a.mp4"}},
  };
  for (const auto& c : cases) {
    CompressionRun run = Running();
    // A copy, because the table is const. The success members merged in next have other keys than
    // the row, so the output paths under test stay.
    json event = c.event;
    event.update(Event(WorkerEventType::kSuccess,
                       {{member::kName, "x.mov"}, {member::kOriginalBytes, 2}, {member::kOutputBytes, 1}}));
    ApplyEvent(run, event);
    EXPECT_EQ(run.outputs, c.outputs) << c.label;
  }
}

TEST(ApplyEvent, FinishedShowsTheSummary) {
  CompressionRun run = Running();
  ApplyEvent(run, Progress(0, 2, 0.3));
  // Copied after the progress event, so both endings start from a bar at 100 × 0.3 / 2 = 15.
  // Completion moves it to 100; cancellation leaves it at 15.
  CompressionRun cancelled = run;
  // The arguments are successes, failures, skips and cancelled, while the sentence names skips
  // before failures.
  ApplyEvent(run, Finished(2, 0, 1, 0));
  EXPECT_TRUE(run.receivedSummary);
  EXPECT_EQ(run.title, "Compression complete");
  EXPECT_EQ(run.status, "2 compressed · 1 skipped · 0 failed. Originals kept.");
  EXPECT_EQ(run.barValue, 100);
  EXPECT_TRUE(run.running);  // only the closing of the output ends the run

  ApplyEvent(cancelled, Finished(1, 1, 0, 1));
  EXPECT_EQ(cancelled.title, "Compression cancelled");
  EXPECT_EQ(cancelled.status, "1 compressed · 0 skipped · 1 failed. Originals kept. Remaining files cancelled.");
  EXPECT_EQ(cancelled.barMode, BarMode::Determinate);
  EXPECT_NEAR(cancelled.barValue, 15, 1e-9);
}

TEST(ApplyEvent, IgnoresUnknownTypesAndSurvivesMissingMembers) {
  CompressionRun run = Running();
  const CompressionRun before = run;
  // Three ways for a type to name no kind: an unknown word, no type member at all, and a number
  // where text belongs.
  for (const json& event : {json{{member::kType, "bogus"}}, json::object(), json{{member::kType, 7}}}) {
    ApplyEvent(run, event);
    EXPECT_EQ(run.title, before.title);
    EXPECT_EQ(run.status, before.status);
    EXPECT_TRUE(run.results.empty());
  }
  // A missing index and total both read as 0 and a missing name as empty, which gives "1 of 0"
  // with nothing after the dot.
  ApplyEvent(run, Event(WorkerEventType::kState));
  EXPECT_EQ(run.title, "1 of 0 · ");
  ApplyEvent(run, Event(WorkerEventType::kSuccess));
  EXPECT_EQ(run.results.back(), "\n0.00 MB → 0.00 MB");
  EXPECT_TRUE(run.outputs.empty());  // nothing to reveal without an output
  // The cancelled member counts when it is true as well as when it is 1, as in the test above.
  ApplyEvent(run, Event(WorkerEventType::kFinished, {{member::kCancelled, true}}));
  EXPECT_EQ(run.status, "0 compressed · 0 skipped · 0 failed. Originals kept. Remaining files cancelled.");
}

TEST(Cancel, FreezesStateAndProgressButKeepsResultsAndSummary) {
  CompressionRun run = Running();
  ApplyEvent(run, State("a.mov", 0, 2, "Reading video…"));
  ApplyEvent(run, Progress(0, 2, 0.5));
  // Only the first request asks for the worker to be ended. It also disables the button, and a
  // second request while the run is still open returns Nothing.
  EXPECT_EQ(RequestCancel(run), CancelAction::Terminate);
  EXPECT_EQ(run.status, "Cancelling… Completed files will be kept.");
  EXPECT_FALSE(run.cancelEnabled);
  EXPECT_EQ(RequestCancel(run), CancelAction::Nothing);

  // Events the worker sent before it stopped can still arrive. Without the freeze, the title would
  // move on to b.mov and the bar from 25 to 75.
  ApplyEvent(run, State("b.mov", 1, 2, "Reading video…"));
  ApplyEvent(run, Progress(1, 2, 0.5));
  EXPECT_EQ(run.title, "1 of 2 · a.mov");
  EXPECT_EQ(run.status, "Cancelling… Completed files will be kept.");
  EXPECT_EQ(run.barValue, 25);
  // Results are not frozen, so the list still accounts for a file that ends after the request.
  ApplyEvent(run, Unplaced(WorkerEventType::kSkipped, "b.mov", "Cancelled"));
  EXPECT_EQ(run.results.size(), 1u);
}

// The last status depends on how the run got here. With neither a summary nor a cancel request,
// the stop is called unexpected; with a request alone, it reads as cancelled; with a summary, the
// summary stays. In each case EndOfRun is what ends the run, not the finished event.
TEST(EndOfRun, ExplainsARunWithoutSummaryThenFinishes) {
  CompressionRun stopped = Running();
  ApplyEvent(stopped, State("a.mov", 0, 1, "Reading video…"));
  EndOfRun(stopped);
  EXPECT_EQ(stopped.status, "Compression stopped unexpectedly. Original files kept. See the compression log for details.");
  EXPECT_EQ(stopped.title, "1 of 1 · a.mov");
  EXPECT_FALSE(stopped.running);
  EXPECT_FALSE(stopped.barAnimating);
  EXPECT_EQ(stopped.cancelTitle, "Done");
  EXPECT_TRUE(stopped.cancelEnabled);
  // The same button now closes the window: once the run is over, RequestCancel answers CloseWindow
  // instead of Terminate.
  EXPECT_EQ(RequestCancel(stopped), CancelAction::CloseWindow);

  CompressionRun cancelled = Running();
  RequestCancel(cancelled);
  EndOfRun(cancelled);
  EXPECT_EQ(cancelled.status, "Cancelled. Original files kept.");
  // RequestCancel had disabled the button, so EndOfRun must enable it again for it to serve as
  // "Done".
  EXPECT_TRUE(cancelled.cancelEnabled);

  CompressionRun summarised = Running();
  ApplyEvent(summarised, Finished(1, 0, 0, 0));
  EndOfRun(summarised);
  EXPECT_EQ(summarised.status, "1 compressed · 0 skipped · 0 failed. Originals kept.");
  EXPECT_EQ(summarised.barValue, 100);
}

}  // namespace
}  // namespace quillon
