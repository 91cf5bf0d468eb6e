// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: SAVE. The photo job (app/photojob.h) names the file, refuses and
// writes it, as it does for the batch: an output appears complete or not at
// all, and an existing file is only ever replaced under "Overwrite original
// file". The window trims its edits first, asks before an original is
// replaced, and remembers the file written.
#include "app/Unit1.h"

#include "app/batchtree.h"
#include "app/naming.h"
#include "app/photoexport.h"
#include "app/photojob.h"
#include "app/platformui.h"
#include "app/waitcursor.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/trash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

namespace lumivast {

namespace {

void TrimEdit(QLineEdit* edit)
{
    edit->setText(TrimControls(edit->text()));
}

// SaveFormat's items, in their order: what each saves.
struct TFormatItem {
    TOutputFormat format;
    bool lossless;
};
constexpr TFormatItem FormatItems[] = {{TOutputFormat::Jpeg, false},
                                       {TOutputFormat::Png, false},
                                       {TOutputFormat::WebP, false},
                                       {TOutputFormat::WebP, true},
                                       {TOutputFormat::Avif, false}};

int FormatItemIndex(TOutputFormat format, bool lossless)
{
    for (int i = 0; i < static_cast<int>(std::size(FormatItems)); ++i)
        if (FormatItems[i].format == format && (format != TOutputFormat::WebP || FormatItems[i].lossless == lossless))
            return i;
    return 0;
}

// Whether a format is encoded at the WebP and AVIF quality.
bool UsesWebQuality(TOutputFormat format)
{
    return format == TOutputFormat::WebP || format == TOutputFormat::Avif;
}

}  // namespace

void TForm1::TrimNameEdits()
{
    TrimEdit(TntEdit2);
    TrimEdit(TntEdit3);
    TrimEdit(TntEdit5);
}

void TForm1::TntButton5Click()
{
    BeginCommand();
    if (!picture_.HasGraphic())
        return;
    const TWaitCursor wait;
    ForPhotoFile(loadedPath_, [this] { SavePicture(); });
}

void TForm1::SavePicture()
{
    // Trimmed in the edits themselves, before the options are read: the
    // name is made of what the edits show afterwards.
    TrimNameEdits();
    TPhotoOptions options = PhotoOptions();
    const QString current = TntEdit2->text();
    if (options.NameMode == SaveNameMode::Overwrite) {
        // A run asked once for all its files; a single SAVE asks for its own.
        std::optional<TWriteMode> replace = runReplaceMode_;
        if (!batchRunning_)
            replace = ConfirmOverwrite({TrimControls(current)}, SavedFormat(options));
        if (!replace)
            return;
        options.ReplaceMode = *replace;
        TExportOutcome outcome;
        const QString written = SavePhoto(*picture_.Graphic(), current, options, &outcome);
        ShowNotice(ExportNoticeText(outcome, options.Export));
        // In another format the original is gone and the new file beside
        // it takes its row (F5 would list it so).
        if (written != current)
            for (int row = 0; row < TntListBox1->count(); ++row)
                if (TntEdit1->text() + TntListBox1->item(row)->text() == current) {
                    ShowSavedBeside(row, written);
                    break;
                }
        return;
    }
    // A photo of a subfolder goes into the same folder below the
    // destination, made for it (and taken away again when nothing could be
    // saved there).
    const QString subfolder = ListedSubfolder(current);
    const QStringList made = MakeFoldersBelow(options.Destination, subfolder);
    options.Destination += subfolder;
    // The size reached under a size target, or the original kept, in panel 4.
    TExportOutcome outcome;
    try {
        lastSavedPath_ = SavePhoto(*picture_.Graphic(), current, options, &outcome);
    } catch (...) {
        RemoveFoldersLeftEmpty(made);
        throw;
    }
    ShowNotice(ExportNoticeText(outcome, options.Export));
}

const QStringList SaveFormatItems = {QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WebP"),
                                     QStringLiteral("WebP lossless"), QStringLiteral("AVIF")};

TOutputFormat TForm1::ChosenFormat() const
{
    const int index = SaveFormat->currentIndex();
    return index >= 0 && index < static_cast<int>(std::size(FormatItems)) ? FormatItems[index].format
                                                                          : TOutputFormat::Jpeg;
}

bool TForm1::ChosenLossless() const
{
    const int index = SaveFormat->currentIndex();
    return index >= 0 && index < static_cast<int>(std::size(FormatItems)) && FormatItems[index].lossless;
}

int TForm1::JpegQualityValue() const
{
    return showsWebQuality_ ? hiddenQuality_ : CompressSize->Value();
}

int TForm1::WebQualityValue() const
{
    return showsWebQuality_ ? CompressSize->Value() : hiddenQuality_;
}

void TForm1::SetJpegQualityValue(int quality)
{
    if (showsWebQuality_)
        hiddenQuality_ = std::clamp(quality, optionlimits::QualityMin, optionlimits::QualityMax);
    else
        CompressSize->SetValue(quality);
}

void TForm1::ShowFormat(TOutputFormat format, bool lossless, int webQuality)
{
    SaveFormat->setCurrentIndex(FormatItemIndex(format, lossless));
    SaveFormatChange();
    if (showsWebQuality_)
        CompressSize->SetValue(webQuality);
    else
        hiddenQuality_ = std::clamp(webQuality, WebQualityMin, WebQualityMax);
}

void TForm1::SaveFormatChange()
{
    const TOutputFormat format = ChosenFormat();
    savepng->setChecked(format == TOutputFormat::Png);
    // One quality box: it shows the quality of what is saved, and keeps the
    // other one aside until the format changes back.
    const bool web = UsesWebQuality(format);
    if (web != showsWebQuality_) {
        const int shown = CompressSize->Value();
        CompressSize->SetValue(hiddenQuality_);
        hiddenQuality_ = shown;
        showsWebQuality_ = web;
    }
    const QString name = format == TOutputFormat::WebP   ? QStringLiteral("WebP quality")
                         : format == TOutputFormat::Avif ? QStringLiteral("AVIF quality")
                                                         : QStringLiteral("JPEG quality");
    CompressSize->setAccessibleName(name);
    CompressSize->setToolTip(name);
    CompressSize->setAccessibleDescription(QStringLiteral("Quality of saved %1 photos, 10 to 100")
                                               .arg(web ? SaveFormat->currentText() : QStringLiteral("JPEG")));
    UpdateEnabledStates();
}

void TForm1::savepngClick()
{
    if (savepng->isChecked())
        SaveFormat->setCurrentIndex(FormatItemIndex(TOutputFormat::Png, false));
    else if (ChosenFormat() == TOutputFormat::Png)
        SaveFormat->setCurrentIndex(FormatItemIndex(TOutputFormat::Jpeg, false));
}

std::optional<TWriteMode> TForm1::ConfirmOverwrite(const QStringList& originals, TOutputFormat format)
{
    if (originals.isEmpty())
        return std::nullopt;
    const auto folderOf = [](const QString& path) { return path.left(path.size() - ExtractFileName(path).size()); };
    // The originals of a tree (Include subfolders) are told by the folder
    // that holds them all.
    QString common = folderOf(originals.front());
    bool several = false;
    for (const QString& original : originals) {
        several = several || folderOf(original) != common;
        while (!folderOf(original).startsWith(common)) {
            common.chop(1);
            common = folderOf(common);
        }
    }
    QString folder = QDir::toNativeSeparators(common);
    if (folder.size() > 1 && folder.endsWith(QDir::separator()))
        folder.chop(1);
    if (several)
        folder += QStringLiteral(" and its subfolders");
    const bool one = originals.size() == 1;
    // Whether a Trash takes them is known before asking: the question says
    // plainly when none can, so Yes is never followed by a second, worse one.
    QString refusal;
    for (const QString& original : originals) {
        refusal = TrashRefusal(original);
        if (!refusal.isEmpty())
            break;
    }
    QString question;
    if (refusal.isEmpty())
        question = one ? QStringLiteral("Replace the original photo %1 in %2? The original is moved to the Trash.")
                             .arg(ExtractFileName(originals.front()), folder)
                       : QStringLiteral("Replace the %1 checked original photos in %2? The originals are moved to "
                                        "the Trash.")
                             .arg(QString::number(originals.size()), folder);
    else
        question = one ? QStringLiteral("Replace the original photo %1 in %2? It cannot be moved to the Trash (%3): "
                                        "the original will be gone for good.")
                             .arg(ExtractFileName(originals.front()), folder, refusal)
                       : QStringLiteral("Replace the %1 checked original photos in %2? They cannot be moved to the "
                                        "Trash (%3): the originals will be gone for good.")
                             .arg(QString::number(originals.size()), folder, refusal);
    // Another format is never written over the original's name.
    QStringList beside;
    for (const QString& original : originals)
        if (OutputFormatOfName(original) != format)
            beside << original;
    if (!beside.isEmpty()) {
        const QString formatName = SaveFormatItems.value(static_cast<int>(format) + (format == TOutputFormat::Avif));
        question +=
            one ? QStringLiteral("\nThe photo is saved as %1 beside it, as %2.")
                      .arg(formatName, ExtractFileName(ChangeFileExt(originals.front(), OutputExtension(format))))
                : QStringLiteral("\nThe %1 of them not in %2 are saved as %2 beside their originals.")
                      .arg(QString::number(beside.size()), formatName);
    }
    if (!ui_.AskYesNo(this, question))
        return std::nullopt;
    return refusal.isEmpty() ? TWriteMode::ReplaceToTrash : TWriteMode::Replace;
}

}  // namespace lumivast
