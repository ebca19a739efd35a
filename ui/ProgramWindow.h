#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

#include "ProgramSettings.h"
#include "RunOptions.h"
#include "Window.h"
#include "WindowOptions.h"

namespace zelvo {
class ProgramController;
class TransferSession;
} // namespace zelvo

namespace zelvo::ui {

class Button;
class DesktopFeedback;
class DropTarget;
class EditBox;
class GroupBox;
class ListBox;
class ProgressBar;
class SendActions;
class TransferSessionView;
class TransparentLabel;

// What both programs' main windows do alike, each on its own layout: the
// transfer session on the window's units, drops and sending without
// dragging, the desktop's notifications, the save directory with its
// browse button, expanding and collapsing the progress panel, the start-up
// picture, the About window, and the settings file read at start-up and
// written when the window goes.  A program lays its units out and hands
// them to wire() with its controller, whose session they show; it adds
// what only it does.
class ProgramWindow : public Window {
    Q_OBJECT
public:
    static constexpr int CollapsedHeight = 294;
    static constexpr int ExpandedHeight = 550;

    ~ProgramWindow() override;

    // The window's created handler: the start-up picture (when enabled),
    // then the local address, the themed look, the title, the drop target,
    // what the program does itself (startingUp()) and the save directory
    // from the settings file.
    void startUp();

    TransferSession &session();
    TransferSessionView &sessionView() { return *m_sessionView; }
    // The context menu and the shortcuts that send without dragging.
    SendActions &sendActions() { return *m_sendActions; }
    // Notifications and the taskbar progress.
    DesktopFeedback &desktopFeedback() { return *m_desktopFeedback; }

    // Full path of the settings file.
    QString settingsPath() const;
    // The computer's own address as shown, the save directory the settings
    // file held at start-up and the result of the last folder dialog (empty
    // when it was cancelled).
    QString localAddress() const { return m_localAddress; }
    QString rememberedSaveDir() const { return m_rememberedSaveDir; }
    QString chosenFolder() const { return m_chosenFolder; }

protected:
    // What the program says and shows, in its own words.
    struct Design {
        settings::ProgramSettings::Program program;
        QString desktopName;       // the program's desktop name, for notifications
        QString title;             // the main window's; the picture windows carry it too
        QString localCaption;      // before the computer's address
        QString notConnected;      // a drop without a connection
        QString receiving;         // a drop while a file comes in
        QString chooseFolderTitle; // the browse button's folder dialog
        QString startupPicture;
        QSize startupSize;         // outer size of the start-up picture window
        QSize startupPictureSize;  // its picture box
        QString aboutPicture;
        QSize aboutSize;           // outer size of the About window
        QRect creditSpot;          // opens the maker's web page
        QRect closeSpot;           // closes the About window
    };
    // The units every program has, wherever it lays them out.
    struct Units {
        TransparentLabel *localLabel = nullptr;    // 透明标签4
        TransparentLabel *transferLabel = nullptr; // 透明标签2
        EditBox *saveDirBox = nullptr;             // 编辑框1
        Button *browseButton = nullptr;            // 按钮1
        TransparentLabel *expandLabel = nullptr;   // 透明标签5
        TransparentLabel *collapseLabel = nullptr; // 透明标签6
        TransparentLabel *aboutLabel = nullptr;    // 透明标签7
        GroupBox *progressBox = nullptr;           // 分组框2
        ProgressBar *progressBar = nullptr;        // 进度条1
        ListBox *nameList = nullptr;               // 列表框1
    };

    ProgramWindow(const QString &layoutName, int outerWidth, int outerHeight, Frame frame, Design design,
                  const settings::RunOptions &run, const WindowOptions &desktop, QWidget *parent);

    // Once the program's units exist: the drop target 拖放对象1, the
    // controller's session on the units (a transfer locks the browse
    // button), and the handlers of the shared units.  The controller must
    // outlive the session's view: see releaseSession().
    void wire(const Units &units, ProgramController &controller);
    // The session's view goes now, before the program's controller does.
    void releaseSession();

    // The program's part of start-up, after the shared part and before the
    // save directory is read.
    virtual void startingUp(const settings::ProgramSettings &settings) = 0;
    // What the program keeps in the settings file besides the save
    // directory, written first.
    virtual void closingDown(settings::ProgramSettings &settings);
    // A line the About window shows over its picture (the lane's pairing
    // code); empty: none.
    virtual QString aboutNote() const { return {}; }

    void showMessage(const QString &text);
    const settings::RunOptions &runOptions() const { return m_run; }
    settings::ProgramSettings programSettings() const;

private:
    void onBrowseButtonClicked(); // 按钮1 clicked
    void onExpandLabelPressed();  // 透明标签5 left button pressed
    void onCollapseLabelPressed(); // 透明标签6 left button pressed
    void onAboutLabelPressed();   // 透明标签7 left button pressed
    void onClosing();             // the window is about to go: save the settings

    Design m_design;
    settings::RunOptions m_run;
    WindowOptions m_window;
    Units m_units;
    QString m_localAddress;
    QString m_rememberedSaveDir;
    QString m_chosenFolder;
    QString m_settingsSaveDir; // what the settings file keeps as the save directory

    DropTarget *m_dropTarget = nullptr; // 拖放对象1

    ProgramController *m_controller = nullptr; // the program's, which it owns
    std::unique_ptr<TransferSessionView> m_sessionView;
    // Children of the window, made after the session view they work on.
    SendActions *m_sendActions = nullptr;
    DesktopFeedback *m_desktopFeedback = nullptr;
};

} // namespace zelvo::ui
