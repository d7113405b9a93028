#pragma once

#include <string>
#include <unordered_set>

namespace gdo {

// The folders of an install that a run has found or made, by their names under the install
// base ("" for the base itself), so that the thousands of files of one folder look for it once.
class KnownFolders {
public:
    bool contains(const std::string& folder) const { return folders_.contains(folder); }
    void add(std::string folder) { folders_.insert(std::move(folder)); }

private:
    std::unordered_set<std::string> folders_;
};

}  // namespace gdo
