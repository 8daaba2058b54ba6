/*
 * Checks which names count as taken by building a small folder of files, folders and links and
 * asking NameExists about each.
 */
#include "files/Exists.h"
#include "tests/support/FileContents.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(NameExistsTest, AnyNameThatACreateOnlySaveWouldMeetExists)
{
    const fs::path Folder = support::FreshFolder("bitloom-exists");
    support::WriteFile(Folder / "file", "x");
    fs::create_directory(Folder / "folder");
    fs::create_symlink(Folder / "file", Folder / "link-to-file");
    // A link that leads nowhere still takes its name.
    fs::create_symlink(Folder / "nothing", Folder / "dangling-link");
    // The last three cases fail for different reasons: no such entry, a missing parent folder, and
    // a parent that is a regular file. All must simply give false.
    const struct {
        const char* Name;
        bool Exists;
    } Cases[] = {
        { "file", true },
        { "folder", true },
        { "link-to-file", true },
        { "dangling-link", true },
        { "nothing", false },
        { "nothing/inside", false },
        { "file/inside", false },
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(platform::NameExists((Folder / Case.Name).string()), Case.Exists) << Case.Name;
    EXPECT_FALSE(platform::NameExists(""));
    fs::remove_all(Folder);
}

}
