#pragma once
// A temporary folder per test, removed afterwards. TempHomeTest also points HOME and the
// XDG_* folders at it, so no test touches the real home.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vandrel::test {

// Named "<temporary directory>/vandrel-test-<pid>-XXXXXX" after the process that made it, so a
// later test can tell what an ended test left behind (see releaseLoopDevicesOfEndedTests).
// The first in a process releases the loop devices of ended tests.
class TempDir {
public:
    static constexpr const char* kNamePrefix = "vandrel-test-";

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `file`, creating parent folders.
void writeFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);

// Sets environment variables for its lifetime and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() { restore(); }
    // Puts every variable back as it was; the object can be used again afterwards.
    void restore();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& home() const { return dir_->path(); }

    std::unique_ptr<TempDir> dir_;
    ScopedEnv env_;
};

}  // namespace vandrel::test
