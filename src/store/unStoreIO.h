// Building blocks of the article file's input and output: descriptors that
// report failures as EInOutError, a line splitter, a block writer, and the two
// pipelines that let reading overlap parsing and formatting overlap writing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "unFileOps.h"

namespace kz_io {

// Lines are read and written in blocks of this size.
inline constexpr std::size_t BlockSize = 1 << 20;

[[noreturn]] void RaiseErrno(int Errno, const std::filesystem::path& Path);

// Removes every CR from the Length bytes at Start, in place; the bytes left.
std::string_view DropCR(char* Start, std::size_t Length);

// Where a TLineReader gets its bytes.
class TByteSource {
  public:
    virtual ~TByteSource() = default;
    // Up to Size bytes; 0 at the end.
    virtual std::size_t Read(char* Buffer, std::size_t Size) = 0;
    // The next bytes in Block, whose storage may be exchanged for another of
    // the same size; returns how many, 0 at the end.
    virtual std::size_t ReadBlock(std::vector<char>& Block) {
        return Read(Block.data(), Block.size());
    }
};

// Where a TLineWriter puts its blocks. Put may take Block's contents; Block is
// empty afterwards.
class TBlockSink {
  public:
    virtual ~TBlockSink() = default;
    virtual void Put(std::string& Block) = 0;
};

// An open file descriptor whose failures raise EInOutError naming Path. The
// destructor closes a descriptor still open without reporting: it serves the
// error paths, where a failed close adds nothing.
class TFile : public TByteSource, public TBlockSink {
  public:
    TFile(TFileOps& Ops, std::filesystem::path Path) : Ops_(Ops), Path_(std::move(Path)) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() override;

    // Opens Path; false with errno set on failure.
    bool Open(int Flags, mode_t Mode = 0) { return OpenAs(Path_, Flags, Mode); }
    // Opens another name than the one the errors carry.
    bool OpenAs(const std::filesystem::path& Name, int Flags, mode_t Mode);
    void Close();
    void Sync();
    std::size_t Read(char* Buffer, std::size_t Size) override;
    // Reads Size bytes from Offset on; fewer only at the end of the file.
    std::size_t ReadAt(char* Buffer, std::size_t Size, std::uint64_t Offset);
    // Writes all of Data, however many calls the system needs for it.
    void Write(std::string_view Data);
    void Put(std::string& Block) override;

    int Fd() const { return Fd_; }
    const std::filesystem::path& Path() const { return Path_; }

  private:
    TFileOps& Ops_;
    std::filesystem::path Path_;
    int Fd_ = -1;
};

// Splits bytes into lines: a line ends at LF, and every CR in it is dropped,
// so CR LF ends a line and a lone CR vanishes. A last line without LF counts.
// Lines may be of any length.
class TLineReader {
  public:
    // A line longer than MaxLine stops the reading with EOutOfMemory.
    explicit TLineReader(TByteSource& Source, std::size_t MaxLine = SIZE_MAX)
        : Source_(Source), Buffer_(BlockSize), MaxLine_(MaxLine) {}

    // The next line, valid until the next call; false at the end.
    bool Next(std::string_view& Line);
    // True when only bytes of Allowed are left.
    bool OnlyLeft(std::string_view Allowed);
    // How many bytes the lines returned so far took, line ends included. A
    // line cut short by an error does not count.
    std::uint64_t Offset() const { return Consumed_; }

  private:
    bool Fill();

    TByteSource& Source_;
    std::vector<char> Buffer_;
    std::size_t Begin_ = 0, End_ = 0;
    std::uint64_t Fetched_ = 0, Consumed_ = 0;
    std::size_t MaxLine_;
    std::string Carry_;  // the start of a line that runs past the buffer
};

// Collects lines, each followed by CR LF, and hands them on in blocks.
class TLineWriter {
  public:
    explicit TLineWriter(TBlockSink& Sink) : Sink_(Sink) { Block_.reserve(BlockSize + 64); }

    void Line(std::string_view Text) {
        Block_.append(Text).append("\r\n");
        if (Block_.size() >= BlockSize) Flush();
    }
    void Flush() {
        if (!Block_.empty()) Sink_.Put(Block_);
    }

  private:
    TBlockSink& Sink_;
    std::string Block_;
};

// Lets one thread read a file while another still writes it: the writer
// reports how far it got, the reader never reads past that and waits for more
// until the writer is done.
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
        std::size_t Read(char* Buffer, std::size_t Size) override;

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
    // Waits until more than Seen bytes are written, or the writer finished;
    // returns the number written.
    std::uint64_t WaitBeyond(std::uint64_t Seen);

    std::mutex Mutex_;
    std::condition_variable Changed_;
    std::uint64_t Written_ = 0;
    bool Finished_ = false, Cancelled_ = false;
    std::exception_ptr Error_;
};

// A source that reads ahead from another on a thread of its own, so that
// waiting for the system overlaps parsing what came before. Where no thread can
// be started it reads when asked.
class TReadAhead : public TByteSource {
  public:
    explicit TReadAhead(TByteSource& Source);
    ~TReadAhead() override;
    std::size_t Read(char* Buffer, std::size_t Size) override;
    std::size_t ReadBlock(std::vector<char>& Block) override;

  private:
    struct TFilled {
        std::vector<char> Bytes;
        std::size_t Size;
    };
    void Run();

    TByteSource& Source_;
    std::mutex Mutex_;
    std::condition_variable Changed_;
    std::deque<TFilled> Filled_;
    std::vector<std::vector<char>> Spare_;
    bool Ended_ = false, Stopping_ = false;
    std::exception_ptr Error_;
    std::thread Thread_;
};

// A sink that writes its blocks to File on a thread of its own, so that
// formatting the next block overlaps writing the last one. It asks the system
// to start writing each block to disk at once, which shortens the final sync.
// Where no thread can be started it writes each block as it comes.
class TBackgroundWriter : public TBlockSink {
  public:
    explicit TBackgroundWriter(TFile& File);
    ~TBackgroundWriter() override;
    void Put(std::string& Block) override;
    // Waits until every block is written; rethrows a write's error.
    void Finish();

  private:
    void Run();
    void Stop();

    TFile& File_;
    std::mutex Mutex_;
    std::condition_variable Changed_;
    std::deque<std::string> Queued_;
    std::vector<std::string> Spare_;
    bool Closing_ = false;
    bool Inline_ = false;  // no thread could be started
    std::exception_ptr Error_;
    std::thread Thread_;
};

}  // namespace kz_io
