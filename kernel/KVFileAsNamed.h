#pragma once
// How a unit opens a file it names by path (a text file, a glyph box file, a
// movie): the resolved path as written first, so a file whose name has
// capitals opens from disk; only when that fails, and only for a path in
// the project directory, the path with its letters past that directory
// lower-cased, so a game that names "VID/MOVI.OGG" still finds
// vid/movi.ogg. Saves, temporary files and folders outside the project
// open as written only. The pak layer
// folds case on its own; images, sounds and meshes go through the resource
// manager, which looks up the lower-cased path (LowerResourcePath).
#include <string>
#include "IKVFile.h"

namespace kvl {

// Opens path for reading through files. Answers the result of the last open
// tried; *out is set only on success, and *opened (when given) then holds
// the path that opened.
int32_t OpenFileAsNamed(IKVFile* files, const std::string& path, KVFileHandle* out,
                        std::string* opened = nullptr);

// The whole file the path names, opened as above: true when it opened
// (*bytes then holds what could be read of it), false with *bytes empty
// when it did not.
bool ReadFileAsNamed(IKVFile* files, const std::string& path, std::string* bytes);

} // namespace kvl
