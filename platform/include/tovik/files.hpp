#pragma once
// Files and folders. Paths are UTF-8 text; on Windows, WTF-8, so that a name the system
// gives us (lone surrogates included) comes back to the system unchanged.

#include <string>
#include <string_view>

#include "tovik/result.hpp"

namespace tovik::platform {

// The whole content of the file, or the system's text for why it could not be opened or
// read (a folder cannot be read).
Result<std::string> read_file(std::string_view path);

// Creates the folder and every missing folder above it. A folder that exists already, and
// the empty path, are no failure.
Status create_folders(std::string_view folder);

// Creates the file, or empties it when it exists, and writes `content` whole. Interrupted
// writes are repeated; a write that takes no bytes fails, and so does a failed close,
// which can mean the data never reached the file. Nothing forces the data to disk.
Status write_file(std::string_view path, std::string_view content);

// Renames `from` onto `to`, replacing a file that is there already.
Status replace_file(std::string_view from, std::string_view to);

// The folder that holds the file at `path`, or empty when the path names none.
// POSIX: up to the last "/" ("/" itself for a file in the root). Windows: up to the last
// "\" or "/", keeping a root whole ("C:\", "C:", "\\server\share\", "\").
std::string parent_folder(std::string_view path);

// Joins two parts of a path with the system's separator.
// POSIX: "/" between them, unless the left part is empty or already ends in "/" or "\".
// Windows: "\" between them, unless the left part is empty, already ends in "\" or "/",
// or is a bare drive letter with its colon ("C:" and "x" give "C:x").
std::string join_path(std::string left, std::string_view right);

}  // namespace tovik::platform
