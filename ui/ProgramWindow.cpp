#include "ProgramWindow.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "AboutWindow.h"
#include "Button.h"
#include "DesktopFeedback.h"
#include "DropTarget.h"
#include "EditBox.h"
#include "Folders.h"
#include "GroupBox.h"
#include "ListBox.h"
#include "PictureWindow.h"
#include "Platform.h"
#include "ProgramController.h"
#include "SendActions.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

namespace {

const QString MakerWebPage = QStringLiteral("https://zelvo.example/transfer");

} // namespace

ProgramWindow::ProgramWindow(const QString &layoutName, int outerWidth, int outerHeight, Frame frame, Design design,
                             const settings::RunOptions &run, const WindowOptions &desktop, QWidget *parent)
    : Window(layoutName, outerWidth, outerHeight, frame, QStringLiteral(":/assets/picture1.jpg"), parent)
    , m_design(std::move(design))
    , m_run(run)
    , m_window(desktop)
{
}

// The session's view goes first (released by the program's window before
// its controller goes), the units after it with the window.
ProgramWindow::~ProgramWindow() = default;

TransferSession &ProgramWindow::session()
{
    return m_controller->session();
}

void ProgramWindow::wire(const Units &units, ProgramController &controller)
{
    m_units = units;
    m_controller = &controller;
    m_dropTarget = new DropTarget(QStringLiteral("拖放对象1"), this);

    // Received files go into the folder the save directory box shows.
    TransferSession &session = controller.session();
    session.setSaveDirectory(m_units.saveDirBox->text());
    m_settingsSaveDir = m_units.saveDirBox->text();
    connect(m_units.saveDirBox, &QLineEdit::textChanged, &session, &TransferSession::setSaveDirectory);

    // A transfer locks the browse button.
    TransferSessionView::Units viewUnits;
    viewUnits.statusLabel = m_units.transferLabel;
    viewUnits.progressBar = m_units.progressBar;
    viewUnits.progressBox = m_units.progressBox;
    viewUnits.nameList = m_units.nameList;
    viewUnits.lockedUnits = {m_units.browseButton};
    m_sessionView = std::make_unique<TransferSessionView>(
        session, controller.progress(), viewUnits, TransferSessionView::Texts{m_design.notConnected, m_design.receiving},
        [this](const QString &text) { showMessage(text); });
    // 拖放对象1 files dropped: every file (every regular file below a
    // dropped folder) becomes one queue entry, in drop order, behind
    // whatever is queued already, and the queue run starts.
    connect(m_dropTarget, &DropTarget::filesDropped, m_sessionView.get(), &TransferSessionView::offer);

    // Sending without dragging, and the desktop's notifications and
    // taskbar progress.
    Desktop desktop = m_window.desktop;
    desktop.messageBox = [this](const QString &text) { showMessage(text); };
    m_sendActions = new SendActions(this, *m_sessionView, [this] { return m_units.saveDirBox->text(); }, desktop);
    m_desktopFeedback = new DesktopFeedback(this, session, m_design.desktopName, this);
    connect(m_desktopFeedback, &DesktopFeedback::openSaveDirectoryRequested, m_sendActions,
            &SendActions::openSaveDirectory);

    connect(m_units.browseButton, &QPushButton::clicked, this, &ProgramWindow::onBrowseButtonClicked);
    connect(m_units.expandLabel, &TransparentLabel::pressed, this, &ProgramWindow::onExpandLabelPressed);
    connect(m_units.collapseLabel, &TransparentLabel::pressed, this, &ProgramWindow::onCollapseLabelPressed);
    connect(m_units.aboutLabel, &TransparentLabel::pressed, this, &ProgramWindow::onAboutLabelPressed);
    connect(this, &Window::closing, this, &ProgramWindow::onClosing);
}

void ProgramWindow::releaseSession()
{
    m_sessionView.reset();
}

settings::ProgramSettings ProgramWindow::programSettings() const
{
    return settings::ProgramSettings(m_design.program, m_run.settingsFolder);
}

QString ProgramWindow::settingsPath() const
{
    return programSettings().path();
}

void ProgramWindow::startUp()
{
    // The start-up picture, modal; the TCP unit's events go on meanwhile.
    if (m_window.showStartupPicture) {
        QPointer<PictureWindow> picture = new PictureWindow(m_design.startupSize.width(),
                                                            m_design.startupSize.height(),
                                                            m_design.startupPictureSize, m_design.startupPicture);
        picture->setWindowTitle(m_design.title);
        picture->runModal();
        delete picture.data();
    }
    m_units.progressBox->hide();

    m_localAddress = Platform::localIPv4Address();
    m_units.localLabel->setCaption(m_design.localCaption + m_localAddress);
    Platform::applyThemedLook();
    setWindowTitle(m_design.title);
    m_dropTarget->registerWindow(this);
    m_dropTarget->setAcceptFiles(true);

    const settings::ProgramSettings settings = programSettings();
    startingUp(settings);
    // A save directory given for this run shows in the box; the settings
    // file keeps the one the user chose.
    m_rememberedSaveDir = settings.savedFolder();
    m_settingsSaveDir = settings.saveFolder();
    m_units.saveDirBox->setText(settings.saveFolder(settings::Folders::withTrailingSeparator(m_run.saveDirectory)));
}

void ProgramWindow::closingDown(settings::ProgramSettings &)
{
}

void ProgramWindow::showMessage(const QString &text)
{
    m_window.desktop.messageBox(text);
}

// 按钮1 clicked: choose the save directory.  The chosen folder goes into
// the box ending in "/"; it is saved when the window closes.
void ProgramWindow::onBrowseButtonClicked()
{
    m_chosenFolder = m_window.desktop.chooseFolder(this, m_design.chooseFolderTitle);
    if (m_chosenFolder.isEmpty())
        return;
    m_units.saveDirBox->setText(settings::Folders::withTrailingSeparator(m_chosenFolder));
    m_settingsSaveDir = m_units.saveDirBox->text();
}

// 透明标签5 left button pressed: expand.
void ProgramWindow::onExpandLabelPressed()
{
    setOuterHeight(ExpandedHeight);
    m_units.progressBox->show();
    m_units.nameList->show();
}

// 透明标签6 left button pressed: collapse.
void ProgramWindow::onCollapseLabelPressed()
{
    setOuterHeight(CollapsedHeight);
    m_units.progressBox->hide();
    m_units.nameList->hide();
}

// 透明标签7 left button pressed: the About window, modal, until it closes.
// Its credit spot opens the maker's web page, its close spot (or Esc)
// closes it.
void ProgramWindow::onAboutLabelPressed()
{
    QPointer<AboutWindow> about = new AboutWindow(m_design.aboutSize.width(), m_design.aboutSize.height(),
                                                  m_design.aboutPicture, m_design.creditSpot,
                                                  m_design.closeSpot, MakerWebPage);
    about->setWindowTitle(m_design.title);
    about->setWebOpener([this](const QString &url) { m_window.desktop.openWebAddress(url); });
    about->setNote(aboutNote());
    about->runModal();
    delete about.data();
}

// The window is about to go: the settings file keeps the save directory
// (also when it never changed) and what the program keeps itself; a failed
// write is ignored.
void ProgramWindow::onClosing()
{
    settings::ProgramSettings settings = programSettings();
    closingDown(settings);
    settings.setSavedFolder(m_settingsSaveDir);
}

} // namespace zelvo::ui
