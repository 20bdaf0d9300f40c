// Plain decisions of the worker: number reading, command line, event framing, progress,
// media facts, the size plan, filters and argument lists, paths.

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_line.h"
#include "disk_space.h"
#include "documented_forms.h"
#include "encoding_passes.h"
#include "event_stream.h"
#include "hardware_encoder.h"
#include "media_probe.h"
#include "output_files.h"
#include "size_plan.h"
#include "worker_paths.h"
#include "worker_events.h"

namespace shrinkmill {
namespace {

using nlohmann::json;
using quillon::WorkerEventType;
using quillon::WordOf;
namespace member = quillon::event_member;

// An empty expectation means the text is refused. Both ends of the range count: 0 and 100000 are
// read, 100001 is not. White space around the number is dropped, so "\n2.5\n" gives 2.5, but a
// unit after it or a second number refuses the whole text. 1e400 is a well-formed number that no
// double can hold, and it is refused too.
TEST(WorkerCommandLine, LimitAcceptsOnlyOneDecimalNumberInRange) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"20", 20},       {" 20 ", 20},        {"\n2.5\n", 2.5}, {"0", 0},           {"100000", 100000},
      {"0.0000001", 0.0000001}, {"abc", {}}, {"20MB", {}},     {"-1", {}},         {"100001", {}},
      {"nan", {}},      {"inf", {}},         {"", {}},         {"2,5", {}},        {"1e400", {}},
      {"20 20", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLimit(c.text), c.expected) << c.text;
}

TEST(WorkerCommandLine, ChoicesAreExactAndCaseSensitive) {
  // A word read back only as written: not in other letter case, nor with white space around it.
  const auto variants = [](std::string_view word) {
    std::string upper(word);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> others{" " + std::string(word), std::string(word) + " "};
    // A word without lower-case letters equals its upper-case form. Listing it would demand that
    // the valid word itself be refused.
    if (upper != word) others.push_back(upper);
    return others;
  };
  // Goes through the word table itself, so a resolution added there is covered without a change
  // here.
  for (const auto& [resolution, word] : quillon::kWords<quillon::Resolution>) {
    EXPECT_EQ(quillon::ChoiceOf<quillon::Resolution>(word), resolution) << word;
    for (const std::string& other : variants(word)) EXPECT_FALSE(quillon::ChoiceOf<quillon::Resolution>(other)) << other;
  }
  for (const char* bad : {"480", ""}) EXPECT_FALSE(quillon::ChoiceOf<quillon::Resolution>(bad)) << bad;
  for (const bool mute : {false, true}) {
    EXPECT_EQ(quillon::ReadMute(quillon::AudioWord(mute)), mute);
    for (const std::string& other : variants(quillon::AudioWord(mute))) EXPECT_FALSE(quillon::ReadMute(other)) << other;
  }
  EXPECT_FALSE(quillon::ReadMute("no"));

  const std::string p720(quillon::WordOf(Resolution::P720));
  const std::string automatic(quillon::WordOf(Resolution::Auto));
  // The order is limit, resolution, audio word, then the inputs. Naming one file twice is allowed,
  // and both entries are kept in order.
  const auto options = ParseOptions({"20", p720, std::string(quillon::kMuteWord), "a.mov", "a.mov"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->limitMB, 20);
  EXPECT_EQ(options->resolution, Resolution::P720);
  EXPECT_TRUE(options->mute);
  EXPECT_EQ(options->inputs, (std::vector<std::string>{"a.mov", "a.mov"}));
  // The three settings alone are not enough: at least one input must follow them. The next check
  // has an input but an audio word that is neither of the two.
  EXPECT_FALSE(ParseOptions({"20", automatic, std::string(quillon::kKeepAudioWord)}));
  EXPECT_FALSE(ParseOptions({"20", automatic, "loud", "a.mov"}));
}

// The README's forms, as literals: a word renamed in a table fails here.
TEST(WorkerCommandLine, ReadsTheDocumentedForms) {
  // After the program's name, split at the single spaces.
  const auto arguments = [](std::string_view line) {
    std::vector<std::string> words;
    // at rests on the space before each word, so starting at the first space skips the program's
    // name. For the last word next is npos: substr then takes the rest of the line, and at becomes
    // npos, which ends the loop.
    for (std::size_t at = line.find(' '); at != std::string_view::npos;) {
      const std::size_t next = line.find(' ', at + 1);
      words.emplace_back(line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
      at = next;
    }
    return words;
  };
  const auto preset = ParseOptions(arguments(quillon::documented::kPresetCommandLine));
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->limitMB, 20);
  EXPECT_EQ(preset->resolution, Resolution::Auto);
  EXPECT_FALSE(preset->mute);
  EXPECT_EQ(preset->inputs, std::vector<std::string>{"/home/me/clip.mov"});
  const auto custom = ParseOptions(arguments(quillon::documented::kCustomCommandLine));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->limitMB, 12.5);
  EXPECT_EQ(custom->resolution, Resolution::P720);
  EXPECT_TRUE(custom->mute);
  EXPECT_EQ(custom->inputs, (std::vector<std::string>{"/home/me/a.mov", "/home/me/b.mkv"}));
}

TEST(WorkerEvents, WritesEachTypeAsDocumented) {
  namespace documented = quillon::documented;
  BufferEventWriter writer;
  // The lines are compared with the documented literals byte for byte, so the path, name, size,
  // position and total given here must match those literals, as must the arguments in the table.
  const InputReporter reporter(writer, "/home/me/clip.mov", "clip.mov", 48000000, 0, 1);
  const struct {
    // Each entry is a closure over the shared writer and reporter, so nothing is written until the
    // loop calls it.
    std::function<void()> write;
    std::string_view line;
  } cases[] = {
      {[&] { reporter.ReportState(kReadingVideo); }, documented::kStateEvent},
      {[&] { reporter.EncodeProgress("out_time_us=5000000", 10, false); }, documented::kProgressEvent},
      {[&] { reporter.ReportResult(Placed({"/home/me/clip_under-20MB.mp4", 19500000})); }, documented::kSuccessEvent},
      {[&] { reporter.ReportResult(Unplaced(ResultKind::kSkipped, kAlreadySmall)); }, documented::kSkippedEvent},
      {[&] { reporter.ReportResult(Unplaced(ResultKind::kError, kUnreadable)); }, documented::kErrorEvent},
      {[&] { reporter.ReportResult(Unplaced(ResultKind::kCancelled, kCancelledKept)); }, documented::kCancelledEvent},
      {[&] { Emit(writer, SummaryEvent(1, 0, 0, false)); }, documented::kFinishedEvent},
  };
  for (const auto& c : cases) {
    // The writer appends, so without this each comparison would also see the lines of the entries
    // before it.
    writer.text.clear();
    c.write();
    EXPECT_EQ(writer.text, c.line);
  }
}

TEST(WorkerEvents, OneCompactLinePerEventWithEscapes) {
  // A quote, a backslash and a line feed are the characters that could break a line of JSON; the
  // line feed would also split the event in two for a reader that goes line by line.
  const std::string path = "/tmp/a\"b\\c\nd.mov";
  BufferEventWriter writer;
  const InputReporter reporter(writer, path, "a\"b\\c\nd.mov", 42, 1, 3);
  reporter.ReportState(kReadingVideo);
  reporter.ReportResult(Unplaced(ResultKind::kError, kUnreadable));

  // Two events give exactly two raw line feeds. If those inside the path and name were written
  // unescaped, the count would be higher and the cuts below would fall in the wrong places.
  ASSERT_EQ(std::count(writer.text.begin(), writer.text.end(), '\n'), 2);
  // The ellipsis travels as the UTF-8 bytes of U+2026.
  EXPECT_NE(writer.text.find("Reading video\xE2\x80\xA6\""), std::string::npos);
  const std::string first = writer.text.substr(0, writer.text.find('\n'));
  // Starts after the first line's line feed and leaves out the last one: the whole length less the
  // first line and the two line feeds.
  const std::string second = writer.text.substr(first.size() + 1, writer.text.size() - first.size() - 2);
  // Comparing parsed values leaves member order out of it, while an extra or missing member still
  // fails. A state event carries the position and total but no input path or size; the error event
  // below has the path and original size but no position.
  EXPECT_EQ(json::parse(first), (json{{member::kType, WordOf(WorkerEventType::kState)},
                                      {member::kName, "a\"b\\c\nd.mov"},
                                      {member::kIndex, 1},
                                      {member::kTotal, 3},
                                      {member::kDetail, "Reading video…"}}));
  EXPECT_EQ(json::parse(second), (json{{member::kType, WordOf(WorkerEventType::kError)},
                                       {member::kInput, path},
                                       {member::kName, "a\"b\\c\nd.mov"},
                                       {member::kDetail, kUnreadable},
                                       {member::kOriginalBytes, 42}}));
}

TEST(WorkerEvents, InvalidUtf8InAPathIsReplacedNotThrown) {
  // By default nlohmann's serializer throws on bytes that are not UTF-8, and one oddly named file
  // would then end the event stream. Here each bad byte becomes U+FFFD, EF BF BD in UTF-8, so two
  // bad bytes give two replacements.
  const std::string line = SerializeEvent({{member::kInput, std::string("/tmp/\xff\xfe.mov")}});
  EXPECT_NE(line.find("/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.mov"), std::string::npos) << line;
  EXPECT_EQ(line.back(), '\n');
}

TEST(WorkerEvents, SummaryCountersAreNumbers) {
  for (const char* count : {member::kSuccesses, member::kCancelled}) {
    // An unsigned counter must appear as a bare 2, neither quoted nor written as 2.0.
    EXPECT_EQ(SerializeEvent({{count, 2u}}), "{\"" + std::string(count) + "\":2}\n");
  }
}

// With two passes, each one fills half of the bar. At 5 s of 10 the analysis stands at 0.5 / 2 =
// 0.25, a single pass at 0.5 and the second pass at 0.5 + 0.5 / 2 = 0.75. Time past the end is
// held at 0.99 of a pass, so 30 s gives 0.49, 0.99 and 0.995, and 1 is not reached while encoding.
TEST(WorkerEvents, ProgressFractions) {
  constexpr double kDuration = 10;
  const struct {
    const char* line;
    // The fraction in the analysis pass, in a single encode and in the second of two passes. Empty
    // means the line tells no time. "N/A" counts as time zero, and a negative time is raised to
    // zero by the encode fractions but not by the analysis one.
    std::optional<double> analysis, single, second;
  } cases[] = {
      {"out_time_us=5000000", 0.25, 0.5, 0.75},
      {"out_time_us=N/A", 0.0, 0.0, 0.5},
      {"out_time_us=-2000000", -0.1, 0.0, 0.5},
      {"out_time_us=30000000", 0.49, 0.99, 0.995},
      {"out_time_us=9800000", 0.49, 0.98, 0.99},
      {"out_time_ms=5000000", {}, {}, {}},
      {"out_time=00:00:05.000000", {}, {}, {}},
      {"frame=12", {}, {}, {}},
      {"progress=end", {}, {}, {}},
      {" out_time_us=5000000", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto analysis = AnalysisFraction(c.line, kDuration);
    const auto single = EncodeFraction(c.line, kDuration, false);
    const auto second = EncodeFraction(c.line, kDuration, true);
    ASSERT_EQ(analysis.has_value(), c.analysis.has_value());
    // The three expectations are empty together in this table, so nothing is left to compare;
    // reading an empty optional below would be undefined.
    if (!c.analysis) continue;
    EXPECT_DOUBLE_EQ(*analysis, *c.analysis);
    EXPECT_DOUBLE_EQ(*single, *c.single);
    EXPECT_DOUBLE_EQ(*second, *c.second);
  }

  BufferEventWriter writer;
  const InputReporter reporter(writer, "/a.mov", "a.mov", 1, 2, 5);
  // ffmpeg's progress output mixes many keys. A line without a usable time must write no event at
  // all, not one with fraction 0.
  reporter.EncodeProgress("bitrate=100.0kbits/s", kDuration, true);
  EXPECT_EQ(writer.text, "");
  reporter.EncodeProgress("out_time_us=5000000", kDuration, true);
  EXPECT_EQ(json::parse(writer.text), (json{{member::kType, WordOf(WorkerEventType::kProgress)},
                                            {member::kFraction, 0.75},
                                            {member::kIndex, 2},
                                            {member::kTotal, 5}}));
}

// A video stream as ffprobe describes it, with a few members overridden.
json Stream(json overrides = json::object()) {
  // The defaults describe an ordinary H.264 picture of 1920 x 1080 with square pixels, no HDR and
  // no cover flag, so each test states just what differs.
  json stream = {{"index", 0},          {"codec_type", "video"}, {"codec_name", "h264"},
                 {"width", 1920},       {"height", 1080},        {"sample_aspect_ratio", "1:1"},
                 {"color_transfer", "bt709"}, {"disposition", {{"attached_pic", 0}}}};
  // update replaces top-level members whole. An override of "disposition" or "tags" takes the
  // place of the entire object and is not merged into it.
  stream.update(overrides);
  return stream;
}

// The duration is text by default, as ffprobe writes it, but the parameter takes any JSON value so
// that tests can pass a number or "N/A".
json Description(json streams, json duration = "60.000000") {
  return {{"streams", std::move(streams)}, {"format", {{"duration", std::move(duration)}}}};
}

MediaFacts FactsOf(const json& description, const std::string& extension = "mp4") {
  // Video returns a pointer into the description, not a copy, so the description has to outlive
  // it.
  const json* video = Video(description);
  EXPECT_TRUE(video);
  // EXPECT_TRUE does not end the function, so a missing video is replaced by a null value here
  // instead of following a null pointer; the test has already failed by then.
  return DeriveMediaFacts(description, video ? *video : json(), FormatDuration(description), 5000000, extension);
}

TEST(WorkerMediaFacts, VideoSkipsCoverPicturesAndNonVideo) {
  const json cover = Stream({{"index", 0}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}});
  const json audio = {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}};
  const struct {
    const char* label;
    json streams;
    // Empty when no stream may be chosen. A cover flag counts as set even when written as the text
    // "1" or as true, whereas a null disposition leaves the stream an ordinary video.
    std::optional<int> chosen;  // position in "streams"
  } cases[] = {
      {"audio only", json::array({audio}), {}},
      {"cover only", json::array({cover, audio}), {}},
      {"cover first", json::array({cover, Stream({{"index", 2}}), Stream({{"index", 3}})}), 1},
      {"no disposition", json::array({audio, Stream({{"index", 1}, {"disposition", nullptr}})}), 1},
      {"flag as text", json::array({Stream({{"disposition", {{"attached_pic", "1"}}}})}), {}},
      {"flag as boolean", json::array({Stream({{"disposition", {{"attached_pic", true}}}})}), {}},
      {"streams not an array", json::object(), {}},
  };
  for (const auto& c : cases) {
    const json description = Description(c.streams);
    const json* video = Video(description);
    if (!c.chosen) {
      EXPECT_EQ(video, nullptr) << c.label;
      continue;
    }
    // Compares addresses: the result must be the very element inside the description. This is an
    // ASSERT because the next check reads through the pointer.
    ASSERT_EQ(video, &description["streams"][*c.chosen]) << c.label;
    // videoIndex comes from the stream's own "index" member, not from its place in the array: in
    // "cover first" the chosen stream is at position 1 but has index 2.
    EXPECT_EQ(FactsOf(description).videoIndex, (*video)["index"].dump()) << c.label;
  }
  // Stands for a description that could not be obtained; it must give no video and not fail.
  const std::optional<json> nothing;
  EXPECT_EQ(Video(nothing), nullptr);
}

// An input is readable when it has a video stream, a finite duration above zero and at least one
// byte. Infinity and NaN need cases of their own, as infinity passes a plain test for "above 0"
// and NaN makes such comparisons false.
TEST(WorkerMediaFacts, Readability) {
  const json video = Stream();
  EXPECT_TRUE(IsReadable(&video, 1.5, 10));
  EXPECT_FALSE(IsReadable(nullptr, 1.5, 10));
  EXPECT_FALSE(IsReadable(&video, 0, 10));
  EXPECT_FALSE(IsReadable(&video, -1, 10));
  EXPECT_FALSE(IsReadable(&video, std::numeric_limits<double>::infinity(), 10));
  EXPECT_FALSE(IsReadable(&video, std::nan(""), 10));
  EXPECT_FALSE(IsReadable(&video, 1.5, 0));
  // An unreadable duration becomes 0, which IsReadable then refuses, so one check covers both a
  // missing and a zero length.
  EXPECT_EQ(FormatDuration(Description(json::array(), "N/A")), 0);
  EXPECT_EQ(FormatDuration(Description(json::array(), 12.5)), 12.5);
}

// A description whose format and streams carry the given time members.
json Timed(json format, json video, json audio) {
  json streams = json::array({Stream(std::move(video))});
  if (!audio.is_null()) {
    // Fills in the fixed members after the caller's times, so the stream counts as AAC sound at
    // index 1, behind the picture.
    audio.update({{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}});
    streams.push_back(std::move(audio));
  }
  return {{"streams", std::move(streams)}, {"format", std::move(format)}};
}

// Builds a stream that states its length in a DURATION tag, as Matroska files do, with a start
// time when one is given.
json Tag(const char* time, const char* start = nullptr) {
  json members = {{"tags", {{"DURATION", time}}}};
  if (start) members["start_time"] = start;
  return members;
}

// The format's duration may count from zero or from the file's start, and a stream's end tells
// which. In the MP4 case the picture ends at 10 + 4 = 14, equal to the stated 14, so the file
// plays 14 - 9.976009 s. In the MPEG-TS case it ends at 11.4 + 4 = 15.4, which is 11.376778 +
// 4.023222, so the stated 4.023222 already is the playing time.
TEST(WorkerMediaFacts, HowLongTheOutputPlays) {
  const std::optional<double> none;
  const struct {
    const char* label;
    json description;
    // The length with the sound kept and with it dropped. They differ where the streams do: sound
    // of 63 s over a picture of 60 s gives 63 and 60. In the last case no stream states its end,
    // so 14 could mean 14 s or 4 s, and neither length is given.
    std::optional<double> kept, muted;  // nothing: the packets must tell
    // True where the picture begins after the sound: without the sound, the output has to begin at
    // the picture, 2 s into the file, or it would open with a gap.
    bool mutedStartsAtVideo;
  } cases[] = {
      {"format and stream agree", Timed({{"duration", "12.5"}}, {{"duration", "12.48"}}, nullptr), 12.5, 12.5, false},
      {"Matroska: a tag per stream", Timed({{"duration", "62.5"}}, Tag("00:01:02.500000000"), nullptr), 62.5, 62.5,
       false},
      {"a tag with a language, no format duration",
       Timed({{"duration", "N/A"}}, {{"tags", {{"DURATION-eng", "01:00:00.250000000"}}}}, nullptr), 3600.25, 3600.25,
       false},
      {"the stream's own duration alone", Timed(json::object(), {{"duration", 7.5}}, nullptr), 7.5, 7.5, false},
      {"nothing: a WebM written to a pipe", Timed({{"duration", "N/A"}}, {{"tags", {{"ENCODER", "Lavc59"}}}}, nullptr),
       none, none, false},
      {"a tag that is not a time", Timed({{"duration", "N/A"}}, Tag("soon"), nullptr), none, none, false},
      {"Matroska from 10 s counts its duration from zero",
       Timed({{"start_time", "9.977000"}, {"duration", "14.000000"}},
             Tag("00:00:14.000000000", "10.000000"),
             Tag("00:00:14.000000000", "9.977000")),
       4.023, 4.023, false},
      {"MP4 from 10 s: the same",
       Timed({{"start_time", "9.976009"}, {"duration", "14.000000"}}, {{"start_time", "10.0"}, {"duration", "4.0"}},
             {{"start_time", "9.976009"}, {"duration", "4.02322"}}),
       14 - 9.976009, 14 - 9.976009, false},
      {"MPEG-TS counts from its start",
       Timed({{"start_time", "11.376778"}, {"duration", "4.023222"}}, {{"start_time", "11.4"}, {"duration", "4.0"}},
             {{"start_time", "11.376778"}, {"duration", "3.877722"}}),
       4.023222, 4.023222, false},
      {"the sound runs longer", Timed({{"duration", "63"}}, {{"duration", "60.0"}}, {{"duration", "63.0"}}), 63, 60,
       false},
      {"the picture 2 s after the sound",
       Timed({{"start_time", "0"}, {"duration", "4"}}, {{"start_time", "2"}, {"duration", "2"}},
             {{"start_time", "0"}, {"duration", "4"}}),
       4, 2, true},
      {"the video's length not stated, sound kept or dropped", Timed({{"duration", "63"}}, json::object(), json::object()),
       63, none, false},
      {"a stream's end not stated in a file from 10 s",
       Timed({{"start_time", "10"}, {"duration", "14"}}, {{"start_time", "10"}}, nullptr), none, none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The pointer can be followed without a check because Timed puts a video stream without a
    // cover flag into each description.
    const StreamTimes times = StatedTimes(c.description, *Video(c.description));
    for (const bool keep : {true, false}) {
      const auto expected = keep ? c.kept : c.muted;
      const auto duration = OutputDuration(times, keep);
      // An ASSERT, so that below a duration is present whenever one is expected.
      ASSERT_EQ(duration.has_value(), expected.has_value()) << "keep " << keep;
      if (expected) {
        // The lengths come from subtracting decimal fractions that a double cannot hold exactly,
        // so they are compared within a tiny margin.
        EXPECT_NEAR(*duration, *expected, 1e-9) << "keep " << keep;
      }
    }
    EXPECT_FALSE(StartsAtVideo(times, true));
    EXPECT_EQ(StartsAtVideo(times, false), c.mutedStartsAtVideo);
  }

  // Measured: the file starts at its earliest packet; an output without the sound at the picture.
  PacketSpans packets{{-0.007, 4.0}, {2.007, 4.0}, {-0.007, 3.99}, 60};
  // With the sound, 4.0 - (-0.007) = 4.007 s from the earliest packet. Without it, the picture's
  // own span counts: 4.0 - 2.007 = 1.993 s.
  EXPECT_NEAR(*OutputDuration(MeasuredTimes(packets, true), true), 4.007, 1e-9);
  EXPECT_NEAR(*OutputDuration(MeasuredTimes(packets, true), false), 1.993, 1e-9);
  EXPECT_TRUE(StartsAtVideo(MeasuredTimes(packets, true), false));
}

TEST(WorkerMediaFacts, PictureFormats) {
  const struct {
    json format;
    bool picture;
  } cases[] = {
      {{{"format_name", "png_pipe"}}, true},     {{{"format_name", "jpeg_pipe"}}, true},
      {{{"format_name", "image2"}}, true},       {{{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}}, false},
      {{{"format_name", "matroska,webm"}}, false}, {{{"format_name", "yuv4mpegpipe"}}, false},
      {json::object(), false},
  };
  // A still picture is told by ffprobe's format name: image2 or a name such as png_pipe.
  // yuv4mpegpipe also ends in "pipe" but is a video format, so a search for that word alone would
  // misjudge it. A missing name is not a picture.
  for (const auto& c : cases) EXPECT_EQ(IsPictureFormat({{"format", c.format}}), c.picture) << c.format;
}

// Primaries and matrix are judged apart, and "unknown" counts as not stated. HDR with stated
// primaries but no matrix sets the matrix flag alone, so a value the file does state is not
// overridden.
TEST(WorkerMediaFacts, HdrTaggedByTransferAloneAssumesBt2020) {
  const struct {
    json colour;
    bool primaries;
    bool matrix;
  } cases[] = {
      {{{"color_transfer", "arib-std-b67"}}, true, true},
      {{{"color_transfer", "smpte2084"}, {"color_primaries", "bt2020"}}, false, true},
      {{{"color_transfer", "smpte2084"}, {"color_primaries", "unknown"}, {"color_space", "bt2020nc"}}, true, false},
      {{{"color_transfer", "smpte2084"}, {"color_primaries", "bt2020"}, {"color_space", "bt2020nc"}}, false, false},
      {{{"color_transfer", "bt709"}}, false, false},  // not HDR: nothing to assume
  };
  for (const auto& c : cases) {
    const MediaFacts facts = FactsOf(Description(json::array({Stream(c.colour)})));
    EXPECT_EQ(facts.assumeBt2020Primaries, c.primaries) << c.colour;
    EXPECT_EQ(facts.assumeBt2020Matrix, c.matrix) << c.colour;
  }
}

// The stored size is 1920 x 1080, and a quarter turn in either direction makes it 1080 x 1920. The
// angle may be slightly off: 89.5 still counts, 88.9 does not. Text is read like a number, and a
// half turn leaves the size alone.
TEST(WorkerMediaFacts, RotationExchangesSizeOnlyNearQuarterTurns) {
  const struct {
    json rotation;
    bool exchanged;
  } cases[] = {{-90, true}, {90, true}, {270, true}, {89.5, true}, {"-90", true},
               {88.9, false}, {180, false}, {0, false}, {nullptr, false}};
  for (const auto& c : cases) {
    // This entry goes second in the list, after one without a rotation, so the search must go on
    // past the first entry. A null rotation leaves the member out altogether.
    json element = {{"side_data_type", "Display Matrix"}};
    if (!c.rotation.is_null()) element["rotation"] = c.rotation;
    const MediaFacts facts =
        FactsOf(Description(json::array({Stream({{"side_data_list", json::array({{{"x", 1}}, element})}})})));
    EXPECT_EQ(facts.width, c.exchanged ? 1080 : 1920) << c.rotation;
    EXPECT_EQ(facts.height, c.exchanged ? 1920 : 1080) << c.rotation;
  }
}

TEST(WorkerMediaFacts, SampleAspectRatio) {
  const struct {
    json ratio;
    // The deviation is the ratio's distance from 1, which the filter chain uses to decide whether
    // the width needs stretching. 0:1 is read as 0 but given deviation 0, so it causes no
    // stretching. A zero divisor, a missing part or a part too many falls back to 1.
    double sar, deviation;
  } cases[] = {{"4:3", 4.0 / 3, 1.0 / 3}, {"1:1", 1, 0}, {"0:1", 0, 0},   {"4:0", 1, 0},
               {"4", 1, 0},             {"1:2:3", 1, 0}, {nullptr, 1, 0}, {"8:9", 8.0 / 9, 1.0 / 9}};
  for (const auto& c : cases) {
    json stream = Stream();
    // Removes the member, which differs from setting it to null: ffprobe can leave the ratio out.
    if (c.ratio.is_null()) stream.erase("sample_aspect_ratio");
    else stream["sample_aspect_ratio"] = c.ratio;
    const MediaFacts facts = FactsOf(Description(json::array({stream})));
    EXPECT_DOUBLE_EQ(facts.sar, c.sar) << c.ratio;
    EXPECT_DOUBLE_EQ(facts.sarDeviation, c.deviation) << c.ratio;
  }
}

// Compatible means that the file could stay as it is: an mp4 or m4v holding H.264 whose sound, if
// it has any, is all AAC. One MP3 track beside an AAC one is enough to lose it. Codec and transfer
// names are matched in exact case, so "H264" and "SMPTE2084" do not count.
TEST(WorkerMediaFacts, HdrAudioAndCompatibility) {
  const json aac = {{"codec_type", "audio"}, {"codec_name", "aac"}};
  const json mp3 = {{"codec_type", "audio"}, {"codec_name", "mp3"}};
  const struct {
    json streams;
    const char* extension;
    bool hasAudio, compatible;
  } cases[] = {
      {json::array({Stream(), aac}), "mp4", true, true},
      {json::array({Stream(), aac, mp3}), "mp4", true, false},
      {json::array({Stream()}), "m4v", false, true},
      {json::array({Stream(), aac}), "mov", true, false},
      {json::array({Stream({{"codec_name", "hevc"}}), aac}), "mp4", true, false},
      {json::array({Stream({{"codec_name", "H264"}})}), "mp4", false, false},
  };
  for (const auto& c : cases) {
    const MediaFacts facts = FactsOf(Description(c.streams), c.extension);
    EXPECT_EQ(facts.hasAudio, c.hasAudio) << c.streams;
    EXPECT_EQ(facts.compatible, c.compatible) << c.streams << c.extension;
  }
  EXPECT_TRUE(FactsOf(Description(json::array({Stream({{"color_transfer", "smpte2084"}})}))).hdr);
  EXPECT_TRUE(FactsOf(Description(json::array({Stream({{"color_transfer", "arib-std-b67"}})}))).hdr);
  EXPECT_FALSE(FactsOf(Description(json::array({Stream({{"color_transfer", "SMPTE2084"}})}))).hdr);
  // The stated height is far beyond an int. Converting such a double directly is undefined in C++,
  // so the value is held at the largest int.
  EXPECT_EQ(FactsOf(Description(json::array({Stream({{"width", "640"}, {"height", 1e12}})}))).height,
            std::numeric_limits<int>::max());
}

// Sets what the size plan needs and leaves the codecs and the streams' own rates at their
// defaults; tests that depend on those set them afterwards.
MediaFacts PlanFacts(double duration, std::uint64_t bytes, bool audio, int width = 1920, int height = 1080,
                     bool compatible = false) {
  MediaFacts facts;
  facts.duration = duration;
  facts.inputBytes = bytes;
  facts.hasAudio = audio;
  facts.width = width;
  facts.height = height;
  facts.compatible = compatible;
  facts.videoIndex = "0";
  return facts;
}

// The budget is 93 percent of the limit in bits, spread over the length: 20 MB over 60 s gives
// 20,000,000 x 8 x 0.93 / 60 = 2,480,000 bit/s, and 128,000 for sound leaves 2,352,000. With no
// limit, the base is 72 percent of the input's own rate, with the video held at 4,000,000.
TEST(WorkerSizePlan, RatesCapsAndSuffixes) {
  const struct {
    double limitMB;
    double duration;
    std::uint64_t bytes;
    bool mute;
    double audioRate, videoRate;
    int autoCap;
    // The limit appears in the name with up to six significant digits, so 12345.67 becomes 12345.7
    // and 20 has no decimals. A limit of 0.0000001 MB is less than one byte and is treated like 0,
    // which means no limit.
    const char* suffix;
  } cases[] = {
      {20, 60, 50000000, false, 128000, 2352000, 1920, "_under-20MB"},
      {10, 120, 50000000, false, 128000, 492000, 960, "_under-10MB"},
      {10, 600, 50000000, true, 0, 124000, 640, "_under-10MB"},
      {2.5, 10, 50000000, false, 128000, 2.5e6 * 8 * 0.93 / 10 - 128000, 1280, "_under-2.5MB"},
      {12345.67, 6000, 50000000000, false, 128000, 12345.67e6 * 8 * 0.93 / 6000 - 128000, 1920, "_under-12345.7MB"},
      {0, 60, 100000000, false, 128000, 4000000, 1920, "_compressed"},
      {0, 60, 5000000, false, 128000, 5000000.0 * 8 / 60 * 0.72 - 128000, 640, "_compressed"},
      {0.0000001, 60, 5000000, false, 128000, 5000000.0 * 8 / 60 * 0.72 - 128000, 640, "_compressed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limitMB);
    const auto planned = PlanSize(c.limitMB, Resolution::Auto, c.mute, PlanFacts(c.duration, c.bytes, true));
    // Ends the test at the first case without a plan, as std::get would throw there.
    ASSERT_TRUE(std::holds_alternative<SizePlan>(planned));
    const SizePlan& plan = std::get<SizePlan>(planned);
    EXPECT_DOUBLE_EQ(plan.audioRate, c.audioRate);
    EXPECT_NEAR(plan.videoRate, c.videoRate, 1e-6);
    EXPECT_EQ(AutoCap(plan.videoRate), c.autoCap);
    EXPECT_EQ(plan.suffix, c.suffix);
    EXPECT_EQ(plan.keepAudio, !c.mute);
  }
}

// An input may end here without being encoded. 10 MB over 600 s gives 124,000 bit/s, less than the
// sound's 128,000, so nothing is left for the picture. A small file is skipped when it is
// compatible, under the limit and asked for no change: muting, or a 720 cap on a 1080p picture,
// still needs an encode.
TEST(WorkerSizePlan, EndingsAtPlanning) {
  const std::string_view none;
  const struct {
    const char* label;
    double limitMB;
    Resolution resolution;
    bool mute;
    MediaFacts facts;
    // Empty where a plan is expected. A file of exactly the limit's size is not under it and is
    // planned.
    std::optional<ResultKind> kind;
    std::string_view detail;
  } cases[] = {
      {"10 MB for 600 s", 10, Resolution::Auto, false, PlanFacts(600, 50000000, true), ResultKind::kError,
       kLimitTooSmall},
      {"quick, low rate", 0, Resolution::Auto, false, PlanFacts(60, 2000000, true), ResultKind::kSkipped,
       kHighlyCompressed},
      {"small mp4", 20, Resolution::Auto, false, PlanFacts(60, 5000000, true, 1920, 1080, true), ResultKind::kSkipped,
       kAlreadySmall},
      {"small mp4, 720 cap on 1080p", 20, Resolution::P720, false, PlanFacts(60, 5000000, true, 1920, 1080, true), {},
       none},
      {"small mp4, 1080 cap on 1080p", 20, Resolution::P1080, false, PlanFacts(60, 5000000, true, 1920, 1080, true),
       ResultKind::kSkipped, kAlreadySmall},
      {"small mp4, mute", 20, Resolution::Auto, true, PlanFacts(60, 5000000, true, 1920, 1080, true), {}, none},
      {"small mov", 20, Resolution::Auto, false, PlanFacts(60, 5000000, true), {}, none},
      {"as large as the limit", 20, Resolution::Auto, false, PlanFacts(60, 20000000, true, 1920, 1080, true), {},
       none},
      {"small mp4, quick mode", 0, Resolution::Auto, false, PlanFacts(60, 5000000, true, 1920, 1080, true), {}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto planned = PlanSize(c.limitMB, c.resolution, c.mute, c.facts);
    if (!c.kind) {
      EXPECT_TRUE(std::holds_alternative<SizePlan>(planned));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<InputResult>(planned));
    // Compares the whole result with a freshly built one, so a stray value in its other members
    // fails too.
    EXPECT_EQ(std::get<InputResult>(planned), Unplaced(*c.kind, c.detail));
  }
}

// Each stream's own rate is scaled by how well its codec compresses beside the output's. VP9 at
// 100,000 becomes 140,000 (x 1.4), HEVC 300,000 becomes 480,000 (x 1.6) and MPEG-2 1,000,000
// becomes 600,000 (x 0.6). Opus doubles, from 32,000 to 64,000, but sound stops at 128,000. A
// codec without a factor keeps its rate.
TEST(WorkerSizePlan, BelowTheLimitEachStreamGetsWhatItsOwnRateNeeds) {
  // 20 MB over 60 s: a budget of 2,480,000 bit/s, 2,352,000 for the video beside full-rate sound.
  const struct {
    const char* label;
    std::uint64_t bytes;
    const char* videoCodec;
    // Zero means the file does not tell the rate. It is then taken from the whole file, less the
    // sound's rate where that is known: 5,000,000 x 8 / 60 - 32,000 is about 634,667, and x 1.4
    // for VP9 about 888,533.
    double ownVideoRate;
    const char* audioCodec;
    double ownAudioRate;
    bool mute;
    // The results stay between the lowest rates and the budget. HEVC at 2,000,000 would ask for
    // 3,200,000 and gets 2,352,000. Inputs as large as the limit or larger get the plain budget
    // whatever their own rates are.
    double videoRate, audioRate;
  } cases[] = {
      {"H.264 and AAC: as they were", 5000000, "h264", 500000, "aac", 128000, false, 500000, 128000},
      {"H.264, quieter AAC", 5000000, "h264", 500000, "aac", 96000, false, 500000, 96000},
      {"a VP9 and Opus call", 421300, "vp9", 100000, "opus", 32000, false, 140000, 64000},
      {"HEVC", 5000000, "hevc", 300000, "aac", 96000, false, 480000, 96000},
      {"AV1", 5000000, "av1", 200000, "opus", 96000, false, 340000, 128000},
      {"MPEG-4 Part 2 and MP3", 5000000, "mpeg4", 600000, "mp3", 128000, false, 450000, 128000},
      {"MPEG-2 and MP2", 5000000, "mpeg2video", 1000000, "mp2", 192000, false, 600000, 128000},
      {"a codec not in the table", 5000000, "prores", 500000, "pcm_s16le", 1536000, false, 500000, 128000},
      {"lossless sound bounds nothing", 5000000, "h264", 500000, "flac", 700000, false, 500000, 128000},
      {"very little: the lowest rates", 200000, "vp9", 20000, "opus", 6000, false, kMinimumVideoRate,
       kLowestFairAacRate},
      {"muted", 5000000, "vp9", 100000, "opus", 32000, true, 140000, 0},
      {"nothing told: the file's rate less its sound's", 5000000, "vp9", 0, "opus", 32000, false,
       (5000000.0 * 8 / 60 - 32000) * 1.4, 64000},
      {"nothing told of the sound either", 5000000, "h264", 0, "opus", 0, false, 5000000.0 * 8 / 60, 128000},
      {"a file too small to hold more than the lowest rate", 1000, "h264", 0, "aac", 0, false, kMinimumVideoRate,
       128000},
      {"scaled beyond the budget: the budget", 19000000, "hevc", 2000000, "aac", 128000, false, 2352000, 128000},
      {"above the limit: planned as always", 50000000, "vp9", 300000, "opus", 48000, false, 2352000, 128000},
      {"as large as the limit: the same", 20000000, "vp9", 300000, "opus", 48000, false, 2352000, 128000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MediaFacts facts = PlanFacts(60, c.bytes, true);
    facts.videoCodec = c.videoCodec;
    facts.videoBitRate = c.ownVideoRate;
    facts.audioCodec = c.audioCodec;
    facts.audioBitRate = c.ownAudioRate;
    const auto planned = PlanSize(20, Resolution::Auto, c.mute, facts);
    ASSERT_TRUE(std::holds_alternative<SizePlan>(planned));
    EXPECT_NEAR(std::get<SizePlan>(planned).videoRate, c.videoRate, 1e-6);
    EXPECT_NEAR(std::get<SizePlan>(planned).audioRate, c.audioRate, 1e-6);
  }
  // The refusal looks at the budget, not at an input that needs few bits.
  MediaFacts slideshow = PlanFacts(600, 100000, true);
  // A picture of 1,000 bit/s would need almost nothing, but the budget of 124,000 less 128,000 for
  // sound is below zero, so the input is still refused.
  slideshow.videoBitRate = 1000;
  EXPECT_EQ(std::get<InputResult>(PlanSize(10, Resolution::Auto, false, slideshow)).detail, kLimitTooSmall);
}

// Each step of the automatic cap starts at its own threshold: 399,999 bit/s gives 640 and 400,000
// already gives 960.
TEST(WorkerSizePlan, CapsAndBoxes) {
  const struct {
    double rate;
    int cap;
  } caps[] = {{0, 640}, {399999, 640}, {400000, 960}, {899999, 960}, {900000, 1280}, {1999999, 1280}, {2000000, 1920}};
  for (const auto& c : caps) EXPECT_EQ(AutoCap(c.rate), c.cap) << c.rate;
  // The cap is the long side of a 16:9 box that turns with the picture: 1280 gives 720 x 1280 for
  // a portrait input. A square picture gets the landscape box, 960 x 540.
  EXPECT_EQ(CapBox(1280, 1080, 1920).width, 720);
  EXPECT_EQ(CapBox(1280, 1080, 1920).height, 1280);
  EXPECT_EQ(CapBox(960, 500, 500).width, 960);
  EXPECT_EQ(CapBox(960, 500, 500).height, 540);
  EXPECT_EQ(CapBox(1920, 1920, 1080).height, 1080);
  EXPECT_EQ(CapBox(640, 1920, 1080).height, 360);
}

TEST(WorkerEncoding, FilterChainOrder) {
  MediaFacts facts = PlanFacts(60, 1, true);
  // Cap 0 keeps the size apart from rounding both sides down to even numbers, which yuv420p needs
  // because its colour planes have half the width and height.
  EXPECT_EQ(FilterChain(facts, 0), "scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1");
  EXPECT_EQ(FilterChain(facts, 1280),
            "scale=w='min(iw,1280)':h='min(ih,720)':force_original_aspect_ratio=decrease:force_divisible_by=2,"
            "setsar=1");
  // A deviation this small is treated as square pixels, which spares the picture a needless
  // stretch.
  facts.sarDeviation = 0.001;  // not above the tolerance
  EXPECT_EQ(FilterChain(facts, 0), "scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1");
  facts.sarDeviation = 1.0 / 3;
  facts.hdr = true;
  facts.width = 1080;
  facts.height = 1920;
  // The order matters. Stretching by the pixel ratio comes first, while sar still holds the
  // input's value. Tone mapping works on linear light in floating point and ends in yuv420p, and
  // the cap's box follows. The box is upright, 720 x 1280, because the facts say portrait.
  EXPECT_EQ(FilterChain(facts, 1280),
            "scale=w='trunc(iw*sar/2)*2':h='trunc(ih/2)*2',setsar=1,"
            "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
            "zscale=t=bt709:m=bt709:r=tv,format=yuv420p,"
            "scale=w='min(iw,720)':h='min(ih,1280)':force_original_aspect_ratio=decrease:force_divisible_by=2,"
            "setsar=1");
  facts.startAtVideo = true;
  // Moving the first frame to time zero comes before everything else. The first 52 characters are
  // enough to show that, as the rest of the chain was checked above.
  EXPECT_EQ(FilterChain(facts, 0).substr(0, 52), "setpts=PTS-STARTPTS,scale=w='trunc(iw*sar/2)*2':h='t");
}

// zscale converts from the primaries and matrix that the frames carry, so missing ones must be set
// before the first conversion. Each flag adds just its own setting: with the primaries stated,
// setparams names the matrix alone.
TEST(WorkerEncoding, HdrWithoutPrimariesOrMatrixGetsBt2020BeforeToneMapping) {
  MediaFacts facts = PlanFacts(60, 1, true);
  facts.hdr = true;
  const std::string toneMapping = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
                                  "zscale=t=bt709:m=bt709:r=tv,format=yuv420p,";
  const std::string size = "scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1";
  EXPECT_EQ(FilterChain(facts, 0), toneMapping + size);
  facts.assumeBt2020Primaries = facts.assumeBt2020Matrix = true;
  EXPECT_EQ(FilterChain(facts, 0), "setparams=color_primaries=bt2020:colorspace=bt2020nc," + toneMapping + size);
  facts.assumeBt2020Primaries = false;
  EXPECT_EQ(FilterChain(facts, 0), "setparams=colorspace=bt2020nc," + toneMapping + size);
}

TEST(WorkerEncoding, EncoderListNamesTheHardwareEncoder) {
  // As Debian's ffmpeg lists them.
  const std::string listed =
      "Encoders:\n V..... = Video\n ------\n V....D libx264              libx264 H.264 / AVC\n"
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
      " V..... h264_qsv             H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (Intel Quick Sync Video acceleration)\n"
      " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n A....D aac                  AAC\n";
  // Each name the program would pass to ffmpeg must be found in a listing as ffmpeg prints it.
  for (const HardwareApi api : {HardwareApi::kVaapi, HardwareApi::kNvenc, HardwareApi::kQsv}) {
    EXPECT_TRUE(ListsEncoder(listed, EncoderName(api))) << EncoderName(api);
  }
  EXPECT_TRUE(ListsEncoder(listed, "libx264"));
  // The name column has to match as a whole: a longer name does not match the shorter one listed,
  // and h264_vaapi is not found in a listing of libx264 alone.
  EXPECT_FALSE(ListsEncoder(listed, "h264_vaapi_x"));
  EXPECT_FALSE(ListsEncoder(listed, "VAAPI"));  // a description, not a name
  EXPECT_FALSE(ListsEncoder(" V....D libx264              libx264 H.264 / AVC\n", "h264_vaapi"));
  EXPECT_FALSE(ListsEncoder("", "libx264"));
}

using Args = std::vector<std::string>;

TEST(WorkerEncoding, ArgumentLists) {
  MediaFacts facts = PlanFacts(60, 1, true);
  facts.videoIndex = "1";
  SizePlan plan;
  plan.targetBytes = 20000000;
  plan.keepAudio = true;
  plan.audioRate = 128000;
  const OutputPaths paths{"/v/clip_under-20MB.mp4", "/v/.vantrel-X.mp4", "/v/.vantrel-X.mp4-pass"};
  const std::string chain = FilterChain(facts, 1920);
  // The options shared by all encodes, in order. Tests below replace entries by position: 10 is
  // the filter chain, 12 the encoder, 14 the video rate and 16 the pixel format. Adding an option
  // before these shifts the positions.
  const Args common = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", "/v/clip.mov", "-map", "0:1",
                       "-vf", chain, "-c:v", "libx264", "-b:v", "2352000", "-pix_fmt", "yuv420p",
                       "-fpsmax", "30", "-fps_mode", "cfr", "-tag:v", "avc1"};
  // The question mark makes the sound stream optional, so ffmpeg does not fail on an input without
  // one. The output path must stay last, as ffmpeg applies options to the output that follows
  // them.
  const Args finalTail = {"-map", "0:a:0?", "-c:a", "aac", "-b:a", "128000", "-ac", "2",
                          "-map_metadata", "-1", "-map_chapters", "-1", "-movflags", "+faststart",
                          "-progress", "pipe:1", "-nostats", "/v/.vantrel-X.mp4"};

  // Each hardware encoder in one pass: the same picture (uploaded to the device for VA-API) and
  // its own rate control at the attempt's rate, peaks at 1.25 times it over a 2 s window.
  const HardwareEncoder vaapi{HardwareApi::kVaapi, "/dev/dri/renderD129"}, nvenc{HardwareApi::kNvenc, {}},
      qsv{HardwareApi::kQsv, {}};
  const struct {
    const HardwareEncoder* encoder;
    std::string filterTail, name, pixelFormat;
    Args own;
  } encoders[] = {
      {&vaapi, ",format=nv12,hwupload", "h264_vaapi", "vaapi",
       {"-init_hw_device", "vaapi=quillon:/dev/dri/renderD129", "-filter_hw_device", "quillon", "-rc_mode", "VBR",
        "-maxrate", "2940000", "-bufsize", "4704000"}},
      {&nvenc, "", "h264_nvenc", "yuv420p", {"-rc", "vbr", "-maxrate", "2940000", "-bufsize", "4704000"}},
      {&qsv, "", "h264_qsv", "nv12", {"-maxrate", "2940000", "-bufsize", "4704000"}},
  };
  for (const auto& e : encoders) {
    SCOPED_TRACE(e.name);
    // The rate is rounded to whole bits: 2351999.6 becomes 2352000. The automatic cap at that rate
    // is 1920, so the chain matches the one in common. The peak is 2352000 x 1.25 = 2940000 and
    // the buffer 2352000 x 2 = 4704000.
    const AttemptSettings hardware = AttemptAt("/v/clip.mov", facts, plan, Resolution::Auto, 2351999.6, e.encoder);
    EXPECT_EQ(hardware.cap, 1920);
    Args expected = common;
    // For VA-API the upload has to end the chain: the filters before it work in ordinary memory,
    // and the encoder takes frames already on the device.
    expected[10] += e.filterTail;
    expected[12] = e.name;
    expected[16] = e.pixelFormat;
    expected.insert(expected.end(), e.own.begin(), e.own.end());
    expected.insert(expected.end(), finalTail.begin(), finalTail.end());
    EXPECT_EQ(FinalArguments(hardware, false, paths), expected);
  }

  // libx264, as it has always been.
  EXPECT_EQ(FinalArguments(AttemptAt("/v/clip.mov", facts, plan, Resolution::Original, 2351999.6), false, paths),
            (Args{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", "/v/clip.mov", "-map", "0:1", "-vf",
                  FilterChain(facts, 0), "-c:v", "libx264", "-b:v", "2352000", "-pix_fmt", "yuv420p", "-fpsmax", "30",
                  "-fps_mode", "cfr", "-tag:v", "avc1", "-preset", "fast", "-map", "0:a:0?", "-c:a", "aac", "-b:a",
                  "128000", "-ac", "2", "-map_metadata", "-1", "-map_chapters", "-1", "-movflags", "+faststart",
                  "-progress", "pipe:1", "-nostats", "/v/.vantrel-X.mp4"}));

  facts.hdr = true;
  plan.keepAudio = false;
  // Under an explicit resolution this cap wins over the rate: 492000 would give 960 by itself, as
  // the Auto attempt at the end of this test shows.
  plan.explicitCap = 1920;
  const AttemptSettings x264 = AttemptAt("/v/clip.mov", facts, plan, Resolution::P1080, 492000);
  EXPECT_EQ(x264.cap, 1920);
  Args hdrCommon = common;
  hdrCommon[10] = FilterChain(facts, 1920);
  hdrCommon[14] = "492000";
  // Tone mapping turned the picture into bt709, so the output is tagged to match; without the tags
  // a player might have to guess.
  hdrCommon.insert(hdrCommon.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                     "-color_range", "tv", "-preset", "fast"});
  // The analysis pass is wanted for its statistics alone: no sound, and the pictures go to
  // /dev/null.
  Args expected = hdrCommon;
  expected.insert(expected.end(), {"-an", "-pass", "1", "-passlogfile", "/v/.vantrel-X.mp4-pass", "-progress",
                                   "pipe:1", "-nostats", "-f", "null", "/dev/null"});
  EXPECT_EQ(AnalysisArguments(x264, paths.passLogPrefix), expected);
  // The second pass repeats the analysis pass's picture options and pass log prefix. libx264 reads
  // back the statistics stored under that prefix, which fit only the same frames at the same size.
  expected = hdrCommon;
  expected.insert(expected.end(), {"-pass", "2", "-passlogfile", "/v/.vantrel-X.mp4-pass", "-an", "-map_metadata",
                                   "-1", "-map_chapters", "-1", "-movflags", "+faststart", "-progress", "pipe:1",
                                   "-nostats", "/v/.vantrel-X.mp4"});
  EXPECT_EQ(FinalArguments(x264, true, paths), expected);

  // The room an attempt needs is the one the disk check uses, at the attempt's cap.
  EXPECT_EQ(x264.neededBytes, NeededBytes(facts, plan, 1920));
  EXPECT_EQ(AttemptAt("/v/clip.mov", facts, plan, Resolution::Auto, 492000).cap, 960);
}

// An unset or empty variable leaves the choice to the program, a known word pins one encoder, and
// "none" or an unknown word, including one in the wrong case, turns hardware off.
TEST(WorkerHardware, ChoiceAndCandidates) {
  EXPECT_EQ(ReadHardwareChoice(nullptr), (HardwareChoice{}));
  EXPECT_EQ(ReadHardwareChoice(""), (HardwareChoice{}));
  EXPECT_EQ(ReadHardwareChoice("none"), (HardwareChoice{false, {}}));
  EXPECT_EQ(ReadHardwareChoice("nvenc"), (HardwareChoice{true, HardwareApi::kNvenc}));
  EXPECT_EQ(ReadHardwareChoice("NVENC"), (HardwareChoice{false, {}})) << "a word that is none of them steers away";

  using Names = std::vector<std::string>;
  const auto names = [](const std::vector<HardwareEncoder>& candidates) {
    Names all;
    // Name and device are joined without a separator, so a VA-API candidate reads
    // "h264_vaapi/dev/dri/renderD128"; the others have no device and show the name alone.
    for (const HardwareEncoder& c : candidates) all.push_back(std::string(EncoderName(c.api)) + c.device);
    return all;
  };
  const HardwareDevices nothing, intel{{"/dev/dri/renderD128"}, false},
      hybrid{{"/dev/dri/renderD128", "/dev/dri/renderD129"}, true}, nvidiaOnly{{}, true};
  const struct {
    const char* variable;
    // A reference to one of the sets above, which must therefore be declared before the table and
    // live as long as it.
    const HardwareDevices& devices;
    Names expected;
  } cases[] = {
      {nullptr, nothing, {}},
      {nullptr, intel, {"h264_vaapi/dev/dri/renderD128", "h264_qsv"}},
      {nullptr, nvidiaOnly, {"h264_nvenc"}},
      {nullptr, hybrid, {"h264_vaapi/dev/dri/renderD128", "h264_vaapi/dev/dri/renderD129", "h264_nvenc", "h264_qsv"}},
      {"none", hybrid, {}},
      {"qsv", hybrid, {"h264_qsv"}},
      {"vaapi", nothing, {}},  // no render node to name
      {"nvenc", nothing, {"h264_nvenc"}},  // pinned: tried even where its device node is not seen
      {"qsv", nothing, {"h264_qsv"}},
  };
  // Without a pinned choice the order is VA-API with one candidate per render node, then NVENC,
  // then Quick Sync. NVENC needs NVIDIA's device and Quick Sync a render node, so a machine with
  // neither gives an empty list.
  for (const auto& c : cases) {
    EXPECT_EQ(names(HardwareCandidates(ReadHardwareChoice(c.variable), c.devices)), c.expected)
        << (c.variable ? c.variable : "unset") << " " << c.devices.renderNodes.size() << c.devices.nvidia;
  }
}

// A temporary folder plays the part of /dev, so the result does not depend on the hardware of the
// machine running the test.
TEST(WorkerHardware, DevicesAsTheMachineShowsThem) {
  // The process ID keeps test processes that run at the same time out of each other's folder.
  const std::string dev = ::testing::TempDir() + "worker_dev_" + std::to_string(getpid());
  std::filesystem::remove_all(dev);
  // The folder does not exist yet; that means no devices and is not an error.
  EXPECT_TRUE(FindHardwareDevices(dev).renderNodes.empty());
  std::filesystem::create_directories(dev + "/dri");
  // Created out of order and mixed with card0 and by-path, which are not render nodes. Empty files
  // are enough, as the search goes by name.
  for (const char* name : {"renderD129", "card0", "renderD128", "renderD1000", "by-path"}) {
    std::ofstream(dev + "/dri/" + name) << "";
  }
  HardwareDevices found = FindHardwareDevices(dev);
  // Sorted by number: as text, renderD1000 would come before renderD128.
  EXPECT_EQ(found.renderNodes,
            (std::vector<std::string>{dev + "/dri/renderD128", dev + "/dri/renderD129", dev + "/dri/renderD1000"}));
  EXPECT_FALSE(found.nvidia);
  std::ofstream(dev + "/nvidiactl") << "";
  EXPECT_TRUE(FindHardwareDevices(dev).nvidia);
  std::filesystem::remove_all(dev);
}

TEST(WorkerHardware, TestEncodeArguments) {
  // A generated clip of 0.1 s at 30 frames a second, three small frames, with the output thrown
  // away. It uses the real encode's upload, device and rate options, with peaks at 1.25 and a
  // buffer of 2 times 1,000,000, so success here says something about a real attempt.
  EXPECT_EQ(TestEncodeArguments({HardwareApi::kVaapi, "/dev/dri/renderD128"}),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                                      "color=size=256x144:rate=30:duration=0.1", "-vf", "setsar=1,format=nv12,hwupload",
                                      "-c:v", "h264_vaapi", "-b:v", "1000000", "-pix_fmt", "vaapi", "-init_hw_device",
                                      "vaapi=quillon:/dev/dri/renderD128", "-filter_hw_device", "quillon", "-rc_mode",
                                      "VBR", "-maxrate", "1250000", "-bufsize", "2000000", "-f", "null", "-"}));
}

TEST(WorkerEncoding, RetryRate) {
  // The rate shrinks by the overshoot and then by a further 12 percent of margin: 2352000 x 20 /
  // 23 x 0.88 is about 1799791.
  EXPECT_NEAR(RetryRate(2352000, 20000000, 23000000), 1799791.3, 0.1);
  // The same sum would give 50000 / 5 x 0.88 = 8800, which is raised to the floor of 40000.
  EXPECT_EQ(RetryRate(50000, 1000000, 5000000), 40000);
}

TEST(WorkerDiskSpace, WhatAnInputNeedsBesideIt) {
  // Its streams over its length, and in size mode libx264's statistics: a text line and up to two
  // bytes per 16 x 16 block for each of up to 30 frames a second, after a 4 KiB header.
  const auto logs = [](double blocks) { return 4096 + 1800 * (256 + 2 * blocks); };
  const struct {
    const char* label;
    std::uint64_t targetBytes;
    int width, height;
    double sar;
    int cap;
    // The streams take (2352000 + 128000) x 60 / 8 = 18,600,000 bytes. Blocks are counted at the
    // output's size and rounded up: the 640 box gives 640 x 360, so 40 x 23, and 160 x 120 with
    // 4:3 pixels becomes about 213 wide, so 14 x 8.
    double expected;
  } cases[] = {
      {"size mode, 1080p kept", 20000000, 1920, 1080, 1, 1920, 18600000 + logs(120 * 68)},
      {"size mode, 1080p into the 640 box", 20000000, 1920, 1080, 1, 640, 18600000 + logs(40 * 23)},
      {"size mode, portrait into the 1280 box", 20000000, 1080, 1920, 1, 1280, 18600000 + logs(45 * 80)},
      {"size mode, original size, anamorphic", 20000000, 160, 120, 4.0 / 3, 0, 18600000 + logs(14 * 8)},
      {"quick mode: one pass, no statistics", 0, 1920, 1080, 1, 1920, 18600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MediaFacts facts;
    facts.duration = 60;
    facts.width = c.width;
    facts.height = c.height;
    facts.sar = c.sar;
    facts.sarDeviation = std::fabs(c.sar - 1);
    SizePlan plan;
    plan.targetBytes = c.targetBytes;
    plan.videoRate = 2352000;
    plan.audioRate = 128000;
    EXPECT_EQ(NeededBytes(facts, plan, c.cap), static_cast<std::uint64_t>(c.expected));
  }
}

TEST(WorkerDiskSpace, AFailedPassRanOutOfSpace) {
  const struct {
    // Free space now, what this input has written itself, and what it was expected to need. Free
    // plus own is compared with the need: 2,000,000 + 999,999 falls one byte short of 3,000,000,
    // and one byte more is enough.
    std::uint64_t free, own, needed;
    bool outOfSpace;
  } cases[] = {
      {0, 0, 1, true},                         // full
      {kNearlyFullBytes - 1, 50000000, 0, true},  // full for a video, whatever was needed
      {2000000, 0, 3000000, true},             // filled by others meanwhile
      {2000000, 999999, 3000000, true},
      {2000000, 1000000, 3000000, false},      // what the input wrote itself would be free again
      {5000000, 0, 3000000, false},            // room enough: the pass failed for another reason
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutOfSpace(c.free, c.own, c.needed), c.outOfSpace) << c.free << " " << c.own << " " << c.needed;
  }
}

// Just the last extension is dropped, so "holiday.final.mkv" keeps ".final", and a dot in a
// folder's name, as in "/v.d/noext", is not taken for an extension.
TEST(WorkerOutputFiles, NamesAndTolerance) {
  const struct {
    const char* input;
    const char* suffix;
    const char* base;
  } cases[] = {
      {"/v/clip.mov", "_under-20MB", "/v/clip_under-20MB"},
      {"/v/holiday.final.mkv", "_compressed", "/v/holiday.final_compressed"},
      {"/v/noext", "_compressed", "/v/noext_compressed"},
      {"/v.d/noext", "_compressed", "/v.d/noext_compressed"},
      {"clip.mp4", "_compressed", "clip_compressed"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputBase(c.input, c.suffix), c.base) << c.input;
  // Number 0 is the plain name; higher numbers are added after an underscore, giving further names
  // to try when one is taken.
  EXPECT_EQ(OutputCandidate("/v/a", 0), "/v/a.mp4");
  EXPECT_EQ(OutputCandidate("/v/a", 12), "/v/a_12.mp4");

  const std::string temporary = TemporaryOutputPath("/v/clip.mov");
  // A UUID in text form has 36 characters. An ASSERT, because the cut below relies on this length.
  ASSERT_EQ(temporary.size(), std::string("/v/.vantrel-.mp4").size() + 36);
  EXPECT_TRUE(temporary.starts_with("/v/.vantrel-") && temporary.ends_with(".mp4"));
  // "/v/.vantrel-" is 12 characters long, so the UUID starts at position 12.
  const std::string uuid = temporary.substr(12, 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(uuid[i], '-');
    else EXPECT_TRUE(std::isdigit(uuid[i]) || (uuid[i] >= 'A' && uuid[i] <= 'F')) << uuid;
  }
  // A second call for the same input must give another name, so that two encodes beside each other
  // do not write into one file.
  EXPECT_NE(TemporaryOutputPath("/v/clip.mov"), temporary);
  // An input without a folder gives a name without one. A leading slash would move the temporary
  // file to the root folder.
  EXPECT_TRUE(TemporaryOutputPath("clip.mov").starts_with(".vantrel-"));
  EXPECT_EQ(PassLogPrefix("/v/.vantrel-X.mp4"), "/v/.vantrel-X.mp4-pass");

  const auto withDuration = [](json duration) {
    return std::optional<json>(Description(json::array({Stream()}), std::move(duration)));
  };
  EXPECT_DOUBLE_EQ(DurationTolerance(60), 1.2);
  // Two percent of 60 s is 1.2 s, but for 10 s it would be a mere 0.2, so short videos get a
  // minimum of 0.75.
  EXPECT_DOUBLE_EQ(DurationTolerance(10), 0.75);
  EXPECT_TRUE(IsValidOutput(withDuration("61.1"), 60));
  EXPECT_FALSE(IsValidOutput(withDuration("61.3"), 60));
  // 0.75 s short is exactly the tolerance for 10 s and still passes; 9.25 and 0.75 are exact in
  // binary, so rounding cannot tip the result. At 9.2 the output is 0.8 s short and fails.
  EXPECT_TRUE(IsValidOutput(withDuration(9.25), 10));
  EXPECT_FALSE(IsValidOutput(withDuration(9.2), 10));
  // The right duration is not enough: an output without a video stream is invalid, and so is one
  // with no description at all.
  EXPECT_FALSE(IsValidOutput(Description(json::array(), 60), 60));
  EXPECT_FALSE(IsValidOutput(std::nullopt, 60));
}

TEST(WorkerPaths, Standardize) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"},   {"/../a", "/a"},         {"~/v.mov", "/home/u/v.mov"},
      {"~", "/home/u"},         {"a/../b", "a/../b"},    {"./a/b", "a/b"},        {"/", "/"},
      {"/a/b/..", "/a"},        {"~nosuchuser9/x", "~nosuchuser9/x"}, {"a~/b", "a~/b"},
  };
  // The home folder is passed in, so the result does not depend on who runs the test. ".." stops
  // at the root, but in a relative path it stays, as in "a/../b". "~" is expanded at the front
  // alone, and a name after it that belongs to no user leaves the path as it was.
  for (const auto& c : cases) EXPECT_EQ(StandardizePath(c.path, "/home/u"), c.expected) << c.path;
  EXPECT_EQ(ParentFolder("/a/b"), "/a");
  // The root is the parent of "/b", while a bare name has an empty parent, so callers can tell the
  // two apart.
  EXPECT_EQ(ParentFolder("/b"), "/");
  EXPECT_EQ(ParentFolder("b"), "");
  EXPECT_EQ(ToolPathArgument("/v/-a.mov"), "/v/-a.mov");
  // ffmpeg would read a leading "-" as an option and the text before a ":" as a protocol. "./" in
  // front makes both plain file names; an absolute path needs no such help.
  EXPECT_EQ(ToolPathArgument("-a.mov"), "./-a.mov");
  EXPECT_EQ(ToolPathArgument("a:b/c.mov"), "./a:b/c.mov");
}

}  // namespace
}  // namespace shrinkmill
