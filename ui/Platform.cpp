/*
 * Free functions that wrap Qt's desktop services, file dialogs, message box, style and address
 * lookup. localIPv4Address tries the addresses of the host's own name first and then the
 * interfaces. The dialogs and the message box run modally and return once the user closes them.
 */
#include "Platform.h"

#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHostAddress>
#include <QHostInfo>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

#include "ColorRef.h"

namespace zelvo::ui::Platform {

namespace {

bool isUsableIPv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback();
}

} // namespace

QString localIPv4Address()
{
    // QHostInfo::fromName looks the name up synchronously, so the caller waits for the lookup.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    QString firstLoopback;
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!address.isLoopback())
            return address.toString();
        // Only the first loopback address is kept, as the last resort.
        if (firstLoopback.isEmpty())
            firstLoopback = address.toString();
    }
    // Debian maps the host name to 127.0.1.1, which nobody else can reach:
    // take an interface's address instead.
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : all) {
        if (isUsableIPv4(address))
            return address.toString();
    }
    return firstLoopback;
}

bool openWebAddress(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

void applyThemedLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
}

quint32 faceColor()
{
    // The themed look's face colour, whether or not it is switched on yet.
    const std::unique_ptr<QStyle> themed(QStyleFactory::create(QStringLiteral("Fusion")));
    // When the Fusion style cannot be created, the current application palette is used; the style
    // object is deleted on return and never applied.
    const QPalette palette = themed ? themed->standardPalette() : QApplication::palette();
    return toColorRef(palette.color(QPalette::Button));
}

void messageBox(const QString &text, const QString &title)
{
    const QString shownTitle =
        title.isEmpty() ? QCoreApplication::translate("zelvo::ui::Platform", "信息：") : title;
    QMessageBox box(QMessageBox::NoIcon, shownTitle, text, QMessageBox::Ok);
    // Plain text keeps markup characters in the text shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Closing the box while no other window is open does not end the program.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.exec();
}

QString chooseFolder(QWidget *owner, const QString &title)
{
    QString folder = QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    // Example: "/home/a/" becomes "/home/a" while "/" stays "/"; a cancelled dialog gives the
    // empty text, which the loop leaves alone.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QStringList chooseFiles(QWidget *owner, const QString &title)
{
    return QFileDialog::getOpenFileNames(owner, title);
}

bool openFolder(const QString &folder)
{
    // fromLocalFile turns the path into a file URL, escaping characters such as "#" or spaces so
    // they are not taken as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace zelvo::ui::Platform
