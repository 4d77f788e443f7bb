// The article fields are bytes; the controls show text. These helpers turn one
// into the other and make sure a field the user did not change goes back to
// the store with exactly the bytes it came with.
#pragma once

#include <QString>
#include <deque>
#include <map>
#include <string>

// The bytes decoded as UTF-8, with every character that a control would take
// for a line break (and so split the field) shown as U+FFFD instead.
QString ShownText(const std::string& Bytes);

// The UTF-8 bytes of a single-line field. Line breaks, which no field may
// hold, become spaces.
std::string FieldBytes(const QString& Text);

// Remembers, for fields whose bytes do not survive being shown and read back
// (not valid UTF-8, or holding line breaks), which bytes a shown text stands
// for. Identical shown texts of different bytes are handed back in the order
// they were shown.
class TOriginalBytes {
  public:
    // The text to show for Bytes; remembers Bytes when they need it.
    QString Show(const std::string& Bytes);
    // The bytes to store for a text read back from a control: the original
    // bytes when the text is one that was shown for them, else its UTF-8.
    std::string Store(const QString& Text);
    void Clear() { Originals_.clear(); }

  private:
    // Per shown text, the original bytes not handed back yet; the last entry
    // stays, so a copied line keeps the bytes it was copied from.
    std::map<QString, std::deque<std::string>> Originals_;
};
