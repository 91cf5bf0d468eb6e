// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Unit1.h"

#include "app/naming.h"
#include "app/platformui.h"
#include "app/previewdecoder.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>

namespace lumivast {

QString StandardErrorText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

TForm1::TForm1(TPlatformUi& ui, QString settingsPath, QWidget* parent)
    : QWidget(parent), ui_(ui), settingsPath_(std::move(settingsPath)), decoder_(std::make_unique<TPreviewDecoder>())
{
    picture_.SetReadAhead(decoder_.get());
    BuildControls();
    LoadStarStrips();
    WireEvents();
    UpdateEnabledStates();
    FormCreate();
}

TForm1::~TForm1()
{
    // A run still working belongs to this window: it stops and ends here.
    JoinRun();
}

void TForm1::LoadStarStrips()
{
    for (int n = 1; n <= 5; ++n) {
        const QImage image(QStringLiteral(":/stars/stars%1.png").arg(n));
        TBitmap& strip = StarStrips[n - 1];
        if (!image.isNull())
            strip.FromImage(image);
        strip.SetTransparent(true);
    }
    QImage glyph(QStringLiteral(":/stars/starglyph.png"));
    if (!glyph.isNull()) {
        // The glyph is drawn with its bottom-left colour, black, left out.
        QPixmap pixmap = QPixmap::fromImage(glyph);
        pixmap.setMask(pixmap.createMaskFromColor(glyph.pixelColor(0, glyph.height() - 1), Qt::MaskInColor));
        SpeedButton1->setIcon(QIcon(pixmap));
    }
}

void TForm1::WireEvents()
{
    OnIdle(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    On(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    OnIdle(TntListBox1, &QListWidget::currentRowChanged, &TForm1::TntListBox1Click);
    On(TntListBox1, &QListWidget::itemChanged, &TForm1::TntListBox1ClickCheck);
    On(TntListBox1, &QListWidget::customContextMenuRequested, &TForm1::TntListBox1ContextPopup);
    On(Selectall1, &QAction::triggered, &TForm1::Selectall1Click);
    On(Deselect1, &QAction::triggered, &TForm1::Deselect1Click);
    OnIdle(SubfoldersChk, &QCheckBox::toggled, &TForm1::SubfoldersChkClick);
    On(SaveName, &TRadioGroup::Click, &TForm1::SaveNameClick);
    On(compress, &QCheckBox::toggled, &TForm1::compressClick);
    On(SaveFormat, &QComboBox::currentIndexChanged, &TForm1::SaveFormatChange);
    On(savepng, &QCheckBox::toggled, &TForm1::savepngClick);
    On(ResChk, &QCheckBox::toggled, &TForm1::ResChkClick);
    On(FramChk, &QCheckBox::toggled, &TForm1::FramChkClick);
    OnIdle(PresetsBtn, &QPushButton::clicked, &TForm1::PresetsBtnClick);
    On(TntImage1, &TImageView::DoubleClicked, &TForm1::TntImage1DblClick);
    On(TntImage1, &TImageView::Activated, &TForm1::TntImage1DblClick);
    On(Shape1, &TShape::MouseDown, &TForm1::Shape1MouseDown);
    On(Shape1, &TShape::MouseMove, &TForm1::Shape1MouseMove);
    On(Shape1, &TShape::MouseUp, &TForm1::Shape1MouseUp);
    On(Shape1, &TShape::Activated, &TForm1::Shape1Activate);
    On(FontBtn, &QPushButton::clicked, &TForm1::FontBtnClick);
    On(ExportBtn, &QPushButton::clicked, &TForm1::ExportBtnClick);
    OnIdle(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    On(Rating->lineEdit(), &QLineEdit::editingFinished, &TForm1::RatingEditingFinished);
    OnIdle(TntButton3, &QPushButton::clicked, &TForm1::TntButton3Click);
    OnIdle(TntButton4, &QPushButton::clicked, &TForm1::TntButton4Click);
    OnIdle(TntButton1, &QPushButton::clicked, &TForm1::TntButton1Click);
    OnIdle(TntButton6, &QPushButton::clicked, &TForm1::TntButton6Click);
    OnIdle(TntButton2, &QPushButton::clicked, &TForm1::TntButton2Click);
    OnIdle(TntButton5, &QPushButton::clicked, &TForm1::TntButton5Click);
    On(TntButton7, &QPushButton::clicked, &TForm1::TntButton7Click);
    On(TntButton8, &QPushButton::clicked, &TForm1::TntButton8Click);
    // As a click on the button: nothing while it is disabled.
    connect(SaveShortcut, &QShortcut::activated, TntButton5, &QPushButton::click);
    connect(ReloadShortcut, &QShortcut::activated, TntButton6, &QPushButton::click);
    connect(decoder_.get(), &TPreviewDecoder::Decoded, this,
            [this](std::uint64_t contentId, unsigned int) { PreviewDecoded(contentId); });
    // Key preview: the window sees every key before the focused control. The
    // same filter catches the double-clicks on the two folder edits.
    qApp->installEventFilter(this);
}

void TForm1::FormCreate()
{
    // Saved options come first, through the controls, so their click events
    // and the enabling rules follow the loaded values.
    Dispatch([this] { LoadSettingsFile(); });
    ShowFontInfo();
    picture_.OnChange = [this] { PictureChanged(); };
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A run still working stops at its next photo.
    if (batchRunning_) {
        Aborted = true;
        StopRun(false);
    }
    FormCloseQuery();
    event->accept();
}

void TForm1::FormCloseQuery()
{
    Dispatch([this] { SaveSettingsFile(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            // A key press passes the filter again for every parent it
            // propagates to; the form handles it once, at its first receiver.
            const bool repeat = event == lastKeyEvent_ && lastKeyWidget_ && widget != lastKeyWidget_ &&
                                widget->isAncestorOf(lastKeyWidget_);
            if (!repeat) {
                lastKeyEvent_ = event;
                lastKeyWidget_ = widget;
                Dispatch([&] { FormKeyDown(key->key(), key->modifiers()); });
                if (watched == TntListBox1)
                    Dispatch([&] { TntListBox1KeyDown(key->key()); });
            }
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == TntEdit1)
            Dispatch([this] { TntEdit1DblClick(); });
        else if (watched == TntEdit4)
            Dispatch([this] { TntEdit4DblClick(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::ReportError(const QString& message)
{
    ui_.ShowErrorBox(this, StandardErrorText(message));
}

void TForm1::SetCaptionFont(const TFont& font)
{
    captionFont_ = font;
    QFont shown = font.ToQFont();
    TntPanel2->setFont(shown);
}

// ---------------------------------------------------------------- status bar

void TForm1::ShowSourceSize()
{
    TJPEGImage* graphic = picture_.Graphic();
    if (!graphic)
        return;
    StatusBar1->SetPanelText(0,
                             QStringLiteral("Source Image: %1 x %2 px").arg(graphic->Width()).arg(graphic->Height()));
}

void TForm1::ShowNotice(const QString& text)
{
    StatusBar1->SetPanelText(4, text);
}

void TForm1::ShowViewedSize()
{
    TJPEGImage* graphic = picture_.Graphic();
    const int w = graphic ? graphic->Width() : 0;
    const int h = graphic ? graphic->Height() : 0;
    StatusBar1->SetPanelText(1, QStringLiteral("Viewed Image: %1 x %2 px").arg(w).arg(h));
}

void TForm1::ShowFontInfo()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    StatusBar1->SetPanelText(2, QStringLiteral("Font: %1 (%2pt) %3")
                                    .arg(captionFont_.Name)
                                    .arg(captionFont_.PointSize(dpi))
                                    .arg(ColorToString(captionFont_.Color)));
}

int TForm1::CheckedFileCount() const
{
    int checked = 0;
    for (int i = 0; i < TntListBox1->count(); ++i)
        if (TntListBox1->item(i)->checkState() == Qt::Checked)
            ++checked;
    return checked;
}

void TForm1::UpdateFileCounts()
{
    StatusBar1->SetPanelText(3, QStringLiteral("Files: %1/%2").arg(CheckedFileCount()).arg(TntListBox1->count()));
    UpdateEnabledStates();
}

void TForm1::PictureChanged()
{
    ShowViewedSize();
    ShowPreviewName();
    TntImage1->PictureChanged();
}

void TForm1::ShowPreviewName()
{
    // The current file path names the file the picture holds whenever it
    // holds one (a failed load puts it back).
    const bool loaded = picture_.HasGraphic();
    const QString name =
        loaded ? QStringLiteral("Preview of ") + QFileInfo(TntEdit2->text()).fileName() : QStringLiteral("Preview");
    TntImage1->setAccessibleName(name);
    TntImage1->setAccessibleDescription(loaded ? QStringLiteral("Enter or Space opens the viewer")
                                               : QStringLiteral("No photo loaded"));
    TntImage1->setToolTip(loaded ? name + QStringLiteral(" (Enter, Space or double-click: viewer)") : name);
}

int TForm1::CurrentRating() const
{
    return RatingFromText(Rating->currentText());
}

void TForm1::RatingEditingFinished()
{
    Rating->setCurrentIndex(CurrentRating());
    // The index may not have changed while the text did ("3" for "3*").
    Rating->setEditText(Rating->itemText(Rating->currentIndex()));
}

// ---------------------------------------------------------------- enabling rules

void TForm1::UpdateEnabledStates()
{
    // The JPEG quality counts under Compress JPEG; WebP's and AVIF's always,
    // but for WebP lossless.
    const TOutputFormat format = ChosenFormat();
    CompressSize->setEnabled(showsWebQuality_ ? !(format == TOutputFormat::WebP && ChosenLossless())
                                              : compress->isChecked());
    ImgSize->setEnabled(ResChk->isChecked());
    SizeTo->setEnabled(ResChk->isChecked());
    BorderSize->setEnabled(FramChk->isChecked());
    Borders->setEnabled(FramChk->isChecked());
    const bool newName = SaveName->ItemIndex() == static_cast<int>(SaveNameMode::NewName);
    TntEdit5->setEnabled(newName);
    TntLabel3->setEnabled(newName);
    // Overwriting makes no new file a later run could find.
    SkipExistingChk->setEnabled(SaveName->ItemIndex() != static_cast<int>(SaveNameMode::Overwrite));
    // AUTO follows the checked files; ABORT has nothing to stop but a run.
    // During a run AUTO is off, and so is every command that would change
    // the picture under the run (their wiring ignores them too, OnIdle).
    const bool running = batchRunning_;
    const bool anyChecked = CheckedFileCount() > 0;
    TntButton7->setEnabled(anyChecked && !running);
    TntButton8->setEnabled(running);
    for (QWidget* command :
         std::initializer_list<QWidget*>{Button1, SubfoldersChk, TntButton1, TntButton6, TntButton2, TntButton5,
                                         TntButton3, TntButton4, SpeedButton1, PresetsBtn})
        command->setEnabled(!running);
}

void TForm1::SaveNameClick()
{
    UpdateEnabledStates();
}

void TForm1::compressClick()
{
    UpdateEnabledStates();
}

void TForm1::ResChkClick()
{
    UpdateEnabledStates();
}

void TForm1::FramChkClick()
{
    UpdateEnabledStates();
}

}  // namespace lumivast
