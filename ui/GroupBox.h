#pragma once

#include <QGroupBox>

namespace zelvo::ui {

// A container whose children are placed relative to its top-left corner,
// clipped to it and hidden with it.  Caption centred in the top edge.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(const QString &layoutName, QWidget *parent, const QRect &geometry,
             const QString &caption = QString(), quint32 colorRef = 0x000000);

    void setCaption(const QString &text) { setTitle(text); }
    QString caption() const { return title(); }
    quint32 textColor() const { return m_color; }

Q_SIGNALS:
    void pressed();

protected:
    // Its tooltip shows as plain text (PlainToolTip).
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    quint32 m_color = 0;
};

} // namespace zelvo::ui
