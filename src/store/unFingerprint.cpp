#include "unFingerprint.h"

#include <fcntl.h>
#include <xxhash.h>

#include <new>

#include "unErrors.h"
#include "unFile.h"

namespace kz {

void THasher::TFree::operator()(XXH3_state_s* State) const {
    XXH3_freeState(State);
}

THasher::THasher() : State_(XXH3_createState()) {
    if (!State_) throw std::bad_alloc();
    XXH3_64bits_reset(State_.get());
}

THasher::~THasher() = default;

void THasher::Add(const char* Bytes, std::size_t Size) {
    XXH3_64bits_update(State_.get(), Bytes, Size);
    Size_ += Size;
}

TFingerprint THasher::Value() const {
    return {Size_, XXH3_64bits_digest(State_.get())};
}

std::optional<TFingerprint> FingerprintOf(TFileOps& Ops, const std::filesystem::path& Path,
                                          std::size_t BlockSize) {
    TFile File(Ops, Path);
    if (!File.Open(O_RDONLY | O_NONBLOCK)) return std::nullopt;
    try {
        THashingSource Source(File);
        std::vector<char> Block(BlockSize);
        while (Source.ReadBlock(Block) > 0) {
        }
        return Source.Value();
    } catch (const EStoreError&) {
        return std::nullopt;
    }
}

}  // namespace kz
