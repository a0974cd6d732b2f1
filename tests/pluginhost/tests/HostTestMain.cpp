#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

// Like every test program: offscreen, a fixed locale and XDG folders of its own, which the plug-in's Qt
// reads. Unlike the others it makes no Qt application object: an editor has none for the plug-in.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The message service of a dialog the module shows checks a closed port on this machine, never out.
    setenv("SILVANE_NEWSBELL_SERVER", "http://127.0.0.1:9", 0);
    char pattern[] = "/tmp/pluginhost-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) return 2;
    const std::string base = root;
    for (const char* name : {"config", "data", "cache", "home", "runtime"})
        std::filesystem::create_directories(base + "/" + name);
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return rc;
}
