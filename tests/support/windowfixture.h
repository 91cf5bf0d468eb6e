// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowFixture: the real main window over a TScriptedUi, with folders of
// its own for the settings file, the source photos and the destination. The
// window tests derive their fixtures from it and set up in the order their
// case needs:
//
//   struct PhotoWindow : testsupport::TWindowFixture {
//       explicit PhotoWindow(const QByteArray& bytes)
//       {
//           Open();                          // the window, on default settings
//           AddFile("photo.jpg", bytes);     // into the source folder
//           ChooseSource();                  // Source button: lists and loads
//           ChooseDestination();             // Destination button
//       }
//   };
//
// The window goes before the folders and the scripted UI (members are
// destroyed in reverse), so it can still save its settings when it closes.
#pragma once

#include "app/Unit1.h"
#include "platform/jpegimage.h"

#include "scriptedui.h"
#include "testsupport.h"

#include <QByteArray>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

struct TWindowFixture {
    QTemporaryDir settings;
    QTemporaryDir source;
    QTemporaryDir destination;
    TScriptedUi ui;
    std::unique_ptr<lumivast::TForm1> form;

    // The window's own settings file, missing until it saves: it starts on
    // the defaults.
    QString SettingsFile() const { return settings.filePath(QStringLiteral("lumivast.00f")); }

    // Makes the window on a settings file (none: SettingsFile()).
    void Open(const QString& settingsFile = QString())
    {
        form = std::make_unique<lumivast::TForm1>(ui, settingsFile.isEmpty() ? SettingsFile() : settingsFile);
    }

    // Writes a file into the source folder.
    void AddFile(const QString& name, const QByteArray& bytes) const { WriteAll(source.filePath(name), bytes); }

    // The Source button with the folder picker answering `folder`: the
    // window lists it and loads its first photo.
    void ChooseSource(const QString& folder)
    {
        ui.folders.push_back(folder);
        form->Button1->click();
    }
    void ChooseSource() { ChooseSource(source.path()); }

    // The Destination button with the folder picker answering `folder`.
    void ChooseDestination(const QString& folder)
    {
        ui.folders.push_back(folder);
        form->Button2->click();
    }
    void ChooseDestination() { ChooseDestination(destination.path()); }

    lumivast::TJPEGImage& Graphic() const { return *form->Picture().Graphic(); }
    QString Src(const QString& name) const { return source.filePath(name); }
    QString Dest(const QString& name) const { return destination.filePath(name); }

    // The listed names, in list order.
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < form->TntListBox1->count(); ++i)
            names << form->TntListBox1->item(i)->text();
        return names;
    }
    // The row listing a name; -1 when none does.
    int Row(const QString& name) const { return static_cast<int>(Listed().indexOf(name)); }
};

// Clicks AUTO and waits for the run, which works on a thread of its own, to
// end; a run the overwrite question called off never starts. False when a
// started run did not end within a minute.
inline bool RunAuto(lumivast::TForm1& form)
{
    QSignalSpy ended(&form, &lumivast::TForm1::RunEnded);
    form.TntButton7->click();
    return !form.BatchRunning() || (ended.wait(60000) && !form.BatchRunning());
}

}  // namespace testsupport
