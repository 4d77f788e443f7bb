#include "unBuilders.h"

#include <system_error>
#include <utility>

#include "common.h"
#include "unErrors.h"
#include "unMerge.h"

namespace kz {

namespace {

// The lines of bytes held in memory, split as TLineReader splits them.
class TMemoryFields {
  public:
    explicit TMemoryFields(std::vector<char>& Bytes)
        : At_(Bytes.data()), End_(Bytes.data() + Bytes.size()) {}
    std::string_view Next() {
        if (At_ == End_) return {};
        TSplitLine Split;
        SplitLine(At_, End_, '\n', true, Split);
        At_ = Split.Next;
        return Split.Line;
    }

  private:
    char* At_;
    char* End_;
};

}  // namespace

TArticleBuilders::TArticleBuilders(TArticles& Articles, TRandomSource& Lines,
                                   std::filesystem::path Origin, unsigned Threads,
                                   std::vector<std::uint64_t>* Hashes)
    : Articles_(Articles), Hashes_(Hashes), Lines_(Lines), Origin_(std::move(Origin)) {
    try {
        for (unsigned Index = 0; Index < Threads; ++Index)
            Threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

TArticleBuilders::~TArticleBuilders() {
    Stop();
}

void TArticleBuilders::Add(const TArticleRun& Run) {
    if (Threads_.empty()) {
        try {
            Build(Run, Bytes_);
        } catch (...) {
            std::rethrow_exception(ToStoreError(std::current_exception()));
        }
        return;
    }
    TArticleRun Queued = Run;
    Runs_.Push(std::move(Queued));
}

void TArticleBuilders::Finish() {
    Stop();
    Runs_.RethrowError();
}

void TArticleBuilders::Stop() {
    Runs_.Close();
    for (std::thread& Thread : Threads_)
        if (Thread.joinable()) Thread.join();
}

void TArticleBuilders::Work() {
    std::vector<char> Bytes;
    TArticleRun Run;
    while (Runs_.Pop(Run)) {
        try {
            Build(Run, Bytes);
        } catch (...) {
            // The first error stops every builder and reaches the scan.
            Runs_.Cancel(ToStoreError(std::current_exception()));
            return;
        }
    }
}

void TArticleBuilders::Build(const TArticleRun& Run, std::vector<char>& Bytes) {
    Bytes.resize(Run.End - Run.Begin);
    // The scan read these bytes already; fewer now means the file was cut.
    if (Lines_.ReadAt(Bytes.data(), Bytes.size(), Run.Begin) != Bytes.size())
        throw EInOutError(100, Origin_);
    TMemoryFields Fields(Bytes);
    for (std::size_t Index = Run.First; Index < Run.Last; ++Index) {
        TArticle& Article = Articles_[Index];
        Article.Title = Fields.Next();
        Article.Ref = Fields.Next();
        if (Run.LastCut && Index + 1 == Run.Last) break;
        // The scan checked every count in the run.
        Article.Text.resize(static_cast<std::size_t>(SafeStrToInt(Fields.Next())));
        for (std::string& Line : Article.Text) Line = Fields.Next();
        if (Hashes_) (*Hashes_)[Index] = ArticleHash(Article);
    }
}

}  // namespace kz
