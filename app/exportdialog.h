// SPDX-License-Identifier: GPL-3.0-or-later
// TExportDialog: the export options (TExportOptions, app/photooptions.h) in
// one small dialog that "Export options..." under the saving options opens.
// It is seeded with the options in force, shows each as a control named
// after it, and gives them back on OK; Cancel, Escape or closing it changes
// nothing. The window asks through TPlatformUi::ChooseExportOptions, so
// tests answer in its place; the dialog itself works without a window.
//
// Keyboard: every control has a mnemonic (Alt+letter) and a place in the Tab
// order, top to bottom; Enter is OK. Each has an accessible name and a
// tooltip saying what it does. The quality floor and the size target are
// enabled only while "At most" is checked, which is what they belong to.
#pragma once

#include "app/photooptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;

namespace lumivast {

class TSpinEdit;

class TExportDialog : public QDialog {
    Q_OBJECT
public:
    TExportDialog(QWidget* owner, const TExportOptions& initial);

    // The options as the controls show them now.
    TExportOptions Options() const;

    // ---- controls (object names equal the member names)
    QComboBox* SharpenBox;             // Sharpen: None, Low, Standard, High
    QCheckBox* SrgbChk;                // Convert to sRGB
    QComboBox* MetadataBox;            // Metadata: keep all, remove location, minimal
    QCheckBox* MaxKbChk;               // At most N KB
    TSpinEdit* MaxKbSpin;              // N
    TSpinEdit* QualityFloorSpin;       // the lowest quality the size target goes to
    QCheckBox* NeverBiggerChk;         // Never a bigger file
    QCheckBox* NoEnlargeChk;           // Never enlarge
    QCheckBox* FitWholeChk;            // Border and text area within the size
    QCheckBox* WriteRatingCaptionChk;  // Rating and caption into the metadata
    QDialogButtonBox* Buttons;         // OK and Cancel

private:
    void UpdateEnabledStates();
    // The size target a checked "At most" starts from when none was set.
    static constexpr int DefaultKilobytes = 300;
};

}  // namespace lumivast
