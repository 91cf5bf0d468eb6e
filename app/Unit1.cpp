#include "app/Unit1.h"

#include "app/Unit2.h"
#include "app/platformui.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace lumivast {

QFont WindowFont()
{
    QFont font(QStringLiteral("Lucida Sans"));
    font.setPixelSize(13);
    return font;
}

namespace {

constexpr int kClientWidth = 1061;
constexpr int kClientHeight = 542;

template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame* MakePanel(QWidget* parent, const char* name, QRect place, int bevel = 1)
{
    auto* panel = Named(new QFrame(parent), name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(bevel);
    panel->setGeometry(place);
    return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = Named(new QPushButton(caption, parent), name);
    button->setGeometry(place);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, bool readOnly)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setGeometry(place);
    edit->setFrame(false);
    edit->setReadOnly(readOnly);
    return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint place)
{
    auto* label = Named(new QLabel(caption, parent), name);
    label->move(place);
    label->adjustSize();
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, QRect place, bool checked)
{
    auto* check = Named(new QCheckBox(caption, parent), name);
    check->setGeometry(place);
    check->setChecked(checked);
    return check;
}

TRadioGroup* MakeRadioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                            int columns, QRect place, int index)
{
    auto* group = Named(new TRadioGroup(caption, items, columns, parent), name);
    group->setGeometry(place);
    group->SetItemIndex(index);
    return group;
}

TSpinEdit* MakeSpin(QWidget* parent, const char* name, QRect place, int minimum, int maximum, int value)
{
    auto* spin = Named(new TSpinEdit(minimum, maximum, value, parent), name);
    spin->setGeometry(place);
    return spin;
}

}  // namespace

QString StandardErrorText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

TForm1::TForm1(TPlatformUi& ui, QString settingsPath, QWidget* parent)
    : QWidget(parent), ui_(ui), settingsPath_(std::move(settingsPath))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("lumivast"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    InstallFontSubstitutes();
    setFont(WindowFont());
    BuildControls();
    LoadStarStrips();
    WireEvents();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls()
{
    // Left panel: source, list, destination and saving options.
    TntPanel3 = MakePanel(this, "TntPanel3", {8, 10, 423, 505});
    Button1 = MakeButton(TntPanel3, "Button1", QStringLiteral("Source"), {13, 13, 83, 25});
    TntEdit1 = MakeEdit(TntPanel3, "TntEdit1", {104, 15, 303, 21}, true);
    TntListBox1 = Named(new QListWidget(TntPanel3), "TntListBox1");
    TntListBox1->setGeometry(14, 47, 393, 272);
    TntListBox1->setFrameShape(QFrame::Box);
    TntListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    TntListBox1->setUniformItemSizes(true);
    TntListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 15px; padding: 0px; }"));
    TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    Button2 = MakeButton(TntPanel3, "Button2", QStringLiteral("Destination"), {13, 328, 83, 25});
    TntEdit4 = MakeEdit(TntPanel3, "TntEdit4", {104, 330, 303, 21}, true);
    SaveName = MakeRadioGroup(TntPanel3, "SaveName", QStringLiteral("Saving options"),
                              {QStringLiteral("Use added text "), QStringLiteral("Use source file name"),
                               QStringLiteral("Create new file name"), QStringLiteral("Overwrite original file")},
                              2, {13, 362, 396, 65}, 0);
    compress = MakeCheck(TntPanel3, "compress", QStringLiteral("Compress JPEG"), {113, 435, 118, 17}, false);
    CompressSize = MakeSpin(TntPanel3, "CompressSize", {239, 432, 47, 23}, 10, 100, 40);
    CompressSize->setEnabled(false);
    savepng = MakeCheck(TntPanel3, "savepng", QStringLiteral("Save as PNG"), {302, 435, 107, 17}, false);
    TntLabel3 = MakeLabel(TntPanel3, "TntLabel3", QStringLiteral("New file name"), {13, 448});
    TntLabel3->setEnabled(false);
    TntEdit5 = MakeEdit(TntPanel3, "TntEdit5", {13, 466, 396, 21}, false);
    TntEdit5->setEnabled(false);
    TntLabel3->setBuddy(TntEdit5);

    // Preview panel: a 5-pixel border with two bevels, so the picture's area
    // starts 7 pixels in.
    TntPanel2 = MakePanel(this, "TntPanel2", {436, 10, 450, 363}, 2);
    TntPanel2->setMidLineWidth(3);
    TntEdit2 = MakeEdit(TntPanel2, "TntEdit2", {7, 7, 436, 21}, true);
    TntEdit2->setVisible(false);
    TntImage1 = Named(new TImageView(TntPanel2), "TntImage1");
    TntImage1->setGeometry(7, 7, 436, 349);
    TntImage1->SetPicture(&picture_);

    // Caption, rating and turns.
    TntPanel4 = MakePanel(this, "TntPanel4", {436, 378, 450, 85});
    Showit = MakeCheck(TntPanel4, "Showit", QStringLiteral("Show viewer"), {10, 8, 102, 17}, false);
    TntLabel4 = MakeLabel(TntPanel4, "TntLabel4", QStringLiteral("Text to add to image"), {8, 34});
    TntEdit3 = MakeEdit(TntPanel4, "TntEdit3", {9, 54, 432, 21}, false);
    TntLabel2 = MakeLabel(TntPanel4, "TntLabel2", QStringLiteral("Rate"), {195, 20});
    Rating = Named(new QComboBox(TntPanel4), "Rating");
    Rating->setGeometry(230, 16, 49, 23);
    Rating->setEditable(true);
    Rating->addItems({QStringLiteral("NO"), QStringLiteral("1*"), QStringLiteral("2*"), QStringLiteral("3*"),
                      QStringLiteral("4*"), QStringLiteral("5*")});
    Rating->setCurrentIndex(0);
    SpeedButton1 = Named(new QToolButton(TntPanel4), "SpeedButton1");
    SpeedButton1->setGeometry(281, 15, 26, 24);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIconSize(QSize(16, 15));
    TntLabel6 = MakeLabel(TntPanel4, "TntLabel6", QStringLiteral("Rotate"), {319, 20});
    QFont turnFont(QStringLiteral("MS Sans Serif"));
    turnFont.setPixelSize(13);
    turnFont.setBold(true);
    TntButton3 = MakeButton(TntPanel4, "TntButton3", QStringLiteral("<<<"), {368, 15, 33, 25});
    TntButton3->setFont(turnFont);
    TntButton4 = MakeButton(TntPanel4, "TntButton4", QStringLiteral(">>>"), {405, 15, 33, 25});
    TntButton4->setFont(turnFont);

    // Commands.
    TntPanel5 = MakePanel(this, "TntPanel5", {436, 468, 451, 47});
    TntButton1 = MakeButton(TntPanel5, "TntButton1", QStringLiteral("Process"), {8, 6, 70, 25});
    TntButton6 = MakeButton(TntPanel5, "TntButton6", QStringLiteral("Reload"), {80, 6, 70, 25});
    TntButton2 = MakeButton(TntPanel5, "TntButton2", QStringLiteral("Add text"), {153, 6, 70, 25});
    TntButton5 = MakeButton(TntPanel5, "TntButton5", QStringLiteral("SAVE"), {226, 6, 70, 25});
    TntButton7 = MakeButton(TntPanel5, "TntButton7", QStringLiteral("AUTO"), {299, 6, 70, 25});
    TntButton7->setEnabled(false);
    TntButton8 = MakeButton(TntPanel5, "TntButton8", QStringLiteral("ABORT"), {372, 6, 70, 25});
    TntButton8->setEnabled(false);

    // Options.
    TntPanel1 = MakePanel(this, "TntPanel1", {893, 10, 160, 506});
    TntGroupBox1 = Named(new QGroupBox(QStringLiteral("Resize"), TntPanel1), "TntGroupBox1");
    TntGroupBox1->setGeometry(11, 8, 137, 145);
    ResChk = MakeCheck(TntGroupBox1, "ResChk", QString(), {16, 22, 17, 17}, true);
    ImgSize = MakeSpin(TntGroupBox1, "ImgSize", {45, 20, 74, 23}, 99, 3000, 1000);
    SizeTo = MakeRadioGroup(TntGroupBox1, "SizeTo", QStringLiteral("Options"),
                            {QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Max")}, 1,
                            {16, 49, 105, 84}, 2);
    TntGroupBox2 = Named(new QGroupBox(QStringLiteral("Frame && border"), TntPanel1), "TntGroupBox2");
    TntGroupBox2->setGeometry(11, 155, 137, 194);
    FramChk = MakeCheck(TntGroupBox2, "FramChk", QString(), {16, 24, 17, 17}, true);
    BorderSize = MakeSpin(TntGroupBox2, "BorderSize", {44, 21, 74, 23}, 0, 40, 15);
    Borders = MakeRadioGroup(TntGroupBox2, "Borders", QStringLiteral("Border type"),
                             {QStringLiteral("None"), QStringLiteral("Simple"), QStringLiteral("Ragged")}, 1,
                             {16, 50, 105, 84}, 0);
    TextTag = MakeCheck(TntGroupBox2, "TextTag", QStringLiteral("Add text area"), {17, 140, 104, 17}, true);
    TntLabel5 = MakeLabel(TntGroupBox2, "TntLabel5", QStringLiteral("Frame color"), {14, 163});
    Shape1 = Named(new TShape(TntGroupBox2), "Shape1");
    Shape1->setGeometry(95, 159, 28, 23);
    Shape1->SetBrushColor(clWhite);
    TntGroupBox3 = Named(new QGroupBox(QStringLiteral("Added text"), TntPanel1), "TntGroupBox3");
    TntGroupBox3->setGeometry(11, 351, 137, 145);
    position = MakeRadioGroup(TntGroupBox3, "position", QStringLiteral("Text position"),
                              {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")}, 1,
                              {15, 20, 105, 84}, 0);
    FontBtn = MakeButton(TntGroupBox3, "FontBtn", QStringLiteral("Font"), {33, 112, 70, 25});

    // Panel 4 is the notice line; it takes the rest of the bar, room for
    // "EXIF orientation applied".
    StatusBar1 = Named(new TStatusBar({240, 240, 260, 150, 160}, this), "StatusBar1");
    StatusBar1->setGeometry(0, 521, kClientWidth, 21);

    TntPopupMenu1 = Named(new QMenu(this), "TntPopupMenu1");
    Selectall1 = Named(TntPopupMenu1->addAction(QStringLiteral("Select all")), "Selectall1");
    Deselect1 = Named(TntPopupMenu1->addAction(QStringLiteral("Unselect selected files")), "Deselect1");

    Form2 = new TForm2(this);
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
    connect(Button1, &QPushButton::clicked, this, [this] { Dispatch([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Dispatch([this] { Button2Click(); }); });
    connect(TntListBox1, &QListWidget::currentRowChanged, this, [this](int) {
        Dispatch([this] { TntListBox1Click(); });
    });
    connect(TntListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!updatingChecks_)
            Dispatch([this] { TntListBox1ClickCheck(); });
    });
    connect(TntListBox1, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TntPopupMenu1->popup(TntListBox1->viewport()->mapToGlobal(pos)); });
    connect(Selectall1, &QAction::triggered, this, [this] { Dispatch([this] { Selectall1Click(); }); });
    connect(Deselect1, &QAction::triggered, this, [this] { Dispatch([this] { Deselect1Click(); }); });
    connect(SaveName, &TRadioGroup::Click, this, [this] { Dispatch([this] { SaveNameClick(); }); });
    connect(compress, &QCheckBox::toggled, this, [this] { Dispatch([this] { compressClick(); }); });
    connect(ResChk, &QCheckBox::toggled, this, [this] { Dispatch([this] { ResChkClick(); }); });
    connect(FramChk, &QCheckBox::toggled, this, [this] { Dispatch([this] { FramChkClick(); }); });
    connect(TntImage1, &TImageView::DoubleClicked, this, [this] { Dispatch([this] { TntImage1DblClick(); }); });
    connect(Shape1, &TShape::MouseDown, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        Dispatch([&] { Shape1MouseDown(b, m, p); });
    });
    connect(Shape1, &TShape::MouseMove, this,
            [this](Qt::KeyboardModifiers m, QPoint p) { Dispatch([&] { Shape1MouseMove(m, p); }); });
    connect(Shape1, &TShape::MouseUp, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
        Dispatch([&] { Shape1MouseUp(b, m, p); });
    });
    connect(FontBtn, &QPushButton::clicked, this, [this] { Dispatch([this] { FontBtnClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Dispatch([this] { SpeedButton1Click(); }); });
    connect(TntButton3, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton3Click(); }); });
    connect(TntButton4, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton4Click(); }); });
    connect(TntButton1, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton1Click(); }); });
    connect(TntButton6, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton6Click(); }); });
    connect(TntButton2, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton2Click(); }); });
    connect(TntButton5, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton5Click(); }); });
    connect(TntButton7, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton7Click(); }); });
    connect(TntButton8, &QPushButton::clicked, this, [this] { Dispatch([this] { TntButton8Click(); }); });
    // Key preview: the window sees every key before the focused control. The
    // same filter catches the double-clicks on the two folder edits.
    qApp->installEventFilter(this);
}

void TForm1::FormCreate()
{
    // Saved options come first, through the controls, so their click events
    // and the enabling rules follow the loaded values.
    Dispatch([this] {
        if (FileExists(settingsPath_))
            LoadSettingsFile();
    });
    ShowFontInfo();
    picture_.OnChange = [this] { PictureChanged(); };
}

void TForm1::closeEvent(QCloseEvent* event)
{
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
    StatusBar1->SetPanelText(0, QStringLiteral("Source Image: %1 x %2 px").arg(graphic->Width()).arg(graphic->Height()));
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

void TForm1::UpdateFileCounts()
{
    int checked = 0;
    for (int i = 0; i < TntListBox1->count(); ++i)
        if (TntListBox1->item(i)->checkState() == Qt::Checked)
            ++checked;
    StatusBar1->SetPanelText(3, QStringLiteral("Files: %1/%2").arg(checked).arg(TntListBox1->count()));
    TntButton7->setEnabled(checked > 0);
    TntButton8->setEnabled(checked > 0);
}

void TForm1::PictureChanged()
{
    ShowViewedSize();
}

// ---------------------------------------------------------------- enabling rules

void TForm1::SaveNameClick()
{
    TntEdit5->setEnabled(SaveName->ItemIndex() == 2);
    TntLabel3->setEnabled(TntEdit5->isEnabled());
}

void TForm1::compressClick()
{
    CompressSize->setEnabled(compress->isChecked());
}

void TForm1::ResChkClick()
{
    ImgSize->setEnabled(ResChk->isChecked());
    SizeTo->setEnabled(ResChk->isChecked());
}

void TForm1::FramChkClick()
{
    BorderSize->setEnabled(FramChk->isChecked());
    Borders->setEnabled(FramChk->isChecked());
}

void TForm1::Button2Click()
{
    TntEdit4->setText(BrowseForFolder(TFolderKind::Destination));
}

}  // namespace lumivast
