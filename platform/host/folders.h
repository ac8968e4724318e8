// Folders: the user's data folder of an application, creating a folder with
// its missing parents, and the directory search with wildcards that the
// save storage lists its files with.
#pragma once

#include <string>
#include <vector>

namespace host {

// The folder where an application keeps the user's files:
// $XDG_DATA_HOME/<app>/ when XDG_DATA_HOME holds an absolute path, else
// $HOME/.local/share/<app>/ (the home folder from the password database when
// HOME is unset or relative). Ends with '/'. Empty when no home is known.
std::string UserDataFolder(const char* app);

// Creates the folder and its missing parents (new folders get mode 0700).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// The names (without the folder) of the entries of `folder` that match
// `pattern`, a file name with the wildcards * ? and [...], folders included,
// in byte-wise order, appended to `names`. The folder is taken literally
// (its own wildcard characters match only themselves). 1 on success, also
// when nothing matches or the folder does not exist; 0 when the search
// fails for another reason (a folder that cannot be read, no memory).
int FindFiles(const std::string& folder, const char* pattern, std::vector<std::string>& names);

}  // namespace host
