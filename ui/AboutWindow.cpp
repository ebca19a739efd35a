/*
 * Builds the frameless About window over its picture. Two invisible labels act as hot spots: one
 * opens the maker's web address, the other closes the window. An optional note label is created on
 * first use and deleted when its text is emptied.
 */
#include "AboutWindow.h"

#include "Platform.h"
#include "TransparentLabel.h"

namespace zelvo::ui {

AboutWindow::AboutWindow(int outerWidth, int outerHeight, const QString &pictureResource, const QRect &creditSpot,
                         const QRect &closeSpot, const QString &makerUrl, QWidget *parent)
    : Window(QStringLiteral("关于窗口"), outerWidth, outerHeight, Frame::None, pictureResource, parent)
    , m_credit(new TransparentLabel(QStringLiteral("透明标签2"), this, creditSpot))
    , m_close(new TransparentLabel(QStringLiteral("透明标签1"), this, closeSpot))
    , m_url(makerUrl)
{
    // Closing this window must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(m_credit, &TransparentLabel::pressed, this, [this] {
        if (m_opener)
            m_opener(m_url);
        else
            Platform::openWebAddress(m_url);
    });
    connect(m_close, &TransparentLabel::pressed, this, &QWidget::close);
}

void AboutWindow::setNote(const QString &text)
{
    // Empty text deletes the label outright, so note() returns null again and the next non-empty
    // text builds a fresh label.
    if (text.isEmpty()) {
        delete m_note;
        m_note = nullptr;
        return;
    }
    if (!m_note) {
        // Across the top of the picture, clear of both hot spots.
        m_note = new TransparentLabel(QStringLiteral("配对码"), this, QRect(16, 8, width() - 32, 24), QString(),
                                      0x00000000);
        // The label is created after the window may already be visible, and Qt does not show a
        // child added later together with its parent.
        m_note->show();
    }
    m_note->setCaption(text);
}

} // namespace zelvo::ui
