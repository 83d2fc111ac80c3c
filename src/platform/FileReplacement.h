#pragma once

#include "base/Text.h"

#include <string>

namespace platform {

// Replaces the whole content of file with bytes so that a crash or a power cut at any moment
// leaves either the old file or the new one, never a mixture or an empty file: the content
// goes to a temporary file beside it, is flushed to the disk, and only then is renamed over
// the old file; on POSIX the folder is flushed too, so the rename itself survives a power
// cut. On POSIX the file is readable by its owner only, since the settings file holds the
// database password; on Windows it keeps the folder's inherited permissions, which several
// users of one POS machine may need. False when any step failed; the old file is then left
// as it was and no temporary file stays behind.
bool ReplaceFileContent(const Text& file, const std::string& bytes);

} // namespace platform
