// Where the window opens: inside the screen, and apart from the other windows
// open on the same folder.
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "WindowTest.h"
#include "unPlacement.h"

TEST(Placement, AWindowIsMovedTheLeastThatKeepsItInsideTheArea) {
    const struct {
        const char* Name;
        QPoint Wanted;
        QSize Size;
        QRect Available;
        QPoint Placed;
    } Cases[] = {
        {"inside already", {210, 106}, {447, 376}, {0, 0, 1280, 1024}, {210, 106}},
        {"past the right edge (the designed place at scale 2)",
         {210, 106},
         {447, 376},
         {0, 0, 640, 512},
         {193, 106}},
        {"past the bottom, above a panel", {210, 300}, {447, 376}, {0, 0, 800, 570}, {210, 194}},
        {"a second screen to the right, a panel on top",
         {0, 0},
         {447, 376},
         {1280, 30, 1024, 738},
         {1280, 30}},
        {"larger than the area: at its top-left corner",
         {210, 106},
         {447, 376},
         {0, 24, 400, 300},
         {0, 24}},
        {"exactly as large", {5, 5}, {400, 300}, {0, 0, 400, 300}, {0, 0}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PlaceInside(Case.Wanted, Case.Size, Case.Available), Case.Placed) << Case.Name;
}

// Further windows on a folder step away from the first, back where a step
// forward would leave the screen, so that each one's corner stays in sight.
TEST(Placement, FurtherWindowsOpenAStepAwayFromTheFirst) {
    const QSize Size(447, 376);
    const struct {
        const char* Name;
        int Number;
        QRect Available;
        QPoint Placed;
    } Cases[] = {
        {"the first", 0, {0, 0, 1280, 1024}, {210, 106}},
        {"the second", 1, {0, 0, 1280, 1024}, {242, 138}},
        {"the third", 2, {0, 0, 1280, 1024}, {274, 170}},
        {"the second, the first at the right edge", 1, {0, 0, 640, 1024}, {161, 138}},
        {"the second, at scale 2 on 1280x1024", 1, {0, 0, 640, 512}, {161, 74}},
        {"the second, the first in a corner", 1, {0, 0, 460, 400}, {0, 0}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(CascadedPlace({210, 106}, Case.Number, Size, Case.Available), Case.Placed)
            << Case.Name;
}

TEST(Placement, EachWindowOnAFolderTakesTheLowestFreeNumber) {
    const TTempFolder First("kz-place"), Other("kz-place");
    const std::filesystem::path Link = Other.Path() / "link";
    std::filesystem::create_directory_symlink(First.Path(), Link);
    auto A = std::make_unique<QWidget>();
    QWidget B, C, D;
    EXPECT_EQ(TakeWindowNumber(*A, First.Path()), 0);
    EXPECT_EQ(TakeWindowNumber(B, Link), 1) << "a path through a link is the same folder";
    EXPECT_EQ(TakeWindowNumber(C, Other.Path()), 0) << "another folder counts apart";
    A.reset();
    EXPECT_EQ(TakeWindowNumber(D, First.Path()), 0) << "a closed window's number is free again";
}

class PlacedWindow : public TWindowTest {};

// A second window on the folder opens a step down and to the right of the
// first, so that both are seen; both lie inside the screen.
TEST_F(PlacedWindow, ASecondWindowOnTheFolderOpensApartFromTheFirst) {
    Open();
    auto Second = std::make_unique<TFormMain>(Folder);
    Second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Second.get()));
    const QRect Available = Form->screen()->availableGeometry();
    for (const TFormMain* Window : {Form.get(), Second.get()})
        EXPECT_TRUE(Available.contains(Window->geometry())) << Window->pos().x();
    EXPECT_EQ(Second->pos() - Form->pos(), QPoint(32, 32));
    Second.reset();
    // Closed, its place is taken again by the next window.
    auto Third = std::make_unique<TFormMain>(Folder);
    EXPECT_EQ(Third->pos() - Form->pos(), QPoint(32, 32));
}
