// temp_dir.cpp -- fresh temporary folders, removed at the test program's end
#include "temp_dir.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Hands out temporary folders, deletes them at exit and reads files back. make_temp_dir()
// registers each folder it creates through remove_at_exit(), which adds it to this shared list and
// installs one exit handler with the first path.
std::vector<std::string>& paths_to_remove() {
    static std::vector<std::string> paths;
    return paths;
}

} // namespace

void remove_at_exit(const std::string& path) {
    // This call constructs the list before atexit() registers the handler, so the handler runs
    // before the list is destroyed.
    if (paths_to_remove().empty()) {
        std::atexit([] {
            for (const std::string& p : paths_to_remove()) {
                std::error_code ignored;
                // The error_code form does not throw on a filesystem error, so the remaining paths
                // still get their turn.
                std::filesystem::remove_all(p, ignored);
            }
        });
    }
    paths_to_remove().push_back(path);
}

std::string make_temp_dir(const std::string& name) {
    std::error_code ignored;
    const std::string root = std::filesystem::temp_directory_path(ignored).string();
    std::string label;
    for (const char c : name) { // a name of one folder, whatever the caller calls it
        label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    std::string pattern = (root.empty() ? std::string("/tmp") : root) + "/demo-test-" +
                          (label.empty() ? "" : label + "-") + "XXXXXX";
    // mkdtemp() replaces the trailing XXXXXX in place, so the pattern must be writable and end
    // with it.
    const char* dir = mkdtemp(pattern.data());
    if (!dir) {
        // Returned without being registered, so the exit handler does not delete the shared
        // folder.
        return root.empty() ? "/tmp" : root;
    }
    remove_at_exit(dir);
    return dir;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
