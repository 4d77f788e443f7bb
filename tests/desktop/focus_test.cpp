// The keyboard focus is plain to see: the focused control is outlined in the
// palette's highlight colour, in a light palette and in a dark one, and an
// unfocused control is not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <memory>

#include "Fixtures.h"
#include "WindowTest.h"
#include "unMain.h"

using namespace kz;

namespace {

// The share of the pixels along the four edges of Image, Inset pixels in,
// that have exactly the colour Colour.
double EdgeShare(const QImage& Image, QColor Colour, int Inset) {
    int In = 0, All = 0;
    const QRect Ring = Image.rect().adjusted(Inset, Inset, -Inset, -Inset);
    const auto Count = [&](int X, int Y) {
        ++All;
        In += Image.pixelColor(X, Y).rgb() == Colour.rgb();
    };
    for (int X = Ring.left(); X <= Ring.right(); ++X) Count(X, Ring.top()), Count(X, Ring.bottom());
    for (int Y = Ring.top() + 1; Y < Ring.bottom(); ++Y)
        Count(Ring.left(), Y), Count(Ring.right(), Y);
    return All ? double(In) / All : 0;
}

class FocusOutline : public testing::Test {
  protected:
    void TearDown() override {
        Form.reset();
        QApplication::setPalette(QPalette());
    }
    TTempFolder Folder{"kz-focus"};
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FocusOutline, TheFocusedControlIsOutlinedInTheHighlightColour) {
    WriteBytes(Folder / ArticlesFileName, ThreeArticlesFile());
    struct TPalette {
        const char* Name;
        QPalette Palette;
    };
    const TPalette Palettes[] = {{"light", QApplication::style()->standardPalette()},
                                 {"dark", DarkPalette()}};
    for (const TPalette& Palette : Palettes) {
        SCOPED_TRACE(Palette.Name);
        QApplication::setPalette(Palette.Palette);
        Form = std::make_unique<TFormMain>(Folder.Path());
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        const QColor Highlight = Palette.Palette.color(QPalette::Active, QPalette::Highlight);
        // Each control focused in turn: the button the window starts on, the
        // list, and, with an article open, the title and the text box.
        for (const char* Name : {"ButtonRefresh", "ListBox1", "EditTitle", "MemoText"}) {
            SCOPED_TRACE(Name);
            if (QLatin1String(Name) == QLatin1String("EditTitle")) {
                QTest::keyClick(Form->findChild<QWidget*>("ListBox1"), Qt::Key_Down);
                ASSERT_TRUE(Form->findChild<QWidget*>("FrameArticle")->isVisible());
            }
            QWidget* Control = Form->findChild<QWidget*>(Name);
            ASSERT_TRUE(Control);
            Control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(Control->hasFocus());
            const QImage Focused = Control->grab().toImage();
            if (qEnvironmentVariableIsSet("KZ_FOCUS_DUMP"))
                Focused.save(QStringLiteral("/tmp/focus-%1-%2.png").arg(Palette.Name, Name));
            const double Share =
                std::max(EdgeShare(Focused, Highlight, 0), EdgeShare(Focused, Highlight, 1));
            EXPECT_GT(Share, 0.8) << "of the edge in the highlight colour";
            Form->findChild<QWidget*>("MemoLog")->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage Unfocused = Control->grab().toImage();
            EXPECT_LT(EdgeShare(Unfocused, Highlight, 0), 0.2) << "without the focus";
        }
        Form.reset();
    }
}

}  // namespace
