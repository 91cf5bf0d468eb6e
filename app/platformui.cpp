// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platformui.h"

#include "app/exportdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <cmath>

namespace lumivast {

namespace {

QString Title()
{
    return QStringLiteral("lumivast");
}

double ScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// The caption font dialog: Qt's own font dialog (faces, styles, sizes, the
// underline and strike-out effects, a sample) with a Color... button beside
// OK and Cancel for the caption colour. Always Qt's widget dialog, never the
// desktop's native one, which would have no room for the colour. The colour
// is remembered apart from the font, so that only a colour the user really
// changed replaces the caption's (a system colour such as clWindowText stays
// a system colour otherwise).
class TFontColorDialog : public QFontDialog {
public:
    TFontColorDialog(QWidget* owner, const TFont& initial) : QFontDialog(owner), color_(initial.Color)
    {
        setOption(QFontDialog::DontUseNativeDialog);
        setWindowTitle(QStringLiteral("Font"));
        // A face that is not installed would leave the dialog on the first
        // face of its list; show the face the caption is really drawn with.
        QFont seed = initial.ToQFont();
        seededFamily_ = QFontInfo(seed).family();
        seed.setFamily(seededFamily_);
        setCurrentFont(seed);
        colorButton_ = new QPushButton(QStringLiteral("&Color..."), this);
        colorButton_->setObjectName(QStringLiteral("FD1Color"));
        colorButton_->setAutoDefault(false);
        connect(colorButton_, &QPushButton::clicked, this, [this] { ChooseColor(); });
        // The button box is Qt's own; should a later Qt lay the dialog out
        // differently, the button goes below everything else instead.
        if (auto* buttons = findChild<QDialogButtonBox*>())
            buttons->addButton(colorButton_, QDialogButtonBox::ActionRole);
        else if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(colorButton_, grid->rowCount(), 0);
        else if (layout())
            layout()->addWidget(colorButton_);
        ShowColor();
    }

    bool ColorChanged() const { return colorChanged_; }
    TColor Color() const { return color_; }
    // The face the dialog opened on (see the constructor).
    QString SeededFamily() const { return seededFamily_; }

private:
    void ChooseColor()
    {
        const QColor chosen = QColorDialog::getColor(ToQColor(color_), this);
        if (chosen.isValid() && FromQColor(chosen) != ColorToRGB(color_)) {
            color_ = FromQColor(chosen);
            colorChanged_ = true;
            ShowColor();
        }
    }

    // A swatch of the caption colour on the button.
    void ShowColor()
    {
        const int side = colorButton_->fontMetrics().height() - 2;
        QPixmap swatch(side, side);
        swatch.fill(ToQColor(color_));
        QPainter frame(&swatch);
        frame.setPen(palette().color(QPalette::WindowText));
        frame.drawRect(0, 0, side - 1, side - 1);
        frame.end();
        colorButton_->setIcon(QIcon(swatch));
    }

    QPushButton* colorButton_;
    QString seededFamily_;
    TColor color_;
    bool colorChanged_ = false;
};

}  // namespace

TFont FontFromDialog(const TFont& initial, const QFont& chosen, std::optional<TColor> newColor, double pixelsPerInch)
{
    TFont font = initial;
    font.StoredLogFont.reset();
    font.Name = chosen.family();
    if (chosen.pixelSize() > 0)
        font.Height = -chosen.pixelSize();
    else
        font.Height = -static_cast<int>(std::lround(chosen.pointSizeF() * pixelsPerInch / 72.0));
    font.Style.Bold = chosen.weight() > 400;
    font.Style.Italic = chosen.italic();
    font.Style.Underline = chosen.underline();
    font.Style.StrikeOut = chosen.strikeOut();
    if (newColor)
        font.Color = *newColor;
    return font;
}

QString TQtPlatformUi::BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(owner, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void TQtPlatformUi::ShowErrorBox(QWidget* owner, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok, owner);
    box.exec();
}

void TQtPlatformUi::ShowMessage(QWidget* owner, const QString& message)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), message, QMessageBox::Ok, owner);
    box.exec();
}

bool TQtPlatformUi::AskYesNo(QWidget* owner, const QString& question)
{
    QMessageBox box(QMessageBox::Question, Title(), question, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<TFont> TQtPlatformUi::ChooseFont(QWidget* owner, const TFont& initial)
{
    TFontColorDialog dialog(owner, initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QFont chosen = dialog.selectedFont();
    // Still on the face it opened on: the caption keeps its own face name,
    // even when that face is missing here and drawn with a substitute.
    if (chosen.family() == dialog.SeededFamily())
        chosen.setFamily(initial.Name);
    return FontFromDialog(initial, chosen, dialog.ColorChanged() ? std::optional<TColor>(dialog.Color()) : std::nullopt,
                          ScreenDpi());
}

std::optional<TColor> TQtPlatformUi::ChooseColor(QWidget* owner, TColor initial)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(initial), owner);
    if (!chosen.isValid())
        return std::nullopt;
    return FromQColor(chosen);
}

std::optional<TExportOptions> TQtPlatformUi::ChooseExportOptions(QWidget* owner, const TExportOptions& initial)
{
    TExportDialog dialog(owner, initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Options();
}

void TQtPlatformUi::ShowModal(QDialog* dialog)
{
    dialog->exec();
}

void TQtPlatformUi::SetClipboardImage(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
}

void TQtPlatformUi::ClearClipboard()
{
    QGuiApplication::clipboard()->clear();
}

void TQtPlatformUi::OpenWithShell(const QString& path)
{
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

TColor TQtPlatformUi::ScreenPixel(const QPoint& globalPos)
{
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return clBlack;
    const QPoint local = globalPos - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (pixel.isNull())
        return clBlack;
    return FromQColor(pixel.pixelColor(0, 0));
}

bool TQtPlatformUi::ControlKeyDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace lumivast
