// What a file holds, in two numbers: its size and a fast hash of its bytes.
// It tells a real change from a touch or a chmod, and a same-size rewrite
// from no change where the time stamps cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unFileOps.h"
#include "unLines.h"

struct XXH3_state_s;

namespace kz {

struct TFingerprint {
    std::uint64_t Size = 0, Hash = 0;
    bool operator==(const TFingerprint&) const = default;
};

// Hashes bytes handed to it in any pieces.
class THasher {
  public:
    THasher();
    ~THasher();
    THasher(const THasher&) = delete;
    THasher& operator=(const THasher&) = delete;
    void Add(const char* Bytes, std::size_t Size);
    TFingerprint Value() const;

  private:
    struct TFree {
        void operator()(XXH3_state_s* State) const;
    };
    std::unique_ptr<XXH3_state_s, TFree> State_;
    std::uint64_t Size_ = 0;
};

class TFile;

// A source that reads a file and hashes the bytes passing through it.
class THashingSource : public TByteSource {
  public:
    explicit THashingSource(TFile& File) : File_(File) {}
    std::size_t ReadBlock(std::vector<char>& Block) override;
    TFingerprint Value() const { return Hasher_.Value(); }

  private:
    TFile& File_;
    THasher Hasher_;
};

// A sink that hashes the blocks passing through it.
class THashingSink : public TBlockSink {
  public:
    explicit THashingSink(TBlockSink& Sink) : Sink_(Sink) {}
    void Put(std::string& Block) override {
        Hasher_.Add(Block.data(), Block.size());
        Sink_.Put(Block);
    }
    TFingerprint Value() const { return Hasher_.Value(); }

  private:
    TBlockSink& Sink_;
    THasher Hasher_;
};

// The fingerprint of the file at Path, read through Ops; nullopt when it
// cannot be read.
std::optional<TFingerprint> FingerprintOf(TFileOps& Ops, const std::filesystem::path& Path,
                                          std::size_t BlockSize);

}  // namespace kz
