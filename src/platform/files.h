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

// Creates a new empty file beside `fileName`, in the same folder and named after it,
// that no other file has yet, with the permissions of the file it is meant to replace
// (or those a new file gets when there is none), and answers its path. Raises "Cannot
// create file %s" with `fileName` when the folder does not take it.
std::string CreateSiblingFile(const std::string& fileName);

// Puts the file `from` in place of `to` in one step (a rename within one folder) and
// makes the change durable; answers whether it was done.
bool ReplaceFile(const std::string& from, const std::string& to);

// Removes a file; answers whether it was removed.
bool DeleteFile(const std::string& fileName);

bool FileExists(const std::string& fileName);
