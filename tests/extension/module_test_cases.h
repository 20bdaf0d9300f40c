#pragma once
// What every file manager's module is asked and must answer, shared by the harness of the
// GLib file managers and the Dolphin one: plain C++, as one runs on GLib and the other on Qt 5.

#include <string>
#include <string_view>
#include <vector>

#include "action_url.h"
#include "action_url_items.h"

namespace quillon::testing {

// A selection by its local paths, and the menu tree the module offers for it: one entry a
// line, a submenu's entries indented by two spaces.
struct MenuCase {
  std::vector<std::string> paths;
  std::string tree;
};

// The submenus as the menu text shows them. separatorLine: the compression menu's separator as
// the file manager's menu shows it; empty when it shows none.
inline std::string ConvertTree(std::string_view title) { return std::string(title) + "\n  MP3\n  M4A\n  WAV\n"; }

inline std::string CompressTree(std::string_view separatorLine) {
  const std::string separator = separatorLine.empty() ? "" : "  " + std::string(separatorLine) + "\n";
  return "Compress Video\n  Quick Compress\n" + separator +
         "  Under 10 MB\n  Under 20 MB\n  Under 50 MB\n  Under 100 MB\n  Custom Size\u2026\n";
}

inline std::vector<MenuCase> MenuCases(std::string_view separatorLine) {
  const std::string video = ConvertTree("Extract Audio As\u2026") + CompressTree(separatorLine);
  return {
      {{"/m/clip.mp4"}, video},
      {{"/m/clip.Mov"}, video},
      {{"/m/a.mp4", "/m/notes.txt"}, video},
      {{"/m/a.mp4", "/m/b.mp3", "/m/notes.txt"}, ConvertTree("Convert to Audio\u2026") + CompressTree(separatorLine)},
      {{"/m/a.mp3", "/m/b.WAV"}, ConvertTree("Convert Audio To\u2026")},
      {{"/m/notes.txt"}, ""},
      // Folders whose names end in a media extension's letters, without its dot.
      {{"/m/Navi", "/m/Isaac"}, ""},
  };
}

// A file on a network place or phone as the file manager gives it: its URI, and the path of
// its local mount (gvfs's FUSE mount, KIO's local path) or none.
struct RemoteFile {
  std::string uri;
  std::string localPath;  // empty: none
};

inline const RemoteFile kMountedVideo{"sftp://host/share/mounted%20clip.mp4",
                                      "/run/user/1000/gvfs/sftp:host=host/share/mounted clip.mp4"};
inline const RemoteFile kUnmountedVideo{"sftp://host/share/c.mov", ""};

// Remote files next to local ones (by their paths), and the menu tree offered.
struct RemoteMenuCase {
  std::vector<RemoteFile> remote;
  std::vector<std::string> paths;
  std::string tree;
};

inline std::vector<RemoteMenuCase> RemoteMenuCases(std::string_view separatorLine) {
  return {
      {{kMountedVideo}, {}, ConvertTree("Extract Audio As\u2026") + CompressTree(separatorLine)},
      {{kUnmountedVideo}, {}, ""},
      // The remote video without a path counts for nothing: no compression, an audio title.
      {{kUnmountedVideo}, {"/m/b.mp3"}, ConvertTree("Convert Audio To\u2026")},
  };
}

// A local file whose name holds what a URL, its query or a shell would read as syntax.
inline const std::string kOddPath = "/tmp/quillon dir/-clip one & two = #3 100% a+b \"q\" 'x'\n\u00dcber.MOV";

// An item chosen from the menu of kOddPath, kMountedVideo, /m/b.mp3, /m/notes.txt and
// kUnmountedVideo, in that order, and what reaches the host: its action URL's operation and
// query, and the lines logged before the completion line.
struct ChosenItemCase {
  const char* item;
  Operation operation;
  std::vector<QueryItem> query;
  std::vector<std::string> logBeforeHandOver;
};

inline std::vector<ChosenItemCase> ChosenItemCases() {
  return {
      {"Quillon::compress10", Operation::kCompress,
       {TargetItem(CompressTarget::k10), PathItem(kOddPath), PathItem(kMountedVideo.localPath)}, {}},
      {"Quillon::convertToMP3", Operation::kConvert,
       {FormatItem(AudioFormat::kMP3), PathItem(kOddPath), PathItem(kMountedVideo.localPath), PathItem("/m/b.mp3")},
       {"Quillon conversion requested: " + std::string(WordOf(AudioFormat::kMP3)) + ", selected: 5"}},
  };
}

// Far more videos than a pipe or socket buffer holds once they are written as one action URL.
inline constexpr int kLargeSelectionSize = 5000;

inline std::vector<std::string> LargeSelectionPaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kLargeSelectionSize; ++i) {
    paths.push_back("/v/" + std::string(190, 'x') + std::to_string(i) + ".mov");
  }
  return paths;
}

// A stand-in host that reads its input only once the test has made the file "go" in the
// application folder, so a module that waited for the host to read would be caught; after
// 60 s it gives up waiting and records "timeout" instead of "go" as its last argument.
inline constexpr char kHostReadingOnGo[] =
    "#!/bin/sh\n"
    "app=\"$(dirname \"$0\")/../..\"\n"
    "n=0; while [ ! -e \"$app/go\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n"
    "if [ -e \"$app/go\" ]; then waited=go; else waited=timeout; fi\n"
    "{ printf 'ARG %s\\n' \"$@\" \"$waited\"; cat; } > \"$app/host-record.partial\" && "
    "mv \"$app/host-record.partial\" \"$app/host-record\"\n";

}  // namespace quillon::testing
