// SPDX-License-Identifier: GPL-3.0-or-later
// The output file of patchscribe-cli: replaced whole at Commit, never
// touched without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "CommandRun.h"
#include "cli/OutputFile.h"

namespace {

// Lists the names directly inside folder, which shows whether any temporary file is left behind.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Keeps the permission and setuid/setgid/sticky bits and drops the file-type bits. A failed stat
// is recorded as a test failure, and the zeroed struct then gives 0.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(OutputFile, CommitReplacesTheFileWholeAndKeepsItsMode) {
    TempFolder folder;
    const std::string file = folder.Path() + "/bank.midnam";
    // The old contents are longer than the new ones, so a leftover tail would show. Reading back
    // exactly "new list" proves the file was replaced whole.
    WriteFile(file, "old contents, longer than the new ones");
    ::chmod(file.c_str(), 0640);
    {
        OutputFile out(file);
        out.Write("new ");
        out.Write("list");
        EXPECT_EQ(ReadFile(file), "old contents, longer than the new ones");  // not before Commit
        out.Commit();
        EXPECT_TRUE(out.Committed());
    }
    EXPECT_EQ(ReadFile(file), "new list");
    EXPECT_EQ(Mode(file), 0640u);
    // Only the target remains, so the temporary file used before Commit is gone.
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"bank.midnam"});

    // A new file gets the user's usual mode.
    const mode_t old = ::umask(022);
    {
        OutputFile out(folder.Path() + "/new.ins");
        out.Commit();
    }
    ::umask(old);
    // With umask 022, 0666 loses group and other write, which gives 0644. A Commit with no Write
    // makes an empty file.
    EXPECT_EQ(Mode(folder.Path() + "/new.ins"), 0644u);
    EXPECT_EQ(ReadFile(folder.Path() + "/new.ins"), "");
}

TEST(OutputFile, WithoutCommitNothingChangesAndNothingIsLeft) {
    TempFolder folder;
    const std::string file = folder.Path() + "/bank.ins";
    // The explicit length of 10 keeps the embedded NUL and the bytes after it in the contents.
    const std::string before("keep\r\n\0me", 10);
    WriteFile(file, before);
    {
        OutputFile out(file);
        out.Write("half a list");
        EXPECT_EQ(Entries(folder.Path()).size(), 2u);  // the temporary file beside it
    }
    EXPECT_EQ(ReadFile(file), before);
    {
        OutputFile out(folder.Path() + "/never.ins");
        // This file is never committed, so it must not appear; the check on the folder's entries
        // below confirms it.
        out.Write("x");
    }
    {
        // An exception on the way out is a run that failed, too.
        try {
            OutputFile out(file);
            out.Write("y");
            // The destructor runs during unwinding, without a Commit, so the target keeps its old
            // bytes.
            throw std::runtime_error("run failed");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"bank.ins"});
}

TEST(OutputFile, LinksAreFollowedAndSpecialFilesWrittenDirectly) {
    TempFolder folder;
    const std::string real = folder.Path() + "/real.reabank";
    const std::string link = folder.Path() + "/link.reabank";
    WriteFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        // Committing through a symlink writes the file the link points to, and the link stays a
        // link.
        OutputFile out(link);
        out.Write("new");
        out.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new");
    EXPECT_EQ(Entries(folder.Path()), (std::set<std::string>{"link.reabank", "real.reabank"}));

    // For a character device such as /dev/null, Commit writes in place and does not throw.
    OutputFile null("/dev/null");
    null.Write("gone");
    EXPECT_NO_THROW(null.Commit());
}

TEST(OutputFile, TargetsThatCannotBeWrittenFailAtOnceAndSayWhy) {
    TempFolder folder;
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {folder.Path() + "/no/such/folder/x.idf", "No such file or directory"},
        {folder.Path(), "it is a folder"},
        {"", "no file name"},
    };
    // Each bad target throws a runtime_error from the constructor, with the text "Unable to write
    // to <path>: <reason>". For a missing folder, the reason is the system's error text.
    for (const Case& c : cases) {
        try {
            OutputFile out(c.path);
            ADD_FAILURE() << c.path << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.path + ": " + c.reason);
        }
    }
    // Failed constructions create nothing in the folder.
    EXPECT_TRUE(Entries(folder.Path()).empty());
}

}  // namespace
