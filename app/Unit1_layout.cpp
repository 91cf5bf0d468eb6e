// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the control layout. Every control is made, named after its member,
// placed and given its initial value here, and nowhere else; the enabled
// states are UpdateEnabledStates' alone, so nothing here sets one. Places are
// in pixels of the fixed-size client area, relative to the parent panel.
// DescribeControls adds what each control says to a screen reader, its
// tooltip and keys, and the Tab order.
#include "app/Unit1.h"

#include "app/Unit2.h"
#include "platform/font.h"

#include <QAction>
#include <QCheckBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>

namespace lumivast {

namespace {

// The fixed client size that every place is laid out in. The status bar's place relies on it: it
// sits at y 521 and is 21 high, so it ends at 542, the bottom edge.
constexpr int kClientWidth = 1061;
constexpr int kClientHeight = 542;

// Sets the object name and returns the same pointer, typed as passed in. This lets one expression
// make, name and store a control without a cast. It also serves the menu actions and shortcuts
// below, since they are QObjects too.
template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A raised panel whose bevel is its line width. Most panels take the default of 1; the preview
// panel passes 2.
QFrame* MakePanel(QWidget* parent, const char* name, QRect place, int bevel = 1)
{
    auto* panel = Named(new QFrame(parent), name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(bevel);
    panel->setGeometry(place);
    return panel;
}

// The caption's '&' marks the Alt key letter. DescribeControls repeats that letter in the tooltip,
// so the two must be changed together.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = Named(new QPushButton(caption, parent), name);
    button->setGeometry(place);
    return button;
}

// Whether the user types into an edit or the window fills it.
enum class TEditing : std::uint8_t { ReadOnly, Typed };

// Frameless, so the parent panel's background shows around the text. ReadOnly edits still take
// focus and can be selected, but only code changes their text.
QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, TEditing editing)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setGeometry(place);
    edit->setFrame(false);
    edit->setReadOnly(editing == TEditing::ReadOnly);
    return edit;
}

// Only the top-left corner is given. adjustSize then fits the label to its caption, so a longer
// caption grows to the right from that point.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint place)
{
    auto* label = Named(new QLabel(caption, parent), name);
    label->move(place);
    label->adjustSize();
    return label;
}

// Only Qt::Checked checks the box; any other state, PartiallyChecked included, leaves it
// unchecked.
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, QRect place, Qt::CheckState state)
{
    auto* check = Named(new QCheckBox(caption, parent), name);
    check->setGeometry(place);
    check->setChecked(state == Qt::Checked);
    return check;
}

// The items are laid out in the given number of columns; SaveName's four items in 2 columns make
// two rows. The index picks the item checked at start.
TRadioGroup* MakeRadioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                            int columns, QRect place, int index)
{
    auto* group = Named(new TRadioGroup(caption, items, columns, parent), name);
    group->setGeometry(place);
    group->SetItemIndex(index);
    return group;
}

// Range and start value go to the constructor, for example CompressSize 10 to 100 starting at 40.
TSpinEdit* MakeSpin(QWidget* parent, const char* name, QRect place, int minimum, int maximum, int value)
{
    auto* spin = Named(new TSpinEdit(minimum, maximum, value, parent), name);
    spin->setGeometry(place);
    return spin;
}

}  // namespace

// Sized in pixels, like every place in the layout, rather than in points.
QFont WindowFont()
{
    QFont font(QStringLiteral("Lucida Sans"));
    font.setPixelSize(13);
    return font;
}

// Builds every control in its final place. It ends by making Form2 and calling DescribeControls,
// which both need the controls that exist by then.
void TForm1::BuildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("lumivast"));
    // The flag list has no maximize hint, so the title bar offers only minimize and close.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Fixing the size keeps every absolute geometry below valid; a resizable window would leave
    // controls stranded.
    setFixedSize(kClientWidth, kClientHeight);
    InstallFontSubstitutes();
    // Children take the parent's font, so every control created after this line uses the window
    // font unless it is given its own, as the turn buttons are.
    setFont(WindowFont());

    // Left panel: source, list, destination and saving options.
    TntPanel3 = MakePanel(this, "TntPanel3", {8, 10, 423, 505});
    Button1 = MakeButton(TntPanel3, "Button1", QStringLiteral("&Source"), {13, 13, 83, 25});
    TntEdit1 = MakeEdit(TntPanel3, "TntEdit1", {104, 15, 303, 21}, TEditing::ReadOnly);
    TntListBox1 = Named(new QListWidget(TntPanel3), "TntListBox1");
    // The list leaves room below it for what it lists (Include subfolders)
    // and for AUTO's two rules, which belong to the photos it lists and to
    // the destination below them. It shows 15 whole rows.
    TntListBox1->setGeometry(14, 47, 393, 227);
    TntListBox1->setFrameShape(QFrame::Box);
    TntListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    TntListBox1->setUniformItemSizes(true);
    // Fifteen rows of 15 pixels make 225, and the one-pixel box frame at top and bottom brings
    // that to the list's 227-pixel height.
    TntListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 15px; padding: 0px; }"));
    // Right-clicking emits customContextMenuRequested instead of showing Qt's default menu.
    TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The option rows are 23 pixels apart: 279, then 302.
    SubfoldersChk =
        MakeCheck(TntPanel3, "SubfoldersChk", QStringLiteral("&Include subfolders"), {14, 279, 206, 17}, Qt::Unchecked);
    SkipDamagedChk = MakeCheck(TntPanel3, "SkipDamagedChk", QStringLiteral("Skip dama&ged photos and go on"),
                               {14, 302, 206, 17}, Qt::Unchecked);
    SkipExistingChk = MakeCheck(TntPanel3, "SkipExistingChk", QStringLiteral("Skip photos a&lready saved"),
                                {226, 302, 181, 17}, Qt::Unchecked);
    // Lined up with Source: the button at x 13, its edit at x 104, both 303 wide.
    Button2 = MakeButton(TntPanel3, "Button2", QStringLiteral("&Destination"), {13, 328, 83, 25});
    TntEdit4 = MakeEdit(TntPanel3, "TntEdit4", {104, 330, 303, 21}, TEditing::ReadOnly);
    // Index 0 is checked at start. WriteSettings and ApplySettings carry the checked index, so
    // reordering these items changes what stored settings mean.
    SaveName = MakeRadioGroup(TntPanel3, "SaveName", QStringLiteral("Saving options"),
                              {QStringLiteral("Use added text "), QStringLiteral("Use source file name"),
                               QStringLiteral("Create new file name"), QStringLiteral("Overwrite original file")},
                              2, {13, 362, 396, 65}, 0);
    compress = MakeCheck(TntPanel3, "compress", QStringLiteral("Compress JPEG"), {113, 435, 118, 17}, Qt::Unchecked);
    // This one box serves two qualities. SaveFormatChange swaps its value with hiddenQuality_
    // whenever the format moves between JPEG and WebP/AVIF.
    CompressSize = MakeSpin(TntPanel3, "CompressSize", {239, 432, 47, 23}, 10, 100, 40);
    // Kept in step with SaveFormat: savepngClick picks PNG or JPEG in the combo box, and
    // SaveFormatChange sets this box from the chosen format.
    savepng = MakeCheck(TntPanel3, "savepng", QStringLiteral("Save as PNG"), {302, 435, 107, 17}, Qt::Unchecked);
    // The format of what is saved, in the row's free place left of Compress
    // JPEG.
    InstallPressableFactory();
    SaveFormat = Named(new QComboBox(TntPanel3), "SaveFormat");
    // With a screen reader on, the box got a plain combo box's interface as
    // it was made, before it had the name the factory knows it by
    // (InstallPressableFactory); dropped, it is made again by the factory.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(SaveFormat))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // Index for index, these items must match FormatItems in Unit1_save.cpp. ChosenFormat maps the
    // current index through it, so index 3, "WebP lossless", gives WebP with lossless set.
    SaveFormat->addItems(SaveFormatItems);
    SaveFormat->setGeometry(13, 430, 94, 18);
    // Sits at y 448, right under the 18-high combo box that starts at 430. Its edit follows at
    // 466.
    TntLabel3 = MakeLabel(TntPanel3, "TntLabel3", QStringLiteral("New file name"), {13, 448});
    // The new name's edit leaves room beside it for the export options,
    // which belong to saving too.
    TntEdit5 = MakeEdit(TntPanel3, "TntEdit5", {13, 466, 276, 21}, TEditing::Typed);
    ExportBtn = MakeButton(TntPanel3, "ExportBtn", QStringLiteral("E&xport options..."), {297, 464, 112, 25});
    // With the buddy set, the label's text also serves as the edit's accessible label.
    TntLabel3->setBuddy(TntEdit5);

    // Preview panel: a 5-pixel border with two bevels, so the picture's area
    // starts 7 pixels in.
    TntPanel2 = MakePanel(this, "TntPanel2", {436, 10, 450, 363}, 2);
    // The image view fills what the border leaves: 7 + 436 + 7 = 450 wide and 7 + 349 + 7 = 363
    // high, the panel's size.
    TntPanel2->setMidLineWidth(3);
    TntEdit2 = MakeEdit(TntPanel2, "TntEdit2", {7, 7, 436, 21}, TEditing::ReadOnly);
    // Hidden, but it still holds the photo's path. SavePicture reads TntEdit2's text as the file
    // to save from.
    TntEdit2->setVisible(false);
    TntImage1 = Named(new TImageView(TntPanel2), "TntImage1");
    TntImage1->setGeometry(7, 7, 436, 349);
    // The view gets pointers to the form's decoder and picture, not copies of them.
    TntImage1->SetDecoder(decoder_.get());
    TntImage1->SetPicture(&picture_);

    // Caption, rating and turns.
    TntPanel4 = MakePanel(this, "TntPanel4", {436, 378, 450, 85});
    Showit = MakeCheck(TntPanel4, "Showit", QStringLiteral("Show viewer"), {10, 8, 102, 17}, Qt::Unchecked);
    PresetsBtn = MakeButton(TntPanel4, "PresetsBtn", QStringLiteral("Pr&esets..."), {116, 15, 74, 25});
    TntLabel4 = MakeLabel(TntPanel4, "TntLabel4", QStringLiteral("Text to add to image"), {8, 34});
    TntEdit3 = MakeEdit(TntPanel4, "TntEdit3", {9, 54, 432, 21}, TEditing::Typed);
    TntLabel2 = MakeLabel(TntPanel4, "TntLabel2", QStringLiteral("Rate"), {195, 20});
    Rating = Named(new TRatingBox(TntPanel4), "Rating");
    Rating->setGeometry(230, 16, 49, 23);
    Rating->setEditable(true);
    // Typing picks an item (RatingFromText) and never adds one.
    Rating->setInsertPolicy(QComboBox::NoInsert);
    // An item's index is its star count: "3*" is index 3, and "NO" at index 0 means no stars.
    Rating->addItems({QStringLiteral("NO"), QStringLiteral("1*"), QStringLiteral("2*"), QStringLiteral("3*"),
                      QStringLiteral("4*"), QStringLiteral("5*")});
    Rating->setCurrentIndex(0);
    SpeedButton1 = Named(new QToolButton(TntPanel4), "SpeedButton1");
    SpeedButton1->setGeometry(281, 15, 26, 24);
    // Flat until the pointer is over it. The 16 by 15 size applies to whatever icon it is given.
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIconSize(QSize(16, 15));
    TntLabel6 = MakeLabel(TntPanel4, "TntLabel6", QStringLiteral("Rotate"), {319, 20});
    // A separate bold font for the two turn buttons only; setFont on each button overrides the
    // window font set above.
    QFont turnFont(QStringLiteral("MS Sans Serif"));
    turnFont.setPixelSize(13);
    turnFont.setBold(true);
    TntButton3 = MakeButton(TntPanel4, "TntButton3", QStringLiteral("<<<"), {368, 15, 33, 25});
    TntButton3->setFont(turnFont);
    TntButton4 = MakeButton(TntPanel4, "TntButton4", QStringLiteral(">>>"), {405, 15, 33, 25});
    TntButton4->setFont(turnFont);

    // Commands.
    TntPanel5 = MakePanel(this, "TntPanel5", {436, 468, 451, 47});
    TntButton1 = MakeButton(TntPanel5, "TntButton1", QStringLiteral("&Process"), {8, 6, 70, 25});
    TntButton6 = MakeButton(TntPanel5, "TntButton6", QStringLiteral("&Reload"), {80, 6, 70, 25});
    TntButton2 = MakeButton(TntPanel5, "TntButton2", QStringLiteral("Add &text"), {153, 6, 70, 25});
    // The letter is V because Alt+S already belongs to Source.
    TntButton5 = MakeButton(TntPanel5, "TntButton5", QStringLiteral("SA&VE"), {226, 6, 70, 25});
    TntButton7 = MakeButton(TntPanel5, "TntButton7", QStringLiteral("&AUTO"), {299, 6, 70, 25});
    TntButton8 = MakeButton(TntPanel5, "TntButton8", QStringLiteral("A&BORT"), {372, 6, 70, 25});

    // Options.
    TntPanel1 = MakePanel(this, "TntPanel1", {893, 10, 160, 506});
    TntGroupBox1 = Named(new QGroupBox(QStringLiteral("Resize"), TntPanel1), "TntGroupBox1");
    TntGroupBox1->setGeometry(11, 8, 137, 145);
    // No caption; DescribeControls gives the check its accessible name and tooltip, "Resize".
    ResChk = MakeCheck(TntGroupBox1, "ResChk", QString(), {16, 22, 17, 17}, Qt::Checked);
    // Pixels from 99 to 3000, starting at 1000. SizeTo decides which side gets the size, and index
    // 2, Max, is checked at start.
    ImgSize = MakeSpin(TntGroupBox1, "ImgSize", {45, 20, 74, 23}, 99, 3000, 1000);
    SizeTo = MakeRadioGroup(TntGroupBox1, "SizeTo", QStringLiteral("Options"),
                            {QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Max")}, 1,
                            {16, 49, 105, 84}, 2);
    // "&&" shows a single literal ampersand in the title, "Frame & border", rather than marking an
    // Alt key letter.
    TntGroupBox2 = Named(new QGroupBox(QStringLiteral("Frame && border"), TntPanel1), "TntGroupBox2");
    TntGroupBox2->setGeometry(11, 155, 137, 194);
    FramChk = MakeCheck(TntGroupBox2, "FramChk", QString(), {16, 24, 17, 17}, Qt::Checked);
    BorderSize = MakeSpin(TntGroupBox2, "BorderSize", {44, 21, 74, 23}, 0, 40, 15);
    Borders = MakeRadioGroup(TntGroupBox2, "Borders", QStringLiteral("Border type"),
                             {QStringLiteral("None"), QStringLiteral("Simple"), QStringLiteral("Ragged")}, 1,
                             {16, 50, 105, 84}, 0);
    TextTag = MakeCheck(TntGroupBox2, "TextTag", QStringLiteral("Add text area"), {17, 140, 104, 17}, Qt::Checked);
    TntLabel5 = MakeLabel(TntGroupBox2, "TntLabel5", QStringLiteral("Frame color"), {14, 163});
    // The swatch's brush colour is the frame colour that WriteSettings stores as FrameColor and
    // ApplySettings sets back.
    Shape1 = Named(new TShape(TntGroupBox2), "Shape1");
    Shape1->setGeometry(95, 159, 28, 23);
    Shape1->SetBrushColor(clWhite);
    TntGroupBox3 = Named(new QGroupBox(QStringLiteral("Added text"), TntPanel1), "TntGroupBox3");
    TntGroupBox3->setGeometry(11, 351, 137, 145);
    position = MakeRadioGroup(TntGroupBox3, "position", QStringLiteral("Text position"),
                              {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")}, 1,
                              {15, 20, 105, 84}, 0);
    FontBtn = MakeButton(TntGroupBox3, "FontBtn", QStringLiteral("&Font"), {33, 112, 70, 25});

    // The bar spans the full client width along the bottom, from y 521 to 542.
    StatusBar1 = Named(new TStatusBar({240, 240, 260, 100, 50}, this), "StatusBar1");
    StatusBar1->setGeometry(0, 521, kClientWidth, 21);

    TntPopupMenu1 = Named(new QMenu(this), "TntPopupMenu1");
    Selectall1 = Named(TntPopupMenu1->addAction(QStringLiteral("Select all")), "Selectall1");
    Deselect1 = Named(TntPopupMenu1->addAction(QStringLiteral("Unselect selected files")), "Deselect1");

    // Both shortcuts belong to the form. Describe lists them as Ctrl+S for SAVE and Ctrl+R for
    // Reload.
    SaveShortcut = Named(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), "SaveShortcut");
    ReloadShortcut = Named(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this), "ReloadShortcut");

    // The second form takes the decoder by reference, the same decoder the image view was given.
    Form2 = new TForm2(this, *decoder_);
    DescribeControls();
}

namespace {

// The control's accessible name; its tooltip says the same, with the keys
// that reach it.
void Describe(QWidget* control, const QString& name, const QString& keys = QString(),
              const QString& description = QString())
{
    // The name is always set. An empty description sets nothing, so Shape1's separately set
    // description is left alone.
    control->setAccessibleName(name);
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
    // A tooltip such as "Source (Alt+S)"; with no keys it is just the name.
    control->setToolTip(keys.isEmpty() ? name : name + QStringLiteral(" (") + keys + QLatin1Char(')'));
}

// A radio group speaks its title, its items their captions. Said outright:
// a group box inside a group box would otherwise borrow the outer title.
void DescribeGroup(TRadioGroup* group, const QString& tip)
{
    // Copied before remove, which works in place, so the title itself keeps its '&'.
    group->setAccessibleName(QString(group->title()).remove(QLatin1Char('&')));
    // For example: "How saved photos are named (arrow keys choose)".
    group->setToolTip(tip + QStringLiteral(" (arrow keys choose)"));
    // Each item repeats the group's tooltip, so hovering any item shows the same text.
    for (int i = 0; i < group->Count(); ++i)
        group->Button(i)->setToolTip(group->toolTip());
}

}  // namespace

// Run last in BuildControls, since every control named here must already exist.
void TForm1::DescribeControls()
{
    Describe(Button1, QStringLiteral("Source"), QStringLiteral("Alt+S"),
             QStringLiteral("Choose the folder of the photos"));
    Describe(TntEdit1, QStringLiteral("Source folder"));
    Describe(TntListBox1, QStringLiteral("Photos in the source folder"),
             QStringLiteral("Enter checks or unchecks, F5 reads the folder again"),
             QStringLiteral("Checked photos are processed by AUTO"));
    Describe(SubfoldersChk, QStringLiteral("Include subfolders"), QStringLiteral("Alt+I"),
             QStringLiteral("List the photos of the folders inside the source too, and save each into the same "
                            "folder inside the destination"));
    Describe(SkipDamagedChk, QStringLiteral("Skip damaged photos and go on"), QStringLiteral("Alt+G"),
             QStringLiteral("AUTO skips a photo it cannot read and saves the others, instead of stopping there"));
    Describe(SkipExistingChk, QStringLiteral("Skip photos already saved"), QStringLiteral("Alt+L"),
             QStringLiteral("AUTO leaves out a photo the destination holds under the name it would get "
                            "(not with Overwrite original file)"));
    Describe(Button2, QStringLiteral("Destination"), QStringLiteral("Alt+D"),
             QStringLiteral("Choose the folder the photos are saved in"));
    Describe(TntEdit4, QStringLiteral("Destination folder"));
    DescribeGroup(SaveName, QStringLiteral("How saved photos are named"));
    Describe(compress, QStringLiteral("Compress JPEG"), QString(), QStringLiteral("Save with the JPEG quality beside"));
    Describe(CompressSize, QStringLiteral("JPEG quality"), QString(),
             QStringLiteral("Quality of saved JPEG photos, 10 to 100"));
    Describe(savepng, QStringLiteral("Save as PNG"));
    Describe(SaveFormat, QStringLiteral("Save format"), QString(),
             QStringLiteral("The format photos are saved in: JPEG, PNG, WebP, WebP lossless or AVIF"));
    Describe(TntEdit5, QStringLiteral("New file name"));
    Describe(ExportBtn, QStringLiteral("Export options"), QStringLiteral("Alt+X"),
             QStringLiteral("Sharpening, sRGB, metadata, file size and fit of the saved photos"));
    Describe(TntEdit2, QStringLiteral("Photo path"));
    ShowPreviewName();
    Describe(Showit, QStringLiteral("Show viewer"), QString(), QStringLiteral("Show the preview while AUTO runs"));
    Describe(PresetsBtn, QStringLiteral("Presets"), QStringLiteral("Alt+E"),
             QStringLiteral("Save the options under a name, or apply, rename or delete saved ones"));
    Describe(TntEdit3, QStringLiteral("Caption"), QString(), QStringLiteral("Text that Add text puts under the photo"));
    // The buddy makes the label's text the edit's accessible label, as for TntEdit5 and Rating.
    TntLabel4->setBuddy(TntEdit3);
    // On the accessibility bus a combo box's name is its text ("NO", "3*");
    // its label, Rate, comes over through the buddy.
    Describe(Rating, QStringLiteral("Rate"), QString(), QStringLiteral("Stars the star button stamps"));
    TntLabel2->setBuddy(Rating);
    Describe(SpeedButton1, QStringLiteral("Stamp rating"), QString(),
             QStringLiteral("Draw the chosen stars on the photo"));
    Describe(TntButton3, QStringLiteral("Turn left"));
    Describe(TntButton4, QStringLiteral("Turn right"));
    Describe(TntButton1, QStringLiteral("Process"), QStringLiteral("Alt+P"),
             QStringLiteral("Resize and frame the photo by the options"));
    Describe(TntButton6, QStringLiteral("Reload"), QStringLiteral("Ctrl+R, Alt+R"),
             QStringLiteral("Load the photo again from its file"));
    Describe(TntButton2, QStringLiteral("Add text"), QStringLiteral("Alt+T"),
             QStringLiteral("Put the caption on the photo"));
    Describe(TntButton5, QStringLiteral("SAVE"), QStringLiteral("Ctrl+S, Alt+V"), QStringLiteral("Save the photo"));
    Describe(TntButton7, QStringLiteral("AUTO"), QStringLiteral("Alt+A"),
             QStringLiteral("Process, add text and save every checked photo"));
    Describe(TntButton8, QStringLiteral("ABORT"), QStringLiteral("Esc, Alt+B"),
             QStringLiteral("Stop AUTO after the current photo"));
    Describe(ResChk, QStringLiteral("Resize"), QString(), QStringLiteral("Resize photos to the size beside"));
    Describe(ImgSize, QStringLiteral("Size in pixels"));
    DescribeGroup(SizeTo, QStringLiteral("Which side gets the size"));
    Describe(FramChk, QStringLiteral("Frame and border"), QString(), QStringLiteral("Add a frame of the width beside"));
    Describe(BorderSize, QStringLiteral("Border width in pixels"));
    DescribeGroup(Borders, QStringLiteral("How the border is drawn"));
    Describe(TextTag, QStringLiteral("Add text area"), QString(),
             QStringLiteral("Leave room under the photo for the caption"));
    // Shape1 gets SetCaption instead of Describe, and its description is set right after.
    Shape1->SetCaption(QStringLiteral("Frame colour"), QStringLiteral("Enter or Space chooses"));
    Shape1->setAccessibleDescription(QStringLiteral("Ctrl and drag picks a colour from the screen"));
    TntLabel5->setBuddy(Shape1);
    DescribeGroup(position, QStringLiteral("Where the caption goes"));
    Describe(FontBtn, QStringLiteral("Font"), QStringLiteral("Alt+F"), QStringLiteral("Choose the caption font"));

    // Panel by panel, left to right and top to bottom; within a panel by
    // rows. A radio group is one stop (see TRadioGroup); its items stay in
    // the chain so that the checked one is where Tab lands.
    QList<QWidget*> order;
    auto add = [&order](QWidget* control) {
        // qobject_cast returns null for anything that is not a TRadioGroup, so other controls fall
        // through to a single entry.
        if (auto* group = qobject_cast<TRadioGroup*>(control)) {
            for (int i = 0; i < group->Count(); ++i)
                order << group->Button(i);
            return;
        }
        order << control;
    };
    // ExportBtn is left out of this list and placed after TntEdit5 below. The hidden TntEdit2 is
    // not listed.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Button1,   TntEdit1,   TntListBox1, SubfoldersChk, SkipDamagedChk, SkipExistingChk, Button2,
             TntEdit4,  SaveName,   SaveFormat,  compress,      CompressSize,   savepng,         TntEdit5,
             TntImage1, Showit,     PresetsBtn,  Rating,        SpeedButton1,   TntButton3,      TntButton4,
             TntEdit3,  TntButton1, TntButton6,  TntButton2,    TntButton5,     TntButton7,      TntButton8,
             ResChk,    ImgSize,    SizeTo,      FramChk,       BorderSize,     Borders,         TextTag,
             Shape1,    position,   FontBtn})
        add(control);
    // Each call puts the next widget right after the previous one, so the chain follows the list.
    // The last call then moves ExportBtn in behind TntEdit5, ahead of TntImage1.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Beside the new name, last of the saving options.
    setTabOrder(TntEdit5, ExportBtn);
}

}  // namespace lumivast
