// Writes the fuzzer's seeds: the contents of each case of the README.txt
// table, a file each, into the folder given, emptied first so that a case
// taken out of the table takes its seed along.
// Usage: readme_seeds FOLDER
#include "data/readme_cases.h"

#include <ctype.h>
#include <stdio.h>

#include <filesystem>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: readme_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const ReadmeCase &c : README_CASES) {
        if (c.make)
            continue;
        std::string name;
        for (const char *n = c.name; *n; n++)
            name += isalnum((unsigned char)*n) ? *n : '-';
        std::string why = makeReadme(c, (folder / name).string());
        if (!why.empty()) {
            fprintf(stderr, "readme_seeds: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
