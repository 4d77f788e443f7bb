// Loads the article file of a folder, appends one article and saves it: a whole
// run of the program in miniature, for a test that kills it during the save.
// Usage: save_driver FOLDER. Writes "S" to standard output just before the save.

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "unStore.h"

using namespace kz;

int main(int Argc, char** Argv) {
    if (Argc != 2) {
        std::fprintf(stderr, "usage: save_driver FOLDER\n");
        return 2;
    }
    try {
        TArticleStore Store(Argv[1]);
        TCollection Articles;
        if (!Store.LoadArticles(Articles).Opened) {
            std::fprintf(stderr, "save_driver: the article file could not be opened\n");
            return 1;
        }
        Articles.Append({"Appended by save_driver", "Ref", {"one line"}});
        // Unbuffered, so the parent knows at once that the save begins.
        if (write(STDOUT_FILENO, "S", 1) != 1) return 1;
        Store.SaveArticles(Articles);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "save_driver: %s\n", E.what());
        return 1;
    }
    return 0;
}
