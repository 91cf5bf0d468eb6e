// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.h"

#include "app/Unit1.h"
#include "app/commandline.h"
#include "app/platformui.h"
#include "app/settings.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>

namespace lumivast {

namespace {

// The hicolor PNGs compiled in (resources/icons), so the window has its icon
// even when the program runs from the build tree or a portable folder where
// no icon theme knows it.
QIcon ApplicationIcon()
{
    QIcon icon;
    // Each size goes in with its own QSize, so Qt can pick the closest image wherever the icon is
    // drawn.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(ApplicationId)),
                     QSize(size, size));
    return icon;
}

}  // namespace

void OpenFromCommandLine(TForm1& form, const TCommandLine& commandLine)
{
    if (commandLine.SourceFolder.isEmpty())
        return;
    form.TntEdit1->setText(commandLine.SourceFolder);
    form.TntListBox1->clear();
    form.ScanSourceFolder(commandLine.SourceFolder);
    // Without a photo named, the first row is chosen; an empty list gives -1, and then nothing is
    // selected or loaded.
    int row = form.TntListBox1->count() > 0 ? 0 : -1;
    if (!commandLine.Photo.isEmpty()) {
        const QList<QListWidgetItem*> found = form.TntListBox1->findItems(commandLine.Photo, Qt::MatchExactly);
        // A named photo that is not in the list also gives -1, so only the file counts are
        // updated.
        row = found.isEmpty() ? -1 : form.TntListBox1->row(found.front());
    }
    if (row >= 0) {
        {
            // Blocking signals keeps the selection change from starting the list's own handlers,
            // because the path and the load are done explicitly below.
            const QSignalBlocker blocker(form.TntListBox1);
            form.TntListBox1->setCurrentRow(row);
        }
        // The item's text is appended to SourceFolder as it stands, with no separator added here.
        form.TntEdit2->setText(commandLine.SourceFolder + form.TntListBox1->item(row)->text());
        if (commandLine.Photo.isEmpty()) {
            try {
                // Both kinds of failure are caught and dropped, so a first photo that cannot load
                // stays silent.
                form.TntButton6Click();
            } catch (const Exception&) {
            } catch (const std::bad_alloc&) {
            }
        } else {
            // The named photo's load goes through form.Dispatch rather than the silent catch
            // above, and runs after this function returns.
            form.Dispatch([&form] { form.TntButton6Click(); });
        }
    }
    form.UpdateFileCounts();
}

int RunApplication(QApplication& app, const TCommandLine& commandLine)
{
    app.setFont(WindowFont());
    QApplication::setWindowIcon(ApplicationIcon());
    TQtPlatformUi ui;
    TForm1 form(ui, SettingsLocationForThisProgram().RecordPath);
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = QRect(QPoint(), form.size());
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    // The window is shown first, so the command line's folder and photo open in a visible window.
    OpenFromCommandLine(form, commandLine);
    return app.exec();
}

}  // namespace lumivast
