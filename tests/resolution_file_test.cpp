// README.txt as the demo reads it: each file content against the mode string
// and width it yields, or the failure it ends in (text on standard output and
// exit status). The real reading code runs in a child process inside a
// temporary working directory, because a failure ends the process.
#include "app/resolution_file.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char OPEN_FAILURE[] = "no README.txt found\n";
const char FORMAT_FAILURE[] = "Format example: 1680x1050";

struct Outcome {
    int exitStatus;
    std::string output;
};

// Runs readResolutionFile in dir; a successful read prints "<modeString>|<width>".
Outcome readIn(const std::string &dir)
{
    Child child = startFunction(
        [] {
            ResolutionSpec spec = readResolutionFile();
            printf("%s|%u", spec.modeString, spec.screenWidth);
        },
        dir);
    ProcessResult result = child.wait(10000);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    return {result.exitStatus, result.output};
}

class ResolutionFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        dir = folder.path();
    }
    Outcome readContents(const std::string &contents)
    {
        writeFile(dir + "/README.txt", contents);
        return readIn(dir);
    }
    TempFolder folder;
    std::string dir;
};

struct Case {
    const char *name;
    std::string contents;
    int exitStatus;
    std::string output;
};

const Case CASES[] = {
    {"plain", "1680x1050", 0, "1680x1050:32|1680"},
    {"crlf dropped", "1680x1050\r\n", 0, "1680x1050:32|1680"},
    {"trailing words", "1680x1050\nthe monitor on the left\n", 0, "1680x1050:32|1680"},
    {"second line with a number", "1680x1050\nsecond 60\n", 0, "1680x1050\nsecond 60:32|1680"},
    {"small mode", "640x480\n", 0, "640x480:32|640"},
    {"refresh rate passes through", "1920x1080@144\n", 0, "1920x1080@144:32|1920"},
    // Every byte before the x enters the sum, digit or not.
    {"leading space", " 640x480", 0, " 640x480:32|" + std::to_string((uint32_t)(-16 * 1000 + 640))},
    {"byte-order mark", "\xEF\xBB\xBF" "640x480", 0,
     "\xEF\xBB\xBF" "640x480:32|" + std::to_string((uint32_t)(((-65 * 10 - 117) * 10 - 113) * 1000 + 640))},
    {"width wraps modulo 2^32", "4294967297x1", 0, "4294967297x1:32|1"},
    {"zero width", "0x0", 0, "0x0:32|0"},
    {"upper-case X", "1680X1050", 255, FORMAT_FAILURE},
    {"empty", "", 255, FORMAT_FAILURE},
    {"no digits", "wide screen\n", 255, FORMAT_FAILURE},
    {"no height", "1680x", 255, FORMAT_FAILURE},
    {"no height, line break", "1680x\n", 255, FORMAT_FAILURE},
    {"x first", "x1050", 255, FORMAT_FAILURE},
    {"x only after the last digit", "1680 by 1050 x", 255, FORMAT_FAILURE},
};

TEST_F(ResolutionFile, ContentsGiveModeAndWidthOrFormatFailure)
{
    for (const Case &c : CASES) {
        Outcome outcome = readContents(c.contents);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(outcome.output, c.output) << c.name;
    }
}

TEST_F(ResolutionFile, MissingFileIsOpenFailure)
{
    Outcome outcome = readIn(dir);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.output, OPEN_FAILURE);
}

TEST_F(ResolutionFile, FileElsewhereIsNotRead)
{
    std::string sub = dir + "/run";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    writeFile(dir + "/README.txt", "1680x1050");
    Outcome outcome = readIn(sub);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.output, OPEN_FAILURE);
}

TEST_F(ResolutionFile, DirectoryIsShortRead)
{
    ASSERT_EQ(mkdir((dir + "/README.txt").c_str(), 0700), 0);
    Outcome outcome = readIn(dir);
    EXPECT_EQ(outcome.exitStatus, 254);
    EXPECT_EQ(outcome.output, "");
}

TEST_F(ResolutionFile, UnreadableFileIsOpenFailure)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    writeFile(dir + "/README.txt", "1680x1050");
    chmod((dir + "/README.txt").c_str(), 0);
    Outcome outcome = readIn(dir);
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.output, OPEN_FAILURE);
}

TEST_F(ResolutionFile, NulBytesStayInTheText)
{
    ResolutionSpec spec;
    const char bytes[] = "800x600\0" "1";
    ASSERT_TRUE(parseResolutionText(bytes, sizeof bytes - 1, &spec));
    EXPECT_EQ(spec.screenWidth, 800u);
    EXPECT_EQ(std::string(spec.modeString, sizeof bytes - 1 + 4), std::string(bytes, sizeof bytes - 1) + ":32" + '\0');
    free(spec.modeString);
}

}  // namespace
