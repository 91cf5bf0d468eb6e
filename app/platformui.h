// SPDX-License-Identifier: GPL-3.0-or-later
// TPlatformUi: everything the window asks of the desktop — dialogs, message
// boxes, the clipboard, the shell, the screen — behind one interface, so tests
// can answer in place of a user. TQtPlatformUi is the real one.
#pragma once

#include "app/photooptions.h"
#include "platform/colors.h"
#include "platform/font.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace lumivast {

class TPlatformUi {
public:
    virtual ~TPlatformUi() = default;

    // A folder chosen by the user (as the system gives it, no trailing
    // separator needed), or an empty string on cancel. The dialog opens at
    // startFolder when it is not empty.
    virtual QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;
    // The standard error box: captioned "lumivast", error icon, OK.
    virtual void ShowErrorBox(QWidget* owner, const QString& message) = 0;
    // A plain message box: captioned "lumivast", OK, no icon.
    virtual void ShowMessage(QWidget* owner, const QString& message) = 0;
    // A question with Yes and No, captioned "lumivast", question icon. No
    // is the default button, and Escape or closing the box answers No.
    // True for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& question) = 0;
    // The font dialog seeded with a font; nullopt on cancel.
    virtual std::optional<TFont> ChooseFont(QWidget* owner, const TFont& initial) = 0;
    // The colour dialog seeded with a colour; nullopt on cancel.
    virtual std::optional<TColor> ChooseColor(QWidget* owner, TColor initial) = 0;
    // The export options dialog (TExportDialog) seeded with the options in
    // force; nullopt on Cancel.
    virtual std::optional<TExportOptions> ChooseExportOptions(QWidget* owner, const TExportOptions& initial) = 0;
    // Runs a window modally.
    virtual void ShowModal(QDialog* dialog) = 0;
    virtual void SetClipboardImage(const QImage& image) = 0;
    virtual void ClearClipboard() = 0;
    // Open a file or folder with the desktop's default program.
    virtual void OpenWithShell(const QString& path) = 0;
    // The colour of the screen pixel at a global position.
    virtual TColor ScreenPixel(const QPoint& globalPos) = 0;
    // Whether Ctrl is held right now.
    virtual bool ControlKeyDown() = 0;
};

// The caption font after an OK in the font dialog, from the font the
// dialog was seeded with: the chosen face and height (a point size is taken
// to pixels at pixelsPerInch), bold when the chosen weight is above 400 (so
// a weight of 600 is bold and 300 regular), the chosen italic, underline and
// strike-out, and newColor only when the user changed the colour. Character
// set and pitch stay. The result carries no stored LOGFONTA: it is written
// to the settings file from this description.
TFont FontFromDialog(const TFont& initial, const QFont& chosen, std::optional<TColor> newColor, double pixelsPerInch);

class TQtPlatformUi : public TPlatformUi {
public:
    QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override;
    void ShowErrorBox(QWidget* owner, const QString& message) override;
    void ShowMessage(QWidget* owner, const QString& message) override;
    bool AskYesNo(QWidget* owner, const QString& question) override;
    std::optional<TFont> ChooseFont(QWidget* owner, const TFont& initial) override;
    std::optional<TColor> ChooseColor(QWidget* owner, TColor initial) override;
    std::optional<TExportOptions> ChooseExportOptions(QWidget* owner, const TExportOptions& initial) override;
    void ShowModal(QDialog* dialog) override;
    void SetClipboardImage(const QImage& image) override;
    void ClearClipboard() override;
    void OpenWithShell(const QString& path) override;
    TColor ScreenPixel(const QPoint& globalPos) override;
    bool ControlKeyDown() override;
};

}  // namespace lumivast
