// Files and folders of the tests: a file's whole text, a scratch folder of a test's own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

inline std::string ReadWholeFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many times `part` stands in `text`, not overlapping.
inline size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A scratch folder for one test, with a short name: a socket's path has room for 107 bytes.
inline fs::path ScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "ntsim-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// A test with a scratch folder of its own (`dir_`) and the place of a host's socket in it
// (`socket_`): the folder is made before the fixture's SetUp and removed after its TearDown,
// once the fixture's own members (programs writing there among them) are gone.
class ScratchFolderTest : public ::testing::Test {
protected:
    ScratchFolderTest() : dir_(ScratchFolder()), socket_((dir_ / "host.sock").string()) {}
    ~ScratchFolderTest() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string socket_;
};
