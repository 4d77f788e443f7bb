#include "unFingerprint.h"

#include <fcntl.h>
#include <xxhash.h>

#include <algorithm>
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

namespace {

// A block is read and hashed in pieces of this size, each hashed while it is
// still in the processor's cache: a block that has left it is read from memory
// again, and a load's reading of its file is as slow as that.
constexpr std::size_t HashedPiece = 128 << 10;

}  // namespace

std::size_t THashingSource::ReadBlock(std::vector<char>& Block) {
    std::size_t Done = 0;
    while (Done < Block.size()) {
        const std::size_t Wanted = std::min(HashedPiece, Block.size() - Done);
        const std::size_t Got = File_.Read(Block.data() + Done, Wanted);
        Hasher_.Add(Block.data() + Done, Got);
        Done += Got;
        if (Got < Wanted) break;  // the end of the file, or as much as it gives now
    }
    return Done;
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
