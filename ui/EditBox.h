#pragma once

#include <QLineEdit>

namespace zelvo::ui {

// One-line edit box with a sunken border; ReadOnly: the user cannot type,
// the program sets the text.
class EditBox : public QLineEdit {
    Q_OBJECT
public:
    enum class Mode { Normal, ReadOnly };
    EditBox(const QString &layoutName, QWidget *parent, const QRect &geometry,
            const QString &text, quint32 textColorRef, Mode mode = Mode::Normal);

    void setBackgroundColor(quint32 colorRef);
    quint32 textColor() const { return m_color; }

Q_SIGNALS:
    void pressed(); // left button went down over the box

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    quint32 m_color = 0;
};

} // namespace zelvo::ui
