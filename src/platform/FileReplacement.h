#pragma once

#include "base/Text.h"

#include <string>

namespace platform {

// Replaces the whole content of file with bytes so that a crash or a power cut at any moment
// leaves either the old file or the new one, never a mixture or an empty file: the content
// goes to a temporary file beside it, is flushed to the disk, and only then is renamed over
// the old file; on POSIX the folder is flushed too, so the rename itself survives a power
// cut. The temporary file gets a name of its own, created exclusively, so nothing planted in
// the folder (a link above all) is ever opened. The new content keeps the old file's mode
// and owner on POSIX and its permissions (ACL) and attributes on Windows; a file made anew
// is readable by its owner only on POSIX, since the settings file holds the database
// password, and takes the folder's inherited permissions on Windows. False when any step
// failed; the old file is then left as it was and no temporary file stays behind.
bool ReplaceFileContent(const Text& file, const std::string& bytes);

} // namespace platform
