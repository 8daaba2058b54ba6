#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// Files as the tests look at them: their bytes, and the names in a folder.
namespace support {

// A new empty folder for the running test in the temporary folder, named after Prefix, the
// process and the test, so that neither another test nor an earlier run shares it (a file
// dialog may still show the folder of the test before). The test removes it.
inline std::filesystem::path FreshFolder(const std::string& Prefix)
{
    std::string Test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(Test.begin(), Test.end(), '/', '-');
    const std::filesystem::path Folder = std::filesystem::temp_directory_path()
        / (Prefix + "-" + std::to_string(::getpid()) + "-" + Test);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    return Folder;
}

// Every byte of the file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Makes the file hold exactly Bytes; fails the test when it cannot.
inline void WriteFile(const std::filesystem::path& Path, const std::string& Bytes)
{
    std::ofstream Out(Path, std::ios::binary);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out.good())
        ADD_FAILURE() << "cannot write " << Path;
}

// The names in Folder, sorted: a temporary file left behind shows here.
inline std::vector<std::string> Names(const std::filesystem::path& Folder)
{
    std::vector<std::string> Result;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Result.push_back(Entry.path().filename().string());
    std::sort(Result.begin(), Result.end());
    return Result;
}

}
