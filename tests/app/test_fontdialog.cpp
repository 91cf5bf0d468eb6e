// SPDX-License-Identifier: GPL-3.0-or-later
// The real caption font dialog (TQtPlatformUi::ChooseFont), answered from
// inside the test: it offers faces, styles, sizes, the two effects and the
// colour, opens on the face the caption is really drawn with, and gives back
// what was chosen. The real window under X is in tests/realwindow.
#include "app/platformui.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace lumivast;

namespace {

constexpr TColor Blue = RGBColor(0, 0, 255);

// Runs answer on the dialog that is modal at the next turn of the event
// loop; a different dialog (or none) is closed and *answered stays false.
template <typename Dialog>
void Answer(bool* answered, std::function<void(Dialog&)> answer)
{
    *answered = false;
    QTimer::singleShot(0, [answered, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        *answered = true;
        answer(*dialog);
    });
}

int PixelsForPoints(int points)
{
    return static_cast<int>(std::lround(points * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0));
}

}  // namespace

class TestFontDialog : public QObject {
    Q_OBJECT

private slots:
    // The regression: only Color.../OK/Cancel showed, no face, size or
    // style could be chosen.
    void offersFacesStylesSizesEffectsAndColour()
    {
        TQtPlatformUi ui;
        int faces = 0;
        int lists = 0;
        QStringList checks;
        bool colourButton = false;
        bool answered = false;
        Answer<QFontDialog>(&answered, [&](QFontDialog& dialog) {
            for (QListView* list : dialog.findChildren<QListView*>()) {
                if (!list->isVisible())
                    continue;
                ++lists;
                faces = std::max(faces, list->model()->rowCount());
            }
            for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
                if (box->isVisible())
                    checks << box->text().remove(QLatin1Char('&'));
            const auto* color = dialog.findChild<QPushButton*>(QStringLiteral("FD1Color"));
            colourButton = color && color->isVisible() && color->isEnabled();
            dialog.reject();
        });
        QVERIFY(!ui.ChooseFont(nullptr, TFont{}));
        QVERIFY(answered);
        QCOMPARE(lists, 3);  // faces, styles, sizes
        QVERIFY(faces >= 2);
        checks.sort();
        QCOMPARE(checks, (QStringList{QStringLiteral("Strikeout"), QStringLiteral("Underline")}));
        QVERIFY(colourButton);
    }

    // The default caption face is not installed here: the dialog must not
    // open on whatever face comes first in its list, and OK with only the
    // size changed keeps the caption's own face name and colour.
    void missingFaceOpensOnItsSubstituteAndKeepsItsName()
    {
        const TFont initial;  // "Lucida Sans", -13, clWindowText
        if (QFontDatabase::hasFamily(initial.Name))
            QSKIP("the caption's default face is installed here");
        const QString drawnWith = QFontInfo(initial.ToQFont()).family();
        QString openedOn;
        bool answered = false;
        Answer<QFontDialog>(&answered, [&](QFontDialog& dialog) {
            openedOn = dialog.currentFont().family();
            QFont bigger = dialog.currentFont();
            bigger.setPointSize(20);
            dialog.setCurrentFont(bigger);
            dialog.accept();
        });
        TQtPlatformUi ui;
        const std::optional<TFont> chosen = ui.ChooseFont(nullptr, initial);
        QVERIFY(answered);
        QCOMPARE(openedOn, drawnWith);
        QVERIFY(chosen);
        QCOMPARE(chosen->Name, initial.Name);
        QCOMPARE(chosen->Height, -PixelsForPoints(20));
        QCOMPARE(chosen->Color, clWindowText);
    }

    // A face, size and effects picked in the dialog, and a colour picked
    // through its Color... button (or the same colour again, which is no
    // change: the system colour stays).
    void chosenFontAndColourAreTaken_data()
    {
        QTest::addColumn<QColor>("picked");
        QTest::addColumn<TColor>("expectedColor");
        QTest::newRow("blue") << QColor(0, 0, 255) << Blue;
        QTest::newRow("the same black again") << QColor(Qt::black) << clWindowText;
    }
    void chosenFontAndColourAreTaken()
    {
        QFETCH(QColor, picked);
        QFETCH(TColor, expectedColor);
        const QString face = QStringLiteral("DejaVu Serif");
        if (!QFontDatabase::hasFamily(face))
            QSKIP("DejaVu Serif is not installed (fonts-dejavu-core)");
        bool answeredFont = false;
        bool answeredColour = false;
        Answer<QFontDialog>(&answeredFont, [&](QFontDialog& dialog) {
            QFont font(face);
            font.setPointSize(14);
            font.setUnderline(true);
            dialog.setCurrentFont(font);
            Answer<QColorDialog>(&answeredColour, [&](QColorDialog& colours) {
                colours.setCurrentColor(picked);
                colours.accept();
            });
            dialog.findChild<QPushButton*>(QStringLiteral("FD1Color"))->click();
            dialog.accept();
        });
        TQtPlatformUi ui;
        const std::optional<TFont> chosen = ui.ChooseFont(nullptr, TFont{});
        QVERIFY(answeredFont && answeredColour);
        QVERIFY(chosen);
        QCOMPARE(chosen->Name, face);
        QCOMPARE(chosen->Height, -PixelsForPoints(14));
        QVERIFY(chosen->Style.Underline && !chosen->Style.StrikeOut && !chosen->Style.Bold);
        QCOMPARE(chosen->Color, expectedColor);
    }
};

QTEST_MAIN(TestFontDialog)
#include "test_fontdialog.moc"
