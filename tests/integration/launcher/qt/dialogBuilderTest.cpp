// The generic dialog builder: controls land at their dialog-unit rectangles and behave as their
// kinds promise.
#include "launcher/qt/dialogTemplate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>
#include <memory>

namespace {

using App::DialogControl;
using App::DialogControlKind;
using Kind = DialogControlKind;

// Builds dialogs from tables of controls and checks the resulting widgets. Each row gives an id, a
// kind, a text and a rectangle in dialog units, which the tests turn into pixels with the same
// font as the dialog before they compare. The fixture builds a new dialog from this table for each
// of its tests, so clicks and typed text do not carry over. Two further tests stand apart: one
// pins the unit conversion, the other uses a table with texts too long for their rectangles.
constexpr std::array kControls{
    DialogControl{0, Kind::groupBox, u"Frame", 2, 2, 150, 80},
    DialogControl{11, Kind::digitsEdit, u"", 10, 12, 40, 13},
    DialogControl{12, Kind::dropDownList, u"", 60, 12, 80, 200},
    DialogControl{13, Kind::radioButton, u"one", 10, 30, 60, 10},
    DialogControl{14, Kind::radioButton, u"two", 10, 42, 60, 10},
    DialogControl{15, Kind::pushLikeRadioButton, u"three", 80, 30, 60, 16},
    DialogControl{16, Kind::checkBox, u"box", 10, 56, 60, 10},
    DialogControl{1, Kind::defaultButton, u"OK", 10, 90, 50, 14},
};
// The client area is 160 by 110 dialog units, and 8 is the font size that the tests hand to
// `dialogFont` as well.
const App::DialogTemplate kDialog{500, u"Test", 8, 160, 110, kControls};

class DialogBuilderTest : public ::testing::Test {
protected:
    template <typename T>
    T* control(int id) {
        // `findChild` also checks the widget's class, so a control built as the wrong kind comes
        // back as null.
        return dialog->findChild<T*>(App::controlName(id));
    }

    // Built without a parent, so the pointer is its sole owner.
    std::unique_ptr<QDialog> dialog{App::buildDialog(kDialog, nullptr)};
};

TEST_F(DialogBuilderTest, ControlsSitAtTheirDialogUnitRectangles) {
    const QFont font = App::dialogFont(8);
    EXPECT_EQ(dialog->size(), App::dialogUnitsToPixels(QRect(0, 0, 160, 110), font).size());
    const QRect edit = App::dialogUnitsToPixels(QRect(10, 12, 40, 13), font);
    EXPECT_EQ(control<QLineEdit>(11)->geometry(), edit);
    // A drop-down list's template height is its opened list's; the closed box keeps its own.
    auto* list = control<QComboBox>(12);
    EXPECT_EQ(list->pos(), App::dialogUnitsToPixels(QRect(60, 12, 80, 200), font).topLeft());
    // At 13 pixels for 8 units, 200 units are 325 pixels. The closed box must stay below 162, so a
    // box given the full template height fails.
    EXPECT_LT(list->height(), App::dialogUnitsToPixels(QRect(0, 0, 1, 200), font).height() / 2);
}

TEST(DialogUnitsTest, TahomaEightHasTheBaseUnitsTheLayoutsWereMadeWith) {
    // Six pixels across and thirteen down per base unit; Qt's own line height for Tahoma is 11.
    EXPECT_EQ(App::dialogUnitsToPixels(QRect(4, 8, 8, 16), App::dialogFont(8)), QRect(6, 13, 12, 26));
}

TEST(DialogTextRoomTest, TextsLongerThanTheirRectanglesGetTheRoomTheyNeed) {
    const std::u16string_view longText = u"A caption rather longer than its rectangle";
    // One text for both labels, so that just the height of the rectangle decides how it is fitted:
    // 10 units, about 16 pixels, hold a single line, while 18 units, about 29 pixels, leave room
    // to wrap.
    const std::array controls{
        DialogControl{21, Kind::staticText, longText, 2, 2, 30, 10},
        DialogControl{22, Kind::staticText, longText, 2, 20, 60, 18},
    };
    const App::DialogTemplate tight{501, u"Tight", 8, 200, 60, controls};
    const std::unique_ptr<QDialog> dialog{App::buildDialog(tight, nullptr)};
    const QFont font = App::dialogFont(8);
    const QFontMetrics metrics(font);
    // A string view need not end in a zero, so the length is passed along.
    const QString text = QString::fromUtf16(longText.data(), static_cast<qsizetype>(longText.size()));
    auto* oneLine = dialog->findChild<QLabel*>(App::controlName(21));
    EXPECT_GE(oneLine->width(), metrics.horizontalAdvance(text)) << "a one-line text widens";
    auto* wrapped = dialog->findChild<QLabel*>(App::controlName(22));
    const QRect given = App::dialogUnitsToPixels(QRect(2, 20, 60, 18), font);
    // The width must stay as given; growing sideways could cover a neighbouring control.
    EXPECT_EQ(wrapped->width(), given.width());
    EXPECT_GE(wrapped->height(), wrapped->heightForWidth(given.width())) << "a wrapped text grows down";
}

TEST_F(DialogBuilderTest, DigitsEditTakesDigitsOnly) {
    dialog->show();
    auto* edit = control<QLineEdit>(11);
    // The letter, the dash and the space are dropped one by one, and the digits after them are
    // still taken.
    QTest::keyClicks(edit, QStringLiteral("1a2-3 4"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
}

TEST_F(DialogBuilderTest, RadioButtonsOfOneDialogExcludeEachOther) {
    dialog->show();
    // 15 looks like a push button but belongs to the same group, so choosing it has to release 13
    // and 14.
    const int radios[] = {13, 14, 15};
    for (const int chosen : radios) {
        control<QAbstractButton>(chosen)->click();
        for (const int id : radios)
            EXPECT_EQ(control<QAbstractButton>(id)->isChecked(), id == chosen) << chosen << " " << id;
    }
    // The check box stays independent of them.
    control<QAbstractButton>(16)->click();
    EXPECT_TRUE(control<QAbstractButton>(16)->isChecked());
    // 15 was the last one chosen in the loop, and ticking the box must not have released it.
    EXPECT_TRUE(control<QAbstractButton>(15)->isChecked());
}

}  // namespace
