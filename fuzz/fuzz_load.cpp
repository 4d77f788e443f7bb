// Any bytes as "Articles.txt": the load ends with a collection or a store
// error, never a crash, a hang or a leak, and its report agrees with itself.

#include <cstddef>
#include <cstdint>

#include "FuzzFolder.h"
#include "unStore.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TFuzzFolder Folder;
    Folder.Reset(Data, Size);
    TArticleStore Store(Folder.Path());
    Store.SetMemoryLimit(FuzzMemoryLimit);
    TArticles Articles;
    try {
        const TLoadResult Result = Store.LoadArticles(Articles);
        if (!Result.Opened) FuzzFailure("a regular file did not open");
        if (Result.Complete != Result.Problem.empty()) FuzzFailure("Complete and Problem disagree");
        if (Store.NeedsBackup() == Result.Complete)
            FuzzFailure("NeedsBackup does not follow Complete");
    } catch (const EStoreError&) {
        // The stored file must be kept by the next save.
        if (!Store.NeedsBackup()) FuzzFailure("a failed load does not ask for a backup");
    }
    return 0;
}
