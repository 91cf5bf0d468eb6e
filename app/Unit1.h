// SPDX-License-Identifier: GPL-3.0-or-later
// TForm1: the main window. It owns every control that holds an option, the
// file list and the working picture; each command reads its controls when it
// runs. Handlers are entered through Dispatch, which shows any error in the
// standard error box (in the words of ErrorText, app/photojob.h), so no
// exception ever reaches the event loop.
//
// Member definitions are split by concern:
//   Unit1.cpp               construction, wiring, key preview, status bar,
//                           enabled states (the program entry is in
//                           application.cpp)
//   Unit1_layout.cpp        the controls: places, captions, initial values,
//                           accessible names, tooltips, keys, Tab order
//   Unit1_files.cpp         source and destination folders, the file list,
//                           loading the working picture
//   Unit1_commands.cpp      Process, Add text, the rating stamp, the turns
//   Unit1_save.cpp          SAVE, as JPEG or PNG
//   Unit1_batch.cpp         AUTO and ABORT
//   Unit1_conveniences.cpp  shortcuts, shell opens, the viewer, the caption
//                           font, the frame colour swatch
//   Unit1_settings.cpp      the options kept between runs
#pragma once

#include "app/extrasettings.h"
#include "app/imageview.h"
#include "app/photojob.h"
#include "app/photooptions.h"
#include "app/picture.h"
#include "app/presets.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "imaging/bitmapstuff.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/font.h"
#include "platform/jpegcodec.h"
#include "platform/safefile.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QPushButton;
class QShortcut;
class QToolButton;

namespace lumivast {

// SaveFormat's items: "JPEG", "PNG", "WebP", "WebP lossless", "AVIF".
extern const QStringList SaveFormatItems;

class TBatchProgress;
struct TAutoRun;
struct TBatchPhoto;
struct TBatchResult;
class TForm2;
class TPlatformUi;
class TPreviewDecoder;

// The font of the window and of its dialogs.
QFont WindowFont();

// The standard error box's text: a full stop is appended when the message's
// last character sorts above the full stop.
QString StandardErrorText(const QString& message);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // settingsPath: where the options are kept between runs.
    TForm1(TPlatformUi& ui, QString settingsPath, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls (object names equal the member names), panel by panel
    // Left, top: where photos come from and where they go.
    QFrame* TntPanel3;           // the panel of the folders, the list and the saving options
    QPushButton* Button1;        // Source: picks the source folder and lists its photos
    QLineEdit* TntEdit1;         // the source folder (read only; double-click opens it)
    QListWidget* TntListBox1;    // the photos of the source folder; the checked ones are AUTO's
    QCheckBox* SubfoldersChk;    // Include subfolders: the list walks the source tree (relative paths),
                                 // SAVE and AUTO keep it under the destination
    QCheckBox* SkipDamagedChk;   // Skip damaged photos and go on: AUTO skips a photo it cannot make
    QCheckBox* SkipExistingChk;  // Skip photos already saved: AUTO leaves out what the destination holds
    QPushButton* Button2;        // Destination: picks the folder photos are saved in
    QLineEdit* TntEdit4;         // the destination folder (read only; double-click opens it)
    TRadioGroup* SaveName;       // how saved photos are named (caption, source name, new name, overwrite)
    QCheckBox* compress;         // Compress JPEG: re-encode at CompressSize instead of keeping the bytes
    TSpinEdit* CompressSize;     // the JPEG quality for Compress JPEG, 10 to 100
    QPushButton* ExportBtn;      // Export options...: the dialog of the export options
    QCheckBox* savepng;          // Save as PNG (not under "Overwrite original file"); SaveFormat's PNG
    QComboBox* SaveFormat;       // the format SAVE and AUTO write (SaveFormatItem); CompressSize shows
                                 // the quality of WebP and AVIF while one of them is chosen
    QLabel* TntLabel3;           // the label of TntEdit5
    QLineEdit* TntEdit5;         // the new file name for "Create new file name"

    // Middle: the photo.
    QFrame* TntPanel2;      // the panel of the preview; its font is the caption font
    QLineEdit* TntEdit2;    // the path of the loaded photo
    TImageView* TntImage1;  // the preview of the working picture (double-click: the viewer)

    // Right, top: caption, rating and turns.
    QFrame* TntPanel4;          // the panel of the caption, the rating and the turns
    QCheckBox* Showit;          // Show viewer: keep the preview shown while AUTO runs
    QPushButton* PresetsBtn;    // Presets: the named option sets (TPresetDialog)
    QLabel* TntLabel4;          // the label of TntEdit3
    QLineEdit* TntEdit3;        // the caption Add text draws (and names photos by)
    QLabel* TntLabel2;          // Rate, the label of Rating
    TRatingBox* Rating;         // the rating, NO or 1 to 5 stars: stamped and put in names
    QToolButton* SpeedButton1;  // stamps the rating's stars on the picture
    QLabel* TntLabel6;          // the label of the turns
    QPushButton* TntButton3;    // <<<: turns the picture a quarter to the left
    QPushButton* TntButton4;    // >>>: turns the picture a quarter to the right

    // Right, middle: the commands.
    QFrame* TntPanel5;        // the panel of the six commands
    QPushButton* TntButton1;  // Process: resize and frame by the options
    QPushButton* TntButton6;  // Reload: the photo again from its file
    QPushButton* TntButton2;  // Add text: the caption on the picture
    QPushButton* TntButton5;  // SAVE: the picture into the destination (or over the original)
    QPushButton* TntButton7;  // AUTO: Process, Add text and SAVE over every checked photo
    QPushButton* TntButton8;  // ABORT: stops AUTO before its next save

    // Right, bottom: the options of Process.
    QFrame* TntPanel1;        // the panel of the options
    QGroupBox* TntGroupBox1;  // Resize
    QCheckBox* ResChk;        // resize at all
    TSpinEdit* ImgSize;       // the size in pixels
    TRadioGroup* SizeTo;      // which side gets the size (width, height, the longer)
    QGroupBox* TntGroupBox2;  // Frame & border
    QCheckBox* FramChk;       // frame at all
    TSpinEdit* BorderSize;    // the border width in pixels
    TRadioGroup* Borders;     // the border's line (none, simple silver, ragged)
    QCheckBox* TextTag;       // a strip under the picture for the caption
    QLabel* TntLabel5;        // the label of Shape1
    TShape* Shape1;           // the frame colour swatch (click: dialog; Ctrl+drag: from the screen)
    QGroupBox* TntGroupBox3;  // Added text
    TRadioGroup* position;    // where the caption goes in the strip (left, centre, right)
    QPushButton* FontBtn;     // the caption font dialog

    TStatusBar* StatusBar1;  // five panels: source size, viewed size, font, file counts, notices
    QMenu* TntPopupMenu1;    // the file list's menu
    QAction* Selectall1;     // checks every listed photo
    QAction* Deselect1;      // unchecks every listed photo
    // Ctrl+S presses SAVE, Ctrl+R Reload (the buttons' own mnemonics are
    // Alt+letter).
    QShortcut* SaveShortcut;
    QShortcut* ReloadShortcut;

    // The five star strips (1 to 5 stars), marked transparent.
    std::array<TBitmap, 5> StarStrips;

    TForm2* Form2 = nullptr;

    // ---- state
    TPicture& Picture() { return picture_; }
    // The window's display decoder, shared by the preview and the viewer;
    // made and destroyed with the window.
    TPreviewDecoder& Decoder() { return *decoder_; }
    // The caption font (the font of TntPanel2).
    const TFont& CaptionFont() const { return captionFont_; }
    void SetCaptionFont(const TFont& font);
    const QString& SettingsPath() const { return settingsPath_; }
    // The stop request of the batch run; false until the first run ends.
    bool Aborted = false;
    // How many photos AUTO works on at once; 0: one per core. (1 runs the
    // whole batch on the window's thread, photo after photo.)
    int BatchJobs = 0;
    // Everything the commands read from the controls (Process, Add text,
    // the stamp, SAVE), as they stand now; AUTO takes it once, when it
    // starts. The one place the options are read from the controls.
    TPhotoOptions PhotoOptions() const;
    // Whether AUTO is running through the list (also while a dialog of the
    // run is open). One run at a time: AUTO does nothing while one runs.
    // The run works on a thread of its own; RunEnded tells its end.
    bool BatchRunning() const { return batchRunning_; }
    // The bracket of a run (Unit1_batch.cpp). BeginRun: the running state,
    // the enabled states that follow it, the preview as "Show viewer" asks,
    // a busy pointer (not over ABORT). ShowRunProgress: the title and panel
    // 4 for the photo being worked on. EndRun: everything back, outcome in
    // panel 4; Aborted rests at true.
    void BeginRun();
    void ShowRunProgress(const TBatchProgress& progress);
    void EndRun(const QString& outcome);
    bool ColorPicking = false;

    // ---- handlers
    void FormCreate();
    void FormCloseQuery();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void Button1Click();
    void Button2Click();
    void TntEdit1DblClick();
    void TntEdit4DblClick();
    void TntListBox1Click();
    void TntListBox1ClickCheck();
    void TntListBox1ContextPopup(const QPoint& pos);
    void TntListBox1KeyDown(int key);
    void Selectall1Click();
    void Deselect1Click();
    // "Include subfolders" changed: the source is listed again, the marks
    // and the photo the window holds kept where they are still listed.
    void SubfoldersChkClick();
    void SaveNameClick();
    void compressClick();
    // The format chosen: "Save as PNG" follows it, and the quality box
    // changes to the quality of the format now chosen.
    void SaveFormatChange();
    // "Save as PNG" ticked chooses PNG; cleared while PNG is chosen, JPEG.
    void savepngClick();
    void ResChkClick();
    void FramChkClick();
    void TntImage1DblClick();
    void Shape1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void Shape1MouseMove(Qt::KeyboardModifiers shift, QPoint pos);
    void Shape1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // Enter or Space on the focused swatch: the colour dialog.
    void Shape1Activate();
    void FontBtnClick();
    // The export options dialog, seeded with the options in force; OK makes
    // its options the ones every command and AUTO take from now on.
    void ExportBtnClick();
    void PresetsBtnClick();
    void SpeedButton1Click();
    void TntButton3Click();
    void TntButton4Click();
    void TntButton1Click();
    void TntButton6Click();
    void TntButton2Click();
    void TntButton5Click();
    void TntButton7Click();
    void TntButton8Click();
    void PictureChanged();
    // The Rate box left (or Enter pressed in it): its text becomes the item
    // it names, NO for anything else.
    void RatingEditingFinished();

    // ---- helpers
    // The one door for drawing on the working picture: draw changes a 24-bit
    // copy of it, which the picture then takes, its encoding deferred
    // (EditPhoto), and the preview repaints. If draw throws, the picture
    // stays as it was. Nothing without a picture.
    void EditPicture(const std::function<void(TBitmap&)>& draw);
    // Asks a running AUTO to stop before its next save; windowGone: the
    // window is going away, so the run waits for nothing of it any more.
    void StopRun(bool windowGone);
    // The export options in force (ExportBtn's dialog sets them; kept beside
    // the settings record).
    const TExportOptions& ExportOptions() const { return exportOptions_; }
    // The rating as the Rate box shows it, also while it is being typed:
    // 0 (NO) to 5.
    int CurrentRating() const;
    void ShowSourceSize();
    void ShowViewedSize();
    void ShowFontInfo();
    // The preview's accessible name and tooltip follow the loaded file.
    void ShowPreviewName();
    // Counts the checked files into the status bar, then UpdateEnabledStates.
    void UpdateFileCounts();
    // Every enabled state, each from its source: CompressSize from compress;
    // ImgSize and SizeTo from ResChk; BorderSize and Borders from FramChk;
    // TntEdit5 and TntLabel3 from SaveName ("Create new file name"),
    // SkipExistingChk too (not under "Overwrite original file"); AUTO
    // and ABORT from the checked files and the running batch; Source,
    // Process, Reload, Add text, SAVE, the turns and the stamp off while a
    // batch runs. The four click handlers of those
    // sources, UpdateFileCounts, the start and end of a batch and the
    // construction call it; no other code sets an enabled state.
    void UpdateEnabledStates();
    // The format, the WebP or AVIF quality and lossless as SaveFormat and
    // the quality box show them, and setting them there.
    TOutputFormat ChosenFormat() const;
    bool ChosenLossless() const;
    int JpegQualityValue() const;
    int WebQualityValue() const;
    void SetJpegQualityValue(int quality);
    void ShowFormat(TOutputFormat format, bool lossless, int webQuality);
    // Lists the photos of folder into the file list: the folder's own, or
    // with "Include subfolders" the tree's (ListedJpegTree, as `lumivast
    // --batch --recursive` walks it; a destination inside it left out),
    // by their paths relative to folder.
    void ScanSourceFolder(const QString& folder);
    void AddIfJpeg(const QString& path);
    void Rescan();
    // The folder below the source a listed photo at path lies in
    // ("2024/June/"), where its outputs go below the destination; empty
    // for the source's own photos and without "Include subfolders".
    QString ListedSubfolder(const QString& path) const;
    // The folder dialog, opening at the folder last chosen for that kind and
    // remembering the new choice (see RememberFolder).
    QString BrowseForFolder(TFolderKind kind);
    QString PanelText(int index) const { return StatusBar1->PanelText(index); }
    // The notice line (status panel 4): the latest notice wins, an empty
    // text clears it.
    void ShowNotice(const QString& text);
    // Panel 4 tells the outcome of the latest command only: each command
    // (Source, Destination, a photo loaded, F5, the six commands, the stamp,
    // the turns) clears it as it starts, and says what it has to say (the
    // photo turned upright or damaged, a run's progress and end). A question
    // answered No, a cancelled dialog or an error box leave it empty.
    void BeginCommand() { ShowNotice(QString()); }
    // Shown when a loaded photo was turned upright by its EXIF orientation.
    static inline const QString OrientationNotice = QStringLiteral("EXIF orientation applied");
    // SAVE's work, once it has a picture and the hourglass.
    void SavePicture();
    // Asks once before "Overwrite original file" replaces originals (full
    // paths, one folder), saying whether they go to the Trash (their drive's
    // own on another drive) or, where no Trash can take them, that they will
    // be gone for good. How to replace them, or nullopt when the user said No.
    // Originals not in format (by their names) are said to be saved in it
    // beside themselves, the new file named for a single one.
    std::optional<TWriteMode> ConfirmOverwrite(const QStringList& originals, TOutputFormat format);
    // The record (when there is one) and the options beside it
    // (app/extrasettings.h; none there: all off) into the controls; and
    // both files from them, the one beside the record only once it exists
    // or an option of it is on.
    void LoadSettingsFile();
    void SaveSettingsFile();
    // The record of the current options, and applying one to the controls.
    TSettingsRecord WriteSettings();
    void ReadSettings(const QByteArray& bytes);
    // The same for the options kept beside the record (their check boxes).
    TExtraSettings ExtraSettings() const;
    void ApplyExtraSettings(const TExtraSettings& settings);
    // A record into the controls, as ReadSettings reads one; nothing when
    // no font can be made from it.
    void ApplySettings(const TSettingsRecord& record);
    // The current options as a preset, and a preset into the controls.
    TPreset CurrentPreset();
    void ApplyPreset(const TPreset& preset);
    // Where the window's presets live: beside its settings file.
    QString PresetFolder() const { return PresetFolderFor(settingsPath_); }
    // The file the last SAVE into the destination folder wrote (empty
    // before the first); saving over the original leaves it as it was.
    const QString& LastSavedPath() const { return lastSavedPath_; }

    // Runs a handler as the event dispatch does: any error goes to the
    // standard error box.
    template <typename F>
    void Dispatch(F&& handler);

signals:
    // A run of AUTO has ended and the window shows its outcome.
    void RunEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's frame and every control, with its place and initial value.
    void BuildControls();
    // What a screen reader says for each control, tooltips, mnemonics and
    // keys, and the Tab order.
    void DescribeControls();
    // One line per event: which signal of which control runs which handler.
    void WireEvents();
    // Connects sender's signal to a handler, entered through Dispatch. The
    // handler takes the signal's first arguments (none, or all it needs).
    template <typename Sender, typename Signal, typename... Args>
    void On(Sender* sender, Signal signal, void (TForm1::*handler)(Args...));
    // The same for a command that changes the working picture: it does
    // nothing while a batch runs (the run calls the handlers directly).
    template <typename Sender, typename Signal, typename... Args>
    void OnIdle(Sender* sender, Signal signal, void (TForm1::*handler)(Args...));
    void LoadStarStrips();
    // Loads the current file path (TntEdit2) into the working picture; on
    // failure that path goes back to the file the picture actually holds.
    void LoadCurrentFile();
    void SelectRowQuietly(int row);
    // A row with a new text (relative to the source), in list order:
    // another file name can sort elsewhere among its folder's photos. The
    // row keeps its mark (and the selection, when it had it). Returns the
    // row's new index.
    int RenameRow(int row, const QString& text);
    // The list and the window after "Overwrite original file" saved the
    // photo of row as a new file beside its original (written, another
    // format): the row names the new file, and when it is the photo the
    // window holds, the window holds it under its new name. Returns the
    // row's new index.
    int ShowSavedBeside(int row, const QString& written);
    void AddListItem(const QString& text);
    // The source listed again (ScanSourceFolder), keeping the marks of the
    // photos still listed and selecting the row of the photo the window
    // holds, whose picture stays as it is.
    void ListAgain();
    // Panel 4 tells when the working picture, once decoded (by a command
    // or by the preview), lacks part of its data (and stops saying so when
    // another is loaded).
    void ShowDamage();
    // A display decode of the content is done: a damaged photo is told as
    // soon as the preview has decoded it at load.
    void PreviewDecoded(std::uint64_t contentId);
    void ReportError(const QString& message);
    void TurnPicture(TTurn turn);
    // Runs change on the working picture (nothing without one); then the
    // size panel follows a new size and the preview repaints. If change
    // throws, nothing follows.
    void ChangePicture(const std::function<void(TJPEGImage&)>& change);
    void TrimNameEdits();
    // The window's side of a running AUTO (Unit1_batch.cpp): a finished
    // photo of the run shown as it is saved, and the end of the run on the
    // window's thread.
    void ShowRunPhoto(TAutoRun& run, int index, TBatchPhoto& photo);
    void FinishRun(TAutoRun& run, const TBatchResult& result, std::uint32_t endSeed);
    // ShowSavedBeside for a photo of the run, its row and path following.
    void ShowRunSavedBeside(TAutoRun& run, int index, const QString& written);
    // Stops a running AUTO and waits for its thread (the window closing).
    void JoinRun();
    int CheckedFileCount() const;

    TPlatformUi& ui_;
    QString settingsPath_;
    // Made before the controls that draw from it; the working picture loads
    // through it (TReadAhead).
    std::unique_ptr<TPreviewDecoder> decoder_;
    TPicture picture_;
    TFont captionFont_;
    TExportOptions exportOptions_;
    // The file the working picture was loaded from.
    QString loadedPath_;
    QString lastSavedPath_;
    bool updatingChecks_ = false;
    bool batchRunning_ = false;
    // The quality CompressSize does not show now: the JPEG quality while
    // WebP or AVIF is chosen, theirs while JPEG or PNG is; and whether it
    // shows theirs.
    int hiddenQuality_ = DefaultWebQuality;
    bool showsWebQuality_ = false;
    // How the running batch replaces originals (asked at its start).
    std::optional<TWriteMode> runReplaceMode_;
    // The running AUTO, shared with its thread; null between runs.
    std::shared_ptr<TAutoRun> run_;
    // The damage notice panel 4 shows, if any (ShowDamage).
    QString damageNotice_;
    // The content whose damage was told last: a later display decode of it
    // (a resize, the viewer) does not take a later notice's place.
    std::uint64_t damageToldFor_ = 0;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyWidget_;
};

template <typename F>
void TForm1::Dispatch(F&& handler)
{
    try {
        handler();
    } catch (const std::exception&) {
        ReportError(ErrorText(std::current_exception()));
    }
}

template <typename Sender, typename Signal, typename... Args>
void TForm1::On(Sender* sender, Signal signal, void (TForm1::*handler)(Args...))
{
    connect(sender, signal, this, [this, handler](Args... args) { Dispatch([&] { (this->*handler)(args...); }); });
}

template <typename Sender, typename Signal, typename... Args>
void TForm1::OnIdle(Sender* sender, Signal signal, void (TForm1::*handler)(Args...))
{
    connect(sender, signal, this, [this, handler](Args... args) {
        if (!batchRunning_)
            Dispatch([&] { (this->*handler)(args...); });
    });
}

}  // namespace lumivast
