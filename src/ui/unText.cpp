#include "unText.h"

#include <algorithm>
#include <deque>

namespace {

// Characters that end a line in a text box or its document: LF, CR, the
// Unicode line and paragraph separators and the document's frame markers.
bool IsBreak(QChar Char) {
    switch (Char.unicode()) {
        case u'\n':
        case u'\r':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString ShownText(const std::string& Bytes) {
    QString Text = QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    std::replace_if(Text.begin(), Text.end(), IsBreak, QChar(QChar::ReplacementCharacter));
    return Text;
}

std::string FieldBytes(const QString& Text) {
    QString Line = Text;
    std::replace_if(Line.begin(), Line.end(), IsBreak, QChar(u' '));
    return Line.toStdString();
}

QString TOriginalBytes::Show(const std::string& Bytes) {
    QString Text = ShownText(Bytes);
    if (Text.toStdString() != Bytes) Originals_[Text].push_back(Bytes);
    return Text;
}

std::string TOriginalBytes::Store(const QString& Text) {
    auto Found = Originals_.find(Text);
    if (Found == Originals_.end()) return FieldBytes(Text);
    std::deque<std::string>& Queue = Found->second;
    std::string Bytes = Queue.front();
    if (Queue.size() > 1) Queue.pop_front();
    return Bytes;
}
