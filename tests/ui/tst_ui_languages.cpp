// Both windows in English and in Chinese: with the English translations
// every caption, title, menu entry, dialog title and message is English and each caption
// fits its unit; without a translator every caption stays Chinese.  The
// windows are taken through the states that change their captions: just
// started, connected, the panel open, and (server) the port taken.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "ClientWindow.h"
#include "IniFile.h"
#include "PictureWindow.h"
#include "ServerUnitOf.h"
#include "SendActions.h"
#include "ServerWindow.h"
#include "TcpClientUnit.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "ClientUnitOf.h"
#include "Units.h"

using namespace zelvo;

namespace {

// Units whose text is the user's data (a path), not a caption.
const QStringList UserDataUnits { QStringLiteral("编辑框1") };
// The address box, once an address has been typed in it.
const QStringList AddressTyped { QStringLiteral("编辑框3") };

bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) // CJK punctuation
        || (u >= 0x3400 && u <= 0x9FFF) // ideographs
        || (u >= 0xFF00 && u <= 0xFFEF); // full-width forms ("：")
}

bool hasCjk(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isCjk);
}

struct Caption {
    QString unit;
    QString text;
    QWidget *widget = nullptr;
};

// The captions of the units the user can see, user data left out.
QList<Caption> visibleCaptions(QWidget *window, const QStringList &userData)
{
    QList<Caption> captions;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!w->isVisibleTo(window) || UserDataUnits.contains(w->objectName()) || userData.contains(w->objectName())
            || !window->rect().intersects(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            continue;
        QString text;
        if (auto *label = qobject_cast<ui::TransparentLabel *>(w))
            text = label->caption();
        else if (auto *box = qobject_cast<ui::GroupBox *>(w))
            text = box->caption();
        else if (auto *edit = qobject_cast<ui::EditBox *>(w))
            text = edit->text();
        else if (auto *button = qobject_cast<ui::Button *>(w))
            text = button->text();
        else
            continue;
        if (!text.isEmpty())
            captions.append(Caption { w->objectName(), text, w });
    }
    return captions;
}

// Room for the text inside a unit: a label draws it within its rectangle, a
// group box between its top corners, a button and an edit box within their
// frames and margins.
QSize textRoom(QWidget *unit)
{
    const QStyle *style = unit->style();
    if (qobject_cast<ui::Button *>(unit)) {
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, unit);
        return QSize(unit->width() - 2 * margin, unit->height());
    }
    if (qobject_cast<ui::EditBox *>(unit)) {
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, unit);
        return QSize(unit->width() - 2 * frame - 4, unit->height());
    }
    if (qobject_cast<ui::GroupBox *>(unit))
        return QSize(unit->width() - 16, unit->height());
    return unit->size();
}

// What a caption needs: labels lay out their lines as they draw them.  A
// one-line caption is measured across only: how far it reaches above and
// below is the font's, the same in either language.
QSize textNeed(QWidget *unit, const QString &text)
{
    const QFontMetrics metrics(unit->font());
    if (auto *label = qobject_cast<ui::TransparentLabel *>(unit);
        label && label->style() == ui::TransparentLabel::Style::WrappedCentredTop) {
        return metrics.boundingRect(QRect(QPoint(0, 0), unit->size()), Qt::AlignHCenter | Qt::TextWordWrap, text)
            .size();
    }
    // A line break in a one-line caption shows as a gap.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return QSize(metrics.horizontalAdvance(line), 0);
}

// Every caption is English and fits; the overflows are listed with the
// room they would need.
void checkEnglish(QWidget *window, const QString &state, const QStringList &userData)
{
    QStringList faults;
    QVERIFY2(!hasCjk(window->windowTitle()), qPrintable(window->windowTitle()));
    for (const Caption &c : visibleCaptions(window, userData)) {
        if (hasCjk(c.text))
            faults << QStringLiteral("%1 \"%2\" is not English").arg(c.unit, c.text);
        const QSize need = textNeed(c.widget, c.text);
        const QSize room = textRoom(c.widget);
        if (need.width() > room.width() || need.height() > room.height())
            faults << QStringLiteral("%1 \"%2\" needs %3x%4 px, has %5x%6")
                          .arg(c.unit, c.text)
                          .arg(need.width())
                          .arg(need.height())
                          .arg(room.width())
                          .arg(room.height());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(state + QLatin1String(": ") + faults.join(QLatin1String("; "))));
}

void checkChinese(QWidget *window, const QString &state, const QStringList &userData)
{
    QStringList faults;
    if (!hasCjk(window->windowTitle()))
        faults << window->windowTitle();
    for (const Caption &c : visibleCaptions(window, userData)) {
        // Every caption has Chinese in it; the status in Chinese names the
        // port or the client in digits next to it.
        if (!hasCjk(c.text))
            faults << QStringLiteral("%1 \"%2\"").arg(c.unit, c.text);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(state + QLatin1String(": not Chinese: ") + faults.join(QLatin1String("; "))));
}

void checkMenu(ui::SendActions &actions, bool english)
{
    for (QAction *action : actions.menu()->actions()) {
        if (!action->isSeparator())
            QVERIFY2(hasCjk(action->text()) != english, qPrintable(action->text()));
    }
}

// The titles of the dialogs the window opens: the save directory's and
// the two of the context menu.
QStringList dialogTitles(QWidget *window, ui::SendActions &actions, QStringList *titles)
{
    titles->clear();
    QTest::mouseClick(window->findChild<ui::Button *>(QStringLiteral("按钮1")), Qt::LeftButton);
    actions.sendFilesAction()->trigger();
    actions.sendFolderAction()->trigger();
    return *titles;
}

void checkMessages(const QStringList &messages, bool english)
{
    QVERIFY(!messages.isEmpty());
    for (const QString &message : messages)
        QVERIFY2(hasCjk(message) != english, qPrintable(message));
}

void show(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void press(QWidget *unit)
{
    QTest::mousePress(unit, Qt::LeftButton, Qt::NoModifier, unit->rect().center());
}

// The rows and columns a text covers when drawn as a wrapped label draws
// it, in the label's font and width, with room below for what its
// rectangle would cut off.
QRect inkOf(const ui::TransparentLabel &label, const QString &text)
{
    QImage image(label.width(), label.height() * 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(label.font());
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

class LanguagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void clientWindow_data();
    void clientWindow();
    void clientConnectFailure_data();
    void clientConnectFailure();
    void clientSettingsKeepTheDesignText_data();
    void clientSettingsKeepTheDesignText();
    void serverWindow_data();
    void serverWindow();
    void transferCaptionFits_data();
    void transferCaptionFits();
    void startupPicture_data();
    void startupPicture();

private:
    void addLanguages();
    bool english() const;

    std::unique_ptr<QTranslator> m_translator;
};

void LanguagesTest::addLanguages()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Chinese, no translator") << false;
}

bool LanguagesTest::english() const
{
    return m_translator != nullptr;
}

void LanguagesTest::init()
{
    QFETCH(bool, english);
    if (!english)
        return;
    m_translator = std::make_unique<QTranslator>();
    QVERIFY(m_translator->load(QStringLiteral(":/translations/zelvo_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(m_translator.get()));
}

void LanguagesTest::cleanup()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
}

void LanguagesTest::clientWindow_data()
{
    addLanguages();
}

void LanguagesTest::clientWindow()
{
    const auto check = [this](QWidget *window, const QString &state, const QStringList &userData = {}) {
        if (english())
            checkEnglish(window, state, userData);
        else
            checkChinese(window, state, userData);
    };

    QTemporaryDir dir;
    QStringList messages;
    ClientOptions options;
    options.showStartupPicture = false;
    options.settingsFolder = dir.path();
    options.desktop.messageBox = [&messages](const QString &text) { messages << text; };
    QStringList titles;
    options.desktop.chooseFolder = [&titles](QWidget *, const QString &title) {
        titles << title;
        return QString();
    };
    options.desktop.chooseFiles = [&titles](QWidget *, const QString &title) {
        titles << title;
        return QStringList();
    };
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    options.port = server.serverPort();
    ClientWindow window(options);
    window.startUp();
    show(&window);
    check(&window, QStringLiteral("started"));
    checkMenu(window.sendActions(), english());
    checkMessages(dialogTitles(&window, window.sendActions(), &titles), english());
    QCOMPARE(titles.size(), 3);

    press(window.findChild<QWidget *>(QStringLiteral("透明标签5")));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("分组框2"))->isVisible());
    check(&window, QStringLiteral("panel open"));

    // Refused without a connection, then while receiving.
    window.sessionView().offer({dir.path()});
    window.connectTo(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(window.session().isConnected());
    check(&window, QStringLiteral("connected"), AddressTyped);
    // A name lasts until its size message.
    window.session().handleArrival(&window.session().destination()->legacy(), "wjm12345incoming.txt");
    window.session().handleArrival(&window.session().destination()->legacy(), "sjcd12345100");
    QTRY_VERIFY(window.session().isReceiving());
    window.sessionView().offer({dir.path()});
    QCOMPARE(messages.size(), 2);
    checkMessages(messages, english());
}

void LanguagesTest::clientConnectFailure_data()
{
    addLanguages();
}

// The reason a connect failed, in the status caption's tooltip, is in the
// window's language and names the server tried.
void LanguagesTest::clientConnectFailure()
{
    QTemporaryDir dir;
    ClientOptions options;
    options.showStartupPicture = false;
    options.settingsFolder = dir.path();
    options.desktop.messageBox = [](const QString &) {};
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    options.port = probe.serverPort();
    probe.close();
    ClientWindow window(options);
    window.startUp();
    QSignalSpy failed(&test::clientUnitOf(window), &TcpClientUnit::connectFailed);
    window.connectTo(QStringLiteral("127.0.0.1"));
    QVERIFY(failed.wait(30000));
    const QString why = window.findChild<ui::TransparentLabel *>(QStringLiteral("透明标签3"))->toolTip();
    QVERIFY2(why.endsWith(QStringLiteral("127.0.0.1:%1").arg(options.port)) && hasCjk(why) != english(),
             qPrintable(why));
}

void LanguagesTest::clientSettingsKeepTheDesignText_data()
{
    addLanguages();
}

// The address box's design text goes into the settings file in Chinese,
// whatever language showed it, and comes back in the language of the run.
void LanguagesTest::clientSettingsKeepTheDesignText()
{
    QTemporaryDir dir;
    ClientOptions options;
    options.showStartupPicture = false;
    options.settingsFolder = dir.path();
    const QString shown = english() ? QStringLiteral("Server address") : QStringLiteral("服务器地址");
    {
        ClientWindow window(options);
        window.startUp();
        QCOMPARE(window.findChild<ui::EditBox *>(QStringLiteral("编辑框3"))->text(), shown);
        window.close();
        QCOMPARE(settings::IniFile(window.settingsPath()).read(QStringLiteral("1"), QStringLiteral("1")),
                 QStringLiteral("服务器地址"));
    }
    ClientWindow next(options);
    next.startUp();
    QCOMPARE(next.findChild<ui::EditBox *>(QStringLiteral("编辑框3"))->text(), shown);
}

void LanguagesTest::serverWindow_data()
{
    addLanguages();
}

void LanguagesTest::serverWindow()
{
    const auto check = [this](QWidget *window, const QString &state, const QStringList &userData = {}) {
        if (english())
            checkEnglish(window, state, userData);
        else
            checkChinese(window, state, userData);
    };

    QTemporaryDir dir;
    QStringList messages;
    ServerOptions options;
    options.port = 0;
    options.showStartupPicture = false;
    options.settingsFolder = dir.path();
    options.desktop.messageBox = [&messages](const QString &text) { messages << text; };
    QStringList titles;
    options.desktop.chooseFolder = [&titles](QWidget *, const QString &title) {
        titles << title;
        return QString();
    };
    options.desktop.chooseFiles = [&titles](QWidget *, const QString &title) {
        titles << title;
        return QStringList();
    };
    ServerWindow window(options);
    window.startUp();
    show(&window);
    check(&window, QStringLiteral("started"));
    checkMenu(window.sendActions(), english());
    checkMessages(dialogTitles(&window, window.sendActions(), &titles), english());
    QCOMPARE(titles.size(), 3);

    press(window.findChild<QWidget *>(QStringLiteral("透明标签5")));
    QVERIFY(window.findChild<QWidget *>(QStringLiteral("分组框2"))->isVisible());
    check(&window, QStringLiteral("panel open"));

    window.sessionView().offer({dir.path()});
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(window).port());
    QTRY_VERIFY(window.session().isConnected());
    check(&window, QStringLiteral("client connected"));
    // The longest address there is must fit as well.
    auto *status = window.findChild<ui::TransparentLabel *>(QStringLiteral("透明标签3"));
    status->setCaption(ServerWindow::statusTextForClient(QStringLiteral("255.255.255.255:65535")));
    check(&window, QStringLiteral("longest client address"));
    QCOMPARE(messages.size(), 1);
    checkMessages(messages, english());

    // A second server on the same port finds it taken.
    options.port = zelvo::test::serverUnitOf(window).port();
    ServerWindow second(options);
    second.startUp();
    show(&second);
    check(&second, QStringLiteral("port taken"));
}

void LanguagesTest::transferCaptionFits_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("server");
    QTest::newRow("client, English") << true << false;
    QTest::newRow("client, Chinese") << false << false;
    QTest::newRow("server, English") << true << true;
    QTest::newRow("server, Chinese") << false << true;
}

// While a file comes in, the transfer status label shows the caption and
// the file's name on two lines, both whole inside its rectangle.
void LanguagesTest::transferCaptionFits()
{
    QFETCH(bool, server);
    const QString name = QStringLiteral("quarterly-report-2024.xlsx");

    QTemporaryDir dir;
    QTcpServer listener;
    QTcpSocket peerSocket;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<ui::Window> window;
    TransferSession *session = nullptr;
    if (server) {
        ServerOptions options;
        options.port = 0;
        options.showStartupPicture = false;
        options.settingsFolder = dir.path();
        options.desktop.messageBox = [](const QString &) {};
        auto serverWindow = std::make_unique<ServerWindow>(options);
        serverWindow->startUp();
        session = &serverWindow->session();
        peerSocket.connectToHost(QHostAddress::LocalHost, zelvo::test::serverUnitOf(*serverWindow).port());
        peer = &peerSocket;
        window = std::move(serverWindow);
    } else {
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        ClientOptions options;
        options.port = listener.serverPort();
        options.showStartupPicture = false;
        options.settingsFolder = dir.path();
        options.desktop.messageBox = [](const QString &) {};
        auto clientWindow = std::make_unique<ClientWindow>(options);
        clientWindow->startUp();
        session = &clientWindow->session();
        clientWindow->connectTo(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(listener.hasPendingConnections());
        peer = listener.nextPendingConnection();
        window = std::move(clientWindow);
    }
    show(window.get());
    QTRY_VERIFY(session->isConnected());
    QVERIFY(peer->waitForConnected());
    peer->write(QByteArrayLiteral("wjm12345") + name.toLatin1());
    QVERIFY(peer->waitForBytesWritten());
    peer->write(QByteArrayLiteral("sjcd12345") + QByteArray::number(1 << 20));
    QVERIFY(peer->waitForBytesWritten());
    peer->write(QByteArray(64 * 1024, 'x'));
    QVERIFY(peer->waitForBytesWritten());
    QTRY_VERIFY(session->isReceiving());

    auto *label = window->findChild<ui::TransparentLabel *>(QStringLiteral("透明标签2"));
    QVERIFY(label);
    const QString lead = english() ? QStringLiteral("Receiving:\r\n") : QStringLiteral("正在接收文件：\r\n");
    QTRY_COMPARE(label->caption(), lead + name);
    const QString caption = label->caption();
    const QRect box = label->rect();

    // As the font's metrics lay it out: two lines inside the rectangle.
    const QFontMetrics metrics(label->font());
    const QRect laidOut =
        metrics.boundingRect(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    QVERIFY2(box.contains(laidOut), qPrintable(QStringLiteral("%1x%2 at %3,%4 in %5x%6")
                                                   .arg(laidOut.width()).arg(laidOut.height())
                                                   .arg(laidOut.x()).arg(laidOut.y())
                                                   .arg(box.width()).arg(box.height())));
    QVERIFY(laidOut.height() >= 2 * metrics.height());
    for (const QString &line : caption.split(QStringLiteral("\r\n"))) {
        QVERIFY(metrics.horizontalAdvance(line) <= box.width());
    }

    // As drawn: the name's line lies below the caption's, and nothing of
    // either reaches below the rectangle, so the label cuts nothing off.
    const QRect first = inkOf(*label, lead);
    const QRect both = inkOf(*label, caption);
    QVERIFY(first.isValid() && both.isValid());
    QVERIFY2(both.bottom() >= first.bottom() + metrics.ascent() / 2,
             qPrintable(QStringLiteral("second line ends at %1, first at %2").arg(both.bottom()).arg(first.bottom())));
    QVERIFY2(box.contains(both), qPrintable(QStringLiteral("ink reaches row %1 of %2").arg(both.bottom()).arg(box.height())));

    peer->abort();
}

void LanguagesTest::startupPicture_data()
{
    transferCaptionFits_data();
}

// The start-up picture speaks the windows' language, and its window bears
// the main window's title.
void LanguagesTest::startupPicture()
{
    QFETCH(bool, server);
    QTemporaryDir dir;
    QString title;
    QImage picture;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *shown = qobject_cast<ui::PictureWindow *>(top);
            if (!shown || !shown->isVisible())
                continue;
            poll.stop();
            title = shown->windowTitle();
            picture = shown->pictureBox()->pixmap().toImage();
            press(shown->pictureBox());
            return;
        }
    });
    poll.start();

    std::unique_ptr<ui::Window> window;
    if (server) {
        ServerOptions options;
        options.port = 0;
        options.settingsFolder = dir.path();
        auto serverWindow = std::make_unique<ServerWindow>(options);
        serverWindow->startUp();
        window = std::move(serverWindow);
    } else {
        ClientOptions options;
        options.settingsFolder = dir.path();
        auto clientWindow = std::make_unique<ClientWindow>(options);
        clientWindow->startUp();
        window = std::move(clientWindow);
    }

    QVERIFY(!picture.isNull());
    const QString expected = english() ? QStringLiteral(":/assets/picture2-en.jpg") : QStringLiteral(":/assets/picture2.jpg");
    const QImage wanted = QImage(expected).convertToFormat(picture.format());
    QVERIFY(!wanted.isNull());
    QVERIFY2(picture == wanted, qPrintable(expected));
    // Not the picture of the other language.
    const QString other = english() ? QStringLiteral(":/assets/picture2.jpg") : QStringLiteral(":/assets/picture2-en.jpg");
    QVERIFY(picture != QImage(other).convertToFormat(picture.format()));
    QVERIFY(!window->windowTitle().isEmpty());
    QCOMPARE(title, window->windowTitle());
    QCOMPARE(hasCjk(title), !english());
}

QTEST_MAIN(LanguagesTest)
#include "tst_ui_languages.moc"
