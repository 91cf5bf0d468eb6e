// SPDX-License-Identifier: GPL-3.0-or-later
// TPresetDialog: the window's presets (app/presets.h). It lists the presets
// of the window's folder, saves the window's current options under the name
// typed, applies, renames and deletes the one selected. Its questions and
// errors go through the dialogs' seam (TPlatformUi), and TForm1 runs it
// through TPlatformUi::ShowModal, so tests drive it as a user would.
//
// Keys: Alt+N the name, Alt+P the list, Alt+S Save, Alt+A Apply (also
// Enter or a double-click on a preset), Alt+R Rename, Alt+D Delete, Escape
// closes. Applying closes the dialog.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumivast {

class TForm1;
class TPlatformUi;

class TPresetDialog : public QDialog {
    Q_OBJECT
public:
    TPresetDialog(TForm1& form, TPlatformUi& ui, QString folder);

    QListWidget* PresetList;    // the saved presets, in name order
    QLineEdit* PresetName;      // the name to save or rename under
    QPushButton* PresetSave;    // saves the window's options under PresetName
    QPushButton* PresetApply;   // the selected preset into the window
    QPushButton* PresetRename;  // the selected preset renamed to PresetName
    QPushButton* PresetDelete;  // the selected preset removed, once confirmed
    QPushButton* PresetClose;

    // The name of the selected preset; empty when none is.
    QString SelectedName() const;
    // The list read again, name selected when it is there.
    void Refresh(const QString& select = QString());
    // The preset the window applied last, empty until one was.
    const QString& AppliedName() const { return applied_; }

private:
    void SaveClick();
    void ApplyClick();
    void RenameClick();
    void DeleteClick();
    void UpdateEnabledStates();
    // A handler's errors shown in the standard error box.
    template <typename F>
    void Guarded(F&& handler);
    // The name typed, trimmed, or empty after an error box saying why it
    // names no preset.
    QString TypedName();

    TForm1& form_;
    TPlatformUi& ui_;
    QString folder_;
    QString applied_;
};

}  // namespace lumivast
