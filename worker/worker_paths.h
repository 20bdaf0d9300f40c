#pragma once
// Path standardization and the worker's own folder.

#include <string>

namespace shrinkmill {

// Expands a leading tilde, drops "." and empty components, resolves ".." in an absolute path
// and drops a trailing separator. Symbolic links are left as they are: the output goes beside
// the path the user chose.
std::string StandardizePath(const std::string& path, const std::string& home);

// Everything before the last component ("" for a bare name, "/" for a child of the root).
std::string ParentFolder(const std::string& path);

// The folder of the running executable: the real file behind /proc/self/exe, so a start through
// PATH or a symbolic link still finds the tools beside it; the standardized argument 0 only when
// /proc/self/exe cannot be read.
std::string ExecutableFolder(const char* argument0);

// A path as ffmpeg and ffprobe must see it: a relative one gets "./" in front, so that a name
// starting with "-" never reads as an option, nor one like "a:b.mov" as a protocol.
std::string ToolPathArgument(const std::string& path);

// A regular file that we may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace shrinkmill
