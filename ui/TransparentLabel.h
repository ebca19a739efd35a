#pragma once

#include <QLabel>

namespace zelvo::ui {

// Draws only its text, in its text colour, over whatever lies behind it;
// still receives the mouse.  Text is cut at its rectangle.
class TransparentLabel : public QLabel {
    Q_OBJECT
public:
    enum class Style {
        SingleLineLeft,    // single line, left aligned, vertically centred
        WrappedCentredTop  // words wrap, each line centred, starts at the top
    };
    TransparentLabel(const QString &layoutName, QWidget *parent, const QRect &geometry,
                     const QString &caption = QString(), quint32 colorRef = 0x000000,
                     Style style = Style::SingleLineLeft);

    void setCaption(const QString &text) { setText(text); }
    QString caption() const { return text(); }
    void setTextColor(quint32 colorRef);
    quint32 textColor() const;
    Style style() const { return m_style; }

Q_SIGNALS:
    void pressed(); // left button went down over the label

protected:
    // Its tooltip shows as plain text (PlainToolTip).
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    quint32 m_color = 0;
    Style m_style = Style::SingleLineLeft;
};

} // namespace zelvo::ui
