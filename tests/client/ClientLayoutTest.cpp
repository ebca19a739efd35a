// The client's main window as laid out at design time: every unit's place,
// caption, font, colour and visibility when the window opens.
#include <QtTest>

#include "ClientWindow.h"
#include "ColorRef.h"
#include "Folders.h"
#include "Platform.h"
#include "TransferSession.h"
#include "Units.h"

using namespace zelvo;

namespace {

// Reads the text each unit kind shows: labels and group boxes give their caption, edit boxes and
// buttons their text. Any other kind, such as the progress bar or the list box, gives an empty
// string, which the table's empty captions expect.
QString captionOf(QObject *unit)
{
    if (auto *label = qobject_cast<ui::TransparentLabel *>(unit))
        return label->caption();
    if (auto *box = qobject_cast<ui::GroupBox *>(unit))
        return box->caption();
    if (auto *edit = qobject_cast<ui::EditBox *>(unit))
        return edit->text();
    if (auto *button = qobject_cast<ui::Button *>(unit))
        return button->text();
    return QString();
}

// Works like captionOf but for text colour. Buttons, the progress bar and any other kind without a
// colour of its own give -1, the table's marker for that case.
qint64 colorOf(QObject *unit)
{
    if (auto *label = qobject_cast<ui::TransparentLabel *>(unit))
        return label->textColor();
    if (auto *box = qobject_cast<ui::GroupBox *>(unit))
        return box->textColor();
    if (auto *edit = qobject_cast<ui::EditBox *>(unit))
        return edit->textColor();
    if (auto *list = qobject_cast<ui::ListBox *>(unit))
        return list->textColor();
    return -1;
}

} // namespace

class ClientLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void window();
    void units_data();
    void units();
    void unitsWithoutAppearance();
    void backgrounds_data();
    void backgrounds();
};

// Checks the outer frame size and that the window has no title before startUp has run.
void ClientLayoutTest::window()
{
    ClientWindow w;
    QCOMPARE(w.outerSize(), QSize(339, 289));
    QVERIFY(w.windowTitle().isEmpty());
}

void ClientLayoutTest::units_data()
{
    QTest::addColumn<QString>("parentName"); // empty: the window itself
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("face"); // empty: the default font
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("weight");
    QTest::addColumn<qint64>("color"); // -1: no text colour of its own
    QTest::addColumn<bool>("shown");

    // none serves two columns: an empty parent name means the window itself, and an empty face
    // means the default font.
    const QString none;
    const QString songti = QStringLiteral("宋体");
    // clang-format off
    QTest::newRow("编辑框3") << none << QRect(8, 5, 240, 32) << "服务器地址" << songti << 14 << 700 << qint64(0x00606060) << true;
    QTest::newRow("按钮2") << none << QRect(251, 6, 77, 32) << "连接" << none << 0 << 0 << qint64(-1) << true;
    QTest::newRow("透明标签4") << none << QRect(8, 40, 320, 24) << "ip地址\r\n" << none << 0 << 0 << qint64(0) << true;
    QTest::newRow("分组框3") << none << QRect(8, 72, 320, 88) << "" << none << 0 << 0 << qint64(0) << true;
    QTest::newRow("透明标签3") << "分组框3" << QRect(32, 8, 264, 24) << "" << none << 0 << 0 << qint64(0) << true;
    QTest::newRow("透明标签1") << "分组框3" << QRect(36, 25, 264, 40) << "将文件拖进来吧" << "微软雅黑" << 37 << 400 << qint64(0x00FF8080) << true;
    QTest::newRow("透明标签2") << none << QRect(16, 125, 318, 24) << "" << none << 0 << 0 << qint64(0x00008000) << true;
    QTest::newRow("分组框1") << none << QRect(8, 160, 320, 48) << "保存目录" << none << 0 << 0 << qint64(0x00FF8800) << true;
    QTest::newRow("编辑框1") << "分组框1" << QRect(8, 15, 248, 24) << settings::Folders::defaultSaveFolder() << none << 0 << 0 << qint64(0x00FFFF00) << true;
    QTest::newRow("按钮1") << "分组框1" << QRect(264, 16, 48, 24) << "浏览" << none << 0 << 0 << qint64(-1) << true;
    QTest::newRow("透明标签5") << none << QRect(16, 216, 88, 24) << "查看进度和列表" << none << 0 << 0 << qint64(0x0000FFFF) << true;
    QTest::newRow("透明标签6") << none << QRect(16, 240, 96, 24) << "收起进度和列表" << none << 0 << 0 << qint64(0x00FFFF00) << true;
    QTest::newRow("透明标签7") << none << QRect(232, 232, 96, 32) << " 关于" << songti << 12 << 400 << qint64(0x00FFFF00) << true;
    QTest::newRow("分组框2") << none << QRect(8, 272, 320, 32) << "进度" << none << 0 << 0 << qint64(0x00FF8800) << false;
    // The bar's place lies above and to the left of its group box's origin, so this row fixes
    // negative coordinates as laid out.
    QTest::newRow("进度条1") << "分组框2" << QRect(-16, -280, 304, 16) << "" << none << 0 << 0 << qint64(-1) << true;
    QTest::newRow("列表框1") << none << QRect(8, 312, 320, 208) << "" << songti << 14 << 400 << qint64(0x00FF8800) << false;
    // clang-format on
}

void ClientLayoutTest::units()
{
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, face);
    QFETCH(int, height);
    QFETCH(int, weight);
    QFETCH(qint64, color);
    QFETCH(bool, shown);

    ClientWindow w;
    // Each row's tag is the unit's object name, so a new row needs a child of exactly that name,
    // or the QVERIFY below fails.
    auto *unit = w.findChild<QWidget *>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(unit);
    // Parentage is checked by object name; a row with an empty parent is compared against the
    // window's own object name.
    QCOMPARE(unit->parentWidget()->objectName(), parentName.isEmpty() ? w.objectName() : parentName);
    QCOMPARE(unit->geometry(), geometry);
    QCOMPARE(captionOf(unit), caption);
    QCOMPARE(colorOf(unit), color);
    // The window is never shown here, so isVisible would be false for every unit; isHidden picks
    // out only the units hidden outright, such as 分组框2 and 列表框1.
    QCOMPARE(!unit->isHidden(), shown);
    QVERIFY(unit->isEnabled());
    // Rows with the default font skip these checks. For the others, the family and pixel size come
    // from ui::unitFont, so the table's height is read the way the window reads it, e.g. 宋体 at 14
    // with weight 700.
    if (!face.isEmpty()) {
        const QFont expected = ui::unitFont(face, height, weight);
        QCOMPARE(unit->font().family(), expected.family());
        QCOMPARE(unit->font().pixelSize(), expected.pixelSize());
        // Weight is compared with the raw table number, not with the weight of the expected font.
        QCOMPARE(int(unit->font().weight()), weight);
    }
}

// Settings of the units that the table does not show.
void ClientLayoutTest::unitsWithoutAppearance()
{
    ClientWindow w;
    // 编辑框1 holds the save folder and is read-only, while the address box 编辑框3 takes typing.
    QVERIFY(w.findChild<ui::EditBox *>(QStringLiteral("编辑框1"))->isReadOnly());
    QVERIFY(!w.findChild<ui::EditBox *>(QStringLiteral("编辑框3"))->isReadOnly());

    auto *bar = w.findChild<ui::ProgressBar *>(QStringLiteral("进度条1"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->position(), 0);

    // A freshly built window has no queue run active.
    QVERIFY(!w.session().isQueueActive());
    auto *drop = w.findChild<ui::DropTarget *>(QStringLiteral("拖放对象1"));
    QVERIFY(drop);
    QVERIFY(!drop->acceptsFiles()); // until start-up
    // 客户1 is looked up as a plain QObject, since only its presence is checked.
    QVERIFY(w.findChild<QObject *>(QStringLiteral("客户1")));
}

// Boxes whose background is the system's default show the themed look's
// face colour, not white; the others their own colour.
void ClientLayoutTest::backgrounds_data()
{
    QTest::addColumn<qint64>("color"); // -1: the face colour
    QTest::newRow("编辑框3") << qint64(-1);
    QTest::newRow("编辑框1") << qint64(0x00FFFFFF);
    QTest::newRow("列表框1") << qint64(0x00FFFFFF);
}

void ClientLayoutTest::backgrounds()
{
    QFETCH(qint64, color);
    ClientWindow w;
    auto *u = w.findChild<QWidget *>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(u);
    // A row of -1 stands for the platform's face colour; any other row is taken as the colour
    // number itself.
    const quint32 expected = color < 0 ? ui::Platform::faceColor() : quint32(color);
    QCOMPARE(ui::toColorRef(u->palette().color(QPalette::Base)), expected);
    // For face-colour rows the face colour must differ from white, so those rows cannot pass on a
    // white base by chance.
    QVERIFY(expected != 0x00FFFFFF || color >= 0);
}

QTEST_MAIN(ClientLayoutTest)
#include "ClientLayoutTest.moc"
