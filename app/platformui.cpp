#include "app/platformui.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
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

// The font dialog with the effects the caption needs: underline, strike-out
// and a colour.
class TFontColorDialog : public QDialog {
public:
    TFontColorDialog(QWidget* owner, const TFont& initial) : QDialog(owner), color_(initial.Color)
    {
        setWindowTitle(QStringLiteral("Font"));
        fonts_ = new QFontDialog(initial.ToQFont(), this);
        fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        auto* colorButton = new QPushButton(QStringLiteral("Color..."), this);
        colorButton->setObjectName(QStringLiteral("FD1Color"));
        connect(colorButton, &QPushButton::clicked, this, [this] {
            const QColor chosen = QColorDialog::getColor(ToQColor(color_), this);
            if (chosen.isValid() && FromQColor(chosen) != color_) {
                color_ = FromQColor(chosen);
                colorChanged_ = true;
            }
        });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* row = new QHBoxLayout;
        row->addWidget(colorButton);
        row->addStretch();
        row->addWidget(buttons);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(fonts_);
        layout->addLayout(row);
    }

    QFont SelectedFont() const { return fonts_->currentFont(); }
    bool ColorChanged() const { return colorChanged_; }
    TColor Color() const { return color_; }

private:
    QFontDialog* fonts_;
    TColor color_;
    bool colorChanged_ = false;
};

}  // namespace

TFont FontFromDialog(const TFont& initial, const QFont& chosen, std::optional<TColor> newColor,
                     double pixelsPerInch)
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

std::optional<TFont> TQtPlatformUi::ChooseFont(QWidget* owner, const TFont& initial)
{
    TFontColorDialog dialog(owner, initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FontFromDialog(initial, dialog.SelectedFont(),
                          dialog.ColorChanged() ? std::optional<TColor>(dialog.Color()) : std::nullopt, ScreenDpi());
}

std::optional<TColor> TQtPlatformUi::ChooseColor(QWidget* owner, TColor initial)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(initial), owner);
    if (!chosen.isValid())
        return std::nullopt;
    return FromQColor(chosen);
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
