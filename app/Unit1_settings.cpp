// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the options kept between runs (see app/settings.h for the record).
#include "app/Unit1.h"

#include "app/settings.h"

#include <QCheckBox>

namespace lumivast {

TSettingsRecord TForm1::WriteSettings()
{
    TSettingsRecord record;
    record.Font = captionFont_.ToLogFont();
    record.FontColor = captionFont_.Color;
    record.ImgSize = ImgSize->Value();
    record.SizeTo = SizeTo->ItemIndex();
    record.ResChk = ResChk->isChecked();
    record.BorderSize = BorderSize->Value();
    record.FramChk = FramChk->isChecked();
    record.FrameColor = Shape1->BrushColor();
    record.Borders = Borders->ItemIndex();
    record.TextTag = TextTag->isChecked();
    record.position = position->ItemIndex();
    record.SaveName = SaveName->ItemIndex();
    record.compress = compress->isChecked();
    record.CompressSize = CompressSize->Value();
    return record;
}

void TForm1::ReadSettings(const QByteArray& bytes)
{
    const TSettingsRecord record = DecodeSettings(bytes);
    const std::optional<TFont> font = FontFromLogFont(record.Font, record.FontColor);
    if (!font)
        return;
    SetCaptionFont(*font);
    // Through the controls, in this order, so each click event and enabling
    // rule follows the loaded value; the controls crop and clamp.
    ImgSize->SetValue(record.ImgSize);
    SizeTo->SetItemIndex(record.SizeTo);
    ResChk->setChecked(record.ResChk);
    BorderSize->SetValue(record.BorderSize);
    FramChk->setChecked(record.FramChk);
    Shape1->SetBrushColor(record.FrameColor);
    Borders->SetItemIndex(record.Borders);
    TextTag->setChecked(record.TextTag);
    position->SetItemIndex(record.position);
    SaveName->SetItemIndex(record.SaveName);
    compress->setChecked(record.compress);
    CompressSize->SetValue(record.CompressSize);
}

void TForm1::LoadSettingsFile()
{
    ReadSettings(ReadSettingsFile(settingsPath_));
}

void TForm1::SaveSettingsFile()
{
    const TSettingsBytes bytes = EncodeSettings(WriteSettings());
    WriteSettingsFile(settingsPath_, bytes);
}

}  // namespace lumivast
