// Threads that let waiting for the disk overlap the work on the bytes: a file
// read while it is still being written, a read-ahead, and a background writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "unChannel.h"
#include "unFile.h"
#include "unLines.h"
#include "unWriterThread.h"

namespace kz {

// Lets one thread read a file while another still writes it: the writer
// reports how far it got, the reader never reads past that and waits for a
// whole block more until the writer is done. Reading whole blocks only makes
// as few reads as the file needs, however the two threads take turns.
class TGrowingFile {
  public:
    // The writer's side: a sink that writes to File and reports each block.
    class TWriter : public TBlockSink {
      public:
        TWriter(TGrowingFile& Shared, TFile& File) : Shared_(Shared), File_(File) {}
        void Put(std::string& Block) override;

      private:
        TGrowingFile& Shared_;
        TFile& File_;
    };

    // The reader's side: a source that reads File only as far as written.
    class TReader : public TByteSource {
      public:
        TReader(TGrowingFile& Shared, TFile& File) : Shared_(Shared), File_(File) {}
        std::size_t ReadBlock(std::vector<char>& Block) override {
            return ReadInto(Block.data(), Block.size());
        }
        std::size_t ReadInto(char* Buffer, std::size_t Size) override;

      private:
        TGrowingFile& Shared_;
        TFile& File_;
        std::uint64_t Read_ = 0, Known_ = 0;
    };

    // The writer ends, with the exception that stopped it or none.
    void Finish(std::exception_ptr Error);
    // The reader gives up; the writer stops at its next block.
    void Cancel();
    // Rethrows what stopped the writer, once it has finished.
    void RethrowWriterError();

  private:
    // How many bytes each block the writer wrote added; closed when it ends.
    TChannel<std::uint64_t> Written_{SIZE_MAX};
};

// Lets one thread read the blocks another writes, through memory: what a
// reading needs once, with no copy that outlives it. Blocks is how many the
// writer may have queued before it waits (the reader then holds one more).
class TMemoryPipe : public TBlockSink, public TByteSource {
  public:
    explicit TMemoryPipe(std::size_t Blocks)
        : Queued_(std::make_unique<TChannel<std::string>>(Blocks)) {}
    // Before the first Put: the writer never waits, for a writer that runs
    // whole before its reader starts.
    void Unbound() { Queued_ = std::make_unique<TChannel<std::string>>(SIZE_MAX); }
    // The writer's side; Block is empty afterwards.
    void Put(std::string& Block) override;
    // The reader's side.
    std::size_t ReadBlock(std::vector<char>& Block) override {
        return ReadInto(Block.data(), Block.size());
    }
    std::size_t ReadInto(char* Buffer, std::size_t Size) override;

    // As for TGrowingFile.
    void Finish(std::exception_ptr Error);
    void Cancel();
    void RethrowWriterError();

  private:
    std::unique_ptr<TChannel<std::string>> Queued_;
    TChannel<std::string> Spare_{2};  // blocks read out, to be filled again
    std::string Current_;             // the block being read, from At_ on
    std::size_t At_ = 0;
};

// A source that reads ahead from another on a thread of its own, so that
// waiting for the system overlaps parsing what came before. Where no thread can
// be started it reads when asked.
class TReadAhead : public TByteSource {
  public:
    TReadAhead(TByteSource& Source, std::size_t BlockSize);
    ~TReadAhead() override;
    std::size_t ReadBlock(std::vector<char>& Block) override;

  private:
    struct TFilled {
        std::vector<char> Bytes;
        std::size_t Size = 0;
    };
    void Run();

    TByteSource& Source_;
    std::size_t BlockSize_;
    // Blocks read; the one the thread holds while this is full makes a third.
    TChannel<TFilled> Filled_;
    TChannel<std::vector<char>> Spare_;  // blocks read out, to be filled again
    std::thread Thread_;
};

// A sink that writes its blocks to File on a thread of its own, so that
// formatting the next block overlaps writing the last one. It asks the system
// to start writing each block to disk at once, which shortens the final sync.
// Given another sink, it only hands the blocks on to it from its thread.
// Where no thread can be started it writes each block as it comes.
class TBackgroundWriter : public TBlockSink {
  public:
    TBackgroundWriter(TFile& File, std::size_t BlockSize);
    TBackgroundWriter(TBlockSink& Sink, std::size_t BlockSize);
    ~TBackgroundWriter() override;
    void Put(std::string& Block) override;
    // Waits until every block is written; rethrows a write's error.
    void Finish();

  private:
    // On the writer: writes Block, then empties it.
    void Write(std::string& Block);

    TBlockSink& Sink_;
    TFile* File_;  // the file written, when asked to start its writing to disk
    std::size_t BlockSize_;
    off_t Offset_ = 0;  // the writer's
    TWriterThread<std::string> Writer_;
};

}  // namespace kz
