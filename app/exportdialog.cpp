// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exportdialog.h"

#include "app/Unit1.h"
#include "app/extrasettings.h"
#include "app/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace lumivast {

namespace {

// Sets the object name, the spoken name and the tooltip in one call and hands back the same
// pointer, so it can wrap the new expression that makes the control; the object name is the
// member's name, which is how a control can be found by name.
template <typename T>
T* Named(T* widget, const char* name, const QString& spoken, const QString& tip)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(spoken);
    widget->setToolTip(tip);
    return widget;
}

// A label with a mnemonic that takes the focus to its control.
QLabel* LabelFor(QWidget* control, const QString& caption)
{
    auto* label = new QLabel(caption);
    label->setBuddy(control);
    return label;
}

}  // namespace

// Builds every control from initial, then the layouts, then the Tab order, and only then calls
// UpdateEnabledStates, which needs MaxKbChk, MaxKbSpin and QualityFloorSpin to exist already.
TExportDialog::TExportDialog(QWidget* owner, const TExportOptions& initial) : QDialog(owner)
{
    namespace el = exportlimits;
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("Export options"));
    setFont(WindowFont());
    setModal(true);

    SharpenBox = Named(new QComboBox(this), "SharpenBox", QStringLiteral("Sharpen"),
                       QStringLiteral("Sharpen the resized photo, before the border and the caption"));
    SharpenBox->addItems(
        {QStringLiteral("None"), QStringLiteral("Low"), QStringLiteral("Standard"), QStringLiteral("High")});
    // The combo's index is the enum's value cast, so the items must stay in TSharpenLevel's order;
    // Options() casts the index back the same way.
    SharpenBox->setCurrentIndex(static_cast<int>(initial.Sharpen));

    SrgbChk =
        Named(new QCheckBox(QStringLiteral("Convert to s&RGB"), this), "SrgbChk", QStringLiteral("Convert to sRGB"),
              QStringLiteral("Convert photos with another colour profile (Adobe RGB, Display P3...) to sRGB "
                             "for the web"));
    SrgbChk->setChecked(initial.ToSrgb);

    MetadataBox = Named(new QComboBox(this), "MetadataBox", QStringLiteral("Metadata"),
                        QStringLiteral("What the saved photo keeps of the original's metadata"));
    MetadataBox->addItems({QStringLiteral("Keep all"), QStringLiteral("Remove location"),
                           QStringLiteral("Only colour profile, copyright and creator")});
    // As with Sharpen: the three items must stay in TMetadataRule's order, since index and enum
    // value are cast into each other both ways.
    MetadataBox->setCurrentIndex(static_cast<int>(initial.Metadata));

    MaxKbChk = Named(new QCheckBox(QStringLiteral("&At most"), this), "MaxKbChk", QStringLiteral("File size target"),
                     QStringLiteral("Save at the highest quality whose file is at most the size beside"));
    // A target of 0 means none, so the box starts unchecked and the spin shows DefaultKilobytes:
    // MaxKilobytes 0 gives unchecked and 300, while 500 gives checked and 500.
    MaxKbChk->setChecked(initial.MaxKilobytes > 0);
    MaxKbSpin =
        Named(new TSpinEdit(el::MaxKilobytesMin, el::MaxKilobytesMax,
                            initial.MaxKilobytes > 0 ? initial.MaxKilobytes : DefaultKilobytes, this),
              "MaxKbSpin", QStringLiteral("Largest file size in KB"), QStringLiteral("Largest file size in KB"));
    // The floor is seeded as it was even while "At most" is off, so it is still there when the box
    // is checked again.
    QualityFloorSpin =
        Named(new TSpinEdit(el::QualityFloorMin, el::QualityFloorMax, initial.QualityFloor, this), "QualityFloorSpin",
              QStringLiteral("Lowest quality"), QStringLiteral("The size target never goes below this quality"));

    NeverBiggerChk = Named(new QCheckBox(QStringLiteral("Ne&ver a bigger file"), this), "NeverBiggerChk",
                           QStringLiteral("Never a bigger file"),
                           QStringLiteral("Keep the original's bytes when the saved photo, of the same size and "
                                          "format, would be larger"));
    NeverBiggerChk->setChecked(initial.NeverBigger);
    NoEnlargeChk =
        Named(new QCheckBox(QStringLiteral("Never &enlarge"), this), "NoEnlargeChk", QStringLiteral("Never enlarge"),
              QStringLiteral("A photo smaller than the size keeps its own size"));
    NoEnlargeChk->setChecked(initial.NoEnlarge);
    FitWholeChk =
        Named(new QCheckBox(QStringLiteral("&Whole output within the size"), this), "FitWholeChk",
              QStringLiteral("Whole output within the size"), QStringLiteral("The text area counts in the size too"));
    FitWholeChk->setChecked(initial.FitWhole);
    WriteRatingCaptionChk = Named(new QCheckBox(QStringLiteral("Write ra&ting and caption into the metadata"), this),
                                  "WriteRatingCaptionChk", QStringLiteral("Write rating and caption into the metadata"),
                                  QStringLiteral("The rating and the caption go into the photo's EXIF, XMP and IPTC"));
    WriteRatingCaptionChk->setChecked(initial.WriteRatingCaption);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    // Both buttons only end the dialog; reading the controls is left to the caller, through
    // Options(), after an accepted exec.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(MaxKbChk);
    sizeRow->addWidget(MaxKbSpin);
    sizeRow->addWidget(new QLabel(QStringLiteral("KB")));
    sizeRow->addSpacing(12);
    sizeRow->addWidget(LabelFor(QualityFloorSpin, QStringLiteral("&Lowest quality")));
    sizeRow->addWidget(QualityFloorSpin);
    sizeRow->addStretch();

    auto* form = new QFormLayout;
    form->addRow(LabelFor(SharpenBox, QStringLiteral("S&harpen")), SharpenBox);
    form->addRow(QString(), SrgbChk);
    form->addRow(LabelFor(MetadataBox, QStringLiteral("&Metadata")), MetadataBox);
    form->addRow(QStringLiteral("File size"), sizeRow);
    form->addRow(QString(), NeverBiggerChk);
    form->addRow(QString(), NoEnlargeChk);
    form->addRow(QString(), FitWholeChk);
    form->addRow(QString(), WriteRatingCaptionChk);

    auto* whole = new QVBoxLayout(this);
    whole->addLayout(form);
    whole->addWidget(Buttons);
    // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized by hand.
    whole->setSizeConstraint(QLayout::SetFixedSize);

    // Top to bottom, as the rows read.
    QWidget* order[] = {SharpenBox,       SrgbChk,        MetadataBox,  MaxKbChk,    MaxKbSpin,
                        QualityFloorSpin, NeverBiggerChk, NoEnlargeChk, FitWholeChk, WriteRatingCaptionChk,
                        Buttons};
    // Each call chains one control to the next, so the eleven entries need ten calls, starting at
    // 1.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Every toggle of "At most" turns the size target and the quality floor on or off together.
    connect(MaxKbChk, &QCheckBox::toggled, this, [this] { UpdateEnabledStates(); });
    UpdateEnabledStates();
    SharpenBox->setFocus();
}

// Both spins follow the one check box; their values are kept while they are disabled.
void TExportDialog::UpdateEnabledStates()
{
    MaxKbSpin->setEnabled(MaxKbChk->isChecked());
    QualityFloorSpin->setEnabled(MaxKbChk->isChecked());
}

TExportOptions TExportDialog::Options() const
{
    TExportOptions o;
    // currentIndex is -1 when the combo has no current item; std::max turns that into index 0, the
    // first level, rather than casting -1 into the enum.
    o.Sharpen = static_cast<TSharpenLevel>(std::max(SharpenBox->currentIndex(), 0));
    o.ToSrgb = SrgbChk->isChecked();
    o.Metadata = static_cast<TMetadataRule>(std::max(MetadataBox->currentIndex(), 0));
    // An unchecked "At most" gives 0, the "no target" value, whatever the spin shows; the spin's
    // own minimum is 1, so 0 cannot come from it.
    o.MaxKilobytes = MaxKbChk->isChecked() ? MaxKbSpin->Value() : 0;
    // The floor is taken even with "At most" off, so it is kept in the options for the next time
    // the target is used.
    o.QualityFloor = QualityFloorSpin->Value();
    o.NeverBigger = NeverBiggerChk->isChecked();
    o.NoEnlarge = NoEnlargeChk->isChecked();
    o.FitWhole = FitWholeChk->isChecked();
    o.WriteRatingCaption = WriteRatingCaptionChk->isChecked();
    return o;
}

}  // namespace lumivast
