// The Windows ZIP as a user gets it, unpacked into an empty folder: what it
// holds, the DLLs its programs need, the resources compiled into them (read
// back with the MinGW binutils), and documents that open on Windows: text with
// CR LF line ends, and links that all lead to files of the ZIP.
#include "support/windows_zip.h"

#include <ctype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

const std::string MINGW = "x86_64-w64-mingw32-";

struct UnpackedZip {
    TempFolder owner;
    std::string folder;
};

UnpackedZip unpack()
{
    UnpackedZip zip;
    zip.owner = makeTempFolder();
    zip.folder = unpackWindowsZip(zip.owner.path());
    return zip;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)tolower(c); });
    return text;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(WindowsZip, HoldsTheLauncherTheProgramsAndEveryPageAndPictureOfTheDocuments)
{
    UnpackedZip zip = unpack();
    ASSERT_FALSE(zip.folder.empty()) << "the ZIP " << windowsZip() << " does not unpack into one folder";
    EXPECT_EQ(fs::path(zip.folder).filename(), "ghostrail-" GHOSTRAIL_VERSION "-win64");

    std::vector<std::string> expected = {"LICENSE.txt", "README.html", "Start Ghostrail.cmd", "ghostrail.exe",
                                         "write-readme.exe"};
    for (const auto &entry : fs::directory_iterator(GHOSTRAIL_SOURCE_DIR "/docs")) {
        const fs::path &name = entry.path().filename();
        if (name.extension() == ".md")
            expected.push_back("docs/" + name.stem().string() + ".html");
        else if (name.extension() == ".png")
            expected.push_back("docs/" + name.string());
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files = filesBelow(zip.folder);
    EXPECT_EQ(files, expected);

    // The demo opens README.txt in its folder, and Windows finds a file by
    // its name in any case.
    for (const std::string &file : files)
        EXPECT_NE(lowerCase(fs::path(file).filename()), "readme.txt") << file << " would be taken for the mode file";
}

// The DLLs a program imports, sorted.
std::vector<std::string> dllsImported(const std::string &program)
{
    std::string dump = runTool({MINGW + "objdump", "-p", program}).output;
    std::regex dll("DLL Name: (\\S+)");
    std::vector<std::string> names;
    for (std::sregex_iterator it(dump.begin(), dump.end(), dll), end; it != end; ++it)
        names.push_back((*it)[1]);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsZip, ProgramsNeedOnlyWindowsOwnDlls)
{
    UnpackedZip zip = unpack();
    const struct {
        const char *program;
        std::vector<std::string> dlls;
    } cases[] = {
        {"ghostrail.exe",
         {"ADVAPI32.dll", "GDI32.dll", "KERNEL32.dll", "OPENGL32.dll", "USER32.dll", "WINMM.dll", "msvcrt.dll"}},
        {"write-readme.exe", {"KERNEL32.dll", "USER32.dll", "msvcrt.dll"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dllsImported(zip.folder + "/" + c.program), c.dlls) << c.program;
}

// The text of the resource script windres makes of a program's resources.
std::string resourcesOf(const std::string &program)
{
    return runTool({MINGW + "windres", "--input", program, "--output-format", "rc"}).output;
}

// The manifest, which windres shows as string literals with quotes doubled.
std::string manifestIn(const std::string &resources)
{
    std::smatch block;
    if (!std::regex_search(resources, block, std::regex("RT_MANIFEST \\*/\\s*BEGIN\\n([\\s\\S]*?)\\nEND")))
        return "";
    std::string manifest;
    std::string text = block[1];
    std::regex literal("\"((?:[^\"]|\"\")*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        std::string piece = (*it)[1];
        piece = std::regex_replace(piece, std::regex("\"\""), "\"");
        piece = std::regex_replace(piece, std::regex("\\\\n"), "\n");
        manifest += piece;
    }
    return manifest;
}

std::string elementText(const std::string &xml, const std::string &element)
{
    std::smatch match;
    std::regex_search(xml, match, std::regex("<" + element + "(?:\\s[^>]*)?>([^<]*)</" + element + ">"));
    return match.empty() ? "(none)" : match[1].str();
}

TEST(WindowsZip, ProgramsCarryTheProjectsVersionAnIconAndADpiAwareManifest)
{
    UnpackedZip zip = unpack();
    std::string commaVersion = std::regex_replace(GHOSTRAIL_VERSION, std::regex("\\."), ", ") + ", 0";
    for (const char *program : {"ghostrail.exe", "write-readme.exe"}) {
        SCOPED_TRACE(program);
        std::string resources = resourcesOf(zip.folder + "/" + program);
        ASSERT_FALSE(resources.empty()) << "no resources";

        EXPECT_NE(resources.find(" FILEVERSION " + commaVersion + "\n"), std::string::npos);
        EXPECT_NE(resources.find(" PRODUCTVERSION " + commaVersion + "\n"), std::string::npos);
        EXPECT_NE(resources.find("VALUE \"FileVersion\", \"" GHOSTRAIL_VERSION "\"\n"), std::string::npos);
        EXPECT_NE(resources.find("VALUE \"ProductVersion\", \"" GHOSTRAIL_VERSION "\"\n"), std::string::npos);
        EXPECT_NE(resources.find("VALUE \"ProductName\", \"Ghostrail\"\n"), std::string::npos);
        EXPECT_TRUE(std::regex_search(resources, std::regex("VALUE \"FileDescription\", \"[^\"]{10,}\"")));
        EXPECT_NE(resources.find("VALUE \"OriginalFilename\", \"" + std::string(program) + "\"\n"),
                  std::string::npos);

        // The icon freeglut gives its windows, at the sizes Explorer shows
        // (windres writes each as "width height colours pad", 256 as 0).
        std::smatch icon;
        ASSERT_TRUE(std::regex_search(resources, icon,
                                      std::regex("\"GLUT_ICON\" 14 /\\* RT_GROUP_ICON \\*/\\s*BEGIN([\\s\\S]*?)END")));
        std::string sizes;
        std::string group = icon[1];
        std::regex element("\"\\\\(\\d+)\\\\\\d+\\\\000\\\\000\", 1, 32,");
        for (std::sregex_iterator it(group.begin(), group.end(), element), end; it != end; ++it) {
            int size = std::stoi((*it)[1].str(), nullptr, 8);
            sizes += std::to_string(size == 0 ? 256 : size) + " ";
        }
        EXPECT_EQ(sizes, "16 32 48 256 ");

        std::string manifest = manifestIn(resources);
        EXPECT_EQ(elementText(manifest, "dpiAwareness"), "PerMonitorV2, PerMonitor") << manifest;
        EXPECT_EQ(elementText(manifest, "dpiAware"), "true/pm") << manifest;
        EXPECT_TRUE(std::regex_search(manifest, std::regex("<requestedExecutionLevel level=\"asInvoker\"")))
            << manifest;
        // Windows 10 and 11, and 7, the oldest listed.
        EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
        EXPECT_NE(manifest.find("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"), std::string::npos);
    }
}

TEST(WindowsZip, TextFilesEndEveryLineWithCrLf)
{
    UnpackedZip zip = unpack();
    int textFiles = 0;
    for (const std::string &file : filesBelow(zip.folder)) {
        std::string extension = fs::path(file).extension();
        if (extension == ".exe" || extension == ".png")
            continue;
        textFiles++;
        std::string text = readFile(zip.folder + "/" + file);
        EXPECT_TRUE(endsWith(text, "\r\n")) << file << " does not end with a line end";
        size_t bare = 0;
        for (size_t i = 0; i < text.size(); i++) {
            if ((text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ||
                (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
                bare++;
        }
        EXPECT_EQ(bare, 0u) << file << " has lines that do not end with CR LF";
    }
    // Start Ghostrail.cmd, LICENSE.txt, README.html and the pages.
    EXPECT_GE(textFiles, 4);
}

struct Link {
    std::string page;    // relative to the ZIP's folder
    std::string target;  // as the page has it
};

// The relative links and pictures of every page: whatever a browser would
// fetch from the ZIP.
std::vector<Link> relativeLinks(const std::string &folder, int *pictures)
{
    std::vector<Link> links;
    std::regex reference("<(a|img)\\s[^>]*?(href|src)=\"([^\"]*)\"");
    std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    for (const std::string &page : filesBelow(folder)) {
        if (fs::path(page).extension() != ".html")
            continue;
        std::string html = readFile(folder + "/" + page);
        for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
            std::string target = (*it)[3];
            if (std::regex_search(target, scheme))
                continue;
            links.push_back({page, target});
            if ((*it)[1] == "img")
                (*pictures)++;
        }
    }
    return links;
}

// README.html is what a user of the ZIP opens first: right under its title
// it tells how to start the Windows program and leads to the page whose table
// tells what the launcher's status means, which the launcher names too.
TEST(WindowsZip, ReadmeStartsWithTheWindowsStartAndLeadsToTheStatuses)
{
    UnpackedZip zip = unpack();
    std::string readme = readFile(zip.folder + "/README.html");
    std::smatch first;
    ASSERT_TRUE(std::regex_search(readme, first, std::regex("<h2 id=\"([^\"]*)\"")));
    EXPECT_EQ(first[1].str(), "on-windows");
    std::string start = readme.substr(first.position(0), readme.find("<h2", first.position(0) + 1) - first.position(0));
    for (const char *told : {"Start Ghostrail.cmd", "href=\"docs/windows.html#running-it\""})
        EXPECT_NE(start.find(told), std::string::npos) << told << " is not in the Windows start:\n" << start;

    std::string windows = readFile(zip.folder + "/docs/windows.html");
    for (const char *status : {"<td>-1</td>", "<td>-2</td>", "<td>0</td>", "<td>1</td>"})
        EXPECT_NE(windows.find(status), std::string::npos) << "docs/windows.html has no row for status " << status;
    EXPECT_NE(readFile(zip.folder + "/Start Ghostrail.cmd").find("docs\\windows.html tells what it means"),
              std::string::npos);
}

TEST(WindowsZip, EveryLinkOfTheDocumentsLeadsToAFileOfTheZip)
{
    UnpackedZip zip = unpack();
    const fs::path folder = fs::canonical(zip.folder);
    int pictures = 0;
    std::vector<Link> links = relativeLinks(zip.folder, &pictures);
    for (const Link &link : links) {
        size_t hash = link.target.find('#');
        std::string path = link.target.substr(0, hash);
        std::string fragment = hash == std::string::npos ? "" : link.target.substr(hash + 1);
        fs::path file = path.empty() ? folder / link.page : (folder / link.page).parent_path() / path;
        file = fs::weakly_canonical(file);
        const std::string where = link.page + " links to " + link.target;
        if (file.string().rfind(folder.string() + "/", 0) != 0) {
            ADD_FAILURE() << where << ", outside the ZIP";
            continue;
        }
        if (!fs::is_regular_file(file)) {
            ADD_FAILURE() << where << ", which the ZIP does not hold";
            continue;
        }
        if (!fragment.empty() && readFile(file).find(" id=\"" + fragment + "\"") == std::string::npos)
            ADD_FAILURE() << where << ", and " << fs::relative(file, folder).string() << " has no such heading";
    }
    // The README shows its screenshot and leads to the pages.
    EXPECT_GT(pictures, 0);
    auto leadsToAPage = [](const Link &link) {
        return link.page == "README.html" && link.target.rfind("docs/", 0) == 0;
    };
    EXPECT_GT(std::count_if(links.begin(), links.end(), leadsToAPage), 0);
}

}  // namespace
