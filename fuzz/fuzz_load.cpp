// Any bytes as "Articles.txt": the load ends with a collection or a store
// error, never a crash, a hang or a leak, its report agrees with itself, and
// it reads what the model of the format reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzFolder.h"
#include "StoreAgainstModel.h"
#include "unStore.h"

using namespace kz;
using namespace kz_model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TFuzzFolder Folder;
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    Folder.Reset(Data, Size);
    TArticleStore Store(Folder.Path());
    Store.SetMemoryLimit(FuzzMemoryLimit);
    // Small blocks and every load parallel, so that the threaded load meets the
    // model too; the round trip loads with the production tuning.
    Store.SetTuning(SmallTuning);
    TStoreLoad Load;
    try {
        const TLoadResult Result = Store.LoadArticles(Load.Articles);
        if (!Result.Opened) FuzzFailure("a regular file did not open");
        if (Result.Complete != !Result.Problem) FuzzFailure("Complete and Problem disagree");
        // A file is kept when the save would not give it back byte for byte.
        const bool Kept = !ModelWritesBack(Input, ItemsWithin(FuzzMemoryLimit));
        if (Store.NeedsBackup() != Kept) FuzzFailure("NeedsBackup does not follow the file");
        Load.Complete = Result.Complete;
    } catch (const EStoreError& Error) {
        // The stored file must be kept by the next save.
        if (!Store.NeedsBackup()) FuzzFailure("a failed load does not ask for a backup");
        // The model knows no memory limit.
        if (dynamic_cast<const EOutOfMemory*>(&Error)) return 0;
        Load.Error = Error.what();
    }
    const std::string Difference = LoadDifference(Input, Load, ItemsWithin(FuzzMemoryLimit));
    if (!Difference.empty()) FuzzFailure(Difference.c_str());
    return 0;
}
