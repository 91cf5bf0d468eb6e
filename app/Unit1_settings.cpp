// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the options kept between runs (see app/settings.h for the record,
// app/extrasettings.h for the options kept beside it).
#include "app/Unit1.h"

#include "app/extrasettings.h"
#include "app/platformui.h"
#include "app/presetdialog.h"
#include "app/settings.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QFileInfo>
#include <exception>

namespace lumivast {

TSettingsRecord TForm1::WriteSettings()
{
    TSettingsRecord record;
    record.Font = captionFont_.ToLogFont();
    record.FontColor = captionFont_.Color;
    record.Size = ImgSize->Value();
    record.Fit = SizeTo->ItemIndex();
    record.Resize = ResChk->isChecked();
    record.BorderWidth = BorderSize->Value();
    record.Frame = FramChk->isChecked();
    record.FrameColor = Shape1->BrushColor();
    record.Border = Borders->ItemIndex();
    record.TextStrip = TextTag->isChecked();
    record.CaptionPosition = position->ItemIndex();
    record.NameMode = SaveName->ItemIndex();
    record.Compress = compress->isChecked();
    record.Quality = JpegQualityValue();
    return record;
}

void TForm1::ReadSettings(const QByteArray& bytes)
{
    ApplySettings(DecodeSettings(bytes));
}

void TForm1::ApplySettings(const TSettingsRecord& record)
{
    const std::optional<TFont> font = FontFromLogFont(record.Font, record.FontColor);
    if (!font)
        return;
    SetCaptionFont(*font);
    // Through the controls, in this order, so each click event and enabling
    // rule follows the loaded value; the controls crop and clamp.
    ImgSize->SetValue(record.Size);
    SizeTo->SetItemIndex(record.Fit);
    ResChk->setChecked(record.Resize);
    BorderSize->SetValue(record.BorderWidth);
    FramChk->setChecked(record.Frame);
    Shape1->SetBrushColor(record.FrameColor);
    Borders->SetItemIndex(record.Border);
    TextTag->setChecked(record.TextStrip);
    position->SetItemIndex(record.CaptionPosition);
    SaveName->SetItemIndex(record.NameMode);
    compress->setChecked(record.Compress);
    SetJpegQualityValue(record.Quality);
}

TExtraSettings TForm1::ExtraSettings() const
{
    TExtraSettings settings;
    settings.SkipDamaged = SkipDamagedChk->isChecked();
    settings.SkipExisting = SkipExistingChk->isChecked();
    settings.Recursive = SubfoldersChk->isChecked();
    settings.Export = exportOptions_;
    settings.Format = ChosenFormat();
    settings.WebQuality = WebQualityValue();
    settings.Lossless = ChosenLossless();
    return settings;
}

void TForm1::ApplyExtraSettings(const TExtraSettings& settings)
{
    SkipDamagedChk->setChecked(settings.SkipDamaged);
    SkipExistingChk->setChecked(settings.SkipExisting);
    SubfoldersChk->setChecked(settings.Recursive);
    exportOptions_ = settings.Export;
    ShowFormat(settings.Format, settings.Lossless, settings.WebQuality);
}

TPreset TForm1::CurrentPreset()
{
    // Which photos the list shows is no part of how they are made.
    TPreset preset{WriteSettings(), ExtraSettings()};
    preset.Extra.Recursive = false;
    return preset;
}

void TForm1::ApplyPreset(const TPreset& preset)
{
    ApplySettings(preset.Record);
    TExtraSettings extra = preset.Extra;
    extra.Recursive = SubfoldersChk->isChecked();
    ApplyExtraSettings(extra);
}

void TForm1::PresetsBtnClick()
{
    BeginCommand();
    TPresetDialog dialog(*this, ui_, PresetFolder());
    ui_.ShowModal(&dialog);
    if (!dialog.AppliedName().isEmpty())
        ShowNotice(QStringLiteral("Preset \"%1\" applied").arg(dialog.AppliedName()));
}

void TForm1::LoadSettingsFile()
{
    // Each file on its own: a record that cannot be read still lets the
    // options beside it load, and the other way round; the first error is
    // told.
    std::exception_ptr error;
    try {
        if (SettingsFileAt(settingsPath_))
            ReadSettings(ReadSettingsFile(settingsPath_));
    } catch (const Exception&) {
        error = std::current_exception();
    }
    ApplyExtraSettings(ReadExtraSettings(ExtraSettingsPathFor(settingsPath_)));
    if (error)
        std::rethrow_exception(error);
}

void TForm1::SaveSettingsFile()
{
    const TSettingsBytes bytes = EncodeSettings(WriteSettings());
    WriteSettingsFile(settingsPath_, bytes);
    // The options beside the record get a file once one of them is set; a
    // user who never sets one keeps the record alone.
    const QString extraPath = ExtraSettingsPathFor(settingsPath_);
    const TExtraSettings extra = ExtraSettings();
    if (extra != TExtraSettings{} || QFileInfo(extraPath).exists() || QFileInfo(extraPath).isSymLink())
        WriteExtraSettings(extraPath, extra);
}

}  // namespace lumivast
