// Bytes shown as text and back: what the user did not change keeps its bytes.
#include <gtest/gtest.h>

#include "unText.h"

TEST(Text, ShowsUtf8AndBreaksNoLine) {
    EXPECT_EQ(ShownText("Статья"), QStringLiteral("Статья"));
    EXPECT_EQ(ShownText(std::string("a\0b", 3)), QString(QStringLiteral("a")) + QChar(0) + u'b');
    // Characters that a text box takes for a line end are shown, not obeyed.
    EXPECT_EQ(ShownText("a\xE2\x80\xA8z"), QStringLiteral("a\uFFFDz"));
    EXPECT_EQ(ShownText("a\xE2\x80\xA9z"), QStringLiteral("a\uFFFDz"));
    EXPECT_EQ(ShownText("a\rz"), QStringLiteral("a\uFFFDz"));
}

TEST(Text, FieldBytesNeverHoldALineEnd) {
    EXPECT_EQ(FieldBytes(QStringLiteral("a\nb\rc\u2028d\u2029e")), "a b c d e");
    EXPECT_EQ(FieldBytes(QStringLiteral("Заметка")), "Заметка");
}

TEST(Text, OriginalBytesComeBackForUnchangedFields) {
    const std::string Cases[] = {
        "plain",
        "",
        "\xC0\xAF overlong",
        "caf\xE9 latin-1",
        "\xFF\xFE",
        "cut \xE2\x80",
        "a\xE2\x80\xA8z",           // valid UTF-8 that a text box would break
        std::string("nul\0in", 6),  // kept as it is
    };
    TOriginalBytes Originals;
    for (const std::string& Bytes : Cases)
        EXPECT_EQ(Originals.Store(Originals.Show(Bytes)), Bytes) << Bytes;
}

TEST(Text, ChangedTextIsStoredAsUtf8) {
    TOriginalBytes Originals;
    const QString Shown = Originals.Show("caf\xE9");
    EXPECT_EQ(Originals.Store(Shown + "s"), FieldBytes(Shown + "s"));
}

TEST(Text, SameShownTextOfDifferentBytesComesBackInOrder) {
    // Both lines show as one replacement character.
    TOriginalBytes Originals;
    const QString First = Originals.Show("\xFF");
    const QString Second = Originals.Show("\xFE");
    ASSERT_EQ(First, Second);
    EXPECT_EQ(Originals.Store(First), "\xFF");
    EXPECT_EQ(Originals.Store(First), "\xFE");
    EXPECT_EQ(Originals.Store(First), "\xFE") << "a copy keeps the last bytes";
    Originals.Clear();
    EXPECT_EQ(Originals.Store(First), FieldBytes(First));
}
