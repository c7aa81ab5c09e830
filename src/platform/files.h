#pragma once
// Temporary files and file deletion.
#include <string>

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp. No trailing
// slash.
std::string TempFolder();

// Creates a new empty file in `folder` whose name begins with `prefix`, atomically and
// readable by the owner only, and answers its full path. Raises "Cannot create file %s"
// when the folder does not take it.
std::string CreateTempFile(const std::string& folder, const std::string& prefix);

// Removes a file; answers whether it was removed.
bool DeleteFile(const std::string& fileName);

bool FileExists(const std::string& fileName);
