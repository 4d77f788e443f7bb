// Any bytes as a journal: the reader never fails, accounts for every byte as
// a whole record, damage or a tail cut short, and the whole records it found,
// written again, read back as the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "unJournal.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const TJournalContents Read = ParseJournal(Bytes);
    if (Read.TornTailBytes + Read.DamagedBytes > Size) __builtin_trap();
    // Without a whole header first, records are read only where the header's
    // place is damaged.
    if (!Read.HasHeader && !Read.HeaderDamaged) {
        if (!Read.Changes.empty() || Read.Draft) __builtin_trap();
        return 0;
    }
    if (Read.HasHeader && Read.HeaderDamaged) __builtin_trap();
    std::string Again = HeaderRecord(Read.Run);
    for (const TStoredChange& Change : Read.Changes) Again += StoredRecord(Change);
    if (Read.Draft) Again += DraftRecord(*Read.Draft);
    const TJournalContents Back = ParseJournal(Again);
    if (!Back.HasHeader || Back.Changes != Read.Changes || Back.Draft != Read.Draft ||
        Back.TornTailBytes != 0 || Back.DamagedBytes != 0)
        __builtin_trap();
    return 0;
}
