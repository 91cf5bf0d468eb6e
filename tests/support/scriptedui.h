// SPDX-License-Identifier: GPL-3.0-or-later
// TScriptedUi: answers the window's dialogs in place of a user and records
// what the window showed.
#pragma once

#include "app/platformui.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

namespace testsupport {

class TScriptedUi : public lumivast::TPlatformUi {
public:
    // Answers for the next folder pickers, in order; empty = cancel.
    std::deque<QString> folders;
    std::deque<std::optional<lumivast::TFont>> fonts;
    std::deque<std::optional<lumivast::TColor>> colors;
    lumivast::TColor screenColor = lumivast::clBlack;
    bool controlDown = false;

    // Answers for the next Yes/No questions, in order; none left = No
    // (Escape, the default button).
    std::deque<bool> answers;
    QStringList questions;

    QStringList errors;
    QStringList messages;
    QStringList folderTitles;
    QStringList folderStarts;  // the folder each dialog opened at
    QStringList opened;
    int modalShown = 0;
    int clipboardClears = 0;
    QImage clipboard;

    QString BrowseForFolder(QWidget*, const QString& title, const QString& startFolder) override
    {
        folderTitles << title;
        folderStarts << startFolder;
        if (folders.empty())
            return QString();
        QString f = folders.front();
        folders.pop_front();
        return f;
    }
    void ShowErrorBox(QWidget*, const QString& message) override { errors << message; }
    void ShowMessage(QWidget*, const QString& message) override { messages << message; }
    bool AskYesNo(QWidget*, const QString& question) override
    {
        questions << question;
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<lumivast::TFont> ChooseFont(QWidget*, const lumivast::TFont&) override
    {
        if (fonts.empty())
            return std::nullopt;
        const bool cancelled = !fonts.front().has_value();
        lumivast::TFont font = cancelled ? lumivast::TFont{} : *fonts.front();
        fonts.pop_front();
        if (cancelled)
            return std::nullopt;
        return font;
    }
    std::optional<lumivast::TColor> ChooseColor(QWidget*, lumivast::TColor) override
    {
        if (colors.empty())
            return std::nullopt;
        auto c = colors.front();
        colors.pop_front();
        return c;
    }
    // The export dialog: the options it was seeded with, each time; and the
    // answers, in order (none left, or nullopt: Cancel).
    QList<lumivast::TExportOptions> exportSeeds;
    std::deque<std::optional<lumivast::TExportOptions>> exportAnswers;
    std::optional<lumivast::TExportOptions> ChooseExportOptions(QWidget*,
                                                                const lumivast::TExportOptions& initial) override
    {
        exportSeeds << initial;
        if (exportAnswers.empty())
            return std::nullopt;
        const std::optional<lumivast::TExportOptions> answer = exportAnswers.front();
        exportAnswers.pop_front();
        return answer;
    }
    // What the user does in the next modal windows, in order (none left:
    // nothing, as if closed at once); each gets the window while it is
    // shown.
    std::deque<std::function<void(QDialog*)>> inModal;
    void ShowModal(QDialog* dialog) override
    {
        ++modalShown;
        if (inModal.empty())
            return;
        const auto act = inModal.front();
        inModal.pop_front();
        act(dialog);
    }
    void SetClipboardImage(const QImage& image) override { clipboard = image; }
    void ClearClipboard() override
    {
        ++clipboardClears;
        clipboard = QImage();
    }
    void OpenWithShell(const QString& path) override { opened << path; }
    lumivast::TColor ScreenPixel(const QPoint&) override { return screenColor; }
    bool ControlKeyDown() override { return controlDown; }
};

}  // namespace testsupport
