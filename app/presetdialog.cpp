// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/presetdialog.h"

#include "app/Unit1.h"
#include "app/photojob.h"
#include "app/platformui.h"
#include "app/presets.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivast {

namespace {

// Makes one of the dialog's buttons as a child of parent, so the dialog deletes it; the
// description serves screen readers and the tooltip alike.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& accessible,
                        const QString& description)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(accessible);
    button->setAccessibleDescription(description);
    button->setToolTip(description);
    // Enter in the list or the name applies or saves by itself; no button
    // takes it over.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Builds the widgets, lays them out, wires the handlers and fills the list; each label's & letter
// moves focus to its buddy.
TPresetDialog::TPresetDialog(TForm1& form, TPlatformUi& ui, QString folder)
    : QDialog(&form), form_(form), ui_(ui), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("PresetDialog"));
    setWindowTitle(QStringLiteral("Presets"));
    setFont(WindowFont());

    auto* listLabel = new QLabel(QStringLiteral("Saved &presets"), this);
    PresetList = new QListWidget(this);
    PresetList->setObjectName(QStringLiteral("PresetList"));
    PresetList->setAccessibleName(QStringLiteral("Saved presets"));
    PresetList->setAccessibleDescription(QStringLiteral("Enter or a double-click applies the selected preset"));
    PresetList->setFrameShape(QFrame::Box);
    PresetList->setSelectionMode(QAbstractItemView::SingleSelection);
    listLabel->setBuddy(PresetList);
    auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
    PresetName = new QLineEdit(this);
    PresetName->setObjectName(QStringLiteral("PresetName"));
    PresetName->setAccessibleName(QStringLiteral("Preset name"));
    PresetName->setAccessibleDescription(QStringLiteral("The name Save and Rename use"));
    PresetName->setMaxLength(MaxPresetNameLength);
    nameLabel->setBuddy(PresetName);

    PresetSave = MakeButton(this, "PresetSave", QStringLiteral("&Save"), QStringLiteral("Save preset"),
                            QStringLiteral("Save the current options under the name"));
    PresetApply = MakeButton(this, "PresetApply", QStringLiteral("&Apply"), QStringLiteral("Apply preset"),
                             QStringLiteral("Set the options of the selected preset"));
    PresetRename = MakeButton(this, "PresetRename", QStringLiteral("&Rename"), QStringLiteral("Rename preset"),
                              QStringLiteral("Give the selected preset the name"));
    PresetDelete = MakeButton(this, "PresetDelete", QStringLiteral("&Delete"), QStringLiteral("Delete preset"),
                              QStringLiteral("Delete the selected preset"));
    PresetClose = MakeButton(this, "PresetClose", QStringLiteral("Close"), QStringLiteral("Close"),
                             QStringLiteral("Close the presets (Esc)"));

    // The list spans rows 1 to 6 beside Apply, Rename and Delete, and row 4 stretches so those
    // three stay at the top; the name and Save sit below, with Close last.
    auto* grid = new QGridLayout(this);
    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(PresetList, 1, 0, 6, 1);
    grid->addWidget(PresetApply, 1, 1);
    grid->addWidget(PresetRename, 2, 1);
    grid->addWidget(PresetDelete, 3, 1);
    grid->setRowStretch(4, 1);
    grid->addWidget(nameLabel, 7, 0);
    grid->addWidget(PresetName, 8, 0);
    grid->addWidget(PresetSave, 8, 1);
    grid->addWidget(PresetClose, 9, 1);
    PresetList->setMinimumSize(260, 180);
    setTabOrder(PresetList, PresetApply);
    setTabOrder(PresetApply, PresetRename);
    setTabOrder(PresetRename, PresetDelete);
    setTabOrder(PresetDelete, PresetName);
    setTabOrder(PresetName, PresetSave);
    setTabOrder(PresetSave, PresetClose);

    // Each action runs inside Guarded, so an exception from reading or writing a preset shows an
    // error box and the dialog stays open.
    connect(PresetSave, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
    connect(PresetApply, &QPushButton::clicked, this, [this] { Guarded([this] { ApplyClick(); }); });
    connect(PresetRename, &QPushButton::clicked, this, [this] { Guarded([this] { RenameClick(); }); });
    connect(PresetDelete, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteClick(); }); });
    connect(PresetClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(PresetList, &QListWidget::itemActivated, this, [this] { Guarded([this] { ApplyClick(); }); });
    connect(PresetList, &QListWidget::currentRowChanged, this, [this] {
        // The arrow keys move the current row without selecting it when
        // nothing was; the row they reach is the one the buttons act on.
        if (QListWidgetItem* item = PresetList->currentItem())
            item->setSelected(true);
        // The selected name is the one to rename from: it starts the edit.
        if (const QString name = SelectedName(); !name.isEmpty())
            PresetName->setText(name);
        UpdateEnabledStates();
    });
    connect(PresetName, &QLineEdit::textChanged, this, [this] { UpdateEnabledStates(); });
    // Enter in the name field saves even while Save is disabled for an empty name; TypedName then
    // shows "A preset needs a name."
    connect(PresetName, &QLineEdit::returnPressed, this, [this] { Guarded([this] { SaveClick(); }); });

    // Refresh runs before focus moves to the name, with nothing selected, so the dialog opens
    // ready for a new name.
    Refresh();
    PresetName->setFocus();
}

// Only std::exception and its descendants are caught; the message goes through ErrorText and
// StandardErrorText to the platform error box, over this dialog.
template <typename F>
void TPresetDialog::Guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::exception&) {
        ui_.ShowErrorBox(this, StandardErrorText(ErrorText(std::current_exception())));
    }
}

// The current item decides, not the selection: the row-change handler selects the current item,
// and Refresh leaves no current row when nothing is to be selected.
QString TPresetDialog::SelectedName() const
{
    const QListWidgetItem* item = PresetList->currentItem();
    return item ? item->text() : QString();
}

void TPresetDialog::Refresh(const QString& select)
{
    // Blocking the list's signals keeps clear() and setCurrentItem() from running the row-change
    // handler, which would copy the selected name over what was typed; the states are updated by
    // hand at the end.
    const QSignalBlocker quiet(PresetList);
    PresetList->clear();
    PresetList->addItems(ListPresets(folder_));
    // With an empty select, or a name no longer listed, row -1 leaves nothing current, so Apply,
    // Rename and Delete come out disabled.
    const QList<QListWidgetItem*> found = PresetList->findItems(select, Qt::MatchExactly);
    if (!select.isEmpty() && !found.isEmpty())
        PresetList->setCurrentItem(found.front());
    else
        PresetList->setCurrentRow(-1);
    UpdateEnabledStates();
}

// Rename needs a selected preset and a trimmed typed name that differs from it: with web selected,
// "web " leaves Rename off and "web2" turns it on.
void TPresetDialog::UpdateEnabledStates()
{
    const bool selected = !SelectedName().isEmpty();
    PresetApply->setEnabled(selected);
    PresetDelete->setEnabled(selected);
    const QString typed = PresetName->text().trimmed();
    PresetSave->setEnabled(!typed.isEmpty());
    PresetRename->setEnabled(selected && !typed.isEmpty() && typed != SelectedName());
}

QString TPresetDialog::TypedName()
{
    const QString name = PresetName->text().trimmed();
    if (const QString why = PresetNameRefusal(name); !why.isEmpty()) {
        ui_.ShowErrorBox(this, why);
        return QString();
    }
    return name;
}

// Saving over an existing file asks first, and a No changes nothing. After writing, the new name
// is selected, so it equals the typed name and Rename stays off.
void TPresetDialog::SaveClick()
{
    const QString name = TypedName();
    if (name.isEmpty())
        return;
    const QString path = folder_ + PresetFileName(name);
    if (QFileInfo::exists(path) && !ui_.AskYesNo(this, QStringLiteral("Replace the preset \"%1\"?").arg(name)))
        return;
    WritePreset(path, form_.CurrentPreset());
    Refresh(name);
}

// A preset that cannot be read throws before applied_ changes, so the dialog stays open; only a
// successful apply records the name and closes with accept().
void TPresetDialog::ApplyClick()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    form_.ApplyPreset(ReadPreset(folder_ + PresetFileName(name)));
    applied_ = name;
    accept();
}

void TPresetDialog::RenameClick()
{
    const QString from = SelectedName();
    const QString to = TypedName();
    if (from.isEmpty() || to.isEmpty() || to == from)
        return;
    const QString source = folder_ + PresetFileName(from), target = folder_ + PresetFileName(to);
    // QFileInfo::exists follows symbolic links and reports false for a dangling one, so the
    // separate isSymLink test keeps a rename from landing on any link.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        ui_.ShowErrorBox(this, QStringLiteral("There is a preset \"%1\" already.").arg(to));
        return;
    }
    QFile file(source);
    // A failed rename is thrown as EFCreateError naming the target, for Guarded to report, and the
    // list is not refreshed.
    if (!file.rename(target))
        throw EFCreateError(target, file.errorString());
    Refresh(to);
}

void TPresetDialog::DeleteClick()
{
    const QString name = SelectedName();
    if (name.isEmpty() || !ui_.AskYesNo(this, QStringLiteral("Delete the preset \"%1\"?").arg(name)))
        return;
    // The file goes only after the user confirms; the name field held the deleted name, so it is
    // cleared, and the list comes back with nothing selected.
    QFile file(folder_ + PresetFileName(name));
    if (!file.remove())
        throw EFCreateError(file.fileName(), file.errorString());
    PresetName->clear();
    Refresh();
}

}  // namespace lumivast
